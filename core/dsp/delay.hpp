#pragma once
// The stereo delay: two independent echo lines, one per channel, each
// feeding back into itself, with a delay time (in samples) that is either free
// or locked to the sequencer tempo and that glides towards its target by at
// most 16 samples per control period.
//
// Construction allocates the two lines; nothing else allocates. Every other
// member function is noexcept and runs on the audio thread.

#include "core/dsp/simd_build.hpp"
#include "core/dsp/stereo_sample.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace drovmere {

struct StereoDelay {
  // Slowest allowed change of the delay time: samples per control period.
  // Half a sample per sample keeps the pitch bend of a moving time audible
  // but bounded.
  static constexpr float MAX_STEP_SAMPLES = 16.0f;
  // Limits of a tempo-synced delay time, in seconds (the line holds 1.5 s).
  static constexpr float MIN_SYNC_SECONDS = 0.03f;
  static constexpr float MAX_SYNC_SECONDS = 1.5f;
  // Room beyond 1.5 s so the longest time still has its interpolation
  // neighbour inside the line.
  static constexpr std::size_t LINE_PADDING = 68;

  // Builds zeroed lines of trunc(1.5 fs) + 68 samples for sample rate
  // `sample_rate` (Hz, at least 8000). Both delay times start at 0 and the
  // first `update_time` lands on its target. Allocates; not for the audio
  // thread.
  explicit StereoDelay(float sample_rate);

  // Clears both lines, puts both write positions at 0 and sets the delay
  // time at the period start and end to the target of the given settings
  // (see `target_samples`). The next `update_time` also lands on its target
  // at once instead of gliding, so a patch applied at the first control
  // period after a reset starts with its own delay time. Frees nothing.
  // Audio thread.
  void reset(float delay_sync, float delay_time, std::uint32_t tempo) noexcept;

  // Puts both the period-start and period-end delay time on the target at
  // once, without a glide; for a move of the engine in time. Lines are kept.
  // Audio thread.
  void snap_time(float delay_sync, float delay_time, std::uint32_t tempo) noexcept;

  // The delay time the settings ask for, in samples: with `delay_sync` (the
  // setting as a float, truncated; negative or NaN means off) not 0, the
  // setting's note length at `tempo` (thousandths of a beat per minute, not
  // 0), limited to 0.03..1.5 s; otherwise `delay_time` seconds. Audio thread.
  [[nodiscard]] float target_samples(float delay_sync, float delay_time,
                                     std::uint32_t tempo) const noexcept;

  // Once per control period, before its samples: the old end becomes the new
  // start and the end moves towards the target by at most 16 samples (or
  // lands on it, right after a reset). Takes the period-end values of
  // `delay_sync` and `delay_time` and the engine's tempo. Audio thread.
  void update_time(float delay_sync, float delay_time, std::uint32_t tempo) noexcept;

  // One sample: reads each line `delay_samples` back (limited to 1..Ld-2,
  // linearly interpolated), writes feedback x delayed + input, and returns
  // the delayed pair. Left line first, then right. Audio thread.
  StereoSample process(StereoSample input, float delay_samples, float feedback) noexcept;

  // `frames` (at most one control period) samples: process() with input
  // (in_left[t], in_right[t]), time delay_samples[t] and feedback[t], its
  // results in out[t]. A block at one delay time of at least its length
  // runs its samples side by side, in the vectors of `build`
  // (effect_kernels.hpp). When both lines hold only +0, the inputs are +0
  // and every feedback is finite, each sample would read +0 and write
  // feedback x +0 + +0 = +0: the positions just move on. Audio thread.
  void process_block(const float* in_left, const float* in_right, const float* delay_samples,
                     const float* feedback, StereoSample* out, std::size_t frames, SimdBuild build) noexcept;

  // Read-only for callers outside the unit; public so tests and the engine
  // can inspect them.
  float sample_rate = 0.0f;
  std::vector<float> line_left;
  std::vector<float> line_right;
  std::size_t write_pos_left = 0;
  std::size_t write_pos_right = 0;
  // Delay time in samples at the start and at the end of the current
  // control period.
  float delay_samples_start = 0.0f;
  float delay_samples_end = 0.0f;
  // Set by construction and reset: the next period update lands on its
  // target instead of gliding.
  bool snap_pending = true;

  // How many samples in a row (at least) wrote +0 to both lines: from
  // line_length() on, both lines hold only +0.
  std::uint64_t quiet_writes = 0;

  // Ld: the length of each line, in samples.
  [[nodiscard]] std::size_t line_length() const noexcept { return line_left.size(); }
};

}  // namespace drovmere
