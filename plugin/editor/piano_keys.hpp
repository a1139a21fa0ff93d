#pragma once
// The keyboard piano: the computer keys played as piano keys and the MIDI
// keys the audio side reports, the octave the computer keys play in, the last
// pitch played (what a click on an empty step adds) and whether the last
// note recorded went into the selected step. Window thread only.

#include <cstdint>
#include <vector>

#include "plugin/editor/editor_types.hpp"

namespace drovmere {

// The computer-keyboard piano's octave at start, and the pitch taken as the
// last one played before any was.
inline constexpr std::uint8_t INITIAL_OCTAVE = 3;
inline constexpr std::uint8_t INITIAL_LAST_PITCH = 60;

struct PianoKeys {
  std::vector<HeldKey> held_keys;       // computer keys held, in the order pressed
  std::vector<std::uint8_t> held_midi;  // MIDI pitches held, as the keys ring reports them
  std::uint8_t octave = INITIAL_OCTAVE;  // 1..5
  std::uint8_t last_pitch = INITIAL_LAST_PITCH;
  bool recorded_into_selected = false;
};

}  // namespace drovmere
