// What the strip's tiles choose: keys with their lamps and flags, fields
// with their texts, the status lines and the step keys' lamps, dots and
// summaries, all from the editor's state.

#include "plugin/face/strip/strip_looks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/face/paint/palette.hpp"
#include "plugin/face/tests/float_bits.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

using testing::same_point;
using testing::same_rect;

// Appends one note of the given pitch to a step by writing at note_count and then raising it, so
// repeated calls fill the step's notes in order. Callers keep the count within the step's notes
// array.
void add_note(TestStrip& s, std::size_t pattern, std::size_t step, std::uint8_t pitch = 60) {
  Step& st = s.sequence.patterns[pattern].steps[step];
  st.notes[st.note_count].pitch = pitch;
  ++st.note_count;
}

// -1 unpacks to the default position, which means nothing is playing. Any non-negative value, zero
// included, is playing: packed(4, 1) reads back as 4 and 1 with a zero third part, and an explicit
// third part comes back as given.
TEST(PlayingPositionTest, Unpacks) {
  EXPECT_EQ(playing_position(-1), PlayingPosition{});
  EXPECT_EQ(playing_position(packed(4, 1)), (PlayingPosition{true, 4, 1, 0}));
  EXPECT_EQ(playing_position(packed(63, 7, 15)), (PlayingPosition{true, 63, 7, 15}));
  EXPECT_EQ(playing_position(0), (PlayingPosition{true, 0, 0, 0}));
}

TEST(SlotFlags, MatchByCodeAndTheIndexWhereTheCodeHasOne) {
  // Hover, press and focus each set one flag when the slot matches. The index counts only for
  // codes that carry one, so Record's index 77 still matches a Record slot with index 0, while
  // pattern and gate slots need the same index. field_focused holds for either the focus slot or
  // the entry slot.
  TestStrip s;
  s.hover = {StripRegion::select_pattern, 3};
  s.pressed = {StripRegion::toggle_record, 77};  // the index of Record means nothing
  s.focus = {StripRegion::note_gate, 2};
  EXPECT_EQ(slot_flags(s, {StripRegion::select_pattern, 3}), (ButtonFlags{.hovered = 1}));
  EXPECT_EQ(slot_flags(s, {StripRegion::select_pattern, 2}), ButtonFlags{});
  EXPECT_EQ(slot_flags(s, {StripRegion::toggle_record, 0}), (ButtonFlags{.pressed = 1}));
  EXPECT_EQ(slot_flags(s, {StripRegion::note_gate, 2}), (ButtonFlags{.focused = 1}));
  EXPECT_EQ(slot_flags(s, {StripRegion::note_gate, 1}), ButtonFlags{});
  EXPECT_EQ(slot_flags(TestStrip{}, {StripRegion::none, 0}), ButtonFlags{});
  s.entry = {StripRegion::swing, 0};
  EXPECT_TRUE(field_focused(s, {StripRegion::swing, 0}));
  EXPECT_TRUE(field_focused(s, {StripRegion::note_gate, 2}));
  EXPECT_FALSE(field_focused(s, {StripRegion::note_gate, 0}));
}

// Turns each key's lamp into one letter, in key order. The lamp's enum value picks a character of
// the five-letter string, so a row of keys compares as a short string.
std::string lamps_of(const std::vector<StripKey>& keys) {
  std::string s;
  for (const StripKey& k : keys) s += "urbaN"[static_cast<int>(k.lamp)];
  return s;
}

// Reads one ButtonFlags member from each key through a pointer to member and writes '1' or '0' per
// key, in key order.
std::string flag_of(const std::vector<StripKey>& keys, std::uint8_t ButtonFlags::*flag) {
  std::string s;
  for (const StripKey& k : keys) s += k.flags.*flag ? '1' : '0';
  return s;
}

TEST(HeadKeys, DefaultState) {
  const std::vector<StripKey> keys = head_keys(TestStrip{});
  // Fourteen keys: eight pattern keys A to H, four page keys of sixteen steps each, then Record
  // and Move on.
  ASSERT_EQ(keys.size(), 14u);
  const std::vector<std::string> labels = {"A",       "B",        "C",        "D",        "E",      "F",      "G",
                                           "H",       "1\u201316", "17\u201332", "33\u201348", "49\u201364", "Record",
                                           "Move on"};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys[i].label, labels[i]);
    EXPECT_EQ(keys[i].colour, palette::LIGHT);
    EXPECT_EQ(keys[i].gap, 8.0f);
    // Page keys are not spaced; the others are.
    EXPECT_EQ(keys[i].spaced, i < 8 || i >= 12);
  }
  // Pattern keys carry their pattern as the index and page keys their page, so key 11 is page 3.
  // Record and Move on are checked by code alone, since their index carries no meaning.
  EXPECT_EQ(keys[0].action, (StripRegion{StripRegion::select_pattern, 0}));
  EXPECT_EQ(keys[11].action, (StripRegion{StripRegion::select_page, 3}));
  EXPECT_EQ(keys[12].action.code, StripRegion::toggle_record);
  EXPECT_EQ(keys[13].action.code, StripRegion::toggle_advance);
  EXPECT_EQ(lamps_of(keys), "uuuuuuuuuuuuuN");
  EXPECT_EQ(flag_of(keys, &ButtonFlags::on), "10000000100001");  // pattern A, page 1, Move on
  // Length 16: pages 2 to 4 are disabled.
  EXPECT_EQ(flag_of(keys, &ButtonFlags::disabled), "00000000011100");
}

// A pattern key is red when that pattern has a note inside its length, so C lights and E does not,
// because E's only note lies past its length of 2. The playing pattern's key is blue instead. Page
// keys follow the selected pattern only: red for a page holding a note in range, blue for the page
// holding the playing step.
TEST(HeadKeys, LampsAndPagesOfAPattern) {
  struct Case {
    std::string name;
    std::int64_t playing;
    std::string lamps;  // 8 pattern keys, 4 page keys, Record, Move on
    std::string on;
    std::string disabled;
  };
  // Pattern C (2) selected, length 20, step 18 selected; notes on C's steps
  // 5 and 30 (beyond the length: page 2 stays dark) and on E's step 3,
  // beyond E's length of 2.
  TestStrip s;
  // Step 18 lies on page 1 (steps 16 to 31), so page key 1 is on. Length 20 needs only two pages,
  // so pages 2 and 3 are disabled in every case.
  s.selected_pattern = 2;
  s.selected_step = 18;
  s.sequence.patterns[2].length = 20;
  s.sequence.patterns[4].length = 2;
  add_note(s, 2, 5);
  add_note(s, 2, 30);
  add_note(s, 4, 3);
  // Record on gives the Record key its 'a' lamp and its on flag. Move on off clears that key's on
  // flag, while its lamp stays 'N'.
  s.record = true;
  s.advance = false;
  // packed(17, 2) plays C's step 17, which is on page 1, so page 1 turns blue while page 0 keeps
  // its red lamp. Playing step 5 turns page 0 blue instead. Playing A lights A's key blue but no
  // page, since the pages belong to the selected pattern C.
  const std::vector<Case> cases = {
      {"stopped", -1, "uuruuuuu" "ruuu" "aN", "00100000" "0100" "10", "00000000" "0011" "00"},
      {"playing C on page 2", packed(17, 2), "uubuuuuu" "rbuu" "aN", "00100000" "0100" "10",
       "00000000" "0011" "00"},
      {"playing C's step 5", packed(5, 2), "uubuuuuu" "buuu" "aN", "00100000" "0100" "10", "00000000" "0011" "00"},
      {"playing A: no page is blue", packed(20, 0), "buruuuuu" "ruuu" "aN", "00100000" "0100" "10",
       "00000000" "0011" "00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.playing = c.playing;
    const std::vector<StripKey> keys = head_keys(s);
    EXPECT_EQ(lamps_of(keys), c.lamps);
    EXPECT_EQ(flag_of(keys, &ButtonFlags::on), c.on);
    EXPECT_EQ(flag_of(keys, &ButtonFlags::disabled), c.disabled);
  }
}

// Each slot flag lands only on the key whose action matches: page 2 is hovered, Move on is pressed
// and pattern H is focused.
TEST(HeadKeys, SlotFlagsReachTheirKey) {
  TestStrip s;
  s.hover = {StripRegion::select_page, 2};
  s.pressed = {StripRegion::toggle_advance, 0};
  s.focus = {StripRegion::select_pattern, 7};
  const std::vector<StripKey> keys = head_keys(s);
  EXPECT_EQ(flag_of(keys, &ButtonFlags::hovered), "00000000" "0010" "00");
  EXPECT_EQ(flag_of(keys, &ButtonFlags::pressed), "00000000" "0000" "01");
  EXPECT_EQ(flag_of(keys, &ButtonFlags::focused), "00000001" "0000" "00");
}

TEST(StatusLines, StatusInLightKeysInBrown) {
  TestStrip s;
  s.playing = packed(4, 1);
  s.transpose = -5;
  // packed(4, 1) reads as pattern B with the step shown one-based in two digits, 05. The transpose
  // of -5 is written with a minus sign (U+2212) on a second line, in brown.
  const std::array<WindowLine, 2> lines = status_lines(s);
  EXPECT_EQ(lines[0], (WindowLine{"PLAYING B 05", palette::LIGHT, 13, 18, true}));
  EXPECT_EQ(lines[1], (WindowLine{"KEYS \u22125", palette::BROWN, 13, 18, true}));
}

TEST(SettingsLooks, FieldsAndChainKeys) {
  TestStrip s;
  s.selected_pattern = 2;
  s.focus = {StripRegion::swing, 0};
  s.entry = {StripRegion::meter_beats, 0};
  s.entry_text = "1";
  // Fields come as length, division, swing, meter beats, meter unit. The third member is set only
  // on division and meter unit. The fourth member is set on swing, which has focus, and on meter
  // beats, which has entry and so shows the entry text "1" in place of its value.
  const std::vector<StripField> fields = settings_fields(s);
  const std::vector<StripField> expected = {{{StripRegion::pattern_length, 0}, "16", false, false},
                                            {{StripRegion::division, 0}, "1/16", true, false},
                                            {{StripRegion::swing, 0}, "0", false, true},
                                            {{StripRegion::meter_beats, 0}, "1", false, true},
                                            {{StripRegion::meter_unit, 0}, "4", true, false}};
  EXPECT_EQ(fields, expected);

  struct Case {
    std::uint64_t chain;
    std::string disabled;  // Add, Remove last, Only, Empty pattern
  };
  // With a chain of one pattern, Remove last is disabled; at 16, Add is disabled; at 2 and 15, all
  // four keys are enabled. Empty pattern is disabled in none of these cases.
  for (const Case& c : {Case{1, "0100"}, Case{2, "0000"}, Case{15, "0000"}, Case{16, "1000"}}) {
    SCOPED_TRACE(c.chain);
    s.sequence.chain_length = c.chain;
    const std::vector<StripKey> keys = settings_keys(s);
    ASSERT_EQ(keys.size(), 4u);
    // The chain keys name the selected pattern, here C.
    EXPECT_EQ(keys[0].label, "Add C");
    EXPECT_EQ(keys[1].label, "Remove last");
    EXPECT_EQ(keys[2].label, "Only C");
    EXPECT_EQ(keys[3].label, "Empty pattern C");
    EXPECT_EQ(flag_of(keys, &ButtonFlags::disabled), c.disabled);
    EXPECT_EQ(flag_of(keys, &ButtonFlags::on), "0000");
    EXPECT_EQ(lamps_of(keys), "NNNN");
    // These keys have no lamp and no on flag, and their gap is 10 where the head keys use 8.
    for (const StripKey& k : keys) EXPECT_EQ(k.gap, 10.0f);
  }
}

// Accent and Slide are disabled on a step without notes. Each is on only when every note carries
// its flag, so one accent out of two leaves Accent off; when all notes are accented, Accent's lamp
// turns amber. Random hits is on whenever random_ratchets is set, with or without notes.
TEST(StepEditorLooks, KeysFollowTheStepsNotes) {
  struct Case {
    std::string name;
    int notes;
    int accents;
    int slides;
    int random;
    std::string lamps;  // Random hits, Accent, Slide, Empty step
    std::string on;
    std::string disabled;
  };
  const std::vector<Case> cases = {
      {"empty step", 0, 0, 0, 0, "NuNN", "0000", "0110"},
      {"random hits", 0, 0, 0, 1, "NuNN", "1000", "0110"},
      {"two notes, one accent", 2, 1, 0, 0, "NuNN", "0000", "0000"},
      {"two notes, both accent and slide", 2, 2, 2, 0, "NaNN", "0110", "0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStrip s;
    Step& step = s.sequence.patterns[0].steps[0];
    step.note_count = static_cast<std::uint8_t>(c.notes);
    step.random_ratchets = static_cast<std::uint8_t>(c.random);
    for (int i = 0; i < c.accents; ++i) step.notes[static_cast<std::size_t>(i)].accent = 1;
    for (int i = 0; i < c.slides; ++i) step.notes[static_cast<std::size_t>(i)].slide = 1;
    const std::vector<StripKey> keys = step_editor_keys(s);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].label, "Random hits");
    EXPECT_EQ(keys[3].label, "Empty step");
    EXPECT_EQ(lamps_of(keys), c.lamps);
    EXPECT_EQ(flag_of(keys, &ButtonFlags::on), c.on);
    EXPECT_EQ(flag_of(keys, &ButtonFlags::disabled), c.disabled);
  }
  TestStrip s;
  s.focus = {StripRegion::step_ratchets, 0};
  // Step field defaults are chance 100 and hits 1. Focus on the hits field marks that field only.
  const std::vector<StripField> fields = step_editor_fields(s);
  const std::vector<StripField> expected = {{{StripRegion::step_probability, 0}, "100", false, false},
                                            {{StripRegion::step_ratchets, 0}, "1", false, true}};
  EXPECT_EQ(fields, expected);
}

TEST(StepEditorLooks, NoteRow) {
  TestStrip s;
  // Pitch 61 gives the badge C#4. Note 1 has entry on its length field, so that field shows "3",
  // while velocity and gate show their defaults, 0.8 and 50.
  add_note(s, 0, 0, 48);
  add_note(s, 0, 0, 61);
  s.hover = {StripRegion::delete_note, 1};
  s.entry = {StripRegion::note_length, 1};
  s.entry_text = "3";
  const NoteRow row = note_row(s, 1);
  EXPECT_EQ(row.badge, (WindowLine{"C#4", palette::LIGHT, 15, 22, true}));
  EXPECT_EQ(row.fields[0], (StripField{{StripRegion::note_velocity, 1}, "0.8", false, false}));
  EXPECT_EQ(row.fields[1], (StripField{{StripRegion::note_length, 1}, "3", false, true}));
  EXPECT_EQ(row.fields[2], (StripField{{StripRegion::note_gate, 1}, "50", false, false}));
  EXPECT_EQ(row.remove.action, (StripRegion{StripRegion::delete_note, 1}));
  EXPECT_EQ(row.remove.label, "Remove");
  // The hover on delete_note 1 marks note 1's Remove key only, so note 0's Remove key has no
  // flags.
  EXPECT_EQ(row.remove.flags, (ButtonFlags{.hovered = 1}));
  EXPECT_EQ(note_row(s, 0).remove.flags, ButtonFlags{});
}

// A step key rect at x 283, y 289, 56 wide and 138 tall. The expected dot places and the region
// below are offsets from it.
constexpr Rect KEY{283, 289, 56, 138};

// Collects the dot centres in the order the look lists them.
std::vector<Point> dot_places(const StepKeyLook& look) {
  std::vector<Point> places;
  for (const NoteDot& d : look.dots) places.push_back(d.at);
  return places;
}

// Up to four notes stack in one column at x + 25.5, starting at y + 44 and rising by 10. From five
// notes on, the dots split into two columns at x + 20.5 and x + 30.5, and the left column fills
// first. An empty step still shows one dot, unlit; every other dot is red.
TEST(StepKeyLookTest, NoteDotsFillColumnsFromTheBottom) {
  const float x = KEY.x, y = KEY.y;
  struct Case {
    int notes;
    std::vector<Point> places;
    LampKind first;
  };
  const std::vector<Case> cases = {
      {0, {{x + 25.5f, y + 14 + 30}}, LampKind::unlit},
      {1, {{x + 25.5f, y + 14 + 30}}, LampKind::red},
      {4, {{x + 25.5f, y + 44}, {x + 25.5f, y + 34}, {x + 25.5f, y + 24}, {x + 25.5f, y + 14}}, LampKind::red},
      {5,
       {{x + 20.5f, y + 44}, {x + 20.5f, y + 34}, {x + 20.5f, y + 24}, {x + 20.5f, y + 14}, {x + 30.5f, y + 44}},
       LampKind::red},
      {8,
       {{x + 20.5f, y + 44}, {x + 20.5f, y + 34}, {x + 20.5f, y + 24}, {x + 20.5f, y + 14}, {x + 30.5f, y + 44},
        {x + 30.5f, y + 34}, {x + 30.5f, y + 24}, {x + 30.5f, y + 14}},
       LampKind::red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notes);
    TestStrip s;
    for (int i = 0; i < c.notes; ++i) add_note(s, 0, 4);
    const StepKeyLook look = step_key_look(s, 4, KEY);
    const std::vector<Point> places = dot_places(look);
    ASSERT_EQ(places.size(), c.places.size());
    for (std::size_t i = 0; i < places.size(); ++i) EXPECT_TRUE(same_point(places[i], c.places[i])) << i;
    EXPECT_EQ(look.dots[0].lamp, c.first);
    for (std::size_t i = 1; i < look.dots.size(); ++i) EXPECT_EQ(look.dots[i].lamp, LampKind::red);
  }
}

TEST(StepKeyLookTest, KeyOfASecondPageStep) {
  // Pattern B, length 20, step 20 selected: the page shows steps 16..31.
  TestStrip s;
  s.selected_pattern = 1;
  s.selected_step = 20;
  s.sequence.patterns[1].length = 20;
  add_note(s, 1, 17);
  s.sequence.patterns[1].steps[17].notes[0].accent = 1;
  s.sequence.patterns[1].steps[17].ratchets = 3;
  s.sequence.patterns[1].steps[17].random_ratchets = 1;
  s.sequence.patterns[1].steps[17].probability = 50;
  s.sequence.patterns[1].steps[17].notes[0].slide = 1;
  add_note(s, 1, 22);  // beyond the length
  // Hover on key 1 (step 17), and playing pattern B's step 17 gives that key a blue playing lamp.
  s.hover = {StripRegion::select_step, 1};
  s.playing = packed(17, 1);
  struct Case {
    std::size_t i;
    std::uint64_t step;
    std::string label;
    LampKind playing, accent;
    ButtonFlags flags;
    Rgba colour;
    std::string summary;
  };
  // Key i shows step 16 + i under a one-based label. Steps 16 and 20 use WARM and the others
  // LIGHT. Steps at or past length 20 are disabled, including 22 despite its note, and the
  // selected step 20 is marked. Step 17's summary joins ×3 hits, ? for random hits, 50% chance and
  // ~ for slide, and its amber accent lamp comes from its accented note.
  const std::vector<Case> cases = {
      {0, 16, "17", LampKind::unlit, LampKind::unlit, {.key_palette = 1}, palette::WARM, ""},
      {1, 17, "18", LampKind::blue, LampKind::amber, {.on = 1, .hovered = 1, .key_palette = 1}, palette::LIGHT,
       "\u00d73? 50% ~"},
      {4, 20, "21", LampKind::unlit, LampKind::unlit, {.disabled = 1, .marked = 1, .key_palette = 1}, palette::WARM,
       ""},
      {6, 22, "23", LampKind::unlit, LampKind::unlit, {.disabled = 1, .key_palette = 1}, palette::LIGHT, ""},
      {15, 31, "32", LampKind::unlit, LampKind::unlit, {.disabled = 1, .key_palette = 1}, palette::LIGHT, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    const StepKeyLook look = step_key_look(s, c.i, KEY);
    EXPECT_EQ(look.step, c.step);
    EXPECT_EQ(look.button.label, c.label);
    EXPECT_EQ(look.playing, c.playing);
    EXPECT_EQ(look.accent, c.accent);
    EXPECT_EQ(look.button.flags, c.flags);
    EXPECT_EQ(look.button.colour, c.colour);
    EXPECT_EQ(look.button.action, (StripRegion{StripRegion::select_step, c.i}));
    EXPECT_EQ(look.button.lamp, LampKind::none);
    EXPECT_FALSE(look.button.spaced);
    EXPECT_EQ(look.summary, c.summary);
    // The clickable region keeps the key's x and width but covers only y 360 to 408, a band 71
    // below the key's top.
    EXPECT_TRUE(same_rect(look.key, {283, 360, 56, 48}));
  }
  // Playing the same step of another pattern lights nothing.
  s.playing = packed(17, 0);
  EXPECT_EQ(step_key_look(s, 1, KEY).playing, LampKind::unlit);
}

}  // namespace
}  // namespace drovmere
