/*
 * Tests the numeric helpers and the failure path of the check macro. Each test feeds chosen inputs
 * through one function and compares exact results, so float outputs must match bit for bit apart
 * from NaN, which is tested with isnan. The death test runs each failing statement in a child
 * process and matches its error output.
 */
#include "core/base/check.hpp"
#include "core/base/numeric.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace drovmere {
namespace {

// Only magnitudes strictly below 1e-20 are flushed, of either sign; a value equal to the threshold
// passes through unchanged.
TEST(Numeric, FlushTinyReplacesMagnitudesBelowThreshold) {
  struct Case { const char* name; float in; float out; };
  const Case cases[] = {
      {"tiny positive", 1e-25f, 0.0f},
      {"tiny negative", -1e-21f, 0.0f},
      {"at threshold", 1e-20f, 1e-20f},
      {"normal", 0.5f, 0.5f},
      {"negative normal", -3.0f, -3.0f},
      {"zero", 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(flush_tiny(c.in), c.out);
  }
  EXPECT_TRUE(std::isnan(flush_tiny(std::numeric_limits<float>::quiet_NaN())));
}

// Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3, where
// round-half-to-even would give 2 and -2.
TEST(Numeric, RoundsHalfAwayFromZero) {
  struct Case { float in; float out; };
  const Case cases[] = {{2.5f, 3.0f}, {-0.5f, -1.0f}, {0.49f, 0.0f}, {-2.5f, -3.0f}, {1.5f, 2.0f}};
  for (const auto& c : cases) EXPECT_EQ(round_half_away(c.in), c.out) << c.in;
}

// The float-to-integer conversion truncates toward zero (3.9 gives 3, -2.7 gives -2), clamps to
// the target's range, maps infinity to the maximum and maps NaN to 0. A double input (1e30) is
// covered too.
TEST(Numeric, SaturatingConversion) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(saturate_cast<std::uint8_t>(nan), 0u);
  EXPECT_EQ(saturate_cast<std::uint8_t>(-3.5f), 0u);
  EXPECT_EQ(saturate_cast<std::uint8_t>(3.9f), 3u);
  EXPECT_EQ(saturate_cast<std::uint8_t>(300.0f), 255u);
  EXPECT_EQ(saturate_cast<std::uint32_t>(inf), std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(saturate_cast<std::uint64_t>(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(saturate_cast<std::int16_t>(-1e9f), std::numeric_limits<std::int16_t>::min());
  EXPECT_EQ(saturate_cast<std::int16_t>(nan), 0);
  EXPECT_EQ(saturate_cast<std::int32_t>(-2.7f), -2);
}

TEST(Numeric, SplitMix64KnownOutputs) {
  // Reference outputs of the published generator seeded with 0: the first
  // outputs are splitmix64(0), splitmix64(golden), ...
  EXPECT_EQ(splitmix64(0), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(splitmix64(0x9E3779B97F4A7C15ull), 0x6E789E6AA1B965F4ull);
  // This ties the two functions together: splitmix64 of 0 equals the finaliser applied to the
  // constant, so splitmix64 adds that constant before finalising.
  EXPECT_EQ(splitmix64_finalise(0x9E3779B97F4A7C15ull), splitmix64(0));
}

TEST(CheckDeathTest, FailedCheckNamesConditionAndAborts) {
  // The expected message is a regular expression, so the plus sign is escaped.
  EXPECT_DEATH(DROVMERE_CHECK(1 + 1 == 3), "check failed: 1 \\+ 1 == 3");
  EXPECT_DEATH(fatal_stop("the stop text"), "the stop text");
}

}  // namespace
}  // namespace drovmere
