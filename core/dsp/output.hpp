#pragma once
// The output stage, the last step of every sample: dry, echo and tail are
// summed per channel, pass the look-ahead compressor, are placed with the
// pan control and scaled by the volume. There is no clipping.
//
// Everything here is noexcept, allocates nothing and runs on the audio
// thread.

#include "core/dsp/compressor.hpp"
#include "core/dsp/sine_table.hpp"
#include "core/dsp/stereo_sample.hpp"

#include <cstddef>
#include <span>

namespace drovmere {

// The one-cycle sine table (sine_table.hpp) the pan law reads.
using PanSineTable = std::span<const float, SINE_TABLE_ENTRIES>;

// Full-scale volume leaves this much headroom.
inline constexpr float VOLUME_SCALE = 0.65f;

// The per-sample control values the output stage reads (each interpolated
// over the control period).
struct OutputControls {
  float delay_mix = 0.0f;   // 0..0.8
  float reverb_mix = 0.0f;  // 0..1
  float pan = 0.0f;         // -1 (left) .. 1 (right)
  float volume = 0.0f;      // 0..1
};

// One channel of the mix: reverb_mix x tail + (dry + delay_mix x delayed),
// flushed below 1e-20. Audio thread.
[[nodiscard]] float mix_channel(float dry, float delayed, float tail, float delay_mix,
                                float reverb_mix) noexcept;

// Places a stereo pair with `pan` q in -1..1: the far channel is scaled by
// the sine or cosine of the pan angle and the rest of it is folded into the
// near side. q = 0 passes both through, -1 gives (L + R, 0) and +1 gives
// (0, L + R). Reads `sine_table` with linear interpolation. Audio thread.
[[nodiscard]] StereoSample pan_stereo(StereoSample in, float pan,
                                      PanSineTable sine_table) noexcept;

// The pan law at one pan value: which side is near, and the sine and cosine
// of the pan angle. pan_stereo is apply_pan of pan_law. Audio thread.
struct PanLaw {
  bool left_near = true;  // q <= 0
  float sn = 0.0f;
  float cs = 1.0f;
};
[[nodiscard]] PanLaw pan_law(float pan, PanSineTable sine_table) noexcept;
[[nodiscard]] inline StereoSample apply_pan(StereoSample in, const PanLaw& law) noexcept {
  if (law.left_near) return {in.left + law.cs * in.right, law.sn * in.right};
  return {law.cs * in.left, in.right + law.sn * in.left};
}

// Scales by volume x 0.65 and flushes each sample below 1e-20. Audio thread.
[[nodiscard]] StereoSample apply_volume(StereoSample in, float volume) noexcept;

// The whole stage for one sample: mix, compressor (which advances its
// look-ahead), pan and volume. `dry` is the driven pair, `delayed` the
// delay's output and `tail` the reverb's. Audio thread.
[[nodiscard]] StereoSample output_stage(Compressor& compressor, StereoSample dry,
                                        StereoSample delayed, StereoSample tail,
                                        const OutputControls& controls,
                                        PanSineTable sine_table) noexcept;

// Per-sample arrays of an output_block call; sample t of each is the
// argument of output_stage at t.
struct OutputBlock {
  const float* dry_left;
  const float* dry_right;
  const StereoSample* delayed;
  const float* tail_left;
  const float* tail_right;
  const float* delay_mix;
  const float* reverb_mix;
  const float* pan;
  const float* volume;
};

// Most samples an output_block call takes: one control period.
inline constexpr std::size_t OUTPUT_BLOCK_CAPACITY = 32;

// output_stage for `frames` (at most OUTPUT_BLOCK_CAPACITY) samples, into
// out_left and out_right; the pan law is worked out again only when the pan
// value changes (in its bits), and the compressor is skipped over a segment
// of +0 mixes that finds it at rest (Compressor::at_rest_in_silence).
// Audio thread.
void output_block(Compressor& compressor, const OutputBlock& in, PanSineTable sine_table, float* out_left,
                  float* out_right, std::size_t frames) noexcept;

}  // namespace drovmere
