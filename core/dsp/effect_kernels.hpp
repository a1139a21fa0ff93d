#pragma once
// The inner loops of the effects' block processing (reverb network and
// allpasses, the drive's half-band filters, the delay lines), built once per
// SIMD build (effect_lanes.hpp, compiled by effect_lanes_baseline.cpp,
// effect_lanes_avx2.cpp and effect_lanes_avx512.cpp). Every build runs each
// sample through the one-sample code's operations in their order, so all
// give the same bits; they differ in how many samples one instruction
// covers. The effects pick a build per call (the engine passes its own).
//
// Audio thread; noexcept; nothing allocates.

#include <cstddef>
#include <cstdint>

#include "core/dsp/simd_build.hpp"

namespace drovmere {

// Samples in a full block: one control period.
inline constexpr std::size_t EFFECT_BLOCK = 32;
inline constexpr std::size_t REVERB_LINES = 16;

// One block of the reverb's line network. Each row holds EFFECT_BLOCK
// samples of a line: read as the line's taps, overwritten with the values
// the line takes. Tails and diffused input hold EFFECT_BLOCK samples; only
// the first `frames` of them are used (the rest are computed on).
struct ReverbNetwork {
  float* rows[REVERB_LINES];
  const float* diffused;
  const float* line_gain;  // REVERB_LINES gains
  float tap_scale;         // 0.25 x output gain
  float hadamard_scale;    // 0.25
  float* tail_left;
  float* tail_right;
  std::size_t frames;
};

// The drive's linear histories (oldest first) and a block's values; see
// DriveStage::process_block.
inline constexpr std::size_t DRIVE_UP_TAPS = 48;
inline constexpr std::size_t DRIVE_DOWN_TAPS = 49;
inline constexpr std::size_t DRIVE_UP_BACK = 47;    // inputs before the block's first
inline constexpr std::size_t DRIVE_ODD_BACK = 47;   // odd values before it
inline constexpr std::size_t DRIVE_EVEN_BACK = 23;  // even values before it
struct DriveFilters {
  const float* inputs;  // DRIVE_UP_BACK + EFFECT_BLOCK (doubled, flushed)
  const float* k;       // EFFECT_BLOCK curve factors, 80 x drive
  const float* up_taps;
  float center_tap;
  const float* down_taps;
  float* evens;   // DRIVE_EVEN_BACK + EFFECT_BLOCK
  float* odds;    // DRIVE_ODD_BACK + EFFECT_BLOCK
  float* result;  // EFFECT_BLOCK
};

// A run of a delay line at one delay time whose reads all precede the run:
// `older` holds frames + 1 line values, older[t] the one a sample older than
// older[t + 1], which sample t reads as its newer neighbour.
struct DelayRun {
  const float* older;
  const float* input;
  const float* feedback;
  float fraction;  // of the delay time, in [0, 1)
  float* delayed;  // out: what each sample reads
  float* written;  // out: what each sample writes
  std::size_t frames;
};

struct EffectKernels {
  // Allpass with `coefficient` over a run of `n` entries none of which the
  // run reads after writing; x in and out. Returns the bits written, or-ed.
  std::uint32_t (*allpass_run)(float* buffer, float* x, std::size_t n, float coefficient) noexcept;
  // Returns the bits of the first `frames` values written, or-ed.
  std::uint32_t (*reverb_network)(const ReverbNetwork& block) noexcept;
  void (*drive_filters)(const DriveFilters& block) noexcept;
  // Returns the bits written, or-ed.
  std::uint32_t (*delay_run)(const DelayRun& run) noexcept;
};

// The kernels of `build`, or of the widest available build below it.
[[nodiscard]] const EffectKernels& effect_kernels(SimdBuild build) noexcept;

// Each build's own (the AVX2 and AVX-512 ones only where available).
extern const EffectKernels EFFECT_KERNELS_BASELINE;
extern const EffectKernels EFFECT_KERNELS_AVX2;
extern const EffectKernels EFFECT_KERNELS_AVX512;

}  // namespace drovmere
