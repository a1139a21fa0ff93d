// The rounding multipliers: the rule for one step and range, and the result
// for the embedded table.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "plugin/params/display_scales.hpp"

namespace drovmere {
namespace {

// The cases pin display_scale directly. Over a span of 1, steps of 0.01 and coarser give 1000,
// steps from 0.005 to 0.001 give 10000, and each further tenth adds a power of ten. A zero step
// matches the finest case, and a NaN step gives 1000. A wide span pulls the multiplier down: step
// 10 gives 100 over 5000 but 10 over 20000, and a span of 5000000 stops at the floor of 1.
TEST(DisplayScales, OneStepAndRange) {
  struct Case {
    const char* name;
    double step;
    float min, max;
    float expected;
  };
  const Case cases[] = {
      {"step 1", 1.0, 0.0f, 1.0f, 1000.0f},
      {"step 0.1", 0.1, 0.0f, 1.0f, 1000.0f},
      {"step 0.01", 0.01, 0.0f, 1.0f, 1000.0f},
      {"step 0.005", 0.005, 0.0f, 1.0f, 10000.0f},
      {"step 0.002", 0.002, 0.0f, 1.0f, 10000.0f},
      {"step 0.001", 0.001, 0.0f, 1.0f, 10000.0f},
      {"step 0.0001", 0.0001, 0.0f, 1.0f, 100000.0f},
      {"step 0.00001", 0.00001, 0.0f, 1.0f, 1000000.0f},
      {"step 0", 0.0, 0.0f, 1.0f, 1000000.0f},
      {"step not a number", std::nan(""), 0.0f, 1.0f, 1000.0f},
      {"step 10 over 20000", 10.0, -8000.0f, 12000.0f, 10.0f},
      {"step 10 over 5000", 10.0, 0.0f, 5000.0f, 100.0f},
      {"range 1000 keeps 1000", 1.0, 0.0f, 1000.0f, 1000.0f},
      {"never below 1", 1.0, 0.0f, 5000000.0f, 1.0f},
      {"fine step over a wide range", 0.001, 0.0f, 200.0f, 1000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact float equality is fine here because every expected multiplier is a power of ten.
    EXPECT_EQ(display_scale(c.step, c.min, c.max), c.expected);
  }
}

// Every row of the embedded table is expected at 1000, except the ids listed below, which come out
// at 10, 100 or 10000.
TEST(DisplayScales, EmbeddedTable) {
  const DisplayScales& scales = display_scales();
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    const std::string_view id = PARAM_SPECS[i].id;
    SCOPED_TRACE(std::string(id));
    float expected = 1000.0f;
    if (id == "cutoff" || id == "filter_env_amount") expected = 10.0f;
    if (id == "lfo1_cutoff") expected = 100.0f;
    if (id == "decay" || id == "filter_env_decay" || id == "attack" || id == "pitch_env_decay" ||
        id == "glide_time") {
      expected = 10000.0f;
    }
    EXPECT_EQ(scales[i], expected);
  }
  // A second call must hand back the very same object, so the table is built once and shared
  // rather than rebuilt per call.
  EXPECT_EQ(&display_scales(), &scales);
}

TEST(DisplayScales, RowWithoutControlUsesFineStep) {
  // A table without controls: every row scales as if its step were 0.001.
  const ControlsTable empty;
  // The results match the step-0.001 cases of the first test: volume's span of 1 gives 10000,
  // mod1_amount's span of 200 gives 1000, and cutoff's span of 19980 gives 10.
  const DisplayScales scales = build_display_scales(empty);
  struct Case {
    std::size_t index;
    float expected;
  };
  const Case cases[] = {
      {param_index("volume"), 10000.0f},     // range 1
      {param_index("cutoff"), 10.0f},        // range 19980
      {param_index("mod1_amount"), 1000.0f}, // range 200
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PARAM_SPECS[c.index].id));
    EXPECT_EQ(scales[c.index], c.expected);
  }
}

}  // namespace
}  // namespace drovmere
