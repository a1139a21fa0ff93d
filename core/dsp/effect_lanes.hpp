#pragma once
// The effects' block kernels, one source compiled once per SIMD build by
// effect_lanes_baseline.cpp, effect_lanes_avx2.cpp and effect_lanes_avx512.cpp
// (4, 8 and 16 samples to a vector). Private to those files: like the voice
// kernel, everything sits in an unnamed namespace so that each file keeps
// its own copy for its own instruction set, and every helper is inlined.
//
// Each kernel runs across the samples of a block, every sample taking the
// single-precision operations of the effect's one-sample code in their
// written order, so every build gives the bits of sample by sample.
//
// A build file defines `using V = float __attribute__((vector_size(N)));`
// before including this header.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/base/numeric.hpp"
#include "core/dsp/effect_kernels.hpp"

namespace drovmere {
namespace {

constexpr std::size_t W = sizeof(V) / sizeof(float);
using Bits = decltype(V{} < V{});
constexpr std::size_t CHUNKS = EFFECT_BLOCK / W;
static_assert(EFFECT_BLOCK % W == 0, "a block is a whole number of vectors");

[[gnu::always_inline]] inline V load_at(const float* p) noexcept {
  V x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
[[gnu::always_inline]] inline void store_at(float* p, V x) noexcept { std::memcpy(p, &x, sizeof x); }
[[gnu::always_inline]] inline V magnitude(V x) noexcept {
  return reinterpret_cast<V>(reinterpret_cast<Bits>(x) & 0x7fffffff);
}
// flush_tiny on every lane.
[[gnu::always_inline]] inline V flush(V x) noexcept { return magnitude(x) < FLUSH_THRESHOLD ? V{} : x; }
// A float's bit pattern (memcpy rather than std::bit_cast: no library
// template is instantiated for a wider instruction set than the program's).
[[gnu::always_inline]] inline std::uint32_t bits_of(float x) noexcept {
  std::uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
// The lanes' bit patterns or-ed together.
[[gnu::always_inline]] inline std::uint32_t or_lanes(Bits x) noexcept {
  std::uint32_t bits = 0;
  for (std::size_t l = 0; l < W; ++l) bits |= static_cast<std::uint32_t>(x[l]);
  return bits;
}
// The lanes of chunk `c` that lie before `frames`: -1 there, 0 beyond.
[[gnu::always_inline]] inline Bits lanes_before(std::size_t c, std::size_t frames) noexcept {
  Bits index;
  for (std::size_t l = 0; l < W; ++l) index[l] = static_cast<std::int32_t>(c * W + l);
  return index < static_cast<std::int32_t>(frames);
}

// --- the reverb ---

// Allpass over a run of `n` buffer entries from `buffer`, none of which the
// run reads after writing it: z = buffer[t]; v = flush(x + 0.7 z);
// buffer[t] = v; x := flush(z - 0.7 v). Returns the bits of every v, or-ed.
std::uint32_t allpass_run_kernel(float* buffer, float* x, std::size_t n, float coefficient) noexcept {
  Bits written = {};
  std::size_t t = 0;
  for (; t + W <= n; t += W) {
    const V z = load_at(buffer + t);
    const V v = flush(load_at(x + t) + coefficient * z);
    written |= reinterpret_cast<Bits>(v);
    store_at(buffer + t, v);
    store_at(x + t, flush(z - coefficient * v));
  }
  std::uint32_t bits = or_lanes(written);
  for (; t < n; ++t) {
    const float z = buffer[t];
    const float v = flush_tiny(x[t] + coefficient * z);
    bits |= bits_of(v);
    buffer[t] = v;
    x[t] = flush_tiny(z - coefficient * v);
  }
  return bits;
}

// Every loop over the lines is unrolled, so that a chunk's sixteen vectors
// stay in registers.
std::uint32_t reverb_network_kernel(const ReverbNetwork& net) noexcept {
  Bits written = {};
  for (std::size_t c = 0; c < CHUNKS; ++c) {
    const std::size_t at = c * W;
    V taps[REVERB_LINES];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < REVERB_LINES; ++i) taps[i] = load_at(net.rows[i] + at);
    // Output taps: left alternates signs line by line, right in pairs.
    V left = taps[0];
    V right = taps[0];
#pragma GCC unroll 16
    for (std::size_t i = 1; i < REVERB_LINES; ++i) {
      left = (i & 1u) != 0 ? left - taps[i] : left + taps[i];
      right = (i & 2u) != 0 ? right - taps[i] : right + taps[i];
    }
    store_at(net.tail_left + at, flush(net.tap_scale * left));
    store_at(net.tail_right + at, flush(net.tap_scale * right));
    // Feedback: decay, then the natural-order fast Hadamard transform.
    V h[REVERB_LINES];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < REVERB_LINES; ++i) h[i] = net.line_gain[i] * taps[i];
#pragma GCC unroll 4
    for (std::size_t span = 1; span < REVERB_LINES; span *= 2) {
#pragma GCC unroll 8
      for (std::size_t base = 0; base < REVERB_LINES; base += 2 * span) {
#pragma GCC unroll 8
        for (std::size_t i = base; i < base + span; ++i) {
          const V a = h[i];
          const V b = h[i + span];
          h[i] = a + b;
          h[i + span] = a - b;
        }
      }
    }
    // Write back: (0.25 x sign) x diffused + 0.25 x h.
    const V x = load_at(net.diffused + at);
    const Bits inside = lanes_before(c, net.frames);
#pragma GCC unroll 16
    for (std::size_t k = 0; k < REVERB_LINES; ++k) {
      const float signed_scale = net.hadamard_scale * ((k & 4u) != 0 ? -1.0f : 1.0f);
      const V v = flush(signed_scale * x + net.hadamard_scale * h[k]);
      written |= reinterpret_cast<Bits>(v) & inside;
      store_at(net.rows[k] + at, v);
    }
  }
  return or_lanes(written);
}

// --- the drive's half-band filters ---

// drive_curve on every lane.
[[gnu::always_inline]] inline V drive_curve_lanes(V u, V k) noexcept {
  const V low = V{} - 1.0f;
  const V high = V{} + 1.0f;
  const V c = u < -1.0f ? low : (u > 1.0f ? high : u);
  return (k + 1.0f) * c / (k * magnitude(c) + 1.0f);
}

void drive_filters_kernel(const DriveFilters& d) noexcept {
  // Even oversampled values: the even taps over each sample's input window,
  // summed in tap order.
  V even_sum[CHUNKS] = {};
  for (std::size_t i = 0; i < DRIVE_UP_TAPS; ++i) {
    const float tap = d.up_taps[i];
    const float* window = d.inputs + DRIVE_UP_BACK - i;
#pragma GCC unroll 8
    for (std::size_t c = 0; c < CHUNKS; ++c) even_sum[c] += tap * load_at(window + c * W);
  }
  for (std::size_t c = 0; c < CHUNKS; ++c) {
    const V k = load_at(d.k + c * W);
    store_at(d.evens + DRIVE_EVEN_BACK + c * W, flush(drive_curve_lanes(even_sum[c], k)));
    // Odd: the centre tap on the input 23 samples back.
    const V odd = d.center_tap * load_at(d.inputs + DRIVE_UP_BACK - 23 + c * W);
    store_at(d.odds + DRIVE_ODD_BACK + c * W, flush(drive_curve_lanes(odd, k)));
  }
  // Decimate at each odd value over the non-zero taps, in ascending offset:
  // offsets 2j read odd value t - j, the centre offset 47 even value t - 23.
  V y[CHUNKS] = {};
  for (std::size_t j = 0; j < DRIVE_DOWN_TAPS; ++j) {
    const float tap = d.down_taps[j];
    const float* source =
        j < 24 ? d.odds + DRIVE_ODD_BACK - j : (j == 24 ? d.evens : d.odds + DRIVE_ODD_BACK - (j - 1));
#pragma GCC unroll 8
    for (std::size_t c = 0; c < CHUNKS; ++c) y[c] += tap * load_at(source + c * W);
  }
  for (std::size_t c = 0; c < CHUNKS; ++c) store_at(d.result + c * W, flush(y[c]));
}

// --- the delay ---

std::uint32_t delay_run_kernel(const DelayRun& r) noexcept {
  Bits written = {};
  std::size_t t = 0;
  for (; t + W <= r.frames; t += W) {
    const V b = load_at(r.older + t);
    const V a = load_at(r.older + t + 1);
    const V delayed = a + (b - a) * r.fraction;
    const V v = flush(load_at(r.feedback + t) * delayed + load_at(r.input + t));
    written |= reinterpret_cast<Bits>(v);
    store_at(r.delayed + t, delayed);
    store_at(r.written + t, v);
  }
  std::uint32_t bits = or_lanes(written);
  for (; t < r.frames; ++t) {
    const float b = r.older[t];
    const float a = r.older[t + 1];
    const float delayed = a + (b - a) * r.fraction;
    const float v = flush_tiny(r.feedback[t] * delayed + r.input[t]);
    bits |= bits_of(v);
    r.delayed[t] = delayed;
    r.written[t] = v;
  }
  return bits;
}

}  // namespace
}  // namespace drovmere
