// The baseline build of the voice kernel, for any x86-64 processor: four
// lanes per SSE2 vector.

#include <emmintrin.h>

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
  using Reads = LaneByLaneReads;
};

}  // namespace
}  // namespace drovmere

#include "core/engine/voice_kernel.hpp"

namespace drovmere {

void render_lanes_baseline(VoiceLanes& lanes, const VoiceSegment& segment, LaneOutput& out) noexcept {
  VoiceKernel<BaselineLanes>::render(lanes, segment, out);
}

}  // namespace drovmere
