// A step's notes as the editor changes them: inserting in pitch order,
// refusing a ninth note or a pitch already there, removing one, emptying.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "plugin/editor/step_notes.hpp"
#include "plugin/editor/tests/step_pitches.hpp"

namespace drovmere {
namespace {

using editor_test::pitches;

// Fills the slots directly, without insert_note, so the notes keep the order given and no value is
// checked or sorted.
Step step_with(std::initializer_list<int> notes) {
  Step step;
  for (int p : notes) step.notes[step.note_count++] = new_note(static_cast<std::uint8_t>(p));
  return step;
}

// From the table: velocity is held to 0..1 and NaN becomes 0, length is held to 1..512, gate to
// 1..1000, and pitch to at most 127.
TEST(StepNotes, ValidNoteHoldsEveryValueToItsLimits) {
  struct Case {
    const char* name;
    StepNote in;
    StepNote out;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"inside stays", {0.5f, 3, 250, 60, 1, 0}, {0.5f, 3, 250, 60, 1, 0}},
      {"velocity above 1", {1.5f, 1, 500, 60, 0, 1}, {1.0f, 1, 500, 60, 0, 1}},
      {"velocity below 0", {-0.2f, 1, 500, 60, 0, 0}, {0.0f, 1, 500, 60, 0, 0}},
      {"velocity not a number", {nan, 1, 500, 60, 0, 0}, {0.0f, 1, 500, 60, 0, 0}},
      {"length 0 and gate 0", {0.8f, 0, 0, 60, 0, 0}, {0.8f, 1, 1, 60, 0, 0}},
      {"length and gate too long", {0.8f, 9000, 1001, 60, 0, 0}, {0.8f, 512, 1000, 60, 0, 0}},
      {"pitch above 127", {0.8f, 1, 500, 200, 0, 0}, {0.8f, 1, 500, 127, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_note(c.in), c.out);
  }
}

// Inserting also repairs the step's own fields. A chance of 150 comes back as 100 and 0 hits comes
// back as 1, while the random flag is kept.
TEST(StepNotes, InsertKeepsPitchOrderAndRefusesFullStepsAndRepeats) {
  Step step = step_with({60, 67});
  step.probability = 150;  // out of range, as a damaged copy might hold
  step.ratchets = 0;
  step.random_ratchets = 1;
  ASSERT_TRUE(insert_note(step, new_note(64)));
  EXPECT_EQ(pitches(step), (std::vector<int>{60, 64, 67}));
  EXPECT_EQ(step.probability, 100);
  EXPECT_EQ(step.ratchets, 1);
  EXPECT_EQ(step.random_ratchets, 1);
  // 12 is below every stored pitch, so it takes slot 0 and the other three notes move up one slot.
  ASSERT_TRUE(insert_note(step, new_note(12)));
  EXPECT_EQ(pitches(step), (std::vector<int>{12, 60, 64, 67}));

  // A refused insert must leave the whole step exactly as it was.
  const Step before = step;
  EXPECT_FALSE(insert_note(step, new_note(64))) << "a pitch already in the step";
  EXPECT_EQ(step, before);

  Step full = step_with({1, 2, 3, 4, 5, 6, 7, 8});
  const Step full_before = full;
  EXPECT_FALSE(insert_note(full, new_note(9))) << "a ninth note";
  EXPECT_EQ(full, full_before);

  Step high = step_with({127});
  // The new note is made valid before the repeat check. A pitch of 200 therefore collides with the
  // stored 127.
  EXPECT_FALSE(insert_note(high, new_note(200))) << "200 is stored as 127, which the step holds";
}

TEST(StepNotes, InsertMakesEveryNoteValidAndResetsTheFreeSlots) {
  Step step;
  // Slot 5 lies past note_count, so this gate value is leftover data.
  step.notes[5].gate = 7;  // stale content of an unused slot
  StepNote loud = new_note(70);
  loud.velocity = 3.0f;
  ASSERT_TRUE(insert_note(step, loud));
  EXPECT_EQ(step.notes[0].velocity, 1.0f);
  // Inserting resets every slot past note_count to the default note, which clears the gate of 7
  // left in slot 5.
  EXPECT_EQ(step.notes[5], StepNote{});
}

TEST(StepNotes, RemoveMovesTheLaterNotesDown) {
  struct Case {
    const char* name;
    std::size_t index;
    bool removed;
    std::vector<int> left;
  };
  const std::vector<Case> cases = {
      {"first", 0, true, {64, 67}},
      {"middle", 1, true, {60, 67}},
      {"last", 2, true, {60, 64}},
      {"past the count", 3, false, {60, 64, 67}},
      {"past the slots", 99, false, {60, 64, 67}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Step step = step_with({60, 64, 67});
    // The accent on the last note makes a stale copy in slot 2 distinguishable from a default
    // note.
    step.notes[2].accent = 1;
    // Index 3 equals note_count and 99 lies past the eight slots. Both return false and leave the
    // notes untouched.
    EXPECT_EQ(remove_note(step, c.index), c.removed);
    EXPECT_EQ(pitches(step), c.left);
    if (c.removed) {
      EXPECT_EQ(step.notes[2], StepNote{}) << "the freed slot holds the default note";
    }
  }
}

TEST(StepNotes, RemoveAllKeepsChanceHitsAndRandomFlag) {
  Step step = step_with({60, 64});
  step.probability = 40;
  step.ratchets = 12;
  step.random_ratchets = 1;
  remove_all_notes(step);
  EXPECT_EQ(step.note_count, 0);
  EXPECT_EQ(step.notes[0], StepNote{});
  EXPECT_EQ(step.notes[1], StepNote{});
  EXPECT_EQ(step.probability, 40);
  // 12 hits come back as 8, so emptying a step also limits its hit count, while the chance of 40
  // and the random flag stay.
  EXPECT_EQ(step.ratchets, 8);
  EXPECT_EQ(step.random_ratchets, 1);
}

}  // namespace
}  // namespace drovmere
