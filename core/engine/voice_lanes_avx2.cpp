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
#include "core/dsp/oscillator_bank.hpp"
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
  using Reads = NeighbourReads;
};

}  // namespace
}  // namespace drovmere

#include "core/engine/voice_kernel.hpp"

namespace drovmere {

void render_lanes_avx2(VoiceLanes& lanes, const VoiceSegment& segment, LaneOutput& out) noexcept {
  VoiceKernel<Avx2Lanes>::render(lanes, segment, out);
}

}  // namespace drovmere

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
