// The baseline build of the voice kernel, for any x86-64 processor: four
// lanes per SSE2 vector.

#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/engine/voice_lanes.hpp"

#include "core/dsp/oscillator_lanes.hpp"

namespace drovmere {
namespace {

struct BaselineLanes {
  static constexpr std::size_t WIDTH = 4;
  using F = float __attribute__((vector_size(16)));
  using I = IntLanes<F>;
  using U = std::uint32_t __attribute__((vector_size(16)));
  [[gnu::always_inline]] static F floor(F x) noexcept { return floor_lanes(x); }
  [[gnu::always_inline]] static bool any(I mask) noexcept {
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) != 0;
  }
  // A 4 x 4 square transposed in place (rows[j][i] becomes rows[i][j]).
  [[gnu::always_inline]] static void transpose(F (&rows)[WIDTH]) noexcept {
    __m128 r0 = reinterpret_cast<__m128>(rows[0]);
    __m128 r1 = reinterpret_cast<__m128>(rows[1]);
    __m128 r2 = reinterpret_cast<__m128>(rows[2]);
    __m128 r3 = reinterpret_cast<__m128>(rows[3]);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    rows[0] = reinterpret_cast<F>(r0);
    rows[1] = reinterpret_cast<F>(r1);
    rows[2] = reinterpret_cast<F>(r2);
    rows[3] = reinterpret_cast<F>(r3);
  }
  using Reads = LaneByLaneReads;
};

}  // namespace
}  // namespace drovmere

#include "core/engine/voice_kernel.hpp"

namespace drovmere {

void render_lanes_baseline(VoiceLanes& lanes, const VoiceSegment& segment, LaneOutput& out, float* bus_left,
                           float* bus_right) noexcept {
  VoiceKernel<BaselineLanes>::render(lanes, segment, out, bus_left, bus_right);
}

}  // namespace drovmere
