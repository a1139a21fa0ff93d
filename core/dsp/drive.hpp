#pragma once
// The drive: a soft clipper run at twice the sample rate, one stage per
// output channel. Each input sample is up-sampled by 2 through a 95-tap
// half-band FIR, both oversampled values are clamped to [-1, 1] and bent by
// y = (k + 1) x / (k |x| + 1) with k = 80 x drive, and the result is filtered
// by the same FIR and decimated back to one sample. At drive 0 the curve is
// the identity, but the clamp and both filters still apply.
//
// All storage is fixed-size inside the structs: nothing here allocates.
// Threads: construction designs the filter (any thread, before audio runs);
// reset, process, process_block and mono_check run on the audio thread.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/dsp/simd_build.hpp"

namespace drovmere {

// Taps of the half-band filter, its centre tap, and the taps each phase uses.
inline constexpr std::size_t HALF_BAND_TAPS = 95;
inline constexpr std::size_t HALF_BAND_CENTRE = 47;
inline constexpr std::size_t UP_TAP_COUNT = 48;    // h[0], h[2], ..., h[94]
inline constexpr std::size_t DOWN_TAP_COUNT = 49;  // the even taps and the centre
// Input history length of the up-sampler: one window of 48 input samples.
inline constexpr std::size_t UP_WINDOW = 48;
// Most samples a block call takes at once: one control period.
inline constexpr std::size_t DRIVE_BLOCK = 32;

// The tap set h[0..94]: a Kaiser-windowed (beta 8) ideal half-band low-pass,
// normalised so the taps sum to 1. Only the even taps and the centre are
// non-zero; the set is symmetric about the centre.
using HalfBandFilter = std::array<float, HALF_BAND_TAPS>;

// Designs the tap set (double-precision design, taps stored as float).
// Any thread; pure.
[[nodiscard]] HalfBandFilter half_band_taps() noexcept;

// The zeroth-order modified Bessel function of the first kind, from the
// first 40 terms of its power series. Used by the Kaiser window.
[[nodiscard]] double bessel_i0(double x) noexcept;

// The drive curve: u clamped to [-1, 1], then (k + 1) c / (k |c| + 1).
// clip(1) is 1 for every k; the slope at 0 is k + 1; NaN stays NaN.
// Audio thread; noexcept.
[[nodiscard]] inline float drive_curve(float u, float k) noexcept {
  // Written so a NaN falls through both comparisons unchanged.
  const float c = u < -1.0f ? -1.0f : (u > 1.0f ? 1.0f : u);
  return (k + 1.0f) * c / (k * std::fabs(c) + 1.0f);
}

// One channel of the drive. Fields as the mono check and the state copy
// between channels need them; taps fixed at construction.
struct DriveStage {
  // The last 48 input samples (already doubled), each stored twice, at
  // up_pos and up_pos + 48, so the 48 entries from up_pos on are always one
  // contiguous window, newest first.
  std::array<float, 2 * UP_WINDOW> up_history{};
  std::array<float, UP_TAP_COUNT> up_taps{};
  // Offsets of the non-zero taps, ascending: 0, 2, ..., 46, 47, 48, ..., 94.
  std::array<std::uint64_t, DOWN_TAP_COUNT> down_tap_index{};
  // The last 95 oversampled values, each stored twice, at down_pos and
  // down_pos + 95, newest first.
  std::array<float, 2 * HALF_BAND_TAPS> down_history{};
  std::uint64_t up_pos = 0;    // 0..47
  std::uint64_t down_pos = 0;  // 0..94
  float center_tap = 0.0f;
  std::array<float, DOWN_TAP_COUNT> down_taps{};

  // A designed stage with empty histories.
  DriveStage() noexcept;

  // Zeroes both histories and both positions; keeps the taps. Audio thread.
  void reset() noexcept;

  // One output sample for input `x` at drive amount `amount` (0..1);
  // advances the histories. Audio thread; noexcept.
  float process(float x, float amount) noexcept;

  // `frames` (at most DRIVE_BLOCK) samples: out[t] for in[t] at amount[t],
  // the bits process() gives sample by sample (`out` may be `in`). Both
  // filters run across the block's samples, with the vectors of `build`
  // (effect_kernels.hpp). When both histories hold only +0, every input
  // flushes to +0 and every amount lies in [0, 1], the stage would only
  // store and give +0: the positions just move on. Audio thread; noexcept.
  void process_block(const float* in, const float* amount, float* out, std::size_t frames,
                     SimdBuild build) noexcept;

  // Whether both histories are known to hold only +0 (set by reset and by
  // a block of zeros that leaves them so; process() clears it).
  bool silent = true;
};

// Computes the tap set into `stage` (up_taps, center_tap, down_tap_index,
// down_taps) and zeroes its histories and positions.
void design_half_band(DriveStage& stage) noexcept;

// The stereo drive the engine holds: a stage per channel and the flag that
// says both stages hold bit-identical state, in which case only the left one
// is computed and its output serves both channels.
struct Drive {
  DriveStage drive_left;
  DriveStage drive_right;
  bool drive_mono = true;

  // Clears both stages' histories and positions and sets drive_mono.
  // Audio thread.
  void reset() noexcept;

  // One sample pair. The first pair whose inputs differ bit for bit while
  // drive_mono is set copies the left stage's state into the right one (so
  // the right channel continues without a jump) and clears drive_mono.
  // Audio thread; noexcept.
  void process(float left_in, float right_in, float amount, float& left_out, float& right_out) noexcept;

  // `frames` sample pairs in place, `amount[i]` the drive of frame i; the same
  // results as process() frame by frame, in the vectors of `build`. Audio
  // thread; noexcept.
  void process_block(float* left, float* right, const float* amount, std::size_t frames, SimdBuild build) noexcept;

  // Once per control period: while drive_mono is clear, sets it when both
  // stages hold bit-identical histories at equal positions. Identical inputs
  // make the stages identical again within 95 samples of a stereo passage.
  // Audio thread; noexcept.
  void mono_check() noexcept;
};

}  // namespace drovmere
