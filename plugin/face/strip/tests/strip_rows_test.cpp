/*
 * These tests check layout_strip, which turns a strip state, an origin and a width into rects for
 * the head, settings, keys panel and editor. It also yields one region per clickable slot in a
 * fixed order, plus texts, beat dividers and a bottom edge. find_region looks a region up by its
 * action, and the checks compare floats exactly through same_bits, same_point and same_rect. The
 * cases cover widths 1200, 900 and 300, zero to eight notes, the record flag and an offset origin.
 * They also cover which state changes leave the layout equal and the broken selections that stop
 * the program.
 */
#include "plugin/face/strip/strip_rows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/face/tests/float_bits.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

using testing::same_bits;
using testing::same_point;
using testing::same_rect;

// Top of the head key row at width 1200, 12 below the head's top of 70. At width 900 the keys
// start at the head's top instead.
constexpr float HEAD_KEYS_Y = 82.0f;

// Puts the given number of notes, with pitches 48, 53, 58 and so on, on step 0 of pattern A, which
// the default state selects. record sets the flag that chooses the text shown when there are no
// notes.
TestStrip state_with_notes(std::size_t notes, bool record = false) {
  TestStrip state;
  state.record = record;
  Step& step = state.sequence.patterns[0].steps[0];
  step.note_count = static_cast<std::uint8_t>(notes);
  for (std::size_t i = 0; i < notes; ++i) step.notes[i].pitch = static_cast<std::uint8_t>(48 + 5 * i);
  return state;
}

// A missing region records a failure naming its code and yields an empty Rect, so the remaining
// checks still run.
Rect region(const StripLayout& layout, StripRegion action) {
  const std::optional<Rect> rect = find_region(layout, action);
  EXPECT_TRUE(rect.has_value()) << "no region of code " << static_cast<int>(action.code);
  return rect.value_or(Rect{});
}

struct NamedRect {
  std::string name;
  Rect actual;
  Rect expected;
};

// Checks each pair under its own name, so a failure says which rect differs.
void expect_rects(const std::vector<NamedRect>& rects) {
  for (const NamedRect& r : rects) {
    SCOPED_TRACE(r.name);
    EXPECT_TRUE(same_rect(r.actual, r.expected));
  }
}

struct ExpectedText {
  std::string text;
  float x;
  float y;
  bool inline_;
};

void expect_texts(const std::vector<StripText>& actual, const std::vector<ExpectedText>& expected) {
  // ASSERT stops the test on a length mismatch before the loop can index past either list; after
  // that, each item's text, position and inline flag are compared.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].text);
    EXPECT_EQ(actual[i].text, expected[i].text);
    EXPECT_TRUE(same_point({actual[i].x, actual[i].y}, {expected[i].x, expected[i].y}));
    EXPECT_EQ(actual[i].inline_, expected[i].inline_);
  }
}

// The fixed order: pattern keys, page keys, Record, Move on, the settings
// fields, the chain keys, Empty pattern, the step keys, the step fields, the
// step keys of the editor, then four per note.
std::vector<StripRegion> expected_order(std::size_t notes) {
  std::vector<StripRegion> order;
  for (std::uint64_t i = 0; i < 8; ++i) order.push_back({StripRegion::select_pattern, i});
  for (std::uint64_t i = 0; i < 4; ++i) order.push_back({StripRegion::select_page, i});
  for (const auto code : {StripRegion::toggle_record, StripRegion::toggle_advance, StripRegion::pattern_length,
                          StripRegion::division, StripRegion::swing, StripRegion::meter_beats,
                          StripRegion::meter_unit, StripRegion::chain_append, StripRegion::chain_remove_last,
                          StripRegion::chain_reset, StripRegion::clear_pattern}) {
    order.push_back({code, 0});
  }
  // There are always sixteen select_step regions, whatever the pattern length.
  for (std::uint64_t i = 0; i < 16; ++i) order.push_back({StripRegion::select_step, i});
  for (const auto code : {StripRegion::step_probability, StripRegion::step_ratchets,
                          StripRegion::toggle_random_ratchets, StripRegion::toggle_accent, StripRegion::toggle_slide,
                          StripRegion::clear_step}) {
    order.push_back({code, 0});
  }
  for (std::uint64_t n = 0; n < notes; ++n) {
    for (const auto code :
         {StripRegion::note_velocity, StripRegion::note_length, StripRegion::note_gate, StripRegion::delete_note}) {
      order.push_back({code, n});
    }
  }
  return order;
}

TEST(LayoutStrip, RegionsComeInTheFixedOrderWithFourPerNote) {
  for (std::size_t notes = 0; notes <= 8; ++notes) {
    SCOPED_TRACE(notes);
    const StripLayout layout = layout_strip(state_with_notes(notes), 0.0f, 0.0f, 1200.0f);
    // 45 regions without notes: 8 pattern keys, 4 page keys, 11 single slots, 16 step keys and 6
    // editor slots. Each note adds 4 more.
    ASSERT_EQ(layout.regions.size(), 45 + 4 * notes);
    const std::vector<StripRegion> order = expected_order(notes);
    for (std::size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(layout.regions[i].action.code, order[i].code);
      // The index is compared only for codes that carry one.
      if (StripRegion::carries_index(order[i].code)) {
        EXPECT_EQ(layout.regions[i].action.index, order[i].index);
      }
    }
    EXPECT_EQ(layout.note_badges.size(), notes);
    EXPECT_EQ(layout.step_keys.size(), 16u);
    EXPECT_EQ(layout.beat_dividers.size(), 3u);
    // The empty text exists only when the step has no notes.
    EXPECT_EQ(layout.empty_text.has_value(), notes == 0);
  }
}

TEST(LayoutStrip, RowsAtWidth1200WithoutNotes) {
  // At width 1200 each band fits on one row. The head runs from 70 to 126, settings from 144 to
  // 257 and the keys panel from 275 to 437, each band 18 below the last. The help line sits at
  // 455, and the editor runs from 489 to 652, which is the bottom when there are no notes.
  const StripLayout layout = layout_strip(state_with_notes(0), 0.0f, 0.0f, 1200.0f);
  EXPECT_TRUE(same_bits(layout.rule_y, 47.0f));
  std::vector<NamedRect> rects = {
      {"head", layout.head_rect, {0, 70, 1200, 56}},
      {"page 0", region(layout, {StripRegion::select_page, 0}), {482, HEAD_KEYS_Y, 68, 44}},
      {"page 1", region(layout, {StripRegion::select_page, 1}), {556, HEAD_KEYS_Y, 68.015625f, 44}},
      {"page 2", region(layout, {StripRegion::select_page, 2}), {630.015625f, HEAD_KEYS_Y, 68.015625f, 44}},
      {"page 3", region(layout, {StripRegion::select_page, 3}), {704.03125f, HEAD_KEYS_Y, 68.015625f, 44}},
      {"record", region(layout, {StripRegion::toggle_record, 0}), {796.046875f, HEAD_KEYS_Y, 84.375f, 44}},
      {"move on", region(layout, {StripRegion::toggle_advance, 0}), {886.421875f, HEAD_KEYS_Y, 78.921875f, 44}},
      {"status window", layout.status_window, {1082.1875f, 70, 117.8125f, 56}},
      {"settings", layout.settings_rect, {0, 144, 1200, 113}},
      {"steps field", region(layout, {StripRegion::pattern_length, 0}), {0, 212, 86, 45}},
      {"division choice", region(layout, {StripRegion::division, 0}), {110, 213, 154, 44}},
      {"swing field", region(layout, {StripRegion::swing, 0}), {288, 212, 86, 45}},
      {"meter beats", region(layout, {StripRegion::meter_beats, 0}), {412.5f, 212, 86, 45}},
      {"meter unit", region(layout, {StripRegion::meter_unit, 0}), {521, 212.5f, 63, 44}},
      {"chain box", layout.chain_box, {608, 166, 308.359375f, 41}},
      {"add", region(layout, {StripRegion::chain_append, 0}), {608, 213, 79.8125f, 44}},
      {"remove last", region(layout, {StripRegion::chain_remove_last, 0}), {695.8125f, 213, 125.171875f, 44}},
      {"only", region(layout, {StripRegion::chain_reset, 0}), {828.984375f, 213, 87.375f, 44}},
      {"empty pattern", region(layout, {StripRegion::clear_pattern, 0}), {1044.59375f, 213, 155.40625f, 44}},
      {"keys panel", layout.keys_panel, {0, 275, 1200, 162}},
      {"chance field", region(layout, {StripRegion::step_probability, 0}), {20, 559, 86, 45}},
      {"hits field", region(layout, {StripRegion::step_ratchets, 0}), {144.5f, 559, 86, 45}},
      {"random hits", region(layout, {StripRegion::toggle_random_ratchets, 0}), {731.03125f, 560, 125.171875f, 44}},
      {"accent", region(layout, {StripRegion::toggle_accent, 0}), {864.203125f, 560, 102.375f, 44}},
      {"slide", region(layout, {StripRegion::toggle_slide, 0}), {974.578125f, 560, 79.8125f, 44}},
      {"empty step", region(layout, {StripRegion::clear_step, 0}), {1062.390625f, 560, 117.609375f, 44}},
      {"editor", layout.editor_rect, {0, 489, 1200, 163}},
  };
  // Pattern keys are 52 wide and placed every 58, so key 7 starts at 406.
  for (std::uint64_t i = 0; i < 8; ++i) {
    rects.push_back({"pattern key " + std::to_string(i), region(layout, {StripRegion::select_pattern, i}),
                     {58.0f * static_cast<float>(i), HEAD_KEYS_Y, 52, 44}});
  }
  // Step keys come in four groups of four, 62 apart within a group and 81 apart across groups (202
  // to 283). The three dividers at 270, 537 and 804 fall in the wider gaps, and each key's region
  // is its 48-tall band 71 below the key's top.
  const float key_x[16] = {16, 78, 140, 202, 283, 345, 407, 469, 550, 612, 674, 736, 817, 879, 941, 1003};
  for (std::uint64_t k = 0; k < 16; ++k) {
    rects.push_back({"step key " + std::to_string(k), layout.step_keys[k], {key_x[k], 289, 56, 138}});
    rects.push_back(
        {"step region " + std::to_string(k), region(layout, {StripRegion::select_step, k}), {key_x[k], 360, 56, 48}});
  }
  expect_rects(rects);
  EXPECT_EQ(layout.beat_dividers, (std::vector<float>{270, 537, 804}));
  EXPECT_TRUE(same_point(layout.chain_caption, {608, 144}));
  EXPECT_TRUE(same_point(layout.editor_title, {20, 507}));
  ASSERT_EQ(layout.help_lines.size(), 1u);
  EXPECT_TRUE(same_point({layout.help_lines[0].x, layout.help_lines[0].y}, {0, 455}));
  EXPECT_EQ(layout.help_lines[0].text, STRIP_HELP_TEXT);
  ASSERT_TRUE(layout.empty_text.has_value());
  EXPECT_TRUE(same_point({layout.empty_text->x, layout.empty_text->y}, {20, 618}));
  EXPECT_EQ(layout.empty_text->text, NO_NOTES_TEXT);
  EXPECT_TRUE(same_bits(layout.bottom, 652.0f));
  EXPECT_TRUE(same_bits(layout.x, 0.0f));
  EXPECT_TRUE(same_bits(layout.width, 1200.0f));
  // Labels sit 22 above their fields. Inline marks sit 8 past a field's right edge and 14.5 below
  // its top, so swing's "%" lands at 288 + 86 + 8 = 382 and 212 + 14.5 = 226.5.
  expect_texts(layout.settings_texts, {{"STEPS", 0, 190, false},
                                       {"DIVISION", 110, 191, false},
                                       {"SWING", 288, 190, false},
                                       {"%", 382, 226.5f, true},
                                       {"METER", 412.5f, 190, false},
                                       {"/", 506.5f, 226.5f, true}});
  expect_texts(layout.editor_texts,
               {{"CHANCE", 20, 537, false}, {"%", 114, 573.5f, true}, {"HITS", 144.5f, 537, false}});
}

TEST(LayoutStrip, RowsAtWidth1200WithOneNote) {
  // One note adds 51 to the editor: the badge sits at y 642 and is 43 tall, the fields start at
  // 640 and Remove at 641. The editor grows to height 214, the bottom moves to 703 and the empty
  // text goes away.
  const StripLayout layout = layout_strip(state_with_notes(1), 0.0f, 0.0f, 1200.0f);
  ASSERT_EQ(layout.note_badges.size(), 1u);
  expect_rects({
      {"badge", layout.note_badges[0], {20, 642, 64, 43}},
      {"velocity", region(layout, {StripRegion::note_velocity, 0}), {102, 640, 86, 45}},
      {"length", region(layout, {StripRegion::note_length, 0}), {206, 640, 86, 45}},
      {"gate", region(layout, {StripRegion::note_gate, 0}), {350.453125f, 640, 86, 45}},
      {"remove", region(layout, {StripRegion::delete_note, 0}), {468.953125f, 641, 87.375f, 44}},
      {"editor", layout.editor_rect, {0, 489, 1200, 214}},
  });
  EXPECT_FALSE(layout.empty_text.has_value());
  EXPECT_TRUE(same_bits(layout.bottom, 703.0f));
  // Each note adds five editor texts: the VELOCITY, LENGTH and GATE labels plus the inline "steps"
  // and "%".
  expect_texts(layout.editor_texts, {{"CHANCE", 20, 537, false},
                                     {"%", 114, 573.5f, true},
                                     {"HITS", 144.5f, 537, false},
                                     {"VELOCITY", 102, 618, false},
                                     {"LENGTH", 206, 618, false},
                                     {"steps", 300, 654.5f, true},
                                     {"GATE", 350.453125f, 618, false},
                                     {"%", 444.453125f, 654.5f, true}});
}

TEST(LayoutStrip, EveryFurtherNoteAddsSeventySevenUnits) {
  // The bottom is 626 + 77·notes, so one note gives 703 and eight give 1242. The last row's top is
  // 618 + 77·(notes − 1); its badge sits 24 below that and its Remove key 23 below.
  for (std::size_t notes = 1; notes <= 8; ++notes) {
    SCOPED_TRACE(notes);
    const StripLayout layout = layout_strip(state_with_notes(notes), 0.0f, 0.0f, 1200.0f);
    EXPECT_TRUE(same_bits(layout.bottom, 626.0f + 77.0f * static_cast<float>(notes)));
    const std::uint64_t last = notes - 1;
    const float row_y = 618.0f + 77.0f * static_cast<float>(last);
    expect_rects({
        {"last badge", layout.note_badges[last], {20, row_y + 24, 64, 43}},
        {"last remove", region(layout, {StripRegion::delete_note, last}), {468.953125f, row_y + 23, 87.375f, 44}},
    });
    EXPECT_EQ(layout.editor_texts.size(), 3 + 5 * notes);
  }
  EXPECT_TRUE(same_bits(layout_strip(state_with_notes(8), 0.0f, 0.0f, 1200.0f).bottom, 1242.0f));
}

TEST(LayoutStrip, RowsAtWidth900) {
  // At width 900 the head wraps onto two rows. Pattern and page keys stay on the first row at y
  // 70, Record and Move on start the second at 140, and the head grows to 114. The status window
  // moves to the right edge and the head's bottom: 900 − 117.8125 across and 184 − 56 down.
  const StripLayout layout = layout_strip(state_with_notes(0), 0.0f, 0.0f, 900.0f);
  expect_rects({
      {"head, two rows", layout.head_rect, {0, 70, 900, 114}},
      {"pattern key 0 on the first row", region(layout, {StripRegion::select_pattern, 0}), {0, 70, 52, 44}},
      {"page 0 on the first row", region(layout, {StripRegion::select_page, 0}), {482, 70, 68, 44}},
      {"record starts the second row", region(layout, {StripRegion::toggle_record, 0}), {0, 140, 84.375f, 44}},
      {"move on", region(layout, {StripRegion::toggle_advance, 0}), {90.375f, 140, 78.921875f, 44}},
      {"status window pushed right", layout.status_window, {782.1875f, 128, 117.8125f, 56}},
      {"settings, two rows", layout.settings_rect, {0, 202, 900, 194}},
      {"steps field", region(layout, {StripRegion::pattern_length, 0}), {0, 224, 86, 45}},
      {"division choice", region(layout, {StripRegion::division, 0}), {110, 225, 154, 44}},
      {"meter unit", region(layout, {StripRegion::meter_unit, 0}), {521, 224.5f, 63, 44}},
      {"chain box on the second row", layout.chain_box, {0, 305, 308.359375f, 41}},
      {"add", region(layout, {StripRegion::chain_append, 0}), {0, 352, 79.8125f, 44}},
      {"remove last", region(layout, {StripRegion::chain_remove_last, 0}), {87.8125f, 352, 125.171875f, 44}},
      {"only", region(layout, {StripRegion::chain_reset, 0}), {220.984375f, 352, 87.375f, 44}},
      {"empty pattern pushed right", region(layout, {StripRegion::clear_pattern, 0}),
       {744.59375f, 352, 155.40625f, 44}},
      {"keys panel", layout.keys_panel, {0, 414, 900, 162}},
      {"step key 0", layout.step_keys[0], {16, 428, 56, 138}},
      {"step region 0", region(layout, {StripRegion::select_step, 0}), {16, 499, 56, 48}},
      {"chance field", region(layout, {StripRegion::step_probability, 0}), {20, 714, 86, 45}},
      {"random hits pushed", region(layout, {StripRegion::toggle_random_ratchets, 0}),
       {431.03125f, 715, 125.171875f, 44}},
      {"empty step ends 20 in", region(layout, {StripRegion::clear_step, 0}), {762.390625f, 715, 117.609375f, 44}},
      {"editor", layout.editor_rect, {0, 644, 900, 163}},
  });
  EXPECT_TRUE(same_point(layout.chain_caption, {0, 283}));
  // The help text needs two lines at this width.
  ASSERT_EQ(layout.help_lines.size(), 2u);
  EXPECT_TRUE(same_bits(layout.help_lines[0].y, 594.0f));
  EXPECT_TRUE(same_bits(layout.help_lines[1].y, 610.0f));
  EXPECT_EQ(layout.help_lines[1].text, "opens below.");
  EXPECT_TRUE(same_point(layout.editor_title, {20, 662}));
  ASSERT_TRUE(layout.empty_text.has_value());
  EXPECT_TRUE(same_point({layout.empty_text->x, layout.empty_text->y}, {20, 773}));
  EXPECT_TRUE(same_bits(layout.bottom, 807.0f));

  const StripLayout one = layout_strip(state_with_notes(1), 0.0f, 0.0f, 900.0f);
  expect_rects({{"badge", one.note_badges[0], {20, 797, 64, 43}},
                {"remove", region(one, {StripRegion::delete_note, 0}), {468.953125f, 796, 87.375f, 44}}});
  EXPECT_TRUE(same_bits(one.bottom, 858.0f));
  // As at 1200, one note adds 51 (858), and eight add 51 + 7·77 for 1397.
  EXPECT_TRUE(same_bits(layout_strip(state_with_notes(8), 0.0f, 0.0f, 900.0f).bottom, 1397.0f));
}

TEST(LayoutStrip, NarrowNoteRowsWrapAndKeepTheirRegions) {
  // At 300 units the note rows no longer fit on one line; every note still
  // has its badge and its four regions, and the strip grows.
  const StripLayout wide = layout_strip(state_with_notes(2), 0.0f, 0.0f, 1200.0f);
  const StripLayout narrow = layout_strip(state_with_notes(2), 0.0f, 0.0f, 300.0f);
  // 45 + 4·2 = 53 regions, the same count as at any width.
  EXPECT_EQ(narrow.regions.size(), 53u);
  EXPECT_EQ(narrow.note_badges.size(), 2u);
  EXPECT_GT(narrow.bottom, wide.bottom);
  const Rect velocity = region(narrow, {StripRegion::note_velocity, 1});
  const Rect remove = region(narrow, {StripRegion::delete_note, 1});
  // Wrapping puts note 1's Remove key on a lower line than its velocity field.
  EXPECT_GT(remove.y, velocity.y);
}

// Without notes, the record flag alone chooses between the two empty texts.
TEST(LayoutStrip, TheEmptyTextFollowsTheRecordFlag) {
  const StripLayout off = layout_strip(state_with_notes(0, false), 0.0f, 0.0f, 1200.0f);
  const StripLayout on = layout_strip(state_with_notes(0, true), 0.0f, 0.0f, 1200.0f);
  EXPECT_EQ(off.empty_text->text, NO_NOTES_TEXT);
  EXPECT_EQ(on.empty_text->text, NO_NOTES_RECORD_TEXT);
  // With notes the flag changes nothing.
  EXPECT_EQ(layout_strip(state_with_notes(3, false), 0.0f, 0.0f, 1200.0f),
            layout_strip(state_with_notes(3, true), 0.0f, 0.0f, 1200.0f));
}

// The editor keys its stored layout on the selected pattern, the note count
// and (without notes) the record flag, so nothing else may change it.
TEST(LayoutStrip, DependsOnlyOnTheNoteCountAndRecordFlag) {
  // Same origin, width and note count on both sides. Everything that differs in other — pitch,
  // velocity, chance, hits, length, division, chain, hover, a twenty-character entry text, playing
  // and Move on — must leave the layout equal.
  const StripLayout reference = layout_strip(state_with_notes(3), 60.0f, 900.0f, 1140.0f);
  TestStrip other = state_with_notes(3);
  Step& step = other.sequence.patterns[0].steps[0];
  step.notes[0].pitch = 127;
  step.notes[1].velocity = 0.1f;
  step.probability = 5;
  step.ratchets = 8;
  other.sequence.patterns[0].length = 3;
  other.sequence.patterns[0].division = 192;
  other.sequence.chain_length = 16;
  other.hover = {StripRegion::select_step, 3};
  other.entry = {StripRegion::swing, 0};
  other.entry_text = "12345678901234567890";
  other.playing = 0x30201;
  other.advance = false;
  EXPECT_EQ(layout_strip(other, 60.0f, 900.0f, 1140.0f), reference);

  // Selecting pattern H with A's three-note step copied into H gives the same layout, so only the
  // selected step's notes count.
  TestStrip pattern_h = state_with_notes(0);
  pattern_h.selected_pattern = 7;
  pattern_h.sequence.patterns[7].steps[0] = state_with_notes(3).sequence.patterns[0].steps[0];
  EXPECT_EQ(layout_strip(pattern_h, 60.0f, 900.0f, 1140.0f), reference);
}

// The badge rect stays the same for every pitch from 0 to 127.
TEST(LayoutStrip, EveryBadgeIsSixtyFourWideWhateverThePitch) {
  TestStrip state = state_with_notes(1);
  for (int pitch = 0; pitch <= 127; ++pitch) {
    SCOPED_TRACE(pitch);
    state.sequence.patterns[0].steps[0].notes[0].pitch = static_cast<std::uint8_t>(pitch);
    const StripLayout layout = layout_strip(state, 0.0f, 0.0f, 1200.0f);
    EXPECT_TRUE(same_rect(layout.note_badges[0], {20, 642, 64, 43}));
  }
}

// A selected step past 63 reads as step 63, so step 1000 shows step 63's two notes, while step 62
// shows none.
TEST(LayoutStrip, AStepBeyondTheLastReadsAsTheLast) {
  TestStrip state;
  state.sequence.patterns[2].steps[63].note_count = 2;
  state.selected_pattern = 2;
  state.selected_step = 1000;
  EXPECT_EQ(layout_strip(state, 0.0f, 0.0f, 1200.0f).note_badges.size(), 2u);
  state.selected_step = 63;
  EXPECT_EQ(layout_strip(state, 0.0f, 0.0f, 1200.0f).note_badges.size(), 2u);
  state.selected_step = 62;
  EXPECT_EQ(layout_strip(state, 0.0f, 0.0f, 1200.0f).note_badges.size(), 0u);
}

// A selected pattern of 8 (past H) or a note count of 9 ends the process with a message containing
// the quoted text; EXPECT_DEATH runs each of these in a child process.
TEST(LayoutStrip, BrokenSelectionInvariantsStop) {
  TestStrip state;
  state.selected_pattern = 8;
  EXPECT_DEATH((void)layout_strip(state, 0.0f, 0.0f, 1200.0f), "selected pattern");
  TestStrip overfull;
  overfull.sequence.patterns[0].steps[0].note_count = 9;
  EXPECT_DEATH((void)layout_strip(overfull, 0.0f, 0.0f, 1200.0f), "note_count");
}

// An origin of (60, 1000) shifts every region by that amount without resizing it. The dividers
// move with x (270 + 60 = 330) and the bottom moves with y (703 + 1000 = 1703).
TEST(LayoutStrip, AnOriginMovesEverythingWithIt) {
  const StripLayout at_zero = layout_strip(state_with_notes(1), 0.0f, 0.0f, 1200.0f);
  const StripLayout moved = layout_strip(state_with_notes(1), 60.0f, 1000.0f, 1200.0f);
  ASSERT_EQ(moved.regions.size(), at_zero.regions.size());
  for (std::size_t i = 0; i < moved.regions.size(); ++i) {
    SCOPED_TRACE(i);
    const Rect a = at_zero.regions[i].rect;
    EXPECT_TRUE(same_rect(moved.regions[i].rect, {a.x + 60.0f, a.y + 1000.0f, a.width, a.height}));
  }
  EXPECT_EQ(moved.beat_dividers, (std::vector<float>{330, 597, 864}));
  EXPECT_TRUE(same_bits(moved.x, 60.0f));
  EXPECT_TRUE(same_bits(moved.bottom, 1703.0f));
}

}  // namespace
}  // namespace drovmere
