#pragma once
// The voices' low-frequency oscillators: six shapes read at a phase, the
// seeded random values of the two random shapes, the phase advance and the
// rate (free or synced to the tempo).
//
// Pure functions; the audio thread calls all of them, nothing allocates.

#include <cstdint>

#include "core/base/numeric.hpp"

namespace drovmere {

// LFO output for shape (0 sine, 1 triangle, 2 saw, 3 square, 4 sample and
// hold, 5 and above smooth random), phase in cycles [0, 1), completed cycle
// count, the voice's LFO seed and the LFO number (0 or 1). Audio thread.
[[nodiscard]] float lfo_value(float shape, float phase, std::uint32_t cycle, std::uint64_t seed,
                              std::uint32_t lfo_number) noexcept;

// The random value of cycle `cycle` of LFO `lfo_number`, in [-1, 1).
[[nodiscard]] float lfo_random(std::uint32_t cycle, std::uint64_t seed,
                               std::uint32_t lfo_number) noexcept;

// Advances an LFO by `cycles` (may be negative): the whole part goes to the
// cycle count (saturating), the fraction stays as the phase. Inline: every
// voice advances two every control period. Audio thread.
inline void advance_lfo(float& phase, std::uint32_t& cycle, float cycles) noexcept {
  const float x = phase + cycles;
  const float whole = floor_exact(x);
  phase = x - whole;
  cycle += saturate_cast<std::uint32_t>(whole);
}

// LFO rate in Hz: tempo-synced when the sync setting is not 0 (tempo in
// thousandths of a BPM), else the free rate. Audio thread.
[[nodiscard]] float lfo_rate_hz(float sync_setting, float free_rate, std::uint32_t tempo) noexcept;

}  // namespace drovmere
