// The strip's texts: field values and typed entries, division names, the
// status lines, a step's summary and the step editor's title.

#include "plugin/face/strip/strip_texts.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace drovmere {
namespace {

// Divisions count steps per bar of 4/4. A division in the choice table takes its label, e.g. 3
// gives "1/2 triplet". Any other division, including 0 and 65535, is printed as its number per
// bar.
TEST(DivisionName, ChoiceLabelOrDivisionsPerBar) {
  const std::vector<std::pair<int, std::string>> cases = {
      {16, "1/16"},          {1, "1/1"},   {3, "1/2 triplet"},       {192, "1/128 triplet"},
      {256, "1/256"},        {5, "5 per bar of 4/4"},             {20, "20 per bar of 4/4"},
      {0, "0 per bar of 4/4"}, {65535, "65535 per bar of 4/4"},
  };
  for (const auto& [division, name] : cases) {
    SCOPED_TRACE(division);
    EXPECT_EQ(division_name(static_cast<std::uint16_t>(division)), name);
  }
}

// A state whose selected step (pattern 1, step 5) has two notes.
TestStrip two_note_state() {
  // Pattern 1 is B, so texts that show a letter for this state show B.
  TestStrip s;
  s.selected_pattern = 1;
  s.selected_step = 5;
  Pattern& p = s.sequence.patterns[1];
  p.length = 20;
  p.division = 24;
  // Swing is kept in tenths, so 255 reads as "25.5".
  p.swing = 255;
  Step& step = p.steps[5];
  step.note_count = 2;
  step.probability = 40;
  step.ratchets = 3;
  // The first three values are velocity, length and gate, as the field cases below read them back.
  step.notes[0] = {0.805f, 4, 505, 60, 0, 0};
  step.notes[1] = {1.0f, 512, 1, 64, 0, 0};
  s.sequence.meter_beats = 7;
  s.sequence.meter_unit = 8;
  return s;
}

struct FieldCase {
  std::string name;
  StripRegion::Code code;
  std::uint64_t index;
  std::string expected;
};

TEST(StripFieldText, ValuesOfTheSelectedPatternAndStep) {
  const TestStrip s = two_note_state();
  // Pattern fields read the selected pattern, step fields its selected step, and note fields the
  // note at the index. An index at or past note_count gives an empty string, and so does a code
  // with no value, such as a key or a toggle.
  const std::vector<FieldCase> cases = {
      {"length", StripRegion::pattern_length, 0, "20"},
      {"division", StripRegion::division, 0, "1/16 triplet"},
      {"swing with a fraction", StripRegion::swing, 0, "25.5"},
      {"meter beats", StripRegion::meter_beats, 0, "7"},
      {"meter unit", StripRegion::meter_unit, 0, "8"},
      {"chance", StripRegion::step_probability, 0, "40"},
      {"hits", StripRegion::step_ratchets, 0, "3"},
      {"velocity rounds half away", StripRegion::note_velocity, 0, "0.81"},
      {"velocity 1", StripRegion::note_velocity, 1, "1"},
      {"note length", StripRegion::note_length, 0, "4"},
      {"note length 512", StripRegion::note_length, 1, "512"},
      {"gate 505", StripRegion::note_gate, 0, "50.5"},
      {"gate 1", StripRegion::note_gate, 1, "0.1"},
      {"a note the step lacks", StripRegion::note_velocity, 2, ""},
      {"far beyond the notes", StripRegion::note_gate, 7, ""},
      {"pattern key has no field", StripRegion::select_pattern, 0, ""},
      {"record has no field", StripRegion::toggle_record, 0, ""},
      {"remove has no field", StripRegion::delete_note, 0, ""},
      {"no action", StripRegion::none, 0, ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(strip_field_text(s, c.code, c.index), c.expected);
  }
}

// Swing and gate are tenths shown with at most one decimal, and velocity is rounded to hundredths.
// Trailing zeros and a bare point are dropped, so 750 gives "75" and 0.995 gives "1".
TEST(StripFieldText, TenthsAndHundredths) {
  TestStrip s;
  const std::vector<std::pair<int, std::string>> swings = {{0, "0"}, {750, "75"}, {250, "25"}, {255, "25.5"}, {5, "0.5"}};
  for (const auto& [swing, text] : swings) {
    SCOPED_TRACE(swing);
    s.sequence.patterns[0].swing = static_cast<std::uint16_t>(swing);
    EXPECT_EQ(strip_field_text(s, StripRegion::swing, 0), text);
  }
  // Without one note, every velocity and gate read would come back empty, as an index beyond the
  // notes.
  s.sequence.patterns[0].steps[0].note_count = 1;
  const std::vector<std::pair<float, std::string>> velocities = {
      {0.8f, "0.8"}, {1.0f, "1"}, {0.0f, "0"}, {0.5f, "0.5"}, {0.104f, "0.1"}, {0.995f, "1"}, {0.125f, "0.13"}};
  for (const auto& [velocity, text] : velocities) {
    SCOPED_TRACE(velocity);
    s.sequence.patterns[0].steps[0].notes[0].velocity = velocity;
    EXPECT_EQ(strip_field_text(s, StripRegion::note_velocity, 0), text);
  }
  const std::vector<std::pair<int, std::string>> gates = {{500, "50"}, {505, "50.5"}, {1, "0.1"}, {1000, "100"}};
  for (const auto& [gate, text] : gates) {
    SCOPED_TRACE(gate);
    s.sequence.patterns[0].steps[0].notes[0].gate = static_cast<std::uint16_t>(gate);
    EXPECT_EQ(strip_field_text(s, StripRegion::note_gate, 0), text);
  }
}

TEST(StripFieldText, TypedTextWhileTheFieldIsEdited) {
  TestStrip s = two_note_state();
  // While entry names a field, that field shows entry_text as typed, even when it does not parse.
  // The same code at another index, or another code, still shows the stored value.
  s.entry = {StripRegion::note_velocity, 1};
  s.entry_text = "0.9x";
  EXPECT_EQ(strip_field_text(s, StripRegion::note_velocity, 1), "0.9x");
  EXPECT_EQ(strip_field_text(s, StripRegion::note_velocity, 0), "0.81");  // another note's field
  EXPECT_EQ(strip_field_text(s, StripRegion::note_gate, 1), "0.1");
  // A code without an index matches whatever index is asked for; a typed
  // field shows its text even when empty or beyond the notes.
  s.entry = {StripRegion::swing, 9};
  s.entry_text = "";
  EXPECT_EQ(strip_field_text(s, StripRegion::swing, 0), "");
  s.entry = {StripRegion::note_length, 6};
  s.entry_text = "12";
  EXPECT_EQ(strip_field_text(s, StripRegion::note_length, 6), "12");
  // Once the entry closes the value returns.
  s.entry = {};
  EXPECT_EQ(strip_field_text(s, StripRegion::swing, 0), "25.5");
  // Note 6 is past the step's two notes, so without the entry its field is empty again.
  EXPECT_EQ(strip_field_text(s, StripRegion::note_length, 6), "");
}

// selected_step is clamped to the last of 64 steps, so 1000 reads step 63's chance.
TEST(StripFieldText, StepBeyond63ReadsAs63) {
  TestStrip s;
  s.sequence.patterns[0].steps[63].probability = 7;
  s.selected_step = 1000;
  EXPECT_EQ(selected_step_index(s), 63u);
  EXPECT_EQ(strip_field_text(s, StripRegion::step_probability, 0), "7");
}

// Patterns run A to H, indices 0 to 7. Unlike the step, index 8 is not clamped and ends the
// process with this message.
TEST(StripFieldTextDeathTest, PatternBeyondHStops) {
  TestStrip s;
  s.selected_pattern = 8;
  EXPECT_DEATH((void)strip_field_text(s, StripRegion::pattern_length, 0), "selected pattern beyond H");
}

// playing packs the step in the low byte, the pattern in the next byte and the chain index above;
// any negative value means stopped. The step is shown one-based with at least two digits, e.g. 255
// gives "256". The pattern is clamped to 7, so 12 gives H.
TEST(StatusText, StoppedOrPlayingPatternAndStep) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {-1, "STOPPED"},
      {INT64_MIN, "STOPPED"},
      {(1 << 8) | 4, "PLAYING B 05"},
      {0, "PLAYING A 01"},
      {(7 << 8) | 63, "PLAYING H 64"},
      {(3 << 16) | (2 << 8) | 9, "PLAYING C 10"},  // the chain index does not show
      {(12 << 8) | 0, "PLAYING H 01"},             // pattern number limited to 7
      {255, "PLAYING A 256"},
  };
  for (const auto& [playing, text] : cases) {
    SCOPED_TRACE(playing);
    EXPECT_EQ(status_text(playing), text);
  }
}

// Zero and positive values take a plus sign, and negative ones the minus sign U+2212. INT32_MIN
// still prints its full magnitude.
TEST(KeysText, SignedTransposition) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "KEYS +0"}, {-5, "KEYS \u22125"}, {12, "KEYS +12"}, {INT32_MIN, "KEYS \u22122147483648"}};
  for (const auto& [transpose, text] : cases) {
    SCOPED_TRACE(transpose);
    EXPECT_EQ(keys_text(transpose), text);
  }
}

// Parts are joined with single spaces. "×N" appears only for more than one hit, with "?" added
// when those hits are random. "N%" appears for a chance under 100, and "~" when a note within
// note_count slides. A sliding slot past note_count is ignored.
TEST(StepSummary, HitsChanceAndSlide) {
  struct Case {
    std::string name;
    int ratchets, random, probability, notes, sliding_note;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain", 1, 0, 100, 1, -1, ""},
      {"three random hits, 50%, slide", 3, 1, 50, 2, 1, "\u00d73? 50% ~"},
      {"two hits", 2, 0, 100, 0, -1, "\u00d72"},
      {"random flag alone shows nothing", 1, 1, 100, 0, -1, ""},
      {"chance only", 1, 0, 0, 0, -1, "0%"},
      {"slide only", 1, 0, 100, 3, 0, "~"},
      {"a sliding slot beyond the notes", 1, 0, 100, 2, 5, ""},
      {"eight hits and 99%", 8, 0, 99, 0, -1, "\u00d78 99%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Step step;
    step.ratchets = static_cast<std::uint8_t>(c.ratchets);
    step.random_ratchets = static_cast<std::uint8_t>(c.random);
    step.probability = static_cast<std::uint8_t>(c.probability);
    step.note_count = static_cast<std::uint8_t>(c.notes);
    if (c.sliding_note >= 0) step.notes[static_cast<std::size_t>(c.sliding_note)].slide = 1;
    EXPECT_EQ(step_summary(step), c.expected);
  }
}

// The title and the key label are both one-based. A step past 63 is clamped, so 99 shows as STEP
// 64, and key labels are padded to two digits.
TEST(StepEditorTitle, PatternLetterAndStepNumber) {
  TestStrip s;
  EXPECT_EQ(step_editor_title(s), "PATTERN A \u00b7 STEP 1");
  s.selected_pattern = 7;
  s.selected_step = 99;
  EXPECT_EQ(step_editor_title(s), "PATTERN H \u00b7 STEP 64");
  EXPECT_EQ(step_key_label(0), "01");
  EXPECT_EQ(step_key_label(8), "09");
  EXPECT_EQ(step_key_label(63), "64");
}

// note_count clamps the stored count to the eight note slots, so a stored 200 reads as 8.
TEST(NoteCount, NeverAboveTheSlots) {
  Step step;
  step.note_count = 200;
  EXPECT_EQ(note_count(step), 8u);
}

}  // namespace
}  // namespace drovmere
