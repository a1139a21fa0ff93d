#pragma once
// The lane vectors of the oscillator banks and the helpers that both builds
// of a bank share: oscillator_bank.cpp compiles them for any x86-64
// processor, oscillator_bank_avx2.cpp for AVX2 processors. Private to those
// two files.
//
// Everything here sits in an unnamed namespace on purpose: each of the two
// files compiles its own copy for its own instruction set, so the linker can
// never hand the baseline build a copy compiled for AVX2. Every helper is
// always inlined, so no vector crosses a call.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dsp/oscillator_bank.hpp"

namespace drovmere {
namespace {

// Eight lanes of floats or of 32-bit integers (GCC vector extensions: the
// operators work lane by lane, a comparison gives -1 or 0 per lane, and
// `mask ? a : b` selects per lane).
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
static_assert(sizeof(Floats) == UNISON_LANES * sizeof(float), "one lane per unison copy");

constexpr std::int32_t SIGN_BIT = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t MAGNITUDE_BITS = 0x7fffffff;
// Positions per sine cycle as a float, and the mask that wraps an entry index.
constexpr float SINE_CYCLE = static_cast<float>(SINE_TABLE_CYCLE);
constexpr std::int32_t SINE_INDEX_MASK = static_cast<std::int32_t>(SINE_TABLE_CYCLE - 1);

[[gnu::always_inline]] inline Floats load(const float* p) noexcept {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(float* p, Floats v) noexcept { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline Floats magnitude(Floats x) noexcept {
  return reinterpret_cast<Floats>(reinterpret_cast<Ints>(x) & MAGNITUDE_BITS);
}

// floor_exact (core/base/numeric.hpp) on every lane: std::floor bit for bit.
[[gnu::always_inline]] inline Floats floor_lanes(Floats x) noexcept {
  const Ints fractional = magnitude(x) < 8388608.0f;  // below 2^23
  const Floats zero = {};
  const Floats inside = fractional ? x : zero;
  const Floats truncated = __builtin_convertvector(__builtin_convertvector(inside, Ints), Floats);
  // The sign of the input, so that -0 and (-1, 0) keep theirs.
  const Floats t = reinterpret_cast<Floats>((reinterpret_cast<Ints>(truncated) & MAGNITUDE_BITS) |
                                            (reinterpret_cast<Ints>(inside) & SIGN_BIT));
  const Floats below = t - 1.0f;
  const Floats whole = t > inside ? below : t;
  return fractional ? whole : x;
}

// fmin(x, 0.5) per lane: a NaN lane gives 0.5, as fmin does.
[[gnu::always_inline]] inline Floats half_cycle_limit(Floats x) noexcept {
  const Floats half = Floats{} + 0.5f;
  return x < 0.5f ? x : half;
}

// sine_table_read per lane for positions x = 4096 p with p in [0, 1] or NaN,
// as the banks' phases always are: the truncating conversion then equals
// the saturating one (NaN and 4096 both give entry 0 after the wrap) and
// trunc(x) equals floor(x).
[[gnu::always_inline]] inline Floats sine_lanes(const float* sine_table, Floats x) noexcept {
  const Floats zero = {};
  const Floats xs = x >= 0.0f ? x : zero;  // NaN reads entry 0
  const Ints whole = __builtin_convertvector(xs, Ints);
  const Ints index = whole & SINE_INDEX_MASK;
  Floats a;
  Floats b;
  for (std::size_t l = 0; l < UNISON_LANES; ++l) {
    const auto i = static_cast<std::uint32_t>(index[l]);
    a[l] = sine_table[i];
    b[l] = sine_table[i + 1];
  }
  return a + (b - a) * (x - __builtin_convertvector(whole, Floats));
}

// The sine bank, the same in both builds: every lane as sine_table_read,
// then the phase advance with its wrap.
[[gnu::always_inline]] inline void sine_bank_lanes(float* phases, const float* steps, const float* sine_table,
                                                   float* out) noexcept {
  const Floats p = load(phases);
  store(out, sine_lanes(sine_table, SINE_CYCLE * p));
  const Floats advanced = p + load(steps);
  store(phases, advanced - floor_lanes(advanced));
}

}  // namespace
}  // namespace drovmere
