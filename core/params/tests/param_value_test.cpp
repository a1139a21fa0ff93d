// Bringing a value into its parameter-table row.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <limits>

#include "core/params/param_value.hpp"

namespace drovmere {
namespace {

// A quiet NaN tests the rule that NaN becomes the row's minimum.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The patch reader's preparation: the same rules without the flush.
TEST(ClampParamValue, PreparesWithoutFlush) {
  struct Case {
    const char* name;
    std::size_t slot;
    float value;
    float expected;
  };
  // 1e-25 lies inside pan's range and comes back unchanged, so no flush to zero happens;
  // glide_mode is stepped, so 1.5 rounds to 2 and -0.5 clamps to 0.
  const Case cases[] = {
      {"NaN takes the minimum", param_index("res"), NaN, 0.1f},
      {"above the range", param_index("volume"), 3.0f, 1.0f},
      {"tiny value is kept", param_index("pan"), 1e-25f, 1e-25f},
      {"stepped half rounds away from zero", param_index("glide_mode"), 1.5f, 2.0f},
      {"stepped below the range", param_index("glide_mode"), -0.5f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<float, PARAM_COUNT> values = PARAM_DEFAULTS;
    const std::array<float, PARAM_COUNT> before = values;
    clamp_param_value(values, c.slot, c.value);
    EXPECT_EQ(values[c.slot], c.expected);
    // Every other slot must keep its default, proving that the call writes only values[slot].
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
      if (i != c.slot) {
        EXPECT_EQ(values[i], before[i]) << "row " << i;
      }
    }
  }
}

}  // namespace
}  // namespace drovmere
