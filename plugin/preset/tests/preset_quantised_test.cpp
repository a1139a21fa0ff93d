// quantised_values: host parameter values rounded to their display precision.

#include "plugin/params/synth_params.hpp"
#include "plugin/preset/quantised_values.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace drovmere {
namespace {

// quantise_multiplier gives the number of steps per unit that each row is rounded to. It is 1 for
// the switch rows, so they stay whole positions, and 1000 (three decimals) for most rows; the
// named rows get a finer or coarser step.
TEST(QuantisedValues, MultipliersPerRow) {
  // The stepped rows: every switch control.
  const std::set<std::size_t> stepped = {3,  4,  18, 39, 43, 47, 48, 50, 51, 52, 53, 54, 56,
                                         57, 59, 60, 62, 63, 65, 66, 68, 69, 71, 72, 74, 75};
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    const std::string_view id = PARAM_SPECS[i].id;
    SCOPED_TRACE(id);
    float expected = 1000.0f;
    if (stepped.count(i) != 0) expected = 1.0f;
    if (id == "cutoff" || id == "filter_env_amount" || id == "filter_key_track") expected = 10.0f;
    if (id == "lfo1_cutoff") expected = 100.0f;
    if (id == "decay" || id == "filter_env_decay" || id == "attack" || id == "pitch_env_decay" ||
        id == "glide_time") {
      expected = 10000.0f;
    }
    EXPECT_EQ(quantise_multiplier(i), expected);
  }
}

// quantise_value scales by the multiplier, rounds to the nearest whole step with halves away from
// zero, and scales back. So 2.5 gives 3, -0.5 gives -1, and -123.5 rounds to -124, which gives
// -12.4.
TEST(QuantisedValues, RoundsHalvesAwayFromZero) {
  struct Case { const char* name; float value; float multiplier; float expected; };
  const Case cases[] = {
      {"stepped half", 2.5f, 1.0f, 3.0f},
      {"stepped negative half", -0.5f, 1.0f, -1.0f},
      {"stepped below half", 2.49f, 1.0f, 2.0f},
      {"env amount half", -12.35f, 10.0f, -12.4f},
      {"at precision already", 0.45f, 1000.0f, 0.45f},
      {"zero", 0.0f, 10000.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quantise_value(c.value, c.multiplier), c.expected);
  }
  // The edge the table names: -12.35 multiplies to exactly -123.5.
  EXPECT_EQ(-12.35f * 10.0f, -123.5f);
}

// Each row is set through its parameter and read back rounded. Cutoff 1234.56 is 12345.6 tenths
// and comes back as 1234.6; decay 0.123456 is 1234.56 ten-thousandths and comes back as 0.1235.
TEST(QuantisedValues, ReadsTheParameterSet) {
  SynthParams params;
  struct Case { const char* id; float set; float expected; };
  const Case cases[] = {
      {"cutoff", 1234.56f, 1234.6f},
      {"res", 1.23456f, 1.235f},
      {"decay", 0.123456f, 0.1235f},
      {"filter_key_track", 33.37f, 33.4f},
      {"filter_env_amount", -12.35f, -12.4f},
      {"attack", 0.0123456f, 0.0123f},
      {"lfo1_cutoff", 1234.567f, 1234.57f},
      {"volume", 0.4567f, 0.457f},
      {"osc1_wave", 4.0f, 4.0f},
  };
  for (const auto& c : cases) params.row_param(param_index(c.id)).set_plain(c.set);
  // filter_type is set through its own accessor and read back at row 18, which is its param_index.
  params.filter_type().set_plain(3.0f);  // its fourth variant

  const std::array<float, PARAM_COUNT> values = quantised_values(params);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(values[param_index(c.id)], c.expected);
  }
  EXPECT_EQ(values[18], 3.0f);
}

// Every table default must already sit on its row's step, so quantising an untouched parameter set
// changes nothing.
TEST(QuantisedValues, DefaultsComeOutUnchanged) {
  const SynthParams params;
  const std::array<float, PARAM_COUNT> values = quantised_values(params);
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    SCOPED_TRACE(PARAM_SPECS[i].id);
    EXPECT_EQ(values[i], PARAM_SPECS[i].default_value);
  }
}

}  // namespace
}  // namespace drovmere
