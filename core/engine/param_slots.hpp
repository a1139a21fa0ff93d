/*
 * Gives each named parameter its index in the engine's slot arrays, computed at compile time by
 * row(), which turns an unknown id into a build error. The static_asserts tie the hand-written
 * slot count to the table size and check that the harmonic rows and the modulation-matrix triples
 * are contiguous, which code that indexes HARMONIC_1 + h or MOD1_SOURCE + 3r depends on.
 */
#pragma once
// Named parameter slots of the engine. Slots 0..76 are the PARAM_SPECS rows
// (looked up by id at compile time, so a renamed row fails the build), then
// the two controller slots.

#include <cstddef>

#include "core/params/param_table.hpp"

namespace drovmere {

// Sizes the per-slot arrays; jump_to_time checks event.index against this before writing targets.
inline constexpr std::size_t PARAM_SLOTS = 79;
// Because row() rejects every index at or above PARAM_COUNT, no lookup by id can return a
// controller slot.
inline constexpr std::size_t MOD_WHEEL_SLOT = 77;   // MIDI controller 1, 0..1
inline constexpr std::size_t AFTERTOUCH_SLOT = 78;  // channel pressure, 0..1
// Adding a table row breaks the build here until PARAM_SLOTS and both controller indices move up
// by one.
static_assert(PARAM_COUNT + 2 == PARAM_SLOTS, "two controller slots follow the table rows");

namespace slot {

// Looks a row up by id; a missing id stops compilation.
consteval std::size_t row(std::string_view id) {
  const std::size_t index = param_index(id);
  // A throw reached while evaluating a consteval call is not a constant expression, so compilation
  // stops here. The code treats any index at or above PARAM_COUNT from param_index as a missing
  // id.
  if (index >= PARAM_COUNT) throw "no PARAM_SPECS row has this id";
  return index;
}

inline constexpr std::size_t CUTOFF = row("cutoff");
inline constexpr std::size_t RES = row("res");
inline constexpr std::size_t DECAY = row("decay");
inline constexpr std::size_t OSC1_WAVE = row("osc1_wave");
inline constexpr std::size_t OSC2_WAVE = row("osc2_wave");
inline constexpr std::size_t OSC2_DETUNE = row("osc2_detune");
inline constexpr std::size_t OSC2_INTERVAL = row("osc2_interval");
// jump_to_time reads HARMONIC_1 + h for h = 0..7.
inline constexpr std::size_t HARMONIC_1 = row("harmonic_1");  // harmonics 1..8 are consecutive
inline constexpr std::size_t OSC2_LEVEL = row("osc2_level");
inline constexpr std::size_t SUB_LEVEL = row("sub_level");
inline constexpr std::size_t NOISE_LEVEL = row("noise_level");
inline constexpr std::size_t FILTER_TYPE = row("filter_type");
inline constexpr std::size_t FILTER_ENV_AMOUNT = row("filter_env_amount");
inline constexpr std::size_t FILTER_ENV_DECAY = row("filter_env_decay");
inline constexpr std::size_t ATTACK = row("attack");
inline constexpr std::size_t SUSTAIN = row("sustain");
inline constexpr std::size_t RELEASE = row("release");
inline constexpr std::size_t LFO1_RATE = row("lfo1_rate");
inline constexpr std::size_t LFO1_PITCH = row("lfo1_pitch");
inline constexpr std::size_t LFO1_CUTOFF = row("lfo1_cutoff");
inline constexpr std::size_t LFO1_AMP = row("lfo1_amp");
inline constexpr std::size_t FM_INDEX = row("fm_index");
inline constexpr std::size_t FM_RATIO = row("fm_ratio");
inline constexpr std::size_t PITCH_ENV_AMOUNT = row("pitch_env_amount");
inline constexpr std::size_t PITCH_ENV_DECAY = row("pitch_env_decay");
inline constexpr std::size_t DRIVE = row("drive");
inline constexpr std::size_t DELAY_MIX = row("delay_mix");
inline constexpr std::size_t DELAY_TIME = row("delay_time");
inline constexpr std::size_t DELAY_FEEDBACK = row("delay_feedback");
inline constexpr std::size_t REVERB_MIX = row("reverb_mix");
inline constexpr std::size_t PAN = row("pan");
inline constexpr std::size_t VOLUME = row("volume");
inline constexpr std::size_t UNISON_VOICES = row("unison_voices");
inline constexpr std::size_t UNISON_DETUNE = row("unison_detune");
inline constexpr std::size_t UNISON_SPREAD = row("unison_spread");
inline constexpr std::size_t GLIDE_TIME = row("glide_time");
inline constexpr std::size_t GLIDE_MODE = row("glide_mode");
inline constexpr std::size_t FILTER_KEY_TRACK = row("filter_key_track");
inline constexpr std::size_t VEL_CUTOFF = row("vel_cutoff");
inline constexpr std::size_t VEL_AMP = row("vel_amp");
inline constexpr std::size_t LFO1_SHAPE = row("lfo1_shape");
inline constexpr std::size_t LFO1_SYNC = row("lfo1_sync");
inline constexpr std::size_t LFO2_RATE = row("lfo2_rate");
inline constexpr std::size_t LFO2_SHAPE = row("lfo2_shape");
inline constexpr std::size_t LFO2_SYNC = row("lfo2_sync");
inline constexpr std::size_t DELAY_SYNC = row("delay_sync");
// Matrix row r (0..7) is source MOD1_SOURCE + 3r, destination +1, amount +2.
inline constexpr std::size_t MOD1_SOURCE = row("mod1_source");
// 8 rows of 3 slots span MOD1_SOURCE through MOD1_SOURCE + 23. For example, row 2 is source +6,
// destination +7 and amount +8.
inline constexpr std::size_t MOD_MATRIX_ROWS = 8;

// Only the last member of each run is checked, so a row inserted in the middle of a run also
// shifts the end and fails here.
static_assert(row("harmonic_8") == HARMONIC_1 + 7, "harmonic rows are consecutive");
static_assert(row("mod8_amount") == MOD1_SOURCE + 3 * 7 + 2, "matrix rows are consecutive triples");

}  // namespace slot
}  // namespace drovmere
