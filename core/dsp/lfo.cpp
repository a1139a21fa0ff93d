/*
 * Evaluates the LFO shapes at a phase, derives each cycle's seeded random value by hashing the
 * cycle, seed and LFO number, and converts a sync setting and tempo into a rate in Hz.
 */
#include "core/dsp/lfo.hpp"

#include <cmath>
#include <numbers>

#include "core/base/numeric.hpp"
#include "core/dsp/sync_divisions.hpp"

namespace drovmere {

namespace {

constexpr float PI_F = std::numbers::pi_v<float>;

}  // namespace

float lfo_random(std::uint32_t cycle, std::uint64_t seed, std::uint32_t lfo_number) noexcept {
  // Doubling the cycle before adding the LFO number (0 or 1) keeps the two LFOs of one voice on
  // distinct hash inputs.
  const std::uint64_t z =
      splitmix64_finalise(std::uint64_t{lfo_number} + 2 * std::uint64_t{cycle} + SPLITMIX64_GAMMA) ^ seed;
  const std::uint64_t y = splitmix64_finalise(z + SPLITMIX64_GAMMA);
  // The top 24 bits, exactly representable, mapped onto [-1, 1).
  return static_cast<float>(y >> 40) * 0x1p-23f - 1.0f;
}

float lfo_value(float shape, float phase, std::uint32_t cycle, std::uint64_t seed,
                std::uint32_t lfo_number) noexcept {
  const float p = phase;
  switch (saturate_cast<std::uint32_t>(shape)) {
    case 0:
      return std::sin(2.0f * PI_F * p);
    case 1:
      if (p < 0.25f) return 4.0f * p;
      // Triangle: 0 at p = 0, 1 at 0.25, -1 at 0.75, back to 0 at 1.
      if (p < 0.75f) return 2.0f - 4.0f * p;
      return 4.0f * p - 4.0f;
    case 2: {
      // Offset by half a cycle, so the saw is 0 at p = 0 and wraps from 1 to -1 at p = 0.5.
      const float t = p + 0.5f;
      return 2.0f * (t - std::floor(t)) - 1.0f;
    }
    case 3:
      return p < 0.5f ? 1.0f : -1.0f;
    case 4:
      return lfo_random(cycle, seed, lfo_number);
    default: {
      // Smooth random: a smoothstep from this cycle's value to the next.
      const float r0 = lfo_random(cycle, seed, lfo_number);
      const float r1 = lfo_random(cycle + 1u, seed, lfo_number);
      // At p = 1 this reaches r1, which the next cycle starts from, so the curve has no step.
      return r0 + (r1 - r0) * (p * p * (3.0f - 2.0f * p));
    }
  }
}

float lfo_rate_hz(float sync_setting, float free_rate, std::uint32_t tempo) noexcept {
  const std::uint32_t s = saturate_cast<std::uint32_t>(sync_setting);
  if (s == 0) return free_rate;
  // Tempo / 60000 is beats per second; for example 120000 over a 1-beat division gives 2 Hz.
  return static_cast<float>(tempo) / (sync_division_beats(s) * 60000.0f);
}

}  // namespace drovmere
