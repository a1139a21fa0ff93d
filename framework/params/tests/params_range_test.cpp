/*
 * Checks ParamRange in both directions from case tables, covering limiting, NaN and skew, and runs
 * a round trip over 101 positions on three skewed ranges. EXPECT_FLOAT_EQ allows a few units in
 * the last place rather than demanding exact equality.
 */
#include "framework/params/range.hpp"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace drovmere {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A range, the value handed to one of its mappings (a plain value to
// normalise or a position to unnormalise) and the result expected.
struct MappingCase {
  const char* name;
  ParamRange range;
  float input;
  float expected;
};

TEST(ParamRange, NormalisesPlainValues) {
  // The skew of 0.5 on 0 to 4: plain 1 is linear position 0.25, and 0.25^0.5 = 0.5.
  const MappingCase cases[] = {
      {"linear minimum", ParamRange::linear(-50.0f, 50.0f), -50.0f, 0.0f},
      {"linear middle", ParamRange::linear(-50.0f, 50.0f), 0.0f, 0.5f},
      {"linear maximum", ParamRange::linear(-50.0f, 50.0f), 50.0f, 1.0f},
      {"linear below range", ParamRange::linear(0.0f, 1.0f), -3.0f, 0.0f},
      {"linear above range", ParamRange::linear(0.0f, 1.0f), 7.0f, 1.0f},
      {"linear not a number", ParamRange::linear(0.0f, 1.0f), NaN, 0.0f},
      // ((3500 - 20) / 19980) ^ 0.25
      {"skew quarter", ParamRange::skewed(20.0f, 20000.0f, 0.25f), 3500.0f,
       std::pow((3500.0f - 20.0f) / 19980.0f, 0.25f)},
      {"skew half at a quarter", ParamRange::skewed(0.0f, 4.0f, 0.5f), 1.0f, 0.5f},
      {"skew minimum", ParamRange::skewed(0.1f, 16.0f, 0.5f), 0.1f, 0.0f},
      {"skew maximum", ParamRange::skewed(0.1f, 16.0f, 0.5f), 16.0f, 1.0f},
      {"skew above range", ParamRange::skewed(0.1f, 16.0f, 0.5f), 100.0f, 1.0f},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.range.normalise(c.input), c.expected);
  }
}

TEST(ParamRange, UnnormalisesPositions) {
  // 0.49 of the 20000 span is 9800, and -8000 + 9800 = 1800. For the skew of 0.25 on 0 to 16,
  // 0.5^4 = 0.0625 of 16 is 1.
  const MappingCase cases[] = {
      {"linear start", ParamRange::linear(-8000.0f, 12000.0f), 0.0f, -8000.0f},
      {"linear 0.49", ParamRange::linear(-8000.0f, 12000.0f), 0.49f, 1800.0f},
      {"linear end", ParamRange::linear(-8000.0f, 12000.0f), 1.0f, 12000.0f},
      {"linear past end", ParamRange::linear(0.0f, 1.0f), 1.5f, 1.0f},
      {"linear before start", ParamRange::linear(0.0f, 1.0f), -0.5f, 0.0f},
      {"linear not a number", ParamRange::linear(2.0f, 3.0f), NaN, 2.0f},
      {"skew half at 0.5", ParamRange::skewed(0.0f, 4.0f, 0.5f), 0.5f, 1.0f},
      {"skew quarter at 0.5", ParamRange::skewed(0.0f, 16.0f, 0.25f), 0.5f, 1.0f},
      {"skew end", ParamRange::skewed(20.0f, 20000.0f, 0.25f), 1.0f, 20000.0f},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.range.unnormalise(c.input), c.expected);
  }
}

// normalise(unnormalise(n)) must give back n within 1e-5 at every step from 0 to 1 in hundredths.
TEST(ParamRange, SkewedRoundTripStaysClose) {
  const ParamRange ranges[] = {ParamRange::skewed(20.0f, 20000.0f, 0.25f),
                               ParamRange::skewed(0.005f, 4.0f, 0.25f),
                               ParamRange::skewed(0.1f, 12.0f, 0.5f)};
  for (const ParamRange& range : ranges) {
    for (int i = 0; i <= 100; ++i) {
      const float n = static_cast<float>(i) / 100.0f;
      // Each of the three ranges has a different minimum, so the trace tells them apart by it.
      SCOPED_TRACE(std::to_string(range.min()) + " at " + std::to_string(n));
      EXPECT_NEAR(range.normalise(range.unnormalise(n)), n, 1e-5f);
    }
  }
}

}  // namespace
}  // namespace drovmere
