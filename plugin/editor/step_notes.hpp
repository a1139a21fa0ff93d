#pragma once
// The notes of one sequencer step as the editor changes them: a new note,
// a note made valid as a whole, inserting a note in pitch order and removing
// one. Pure; window thread or any other, never the audio thread's concern.

#include <cstddef>
#include <cstdint>

#include "core/seq/sequence.hpp"

namespace drovmere {

// The highest MIDI pitch a note can hold.
inline constexpr std::uint8_t MAX_PITCH = 127;
// The limits of a note's length (steps) and gate (thousandths of the step),
// and of a step's chance (percent) and hit count.
inline constexpr std::uint16_t MAX_NOTE_LENGTH = 512;
inline constexpr std::uint16_t MAX_NOTE_GATE = 1000;
inline constexpr std::uint8_t MAX_PROBABILITY = 100;
inline constexpr std::uint8_t MAX_RATCHETS = 8;

// A note the editor adds: the default note (velocity 0.8, length 1, gate
// 500, accent and slide off) at `pitch`.
[[nodiscard]] StepNote new_note(std::uint8_t pitch) noexcept;

// The note with every value inside its limits: velocity 0..1 (a velocity
// that is not a number becomes 0), length 1..512, gate 1..1000, pitch at most
// 127; accent and slide kept as they are.
[[nodiscard]] StepNote valid_note(StepNote note) noexcept;

// The step's chance held to at most 100 and its hit count to 1..8; its notes
// and random-hits flag untouched.
void limit_step_counts(Step& step) noexcept;

// Adds `note` to the step, the notes kept in ascending pitch order and each
// made valid, the unused slots holding the default note; chance and hit
// count are limited as limit_step_counts does. False, with the step
// unchanged, when the step holds 8 notes or already one of that pitch.
bool insert_note(Step& step, const StepNote& note) noexcept;

// Removes note `index`, the later notes moving down one place in their order
// and the freed last slot holding the default note. False, with the step
// unchanged, when the step has no such note.
bool remove_note(Step& step, std::size_t index) noexcept;

// Empties the step of its notes (every slot the default note) and keeps its
// chance and hit count, limited, and its random-hits flag.
void remove_all_notes(Step& step) noexcept;

}  // namespace drovmere
