#include "core/engine/oscillator_bank.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <immintrin.h>

// The 32-byte vectors below never cross a call (every helper is inlined into
// each build of a bank), so the warning about their calling convention
// without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace drovmere {

namespace {

// Eight lanes of floats or of 32-bit integers (GCC vector extensions: the
// operators work lane by lane, a comparison gives -1 or 0 per lane, and
// `mask ? a : b` selects per lane).
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
static_assert(sizeof(Floats) == UNISON_LANES * sizeof(float), "one lane per unison copy");

// The helpers below are always inlined, so each build of a bank compiles
// them for its own instruction set (and no vector crosses a call).
constexpr std::int32_t SIGN_BIT = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t MAGNITUDE_BITS = 0x7fffffff;

[[gnu::always_inline]] inline Floats load(const float* p) noexcept {
  Floats v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(float* p, Floats v) noexcept { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] inline Floats magnitude(Floats x) noexcept { return reinterpret_cast<Floats>(reinterpret_cast<Ints>(x) & MAGNITUDE_BITS); }

// floor_exact (oscillator_bank.hpp) on every lane: std::floor bit for bit.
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
  const Ints index = whole & 4095;
  Floats a;
  Floats b;
  for (std::size_t l = 0; l < UNISON_LANES; ++l) {
    const auto i = static_cast<std::uint32_t>(index[l]);
    a[l] = sine_table[i];
    b[l] = sine_table[i + 1];
  }
  return a + (b - a) * (x - __builtin_convertvector(whole, Floats));
}

}  // namespace

// The custom bank in plain lane arithmetic: the baseline build, for any
// x86-64 processor. Audio thread.
void custom_bank_baseline(float* phases, const float* steps, const float* sine_table, const float* weights,
                          float* out) noexcept {
  const Floats p = load(phases);
  const Floats step = load(steps);
  const Floats dt = half_cycle_limit(magnitude(step));
  const Floats one = Floats{} + 1.0f;
  Floats sum = {};
  for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
    const float w = weights[h - 1];
    if (w == 0.0f) continue;  // a silent harmonic adds nothing to any lane
    const float hf = static_cast<float>(h);
    // Every value is computed and the conditions only select.
    const Floats h_dt = hf * dt;
    const Floats fading = (0.5f - h_dt) * 20.0f;
    const Floats taper = h_dt > 0.45f ? fading : one;
    const Floats hp = hf * p;
    const Floats position = hp - floor_lanes(hp);
    const Floats term = w * taper * sine_lanes(sine_table, 4096.0f * position);
    const Floats added = sum + term;
    // Harmonics at or above half the sample rate are left out.
    sum = h_dt < 0.5f ? added : sum;
  }
  store(out, sum);
  const Floats advanced = p + step;
  store(phases, advanced - floor_lanes(advanced));
}

namespace {

// Each lane's sine-table entry i and its neighbour i + 1, for AVX2
// processors. The two sit side by side, so each lane fetches them with one
// 64-bit load; two shuffles then part the pairs into `a` (entries i) and `b`
// (entries i + 1), in lane order. Eight such loads beat two hardware gathers
// of eight on the processors measured.
__attribute__((target("avx2"), always_inline)) inline void table_neighbours(const float* table,
                                                                             const std::uint32_t* at, Floats& a,
                                                                             Floats& b) noexcept {
  const __m128 none = _mm_setzero_ps();
  // Unsigned indices: the address arithmetic needs no sign extension.
  const auto pair = [table](std::uint32_t i) { return reinterpret_cast<const __m64*>(table + i); };
  const __m128 lanes01 = _mm_loadh_pi(_mm_loadl_pi(none, pair(at[0])), pair(at[1]));  // a0 b0 a1 b1
  const __m128 lanes23 = _mm_loadh_pi(_mm_loadl_pi(none, pair(at[2])), pair(at[3]));
  const __m128 lanes45 = _mm_loadh_pi(_mm_loadl_pi(none, pair(at[4])), pair(at[5]));
  const __m128 lanes67 = _mm_loadh_pi(_mm_loadl_pi(none, pair(at[6])), pair(at[7]));
  const __m256 first = _mm256_set_m128(lanes45, lanes01);   // a0 b0 a1 b1 | a4 b4 a5 b5
  const __m256 second = _mm256_set_m128(lanes67, lanes23);  // a2 b2 a3 b3 | a6 b6 a7 b7
  a = reinterpret_cast<Floats>(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));  // a0 a1 a2 a3 | a4 ..
  b = reinterpret_cast<Floats>(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));  // b0 b1 b2 b3 | b4 ..
}

// The shorter road of the custom bank (see custom_bank_avx2) applies when
// every phase lies in [0, 1] (NaN does not) and even the eighth harmonic
// stays at or below 0.45 cycles per sample (h dt <= 8 dt for h <= 8).
__attribute__((target("avx2"), always_inline)) inline bool short_road(Floats p, Floats dt) noexcept {
  const Ints in_cycle = (p >= 0.0f) & (p <= 1.0f);
  const Ints all_harmonics_low = 8.0f * dt <= 0.45f;
  return _mm256_movemask_ps(reinterpret_cast<__m256>(in_cycle & all_harmonics_low)) == 0xff;
}

// On the shorter road: every harmonic's table position x = 4096 frac(h p)
// and its entry index, computed before any table read so that the reads of
// one harmonic never wait for the index arithmetic of the next. With p in
// [0, 1], h p lies in [0, 8] and x in [0, 4096), so the floors are
// truncations.
__attribute__((target("avx2"), always_inline)) inline void table_positions(
    Floats p, Floats* x, std::uint32_t (*at)[UNISON_LANES]) noexcept {
  for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
    const float hf = static_cast<float>(h);
    const Floats hp = hf * p;
    const Floats position = hp - __builtin_convertvector(__builtin_convertvector(hp, Ints), Floats);
    x[h - 1] = 4096.0f * position;
    const Ints index = __builtin_convertvector(x[h - 1], Ints) & 4095;
    std::memcpy(at[h - 1], &index, sizeof at[h - 1]);
  }
}

// The table's interpolated value at positions x (entries `at`). On the
// shorter road every taper is exactly 1 (w x 1 = w), so the caller adds
// w x value.
__attribute__((target("avx2"), always_inline)) inline Floats harmonic_value(const float* sine_table, Floats x,
                                                                             const std::uint32_t* at) noexcept {
  Floats a;
  Floats b;
  table_neighbours(sine_table, at, a, b);
  const Floats whole = __builtin_convertvector(__builtin_convertvector(x, Ints), Floats);
  return a + (b - a) * (x - whole);
}

}  // namespace

// The custom bank for AVX2 processors: eight lanes per instruction and the
// paired table loads above. Same operations per lane as the baseline, plus a
// shorter road for the common case that takes the same values: when every
// phase lies in [0, 1] and even the eighth harmonic stays at or below 0.45
// cycles per sample, every taper is exactly 1 (w x 1 = w) and no harmonic is
// left out, and the floors of the non-negative positions are truncations.
// Audio thread.
__attribute__((target("avx2"))) void custom_bank_avx2(float* phases, const float* steps, const float* sine_table,
                                                      const float* weights, float* out) noexcept {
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
    const Floats one = Floats{} + 1.0f;
    const Floats zero = {};
    for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
      const float w = weights[h - 1];
      if (w == 0.0f) continue;
      const float hf = static_cast<float>(h);
      const Floats h_dt = hf * dt;
      const Floats fading = (0.5f - h_dt) * 20.0f;
      const Floats taper = h_dt > 0.45f ? fading : one;
      const Floats hp = hf * p;
      const Floats x = 4096.0f * (hp - floor_lanes(hp));
      const Floats xs = x >= 0.0f ? x : zero;  // NaN reads entry 0
      const Ints whole = __builtin_convertvector(xs, Ints);
      const Ints index = whole & 4095;
      alignas(32) std::uint32_t at[UNISON_LANES];
      std::memcpy(at, &index, sizeof at);
      Floats a;
      Floats b;
      table_neighbours(sine_table, at, a, b);
      const Floats value = a + (b - a) * (x - __builtin_convertvector(whole, Floats));
      const Floats added = sum + w * taper * value;
      sum = h_dt < 0.5f ? added : sum;
    }
  }
  store(out, sum);
  const Floats advanced = p + step;
  store(phases, advanced - floor_lanes(advanced));
}

namespace {

// Both custom banks of a voice on AVX2 processors: each lane as in
// custom_bank_avx2, the two banks' harmonics interleaved on the shorter
// road so that their table reads overlap. Audio thread.
__attribute__((target("avx2"))) void custom_pair_avx2(float* phases1, const float* steps1, float* phases2,
                                                      const float* steps2, const float* sine_table,
                                                      const float* weights, float* out1, float* out2) noexcept {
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

// Chosen once, by the processor the program runs on. The explicit
// initialisation makes the query safe from a static initialiser, whatever
// the order of initialisation.
const bool HAS_AVX2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

}  // namespace

bool bank_has_avx2() noexcept { return HAS_AVX2; }

void custom_bank(float* phases, const float* steps, const float* sine_table, const float* weights,
                 float* out) noexcept {
  if (HAS_AVX2) {
    custom_bank_avx2(phases, steps, sine_table, weights, out);
  } else {
    custom_bank_baseline(phases, steps, sine_table, weights, out);
  }
}

void custom_bank_pair(float* phases1, const float* steps1, float* phases2, const float* steps2,
                      const float* sine_table, const float* weights, float* out1, float* out2) noexcept {
  if (HAS_AVX2) {
    custom_pair_avx2(phases1, steps1, phases2, steps2, sine_table, weights, out1, out2);
  } else {
    custom_bank_baseline(phases1, steps1, sine_table, weights, out1);
    custom_bank_baseline(phases2, steps2, sine_table, weights, out2);
  }
}

namespace {

// The sine bank's body, compiled into each build below.
[[gnu::always_inline]] inline void sine_bank_body(float* phases, const float* steps, const float* sine_table,
                                                  float* out) noexcept {
  const Floats p = load(phases);
  store(out, sine_lanes(sine_table, 4096.0f * p));
  const Floats advanced = p + load(steps);
  store(phases, advanced - floor_lanes(advanced));
}

__attribute__((target("avx2"))) void sine_bank_avx2(float* phases, const float* steps, const float* sine_table,
                                                     float* out) noexcept {
  sine_bank_body(phases, steps, sine_table, out);
}

void sine_bank_baseline(float* phases, const float* steps, const float* sine_table, float* out) noexcept {
  sine_bank_body(phases, steps, sine_table, out);
}

}  // namespace

// Two builds of the sine bank, for AVX2 processors and the baseline, chosen
// like the custom bank's (not by the loader: an ifunc resolver runs before
// sanitizer runtimes are ready). Both use the same single-precision
// operations in the same order per lane, so their results are identical.
void sine_bank(float* phases, const float* steps, const float* sine_table, float* out) noexcept {
  if (HAS_AVX2) {
    sine_bank_avx2(phases, steps, sine_table, out);
  } else {
    sine_bank_baseline(phases, steps, sine_table, out);
  }
}

}  // namespace drovmere
