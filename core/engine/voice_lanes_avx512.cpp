// The AVX-512 build of the voice kernel: all sixteen voices in one vector,
// paired loads for the table reads. Called only where
// simd_build_available(SimdBuild::avx512) is true.
//
// The rest of the program is built for any x86-64 processor. Only the code
// of this file is compiled for AVX-512, through the target region below: the
// headers it needs are included before the region, so nothing they define
// (which the linker might share with other files) is built for AVX-512.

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
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
#endif

// Inside the region: their helpers are this file's own AVX-512 copies.
#include "core/dsp/oscillator_lanes.hpp"
#include "core/dsp/oscillator_lanes_avx2.hpp"

namespace drovmere {
namespace {

struct Avx512Lanes {
  static constexpr std::size_t WIDTH = 16;
  using F = float __attribute__((vector_size(64)));
  using I = IntLanes<F>;
  using U = std::uint32_t __attribute__((vector_size(64)));
  // (The masked forms with every lane selected give what the plain ones
  // do; GCC 12 warns of an undefined source in the plain ones.)
  [[gnu::always_inline]] static F floor(F x) noexcept {
    const __m512 v = reinterpret_cast<__m512>(x);
    return reinterpret_cast<F>(_mm512_mask_roundscale_ps(v, 0xffff, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  }
  [[gnu::always_inline]] static bool any(I mask) noexcept {
    const __m512i m = reinterpret_cast<__m512i>(mask);
    return _mm512_test_epi32_mask(m, m) != 0;
  }
  // A 16 x 16 square transposed in place (rows[j][i] becomes rows[i][j]):
  // pairs of rows interleaved by 32 and by 64 bits within each 128-bit
  // quarter, after which quarter q of u[c] holds column 4q + c of four rows;
  // then two rounds of whole quarters gather each column's four parts. (The
  // masked forms again, for the same warning.)
  [[gnu::always_inline]] static void transpose(F (&rows)[WIDTH]) noexcept {
    __m512 t[WIDTH];
    for (std::size_t i = 0; i < WIDTH; i += 2) {
      const __m512 a = reinterpret_cast<__m512>(rows[i]);
      const __m512 b = reinterpret_cast<__m512>(rows[i + 1]);
      t[i] = _mm512_mask_unpacklo_ps(a, 0xffff, a, b);
      t[i + 1] = _mm512_mask_unpackhi_ps(a, 0xffff, a, b);
    }
    __m512 u[WIDTH];
    for (std::size_t i = 0; i < WIDTH; i += 4) {
      const __m512d lo0 = _mm512_castps_pd(t[i]);
      const __m512d hi0 = _mm512_castps_pd(t[i + 1]);
      const __m512d lo1 = _mm512_castps_pd(t[i + 2]);
      const __m512d hi1 = _mm512_castps_pd(t[i + 3]);
      // Columns 4q, 4q + 1, 4q + 2 and 4q + 3 of rows i..i+3.
      u[i] = _mm512_castpd_ps(_mm512_mask_unpacklo_pd(lo0, 0xff, lo0, lo1));
      u[i + 1] = _mm512_castpd_ps(_mm512_mask_unpackhi_pd(lo0, 0xff, lo0, lo1));
      u[i + 2] = _mm512_castpd_ps(_mm512_mask_unpacklo_pd(hi0, 0xff, hi0, hi1));
      u[i + 3] = _mm512_castpd_ps(_mm512_mask_unpackhi_pd(hi0, 0xff, hi0, hi1));
    }
    for (std::size_t c = 0; c < 4; ++c) {
      // Quarters 0, 1 and 2, 3 of rows 0..7, then of rows 8..15.
      const __m512 v0 = _mm512_mask_shuffle_f32x4(u[c], 0xffff, u[c], u[c + 4], 0x44);
      const __m512 v1 = _mm512_mask_shuffle_f32x4(u[c], 0xffff, u[c], u[c + 4], 0xEE);
      const __m512 w0 = _mm512_mask_shuffle_f32x4(u[c + 8], 0xffff, u[c + 8], u[c + 12], 0x44);
      const __m512 w1 = _mm512_mask_shuffle_f32x4(u[c + 8], 0xffff, u[c + 8], u[c + 12], 0xEE);
      rows[c] = reinterpret_cast<F>(_mm512_mask_shuffle_f32x4(v0, 0xffff, v0, w0, 0x88));
      rows[c + 4] = reinterpret_cast<F>(_mm512_mask_shuffle_f32x4(v0, 0xffff, v0, w0, 0xDD));
      rows[c + 8] = reinterpret_cast<F>(_mm512_mask_shuffle_f32x4(v1, 0xffff, v1, w1, 0x88));
      rows[c + 12] = reinterpret_cast<F>(_mm512_mask_shuffle_f32x4(v1, 0xffff, v1, w1, 0xDD));
    }
  }
  // Entries i and i + 1 of every lane, eight lanes at a time by paired
  // 64-bit loads (table_neighbours): on the processors measured, faster
  // than two hardware gathers of sixteen (or of eight pairs).
  struct Reads {
    [[gnu::always_inline]] static void read(const float* table, I index, F& a, F& b) noexcept {
      alignas(64) std::uint32_t at[WIDTH];
      store_indexes(at, index);
      read_at(table, at, a, b);
    }
    [[gnu::always_inline]] static void read_at(const float* table, const std::uint32_t* at, F& a, F& b) noexcept {
      Floats a_low;
      Floats b_low;
      Floats a_high;
      Floats b_high;
      table_neighbours(table, at, a_low, b_low);
      table_neighbours(table, at + FLOATS_WIDTH, a_high, b_high);
      // Joined in registers: halves stored to memory and loaded as one
      // vector would miss the store forwarding and stall.
      a = reinterpret_cast<F>(_mm512_insertf32x8(_mm512_castps256_ps512(reinterpret_cast<__m256>(a_low)),
                                                 reinterpret_cast<__m256>(a_high), 1));
      b = reinterpret_cast<F>(_mm512_insertf32x8(_mm512_castps256_ps512(reinterpret_cast<__m256>(b_low)),
                                                 reinterpret_cast<__m256>(b_high), 1));
    }
  };
};

}  // namespace
}  // namespace drovmere

#include "core/engine/voice_kernel.hpp"

namespace drovmere {

void render_lanes_avx512(VoiceLanes& lanes, const VoiceSegment& segment, LaneOutput& out, float* bus_left,
                         float* bus_right) noexcept {
  VoiceKernel<Avx512Lanes>::render(lanes, segment, out, bus_left, bus_right);
}

}  // namespace drovmere

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
