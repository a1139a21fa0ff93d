/*
 * Checks the strip's tables. note_name spells MIDI pitches with sharps and an octave that puts
 * pitch 60 at C4. The division choices and meter units hold the values the strip's texts depend
 * on.
 */
#include "plugin/face/strip/strip_tables.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace drovmere {
namespace {

TEST(NoteName, JoinsTheNameAndTheOctave) {
  struct Case {
    int pitch;
    const char* name;
  };
  // The octave is pitch / 12 − 1, so 0 gives C-1 and 12 gives C0. For 127, 127 % 12 = 7 names G,
  // giving G9.
  const std::vector<Case> cases = {
      {60, "C4"}, {0, "C-1"}, {127, "G9"}, {61, "C#4"}, {11, "B-1"}, {12, "C0"}, {69, "A4"}, {118, "A#8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    EXPECT_EQ(note_name(static_cast<std::uint8_t>(c.pitch)), c.name);
  }
}

TEST(NoteName, IsAtMostFourCharactersForEveryMidiPitch) {
  // The longest names are the sharps of octave −1, such as C#-1, at four characters.
  for (int pitch = 0; pitch <= 127; ++pitch) {
    SCOPED_TRACE(pitch);
    EXPECT_LE(note_name(static_cast<std::uint8_t>(pitch)).size(), 4u);
  }
}

// Every division divides the 3840 ticks of a whole note, from 1 to 256, in
// rising order; the meter units are the powers of two to 32.
TEST(StripTables, DivisionsAreRisingDivisorsOfTheWholeNote) {
  std::uint16_t previous = 0;
  for (const DivisionChoice& choice : DIVISION_CHOICES) {
    SCOPED_TRACE(choice.label);
    EXPECT_GT(choice.division, previous);
    EXPECT_EQ(3840 % choice.division, 0);
    previous = choice.division;
  }
  EXPECT_EQ(DIVISION_CHOICES.front().division, 1);
  EXPECT_EQ(DIVISION_CHOICES.back().division, 256);
  EXPECT_EQ(DIVISION_CHOICES[7].label, "1/16");
  EXPECT_EQ(DIVISION_CHOICES[14].label, "1/128 triplet");
  EXPECT_EQ((std::vector<int>(METER_UNITS.begin(), METER_UNITS.end())), (std::vector<int>{1, 2, 4, 8, 16, 32}));
}

}  // namespace
}  // namespace drovmere
