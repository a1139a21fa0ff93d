/*
 * Checks the parameter table's shape: unique ids, ordered bounds and defaults, whole-number
 * stepped rows, the count of each smoothing mode, selected rows against expected values, the id
 * lookup for known and unknown ids, and which rows carry a fernhook key.
 */
#include "core/params/param_table.hpp"

#include <cmath>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace drovmere {
namespace {

TEST(ParamSpecs, SmoothingCountsAndStructure) {
  int stepped = 0, linear = 0, logarithmic = 0;
  std::set<std::string_view> ids;
  for (const ParamSpec& row : PARAM_SPECS) {
    SCOPED_TRACE(std::string(row.id));
    // insert returns false in its second member when the id is already in the set, so any repeated
    // id fails here.
    EXPECT_TRUE(ids.insert(row.id).second) << "duplicate id";
    EXPECT_LE(row.min, row.default_value);
    EXPECT_LE(row.default_value, row.max);
    EXPECT_LT(row.min, row.max);
    switch (row.smoothing) {
      case SmoothingMode::stepped:
        ++stepped;
        // Stepped rows start at 0 and have a whole-number default and maximum, which keeps
        // rounding after clamping inside the range.
        EXPECT_EQ(row.min, 0.0f);
        EXPECT_EQ(row.default_value, std::floor(row.default_value));
        EXPECT_EQ(row.max, std::floor(row.max));
        break;
      case SmoothingMode::linear: ++linear; break;
      case SmoothingMode::logarithmic: ++logarithmic; break;
    }
  }
  // The three counts add up to 77, one for each row 0..76.
  EXPECT_EQ(stepped, 26);
  EXPECT_EQ(linear, 47);
  EXPECT_EQ(logarithmic, 4);
}

TEST(ParamSpecs, RowsByIndex) {
  struct Case {
    std::size_t index;
    std::string_view id;
    std::string_view fernhook;
    float min, max, default_value;
    SmoothingMode smoothing;
  };
  const Case cases[] = {
      {0, "cutoff", "cutoff", 20.0f, 20000.0f, 3500.0f, SmoothingMode::logarithmic},
      {3, "osc1_wave", "wave", 0.0f, 4.0f, 2.0f, SmoothingMode::stepped},
      {18, "filter_type", "filter", 0.0f, 3.0f, 0.0f, SmoothingMode::stepped},
      {29, "fm_ratio", "ratio", 0.1f, 12.0f, 2.0f, SmoothingMode::logarithmic},
      {38, "volume", "volume", 0.0f, 1.0f, 0.45f, SmoothingMode::linear},
      {39, "unison_voices", "", 0.0f, 6.0f, 0.0f, SmoothingMode::stepped},
      {49, "lfo2_rate", "", 0.05f, 20.0f, 2.0f, SmoothingMode::logarithmic},
      {54, "mod1_dest", "", 0.0f, 8.0f, 1.0f, SmoothingMode::stepped},
      {76, "mod8_amount", "", -100.0f, 100.0f, 0.0f, SmoothingMode::linear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    const ParamSpec& row = PARAM_SPECS[c.index];
    EXPECT_EQ(row.id, c.id);
    EXPECT_EQ(row.fernhook, c.fernhook);
    EXPECT_EQ(row.min, c.min);
    EXPECT_EQ(row.max, c.max);
    EXPECT_EQ(row.default_value, c.default_value);
    EXPECT_EQ(row.smoothing, c.smoothing);
    // The lookup must give each id back its own row, so the id order and the table order agree.
    EXPECT_EQ(param_index(c.id), c.index);
  }
}

TEST(ParamSpecs, IndexOfUnknownIdIsCount) {
  // The lookup is exact: an empty id, a differently cased id and a ninth mod slot past mod8 all
  // give PARAM_COUNT.
  const std::string_view unknown[] = {"", "sequencer", "midi_in_mode", "Cutoff", "mod9_amount"};
  for (std::string_view id : unknown) {
    SCOPED_TRACE(std::string(id));
    EXPECT_EQ(param_index(id), PARAM_COUNT);
  }
}

TEST(ParamSpecs, FernhookKeysOnlyInFirstThirtyNineRows) {
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    SCOPED_TRACE(std::string(PARAM_SPECS[i].id));
    // Rows 0..38 must have a non-empty fernhook key and rows from 39 on an empty one, matching
    // volume (38) and unison_voices (39) above.
    EXPECT_EQ(PARAM_SPECS[i].fernhook.empty(), i >= 39);
  }
}

}  // namespace
}  // namespace drovmere
