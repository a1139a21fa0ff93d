#pragma once
// Four samples of a block side by side, for the effects that run across the
// samples of a control period (drive, reverb): GCC vector extensions, whose
// operators work lane by lane, each lane the same IEEE single-precision
// operation as the scalar code; any x86-64 processor has them. Audio thread.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/base/numeric.hpp"

namespace drovmere {

using BlockLanes = float __attribute__((vector_size(16)));
using BlockLaneBits = std::int32_t __attribute__((vector_size(16)));
inline constexpr std::size_t BLOCK_LANE_WIDTH = 4;

// Samples 4v .. 4v + 3 from `row` on.
[[gnu::always_inline]] inline BlockLanes lanes_at(const float* row, std::size_t v) noexcept {
  BlockLanes x;
  std::memcpy(&x, row + BLOCK_LANE_WIDTH * v, sizeof x);
  return x;
}
[[gnu::always_inline]] inline void set_lanes(float* row, std::size_t v, BlockLanes x) noexcept {
  std::memcpy(row + BLOCK_LANE_WIDTH * v, &x, sizeof x);
}

// |x| on every lane (the sign bit cleared, as fabs does).
[[gnu::always_inline]] inline BlockLanes magnitude_lanes(BlockLanes x) noexcept {
  return reinterpret_cast<BlockLanes>(reinterpret_cast<BlockLaneBits>(x) & 0x7fffffff);
}

// flush_tiny on every lane.
[[gnu::always_inline]] inline BlockLanes flush_lanes(BlockLanes x) noexcept {
  const BlockLanes zero = {};
  return magnitude_lanes(x) < FLUSH_THRESHOLD ? zero : x;
}

}  // namespace drovmere
