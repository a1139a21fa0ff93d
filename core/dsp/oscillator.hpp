#pragma once
// Band-limited oscillator shapes, the sine and harmonic tables they read,
// the unison table, the custom shape's weights and the noise generator.
//
// Phases are in cycles, kept in [0, 1); a step is a phase increment in
// cycles per sample (frequency / sample rate). Everything is single
// precision and evaluated in the order written, so two builds give the same
// bits.
//
// Threads: the table builders run where the engine is constructed; every
// other function here is called by the audio thread, is noexcept and never
// allocates.

#include "core/base/numeric.hpp"
#include "core/dsp/sine_table.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace drovmere {

// Harmonics of the custom shape, and the positions of each harmonic table.
inline constexpr std::size_t HARMONIC_COUNT = 8;
inline constexpr std::size_t HARMONIC_TABLE_LENGTH = 2048;
// Most unison copies of one oscillator.
inline constexpr std::size_t MAX_UNISON = 7;

using HarmonicTables = std::array<std::array<float, HARMONIC_TABLE_LENGTH>, HARMONIC_COUNT>;

// Oscillator shape selections (the `osc1_wave` / `osc2_wave` options).
inline constexpr std::uint8_t SHAPE_SINE = 0;
inline constexpr std::uint8_t SHAPE_TRIANGLE = 1;
inline constexpr std::uint8_t SHAPE_SAWTOOTH = 2;
inline constexpr std::uint8_t SHAPE_SQUARE = 3;
inline constexpr std::uint8_t SHAPE_CUSTOM = 4;

// Output gains of the band-limited saw and square; they set the shapes'
// loudness against the sine and are fixed to these exact values.
inline constexpr float SAW_GAIN = 0.84854245f;
inline constexpr float SQUARE_GAIN = 0.8481909f;

// Start phases of the unison copies of a voice with two or more copies, so
// the copies do not start in phase (one voice with one copy starts at 0).
inline constexpr std::array<float, MAX_UNISON> OSC1_UNISON_PHASES = {0.0f,  0.43f, 0.81f, 0.17f,
                                                                     0.62f, 0.29f, 0.94f};
inline constexpr std::array<float, MAX_UNISON> OSC2_UNISON_PHASES = {0.0f,  0.71f, 0.36f, 0.88f,
                                                                     0.05f, 0.53f, 0.24f};

// Frequency ratios and stereo gains of the unison copies; entries beyond the
// voice count are 1 (so is every entry of an idle voice's table).
struct UnisonTable {
  std::array<float, MAX_UNISON> ratio{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, MAX_UNISON> left{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
  std::array<float, MAX_UNISON> right{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
};

namespace oscillator_detail {

// x - floor(x): the fractional part, in [0, 1] for finite x.
[[nodiscard]] inline float frac(float x) noexcept { return x - floor_exact(x); }

// Polynomial band-limited step residual at position t in [0, 1) of a cycle
// whose discontinuity sits at 0, for a step width dt.
[[nodiscard]] inline float poly_blep(float t, float dt) noexcept {
  if (t < dt) {
    const float x = t / dt;
    return 2.0f * x - x * x - 1.0f;
  }
  if (t > 1.0f - dt) {
    const float x = (t - 1.0f) / dt;
    return x * x + 2.0f * x + 1.0f;
  }
  return 0.0f;
}

// Polynomial band-limited ramp residual: the integrated form of poly_blep,
// used for the triangle's corners.
[[nodiscard]] inline float poly_blamp(float t, float dt) noexcept {
  if (t < dt) {
    const float u = t / dt - 1.0f;
    return -(u * u * u) / 3.0f;
  }
  if (t > 1.0f - dt) {
    const float u = (t - 1.0f) / dt + 1.0f;
    return u * u * u / 3.0f;
  }
  return 0.0f;
}

}  // namespace oscillator_detail

// One sample of an oscillator at `phase`, then the phase advances by `step`
// and wraps into [0, 1) (negative steps wrap too). `shape` is 0 sine,
// 1 triangle, 2 sawtooth, 3 square, 4 custom; anything above 4 counts as
// custom. `custom_weights` holds the 8 (interpolated) harmonic weights and is
// read only by the custom shape. Audio thread; noexcept.
[[nodiscard]] inline float oscillator_sample(float& phase, std::uint8_t shape, const float* sine_table,
                                             const float* custom_weights, float step) noexcept {
  using oscillator_detail::frac;
  using oscillator_detail::poly_blamp;
  using oscillator_detail::poly_blep;
  const float p = phase;
  // Correction width: the step's size, at most half a cycle (a NaN step
  // gives half a cycle, as fmin would; the select avoids a library call).
  const float step_size = std::fabs(step);
  const float dt = step_size < 0.5f ? step_size : 0.5f;
  float out = 0.0f;
  switch (shape) {
    case SHAPE_SINE:
      out = sine_table_read(sine_table, p);
      break;
    case SHAPE_TRIANGLE: {
      // Naive triangle: 0 at p = 0, +1 at 0.25, -1 at 0.75.
      float n;
      if (p < 0.25f) {
        n = 4.0f * p;
      } else if (p < 0.75f) {
        n = 2.0f - 4.0f * p;
      } else {
        n = 4.0f * p - 4.0f;
      }
      out = n - 8.0f * dt * poly_blamp(frac(p - 0.25f), dt) + 8.0f * dt * poly_blamp(frac(p - 0.75f), dt);
      break;
    }
    case SHAPE_SAWTOOTH: {
      // Rises from 0 at p = 0 and jumps from +1 to -1 at p = 0.5.
      const float t = frac(p + 0.5f);
      out = (2.0f * t - 1.0f - poly_blep(t, dt)) * SAW_GAIN;
      break;
    }
    case SHAPE_SQUARE: {
      const float q = p < 0.5f ? 1.0f : -1.0f;
      out = (q + poly_blep(p, dt) - poly_blep(frac(p + 0.5f), dt)) * SQUARE_GAIN;
      break;
    }
    default: {
      // Custom: harmonics fade out linearly once h dt passes 0.45 and are
      // left out entirely from h dt = 0.5 (half the sample rate) on.
      float sum = 0.0f;
      for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
        const float w = custom_weights[h - 1];
        const float h_dt = static_cast<float>(h) * dt;
        if (w == 0.0f || !(h_dt < 0.5f)) continue;
        const float taper = h_dt > 0.45f ? (0.5f - h_dt) * 20.0f : 1.0f;
        sum += w * taper * sine_table_read(sine_table, frac(static_cast<float>(h) * p));
      }
      out = sum;
      break;
    }
  }
  const float advanced = p + step;
  phase = advanced - floor_exact(advanced);
  return out;
}

// The unison table for `voice_count` copies (1..7), `detune_cents` between
// the outermost copies and the centre, and `spread_percent` of stereo width.
// Fewer than 2 copies give the all-ones table. Audio thread; noexcept.
[[nodiscard]] UnisonTable unison_table(int voice_count, float detune_cents, float spread_percent) noexcept;

// The 8 weights that make the custom cycle built from `levels` peak at
// exactly 1 (the levels unchanged when they are all 0). Audio thread (on a
// control-period boundary when the harmonic levels moved); noexcept; uses
// a small stack buffer, no allocation.
[[nodiscard]] std::array<float, HARMONIC_COUNT> build_custom_wave(const HarmonicTables& harmonic_tables,
                                                                  const std::array<float, HARMONIC_COUNT>& levels) noexcept;

// Fills harmonic table h (1..8, stored at index h - 1) with one cycle of a
// sine at h times the fundamental, read from `sine` at 2048 positions.
// Engine construction.
void build_harmonic_tables(const SineTable& sine, HarmonicTables& harmonic_tables) noexcept;

// Noise generator: a 32-bit linear congruential generator that restarts from
// the note's seed after every second of samples, so each note's noise
// repeats the same one-second sequence.
inline constexpr std::uint32_t NOISE_MULTIPLIER = 1664525u;
inline constexpr std::uint32_t NOISE_INCREMENT = 1013904223u;

// The state a voice's noise starts from for MIDI note `note`.
[[nodiscard]] constexpr std::uint32_t noise_seed(std::uint8_t note) noexcept {
  return static_cast<std::uint32_t>(note) + 100u;
}

// One noise sample in [-1, 1): advances `state` (wrapping modulo 2^32),
// counts the sample in `count`, and when `count` reaches `sample_rate` resets
// it to 0 and `state` to noise_seed(note). Audio thread; noexcept.
[[nodiscard]] inline float noise_sample(std::uint32_t& state, std::uint32_t& count, std::uint8_t note,
                                        float sample_rate) noexcept {
  state = state * NOISE_MULTIPLIER + NOISE_INCREMENT;
  // 2^-31 maps the 32-bit state onto [0, 2).
  const float noise = static_cast<float>(state) * 4.656612873077392578125e-10f - 1.0f;
  count += 1u;
  if (static_cast<float>(count) >= sample_rate) {
    count = 0u;
    state = noise_seed(note);
  }
  return noise;
}

}  // namespace drovmere
