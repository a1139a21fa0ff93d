#pragma once
// The oscillator lane helpers that every build of the vectorised voice code
// shares: the voice kernels (core/engine/voice_lanes_*.cpp) compile them
// for their own instruction sets. Each lane's arithmetic is that of
// oscillator_sample (core/dsp/oscillator.hpp) operation for operation.
// Private to those files.
//
// Everything here sits in an unnamed namespace on purpose: each file
// compiles its own copy for its own instruction set, so the linker can
// never hand the baseline build a copy compiled for a wider one. Every
// helper is always inlined, so no vector crosses a call. The helpers are
// templates over the lane vector (GCC vector extensions of any width: the
// operators work lane by lane, a comparison gives -1 or 0 per lane, and
// `mask ? a : b` selects per lane).

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/dsp/oscillator.hpp"

namespace drovmere {
namespace {

// Eight lanes of floats or of 32-bit integers: one 256-bit vector.
inline constexpr std::size_t FLOATS_WIDTH = 8;
using Floats = float __attribute__((vector_size(FLOATS_WIDTH * sizeof(float))));
using Ints = std::int32_t __attribute__((vector_size(FLOATS_WIDTH * sizeof(std::int32_t))));

// The integer lanes that go with the float lanes F: what comparing two F
// gives.
template <class F>
using IntLanes = decltype(F{} < F{});

constexpr std::int32_t SIGN_BIT = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t MAGNITUDE_BITS = 0x7fffffff;
// Positions per sine cycle as a float, and the mask that wraps an entry index.
constexpr float SINE_CYCLE = static_cast<float>(SINE_TABLE_CYCLE);
constexpr std::int32_t SINE_INDEX_MASK = static_cast<std::int32_t>(SINE_TABLE_CYCLE - 1);

template <class F = Floats>
[[gnu::always_inline]] inline F load(const float* p) noexcept {
  F v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class F>
[[gnu::always_inline]] inline void store(float* p, F v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

template <class F>
[[gnu::always_inline]] inline F magnitude(F x) noexcept {
  using I = IntLanes<F>;
  return reinterpret_cast<F>(reinterpret_cast<I>(x) & MAGNITUDE_BITS);
}

// floor_exact (core/base/numeric.hpp) on every lane: std::floor bit for bit.
template <class F>
[[gnu::always_inline]] inline F floor_lanes(F x) noexcept {
  using I = IntLanes<F>;
  const I fractional = magnitude(x) < 8388608.0f;  // below 2^23
  const F zero = {};
  const F inside = fractional ? x : zero;
  const F truncated = __builtin_convertvector(__builtin_convertvector(inside, I), F);
  // The sign of the input, so that -0 and (-1, 0) keep theirs.
  const F t = reinterpret_cast<F>((reinterpret_cast<I>(truncated) & MAGNITUDE_BITS) |
                                  (reinterpret_cast<I>(inside) & SIGN_BIT));
  const F below = t - 1.0f;
  const F whole = t > inside ? below : t;
  return fractional ? whole : x;
}

// fmin(x, 0.5) per lane: a NaN lane gives 0.5, as fmin does.
template <class F>
[[gnu::always_inline]] inline F half_cycle_limit(F x) noexcept {
  const F half = F{} + 0.5f;
  return x < 0.5f ? x : half;
}

// sine_table_read per lane for positions x = 4096 p with p in [0, 1] or NaN,
// as the banks' phases always are: the truncating conversion then equals
// the saturating one (NaN and 4096 both give entry 0 after the wrap) and
// trunc(x) equals floor(x).
//
// The entries are read lane by lane; `Reads` may supply a faster way
// (read(table, index, a, b) sets a and b to entries index and index + 1;
// the wider builds' read_at does the same for indexes stored in memory,
// one per lane).
struct LaneByLaneReads {
  template <class F, class I>
  [[gnu::always_inline]] static void read(const float* table, I index, F& a, F& b) noexcept {
    for (std::size_t l = 0; l < sizeof(F) / sizeof(float); ++l) {
      const auto i = static_cast<std::uint32_t>(index[l]);
      a[l] = table[i];
      b[l] = table[i + 1];
    }
  }
};

// Stores the lanes' entry indexes `index` at `at` for reads lane by lane.
// The empty asm statement says the stored indexes are read from memory,
// so the compiler keeps the one vector store and the plain loads of each
// lane's index; left to itself it extracts every lane by shuffles, which
// compete with the table reads' own shuffles and cost more.
template <class I>
[[gnu::always_inline]] inline void store_indexes(std::uint32_t* at, I index) noexcept {
  struct Indexes {
    std::uint32_t lane[sizeof(I) / sizeof(std::uint32_t)];
  };
  std::memcpy(at, &index, sizeof index);
  asm("" : "+m"(*reinterpret_cast<Indexes*>(at)));
}

template <class Reads = LaneByLaneReads, class F>
[[gnu::always_inline]] inline F sine_lanes(const float* sine_table, F x) noexcept {
  using I = IntLanes<F>;
  const F zero = {};
  const F xs = x >= 0.0f ? x : zero;  // NaN reads entry 0
  const I whole = __builtin_convertvector(xs, I);
  const I index = whole & SINE_INDEX_MASK;
  F a;
  F b;
  Reads::read(sine_table, index, a, b);
  return a + (b - a) * (x - __builtin_convertvector(whole, F));
}

// The custom shape's harmonic sum per lane at phases p with
// dt = min(|step|, 0.5), as oscillator_sample computes it: every value is
// computed and the conditions only select. Floors::floor(x) gives
// std::floor of every lane; `Reads` reads the table as in sine_lanes.
template <class Reads, class Floors, class F>
[[gnu::always_inline]] inline F custom_lanes(const float* sine_table, const float* weights, F p, F dt) noexcept {
  const F one = F{} + 1.0f;
  F sum = {};
  for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
    const float w = weights[h - 1];
    if (w == 0.0f) continue;  // a silent harmonic adds nothing to any lane
    const float hf = static_cast<float>(h);
    const F h_dt = hf * dt;
    const F fading = (0.5f - h_dt) * 20.0f;
    const F taper = h_dt > 0.45f ? fading : one;
    const F hp = hf * p;
    const F term = w * taper * sine_lanes<Reads>(sine_table, SINE_CYCLE * (hp - Floors::floor(hp)));
    const F added = sum + term;
    // Harmonics at or above half the sample rate are left out.
    sum = h_dt < 0.5f ? added : sum;
  }
  return sum;
}

}  // namespace
}  // namespace drovmere
