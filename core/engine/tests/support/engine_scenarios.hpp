#pragma once
// Sounds and playing that both the engine's hash tests and its benchmark
// use: the heaviest sound the engine can be asked for, and sixteen notes
// retriggered as a player hammering a chord would.
//
// Header-only, so the benchmark programs can include it too.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/engine/engine.hpp"
#include "core/engine/param_slots.hpp"

namespace drovmere::test {

// The heaviest sound: both oscillators on the custom shape with every
// harmonic up, 7 unison copies, noise, FM, both LFOs and all 8 matrix rows
// at work; drive, delay and reverb on.
inline std::array<float, PARAM_COUNT> worst_case_sound() {
  std::array<float, PARAM_COUNT> p = PARAM_DEFAULTS;
  p[slot::OSC1_WAVE] = 4.0f;  // custom
  p[slot::OSC2_WAVE] = 4.0f;
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) p[slot::HARMONIC_1 + h] = 1.0f;
  p[slot::OSC2_LEVEL] = 0.8f;
  p[slot::SUB_LEVEL] = 0.5f;
  p[slot::UNISON_VOICES] = 6.0f;  // 7 copies
  p[slot::UNISON_DETUNE] = 25.0f;
  p[slot::UNISON_SPREAD] = 80.0f;
  p[slot::NOISE_LEVEL] = 0.3f;
  p[slot::FM_INDEX] = 4.0f;
  p[slot::FM_RATIO] = 1.5f;
  p[slot::LFO1_RATE] = 5.0f;
  p[slot::LFO1_PITCH] = 20.0f;
  p[slot::LFO1_CUTOFF] = 800.0f;
  p[slot::LFO1_AMP] = 0.3f;
  p[slot::LFO2_RATE] = 0.7f;
  p[slot::LFO2_SHAPE] = 5.0f;  // smooth random
  p[slot::SUSTAIN] = 0.8f;
  p[slot::RES] = 6.0f;
  // Every matrix row: a different source to a different destination.
  for (std::size_t row = 0; row < slot::MOD_MATRIX_ROWS; ++row) {
    p[slot::MOD1_SOURCE + 3 * row] = static_cast<float>(row + 1);  // lfo1 .. aftertouch
    p[slot::MOD1_SOURCE + 3 * row + 1] = static_cast<float>(row);  // pitch .. lfo1 rate
    p[slot::MOD1_SOURCE + 3 * row + 2] = 10.0f + 5.0f * static_cast<float>(row);
  }
  p[slot::DRIVE] = 0.5f;
  p[slot::DELAY_MIX] = 0.4f;
  p[slot::DELAY_FEEDBACK] = 0.5f;
  p[slot::REVERB_MIX] = 0.4f;
  return p;
}

// Applies the worst-case sound with the mod wheel and aftertouch up, at the
// engine's clock (as jumps: in force from the next period on).
inline void queue_worst_case(Engine& engine) {
  engine.queue_patch(engine.clock, worst_case_sound());
  engine.queue_param(engine.clock, MOD_WHEEL_SLOT, 0.6f);
  engine.queue_param(engine.clock, AFTERTOUCH_SLOT, 0.4f);
}

// 16 held keys over three octaves, low enough that every harmonic of every
// copy of the worst-case sound stays below half the sample rate.
inline void hold_worst_case_chord(Engine& engine) {
  for (std::uint8_t i = 0; i < VOICE_COUNT; ++i) engine.note_on(static_cast<std::uint8_t>(36 + 2 * i), 0.9f);
}

// Sixteen notes from MIDI 36 to 81, three semitones apart, at velocity
// 100 of 127: the chord a retrigger run plays.
inline constexpr std::array<std::uint8_t, VOICE_COUNT> RETRIGGER_NOTES = [] {
  std::array<std::uint8_t, VOICE_COUNT> notes{};
  for (std::size_t i = 0; i < VOICE_COUNT; ++i) notes[i] = static_cast<std::uint8_t>(36 + 3 * i);
  return notes;
}();
inline constexpr float RETRIGGER_VELOCITY = 100.0f / 127.0f;

// One retrigger: the sixteen notes released, then struck again (each new
// note takes over the oldest releasing voice).
inline void retrigger_chord(Engine& engine) {
  for (const std::uint8_t note : RETRIGGER_NOTES) engine.release_key(note);
  for (const std::uint8_t note : RETRIGGER_NOTES) engine.note_on(note, RETRIGGER_VELOCITY);
}

}  // namespace drovmere::test
