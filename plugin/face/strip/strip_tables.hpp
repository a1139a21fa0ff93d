#pragma once
// The strip's fixed tables: the division choices, the meter's note values and
// the note names. Shared by the strip's layout and tiles and the editor's
// choice lists.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace drovmere {

struct DivisionChoice {
  std::uint16_t division;  // steps per whole note
  std::string_view label;
};

// The divisions the division field offers, in list order.
inline constexpr std::array<DivisionChoice, 16> DIVISION_CHOICES{{
    {1, "1/1"},
    {2, "1/2"},
    {3, "1/2 triplet"},
    {4, "1/4"},
    {6, "1/4 triplet"},
    {8, "1/8"},
    {12, "1/8 triplet"},
    {16, "1/16"},
    {24, "1/16 triplet"},
    {32, "1/32"},
    {48, "1/32 triplet"},
    {64, "1/64"},
    {96, "1/64 triplet"},
    {128, "1/128"},
    {192, "1/128 triplet"},
    {256, "1/256"},
}};
static_assert(DIVISION_CHOICES.size() == 16, "sixteen division choices");

// The note values the meter's unit (its lower number) can take, in list order.
inline constexpr std::array<std::uint8_t, 6> METER_UNITS{1, 2, 4, 8, 16, 32};
static_assert(METER_UNITS.size() == 6, "six meter units");

// Note names by pitch modulo 12.
inline constexpr std::array<std::string_view, 12> NOTE_NAMES{"C",  "C#", "D",  "D#", "E",  "F",
                                                             "F#", "G",  "G#", "A",  "A#", "B"};
static_assert(NOTE_NAMES.size() == 12, "twelve note names");

// A pitch's name and octave (pitch / 12 - 1): 60 is "C4", 0 is "C-1", 127 is
// "G9". At most four characters.
[[nodiscard]] std::string note_name(std::uint8_t pitch);

}  // namespace drovmere
