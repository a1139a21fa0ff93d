// The AVX2 build of the oscillator banks: eight lanes per instruction and
// paired table loads. Called only where bank_has_avx2() is true.
//
// The rest of the program is built for any x86-64 processor. Only the code
// of this file is compiled for AVX2, through the target region below: the
// headers it needs are included before the region, so nothing they define
// (which the linker might share with other files) is built for AVX2.

#include "core/dsp/oscillator_bank.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Last, inside the region: their helpers are this file's own AVX2 copies.
#include "core/dsp/oscillator_lanes.hpp"
#include "core/dsp/oscillator_lanes_avx2.hpp"

namespace drovmere {

namespace {

// The shorter road of the custom bank (see custom_bank_avx2) applies when
// every phase lies in [0, 1] (NaN does not) and even the eighth harmonic
// stays at or below 0.45 cycles per sample (h dt <= 8 dt for h <= 8).
[[gnu::always_inline]] inline bool short_road(Floats p, Floats dt) noexcept {
  const Ints in_cycle = (p >= 0.0f) & (p <= 1.0f);
  const Ints all_harmonics_low = 8.0f * dt <= 0.45f;
  return _mm256_movemask_ps(reinterpret_cast<__m256>(in_cycle & all_harmonics_low)) == 0xff;
}

// On the shorter road: every harmonic's table position x = 4096 frac(h p)
// and its entry index, computed before any table read so that the reads of
// one harmonic never wait for the index arithmetic of the next. With p in
// [0, 1], h p lies in [0, 8] and x in [0, 4096), so the floors are
// truncations.
[[gnu::always_inline]] inline void table_positions(Floats p, Floats* x,
                                                   std::uint32_t (*at)[UNISON_LANES]) noexcept {
  for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
    const float hf = static_cast<float>(h);
    const Floats hp = hf * p;
    const Floats position = hp - __builtin_convertvector(__builtin_convertvector(hp, Ints), Floats);
    x[h - 1] = SINE_CYCLE * position;
    const Ints index = __builtin_convertvector(x[h - 1], Ints) & SINE_INDEX_MASK;
    std::memcpy(at[h - 1], &index, sizeof at[h - 1]);
  }
}

// The table's interpolated value at positions x (entries `at`). On the
// shorter road every taper is exactly 1 (w x 1 = w), so the caller adds
// w x value.
[[gnu::always_inline]] inline Floats harmonic_value(const float* sine_table, Floats x,
                                                    const std::uint32_t* at) noexcept {
  Floats a;
  Floats b;
  table_neighbours(sine_table, at, a, b);
  const Floats whole = __builtin_convertvector(__builtin_convertvector(x, Ints), Floats);
  return a + (b - a) * (x - whole);
}

}  // namespace

// Same operations per lane as the baseline, plus a shorter road for the
// common case that takes the same values: when every phase lies in [0, 1]
// and even the eighth harmonic stays at or below 0.45 cycles per sample,
// every taper is exactly 1 (w x 1 = w) and no harmonic is left out, and the
// floors of the non-negative positions are truncations. Audio thread.
void custom_bank_avx2(float* phases, const float* steps, const float* sine_table, const float* weights,
                      float* out) noexcept {
  const Floats p = load(phases);
  const Floats step = load(steps);
  const Floats dt = half_cycle_limit(magnitude(step));
  Floats sum = {};
  if (short_road(p, dt)) {
    Floats x[HARMONIC_COUNT];
    alignas(32) std::uint32_t at[HARMONIC_COUNT][UNISON_LANES];
    table_positions(p, x, at);
    for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
      const float w = weights[h - 1];
      if (w == 0.0f) continue;
      sum = sum + w * harmonic_value(sine_table, x[h - 1], at[h - 1]);
    }
  } else {
    sum = custom_lanes<NeighbourReads, FloorLanes>(sine_table, weights, p, dt);
  }
  store(out, sum);
  const Floats advanced = p + step;
  store(phases, advanced - floor_lanes(advanced));
}

// Each lane as in custom_bank_avx2, the two banks' harmonics interleaved on
// the shorter road so that their table reads overlap. Audio thread.
void custom_bank_pair_avx2(float* phases1, const float* steps1, float* phases2, const float* steps2,
                           const float* sine_table, const float* weights, float* out1, float* out2) noexcept {
  const Floats p1 = load(phases1);
  const Floats step1 = load(steps1);
  const Floats p2 = load(phases2);
  const Floats step2 = load(steps2);
  if (!short_road(p1, half_cycle_limit(magnitude(step1))) || !short_road(p2, half_cycle_limit(magnitude(step2)))) {
    custom_bank_avx2(phases1, steps1, sine_table, weights, out1);
    custom_bank_avx2(phases2, steps2, sine_table, weights, out2);
    return;
  }
  Floats x1[HARMONIC_COUNT];
  Floats x2[HARMONIC_COUNT];
  alignas(32) std::uint32_t at1[HARMONIC_COUNT][UNISON_LANES];
  alignas(32) std::uint32_t at2[HARMONIC_COUNT][UNISON_LANES];
  table_positions(p1, x1, at1);
  table_positions(p2, x2, at2);
  Floats sum1 = {};
  Floats sum2 = {};
  for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
    const float w = weights[h - 1];
    if (w == 0.0f) continue;
    sum1 = sum1 + w * harmonic_value(sine_table, x1[h - 1], at1[h - 1]);
    sum2 = sum2 + w * harmonic_value(sine_table, x2[h - 1], at2[h - 1]);
  }
  store(out1, sum1);
  store(out2, sum2);
  const Floats advanced1 = p1 + step1;
  store(phases1, advanced1 - floor_lanes(advanced1));
  const Floats advanced2 = p2 + step2;
  store(phases2, advanced2 - floor_lanes(advanced2));
}

void sine_bank_avx2(float* phases, const float* steps, const float* sine_table, float* out) noexcept {
  sine_bank_lanes(phases, steps, sine_table, out);
}

}  // namespace drovmere

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
