/*
 * Checks the strip layout's pieces against exact numbers: region equality, key and block widths,
 * labels, greedy row flow, block placement, region lookup and the downward move. Most float
 * results are compared bit for bit with same_bits, so every 1/64 rounding step in the layout code
 * shows up in these values. The later tests lay out a whole strip from a TestStrip. They check it
 * by finding regions in it and by comparing it with another layout.
 */
#include "plugin/face/strip/strip_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/face/strip/strip_rows.hpp"
#include "plugin/face/tests/float_bits.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

using testing::same_bits;
using testing::same_point;
using testing::same_rect;

// The cases show that pattern, page and step keys, note fields and remove keys compare their
// index. Record, division and empty slots ignore it.
TEST(StripRegion, ComparesIndicesOnlyWhereTheCodeCarriesOne) {
  struct Case {
    const char* name;
    StripRegion a;
    StripRegion b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"pattern keys differ by index", {StripRegion::select_pattern, 1}, {StripRegion::select_pattern, 2}, false},
      {"same pattern key", {StripRegion::select_pattern, 3}, {StripRegion::select_pattern, 3}, true},
      {"page keys differ by index", {StripRegion::select_page, 0}, {StripRegion::select_page, 1}, false},
      {"step keys differ by index", {StripRegion::select_step, 0}, {StripRegion::select_step, 15}, false},
      {"note fields differ by note", {StripRegion::note_gate, 0}, {StripRegion::note_gate, 1}, false},
      {"remove keys differ by note", {StripRegion::delete_note, 7}, {StripRegion::delete_note, 6}, false},
      {"record ignores the index", {StripRegion::toggle_record, 0}, {StripRegion::toggle_record, 99}, true},
      {"division ignores the index", {StripRegion::division, 5}, {StripRegion::division, 0}, true},
      {"empty slots are equal", {StripRegion::none, 1}, {StripRegion::none, 2}, true},
      {"different codes", {StripRegion::note_velocity, 0}, {StripRegion::note_length, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.a == c.b, c.equal);
  }
  // A default-constructed region is the empty slot.
  EXPECT_TRUE(StripRegion{}.is_none());
  // delete_note must stay the last code, with STRIP_REGION_COUNT one past it; adding a code after
  // it breaks this check.
  EXPECT_EQ(static_cast<int>(StripRegion::delete_note) + 1, static_cast<int>(STRIP_REGION_COUNT));
}

TEST(StripSizes, KeyWidthsOfEveryStripKey) {
  struct Case {
    std::string name;
    float width;
    float expected;
  };
  std::vector<Case> cases = {
      {"page 0 raised to 68", page_key_width(0), 68.0f},
      {"page 1", page_key_width(1), 68.015625f},
      {"page 2", page_key_width(2), 68.015625f},
      {"page 3", page_key_width(3), 68.015625f},
      {"page 0 before raising", key_width("1\u201316", true, false, 10.0f, 8.0f), 61.40625f},
      {"Record", key_width("Record", true, true, 12.0f, 8.0f), 84.375f},
      {"Move on", key_width("Move on", false, true, 12.0f, 0.0f), 78.921875f},
      {"Remove last", key_width("Remove last", false, true, 20.0f, 0.0f), 125.171875f},
      {"Random hits", key_width("Random hits", false, true, 20.0f, 0.0f), 125.171875f},
      {"Accent", key_width("Accent", true, true, 20.0f, 10.0f), 102.375f},
      {"Slide", key_width("Slide", false, true, 20.0f, 0.0f), 79.8125f},
      {"Empty step", key_width("Empty step", false, true, 20.0f, 0.0f), 117.609375f},
      {"Remove", key_width("Remove", false, true, 20.0f, 0.0f), 87.375f},
      {"plain label of 5 at 6.6", key_width("abcde", false, false, 0.0f, 0.0f), 35.015625f},
      {"upper-casing counts: sharp s is two", key_width("\u00DF", false, false, 0.0f, 0.0f),
       key_width("ab", false, false, 0.0f, 0.0f)},
  };
  // Every pattern letter A to H gives the same label widths, so the expected values do not depend
  // on the letter.
  for (std::uint64_t p = 0; p < 8; ++p) {
    const std::string letter(1, pattern_letter(p));
    cases.push_back({"Add " + letter, key_width("Add " + letter, false, true, 20.0f, 0.0f), 79.8125f});
    cases.push_back({"Only " + letter, key_width("Only " + letter, false, true, 20.0f, 0.0f), 87.375f});
    cases.push_back(
        {"Empty pattern " + letter, key_width("Empty pattern " + letter, false, true, 20.0f, 0.0f), 155.40625f});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Bit-for-bit comparison: a width off by 1/64 fails.
    EXPECT_TRUE(same_bits(c.width, c.expected));
  }
}

TEST(StripSizes, PageKeyLabelsAndPatternLetters) {
  // Page p's label runs from step 16p + 1 to 16p + 16 with an en dash: page 3 gives 49–64.
  EXPECT_EQ(page_key_label(0), "1\u201316");
  EXPECT_EQ(page_key_label(1), "17\u201332");
  EXPECT_EQ(page_key_label(3), "49\u201364");
  EXPECT_EQ(pattern_letter(0), 'A');
  EXPECT_EQ(pattern_letter(7), 'H');
  // Only letters 0 to 7 exist; 8 stops with a message containing "selected pattern".
  EXPECT_DEATH((void)pattern_letter(8), "selected pattern");
}

TEST(StripSizes, CharsWidthSizesTheStatusWindowAndBadges) {
  EXPECT_TRUE(same_bits(chars_width(12, 13.0f), 85.8125f));
  EXPECT_TRUE(same_bits(chars_width(4, 15.0f), 33.015625f));
  // Even zero characters measure 1/64, not 0.
  EXPECT_TRUE(same_bits(chars_width(0, 15.0f), 0.015625f));
}

TEST(StripSizes, BlockSizesOfTheStrip) {
  struct Case {
    const char* name;
    StripRegion action;
    float width;
    float height;
  };
  const std::vector<Case> cases = {
      {"Steps", {StripRegion::pattern_length, 0}, 86.0f, 67.0f},
      {"Division", {StripRegion::division, 0}, 154.0f, 66.0f},
      {"Swing", {StripRegion::swing, 0}, 100.5f, 67.0f},
      {"Meter", {StripRegion::meter_beats, 0}, 171.5f, 67.0f},
      {"Chance", {StripRegion::step_probability, 0}, 100.5f, 67.0f},
      {"Hits", {StripRegion::step_ratchets, 0}, 86.0f, 67.0f},
      {"Velocity", {StripRegion::note_velocity, 3}, 86.0f, 67.0f},
      {"Length", {StripRegion::note_length, 3}, 126.453125f, 67.0f},
      {"Gate", {StripRegion::note_gate, 3}, 100.5f, 67.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each field's block must carry the caption named in the case, and no block asks to be pushed
    // right.
    const StripBlock block = strip_block(c.action);
    EXPECT_EQ(block.caption, c.name);
    const FlowItem size = block_size(block);
    EXPECT_TRUE(same_bits(size.width, c.width));
    EXPECT_TRUE(same_bits(size.height, c.height));
    EXPECT_FALSE(size.push);
  }
  // Actions without a block, such as record, stop the program.
  EXPECT_DEATH((void)strip_block({StripRegion::toggle_record, 0}), "no strip block");
}

TEST(StripSizes, BlockSizeWithoutItemsOrCaption) {
  struct Case {
    const char* name;
    StripBlock block;
    float width;
    float height;
  };
  // A caption alone is 22 high, so one item 5 high under it makes 27. Two 6.5-wide "%" items with
  // no caption make 21, which leaves an 8-unit gap between items.
  const std::vector<Case> cases = {
      {"caption only", {"Chain", {}}, 34.65625f, 22.0f},
      {"nothing at all", {"", {}}, 0.0f, 0.0f},
      // A caption wider than its items decides the width.
      {"wide caption", {"A long caption", {BlockItem{10.0f, 5.0f, StripRegion{StripRegion::swing, 0}}}},
       97.03125f, 27.0f},
      {"no caption", {"", {inline_text_item("%"), inline_text_item("%")}}, 21.0f, 16.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FlowItem size = block_size(c.block);
    EXPECT_TRUE(same_bits(size.width, c.width));
    EXPECT_TRUE(same_bits(size.height, c.height));
  }
}

TEST(StripSizes, ChoiceWidthsCoverTheWidestChoice) {
  // The division field is as wide as its widest choice.
  EXPECT_TRUE(same_bits(strip_block({StripRegion::division, 0}).items[0].width, 154.0f));
  const StripBlock meter = strip_block({StripRegion::meter_beats, 0});
  ASSERT_EQ(meter.items.size(), 3u);
  // Meter's third item is the unit chooser, 63 wide.
  EXPECT_TRUE(same_bits(meter.items[2].width, 63.0f));
  EXPECT_EQ(std::get<StripRegion>(meter.items[2].content), (StripRegion{StripRegion::meter_unit, 0}));
  // Four values at 8.25 measure 33 + 1/64; the 1/64 taken off again leaves
  // 46 + 33 exactly, which stays 79 instead of rounding up to 80.
  const std::vector<std::string_view> exact = {"1234"};  // 33 + 1/64
  EXPECT_TRUE(same_bits(choice_width(exact), 79.0f));
  // With no choices the field keeps a base width of 46.
  EXPECT_TRUE(same_bits(choice_width(std::vector<std::string_view>{}), 46.0f));
}

TEST(StripSizes, InlineTextItemsAreTheirWidthAndSixteenHigh) {
  const BlockItem steps = inline_text_item("steps");
  // Inline texts are always 16 high, whatever their width.
  EXPECT_TRUE(same_bits(steps.width, 32.453125f));
  EXPECT_TRUE(same_bits(steps.height, 16.0f));
  EXPECT_EQ(std::get<std::string>(steps.content), "steps");
  EXPECT_TRUE(same_bits(inline_text_item("%").width, 6.5f));
}

// One flow case: items, row width, each item's expected top-left and the total height.
struct FlowCase {
  const char* name;
  std::vector<FlowItem> items;
  float width;
  std::vector<Point> positions;
  float height;
};

TEST(FlowRow, FillsRowsGreedilyAndSharesFreeSpaceAmongPushedItems) {
  // Each case flows at (10, 100) with gap 4 and row gap 6.
  const std::vector<FlowCase> cases = {
      {"no items", {}, 100.0f, {}, 0.0f},
      {"one row, left aligned", {{20, 10, false}, {30, 10, false}}, 100.0f, {{10, 100}, {34, 100}}, 10.0f},
      {"a pushed item moves to the right edge", {{20, 10, false}, {30, 10, true}}, 100.0f,
       {{10, 100}, {80, 100}}, 10.0f},
      {"everything after a pushed item moves with it", {{20, 10, true}, {30, 10, false}}, 100.0f,
       {{56, 100}, {80, 100}}, 10.0f},
      {"two pushed items share the free space", {{20, 10, true}, {20, 10, true}}, 100.0f,
       {{38, 100}, {90, 100}}, 10.0f},
      {"bottoms line up", {{20, 10, false}, {20, 30, false}}, 100.0f, {{10, 120}, {34, 100}}, 30.0f},
      {"a row break starts a new row below the row gap", {{60, 10, false}, {40, 20, false}, {10, 5, false}},
       100.0f, {{10, 100}, {10, 116}, {54, 131}}, 36.0f},
      {"an item wider than the row stands alone at the left even pushed",
       {{20, 10, false}, {150, 10, true}, {5, 10, false}}, 100.0f, {{10, 100}, {10, 116}, {10, 132}}, 42.0f},
      {"a row may overrun by up to 0.001", {{50, 10, false}, {46.0009f, 10, false}}, 100.0f,
       {{10, 100}, {64, 100}}, 10.0f},
      {"but not by more", {{50, 10, false}, {46.002f, 10, false}}, 100.0f, {{10, 100}, {10, 116}}, 26.0f},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Pushed items share the free space: two of width 20 leave 100 - 40 - 4 = 56, so 28 each,
    // giving x = 38 and 38 + 20 + 4 + 28 = 90. For a row break, 60 + 4 + 40 exceeds 100, so the
    // next row starts at 100 + 10 + 6 = 116. Its 5-high item is bottom-aligned to the row's 20:
    // 116 + 15 = 131.
    const FlowResult result = flow_row(c.items, 10.0f, 100.0f, c.width, 4.0f, 6.0f);
    ASSERT_EQ(result.positions.size(), c.positions.size());
    for (std::size_t i = 0; i < c.positions.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(same_point(result.positions[i], c.positions[i]));
    }
    EXPECT_TRUE(same_bits(result.height, c.height));
  }
}

TEST(PlaceBlock, CentresItemsOnTheRowBelowTheCaption) {
  StripLayout layout;
  // false sends the block's texts to settings_texts; true sends them to editor_texts.
  place_block(strip_block({StripRegion::meter_beats, 0}), layout, false, 412.5f, 190.0f);
  ASSERT_EQ(layout.settings_texts.size(), 2u);
  EXPECT_TRUE(layout.editor_texts.empty());
  EXPECT_EQ(layout.settings_texts[0].text, "METER");
  EXPECT_FALSE(layout.settings_texts[0].inline_);
  // The caption sits at the block's origin, and the items' row starts 22 below it, at 212.
  EXPECT_TRUE(same_point({layout.settings_texts[0].x, layout.settings_texts[0].y}, {412.5f, 190.0f}));
  EXPECT_EQ(layout.settings_texts[1].text, "/");
  EXPECT_TRUE(layout.settings_texts[1].inline_);
  // (45 - 16) * 0.5 below the row's top.
  EXPECT_TRUE(same_point({layout.settings_texts[1].x, layout.settings_texts[1].y}, {506.5f, 226.5f}));
  ASSERT_EQ(layout.regions.size(), 2u);
  EXPECT_EQ(layout.regions[0].action, (StripRegion{StripRegion::meter_beats, 0}));
  EXPECT_TRUE(same_rect(layout.regions[0].rect, {412.5f, 212.0f, 86.0f, 45.0f}));
  EXPECT_EQ(layout.regions[1].action, (StripRegion{StripRegion::meter_unit, 0}));
  // The "/" is 6.5 wide, so the chooser starts 8 later, at 521. Being 44 high in the 45-high row,
  // it is centred at 212.5.
  EXPECT_TRUE(same_rect(layout.regions[1].rect, {521.0f, 212.5f, 63.0f, 44.0f}));

  // To the step editor's texts; a block without caption starts its row at y.
  StripLayout editor;
  place_block({"", {inline_text_item("x"), BlockItem{10.0f, 20.0f, StripRegion{StripRegion::clear_step, 0}}}},
              editor, true, 0.0f, 0.0f);
  ASSERT_EQ(editor.editor_texts.size(), 1u);
  EXPECT_TRUE(editor.settings_texts.empty());
  // Without a caption the row starts at y; the 16-high text is centred on the 20-high item at y =
  // 2.
  EXPECT_TRUE(same_point({editor.editor_texts[0].x, editor.editor_texts[0].y}, {0.0f, 2.0f}));
  // The region comes after the 6.5-wide text and the 8-unit gap: 14.5.
  EXPECT_TRUE(same_rect(editor.regions[0].rect, {14.5f, 0.0f, 10.0f, 20.0f}));
}

TEST(FindRegion, AnswersTheFirstMatchingRegionOrNone) {
  TestStrip state;
  // Step 0 gets two notes, so only note rows 0 and 1 have regions.
  state.sequence.patterns[0].steps[0].note_count = 2;
  const StripLayout layout = layout_strip(state, 0.0f, 0.0f, 1200.0f);
  struct Case {
    const char* name;
    StripRegion action;
    std::optional<Rect> rect;
  };
  const std::vector<Case> cases = {
      {"record with any index", {StripRegion::toggle_record, 12345}, Rect{796.046875f, 82.0f, 84.375f, 44.0f}},
      {"pattern key 7", {StripRegion::select_pattern, 7}, Rect{406.0f, 82.0f, 52.0f, 44.0f}},
      {"step key 15", {StripRegion::select_step, 15}, Rect{1003.0f, 360.0f, 56.0f, 48.0f}},
      {"step key 16 does not exist", {StripRegion::select_step, 16}, std::nullopt},
      {"pattern key 8 does not exist", {StripRegion::select_pattern, 8}, std::nullopt},
      {"note 1's gate", {StripRegion::note_gate, 1}, Rect{350.453125f, 717.0f, 86.0f, 45.0f}},
      {"note 2 is beyond the count", {StripRegion::note_velocity, 2}, std::nullopt},
      {"no note 8", {StripRegion::delete_note, 8}, std::nullopt},
      {"an empty slot has no region", {StripRegion::none, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Absent regions come back empty; the cases cover indices past the keys or the note count and
    // the empty slot.
    const std::optional<Rect> found = find_region(layout, c.action);
    ASSERT_EQ(found.has_value(), c.rect.has_value());
    if (found) {
      EXPECT_TRUE(same_rect(*found, *c.rect));
    }
  }
}

TEST(FindRegion, AMissingRegionStopsADrawingStepWithItsMessage) {
  // An empty layout has no regions at all, so every lookup in it fails.
  const StripLayout empty;
  struct Case {
    StripRegion::Code code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {StripRegion::select_pattern, "pattern key"},   {StripRegion::select_page, "page key"},
      {StripRegion::toggle_record, "record"},         {StripRegion::toggle_advance, "advance"},
      {StripRegion::pattern_length, "field"},         {StripRegion::division, "field"},
      {StripRegion::swing, "field"},                 {StripRegion::meter_beats, "field"},
      {StripRegion::meter_unit, "field"},             {StripRegion::chain_append, "add"},
      {StripRegion::chain_remove_last, "drop"},        {StripRegion::chain_reset, "only"},
      {StripRegion::clear_pattern, "clear"},          {StripRegion::step_probability, "field"},
      {StripRegion::step_ratchets, "field"},          {StripRegion::toggle_random_ratchets, "random"},
      {StripRegion::toggle_accent, "accent"},         {StripRegion::toggle_slide, "slide"},
      {StripRegion::clear_step, "clear"},             {StripRegion::note_velocity, "note field"},
      {StripRegion::note_length, "note field"},       {StripRegion::note_gate, "note field"},
      {StripRegion::delete_note, "remove"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(missing_region_message(c.code), c.message);
    // The anchored pattern requires region_or_stop to print exactly the code's message and a
    // newline before stopping.
    EXPECT_DEATH((void)region_or_stop(empty, {c.code, 0}), std::string("^") + c.message + "\n$");
  }
  // Present regions come back without stopping.
  const StripLayout layout = layout_strip(TestStrip{}, 0.0f, 0.0f, 1200.0f);
  // A region that is present comes back as its rectangle.
  EXPECT_TRUE(same_rect(region_or_stop(layout, {StripRegion::clear_pattern, 0}),
                        {1044.59375f, 213.0f, 155.40625f, 44.0f}));
}

TEST(MoveStripDown, MovesEveryVerticalPositionAndNoHorizontalOne) {
  TestStrip state;
  state.sequence.patterns[0].steps[0].note_count = 1;
  const StripLayout at_top = layout_strip(state, 60.0f, 0.0f, 1140.0f);
  StripLayout moved = at_top;
  // Moving down by 100 must equal laying out at y = 100, and must change nothing horizontally.
  move_strip_down(moved, 100.0f);
  const StripLayout direct = layout_strip(state, 60.0f, 100.0f, 1140.0f);
  // Whole numbers and 1/64ths: adding 100 afterwards is exact here, so the
  // moved layout equals the one laid out 100 lower.
  EXPECT_EQ(moved, direct);
  EXPECT_NE(moved, at_top);
  TestStrip empty_step;
  StripLayout no_notes = layout_strip(empty_step, 0.0f, 0.0f, 900.0f);
  move_strip_down(no_notes, 7.0f);
  // A layout without note rows moves the same way.
  EXPECT_EQ(no_notes, layout_strip(empty_step, 0.0f, 7.0f, 900.0f));
}

}  // namespace
}  // namespace drovmere
