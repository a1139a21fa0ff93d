// The AVX2 build of the voice kernel: eight lanes per vector, paired table
// loads. Called only where simd_build_available(SimdBuild::avx2) is true.
//
// The rest of the program is built for any x86-64 processor. Only the code
// of this file is compiled for AVX2, through the target region below: the
// headers it needs are included before the region, so nothing they define
// (which the linker might share with other files) is built for AVX2.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/base/numeric.hpp"
#include "core/dsp/envelope.hpp"
#include "core/dsp/oscillator.hpp"
#include "core/dsp/svf.hpp"
#include "core/engine/voice_lanes.hpp"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Inside the region: their helpers are this file's own AVX2 copies.
#include "core/dsp/oscillator_lanes.hpp"
#include "core/dsp/oscillator_lanes_avx2.hpp"

namespace drovmere {
namespace {

struct Avx2Lanes {
  static constexpr std::size_t WIDTH = 8;
  using F = Floats;
  using I = Ints;
  using U = std::uint32_t __attribute__((vector_size(32)));
  [[gnu::always_inline]] static F floor(F x) noexcept {
    return reinterpret_cast<F>(_mm256_floor_ps(reinterpret_cast<__m256>(x)));
  }
  [[gnu::always_inline]] static bool any(I mask) noexcept {
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) != 0;
  }
  // An 8 x 8 square transposed in place (rows[j][i] becomes rows[i][j]):
  // pairs of rows interleaved within each 128-bit half, after which half h
  // of u[c] holds column 4h + c of four rows; then the halves are paired.
  [[gnu::always_inline]] static void transpose(F (&rows)[WIDTH]) noexcept {
    __m256 t[WIDTH];
    for (std::size_t i = 0; i < WIDTH; i += 2) {
      const __m256 a = reinterpret_cast<__m256>(rows[i]);
      const __m256 b = reinterpret_cast<__m256>(rows[i + 1]);
      t[i] = _mm256_unpacklo_ps(a, b);
      t[i + 1] = _mm256_unpackhi_ps(a, b);
    }
    __m256 u[WIDTH];
    for (std::size_t i = 0; i < WIDTH; i += 4) {
      u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));          // column 4h of rows i..i+3
      u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));      // column 4h + 1
      u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));  // column 4h + 2
      u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));  // column 4h + 3
    }
    for (std::size_t c = 0; c < 4; ++c) {
      rows[c] = reinterpret_cast<F>(_mm256_permute2f128_ps(u[c], u[c + 4], 0x20));
      rows[c + 4] = reinterpret_cast<F>(_mm256_permute2f128_ps(u[c], u[c + 4], 0x31));
    }
  }
  using Reads = NeighbourReads;
};

}  // namespace
}  // namespace drovmere

#include "core/engine/voice_kernel.hpp"

namespace drovmere {

void render_lanes_avx2(VoiceLanes& lanes, const VoiceSegment& segment, LaneOutput& out, float* bus_left,
                       float* bus_right) noexcept {
  VoiceKernel<Avx2Lanes>::render(lanes, segment, out, bus_left, bus_right);
}

}  // namespace drovmere

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
