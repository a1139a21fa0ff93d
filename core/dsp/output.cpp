#include "core/dsp/output.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace drovmere {

float mix_channel(float dry, float delayed, float tail, float delay_mix,
                  float reverb_mix) noexcept {
  return flush_tiny(reverb_mix * tail + (dry + delay_mix * delayed));
}

PanLaw pan_law(float pan, PanSineTable sine_table) noexcept {
  // Pan values arrive prepared to -1..1; anything else is held to that range
  // (NaN to the centre) so the table index below always exists.
  const float q = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
  // The pan angle in cycles, 0..0.25 on either side of the centre.
  const float angle = q <= 0.0f ? (q + 1.0f) / 4.0f : q / 4.0f;
  PanLaw law;
  law.left_near = q <= 0.0f;
  law.sn = sine_table_read(sine_table.data(), angle);
  law.cs = sine_table_read(sine_table.data(), angle + 0.25f);
  return law;
}

StereoSample pan_stereo(StereoSample in, float pan, PanSineTable sine_table) noexcept {
  return apply_pan(in, pan_law(pan, sine_table));
}

StereoSample apply_volume(StereoSample in, float volume) noexcept {
  const float v = volume * VOLUME_SCALE;
  return {flush_tiny(in.left * v), flush_tiny(in.right * v)};
}

StereoSample output_stage(Compressor& compressor, StereoSample dry, StereoSample delayed,
                          StereoSample tail, const OutputControls& controls,
                          PanSineTable sine_table) noexcept {
  const StereoSample mix{
      mix_channel(dry.left, delayed.left, tail.left, controls.delay_mix, controls.reverb_mix),
      mix_channel(dry.right, delayed.right, tail.right, controls.delay_mix, controls.reverb_mix)};
  const StereoSample compressed = compressor.process(mix);
  return apply_volume(pan_stereo(compressed, controls.pan, sine_table), controls.volume);
}

void output_block(Compressor& compressor, const OutputBlock& in, PanSineTable sine_table, float* out_left,
                  float* out_right, std::size_t frames) noexcept {
  // The mix first: a segment of +0 mixes may find the compressor at rest.
  StereoSample mix[OUTPUT_BLOCK_CAPACITY];
  DROVMERE_CHECK(frames <= OUTPUT_BLOCK_CAPACITY);
  // A wet part whose mix level is +0 or -0 at every sample and whose
  // samples are all finite adds a zero: added to the rest of the sum it can
  // change only the sign of a zero sum, and the sum's flush makes any zero
  // +0. Such a part is left out of the sum.
  const auto silent_level = [frames](const float* level) noexcept {
    for (std::size_t t = 0; t < frames; ++t) {
      if (level[t] != 0.0f) return false;
    }
    return true;
  };
  const auto finite = [frames](const auto& left, const auto& right) noexcept {
    for (std::size_t t = 0; t < frames; ++t) {
      if (!std::isfinite(left(t)) || !std::isfinite(right(t))) return false;
    }
    return true;
  };
  const bool echoes_heard =
      !silent_level(in.delay_mix) ||
      !finite([&](std::size_t t) { return in.delayed[t].left; }, [&](std::size_t t) { return in.delayed[t].right; });
  const bool tails_heard =
      !silent_level(in.reverb_mix) ||
      !finite([&](std::size_t t) { return in.tail_left[t]; }, [&](std::size_t t) { return in.tail_right[t]; });
  std::uint32_t mix_bits = 0;
  for (std::size_t t = 0; t < frames; ++t) {
    if (echoes_heard && tails_heard) {
      mix[t] = {mix_channel(in.dry_left[t], in.delayed[t].left, in.tail_left[t], in.delay_mix[t], in.reverb_mix[t]),
                mix_channel(in.dry_right[t], in.delayed[t].right, in.tail_right[t], in.delay_mix[t], in.reverb_mix[t])};
    } else {
      float left = in.dry_left[t];
      float right = in.dry_right[t];
      if (echoes_heard) {
        left = left + in.delay_mix[t] * in.delayed[t].left;
        right = right + in.delay_mix[t] * in.delayed[t].right;
      }
      if (tails_heard) {
        left = in.reverb_mix[t] * in.tail_left[t] + left;
        right = in.reverb_mix[t] * in.tail_right[t] + right;
      }
      mix[t] = {flush_tiny(left), flush_tiny(right)};
    }
    mix_bits |= std::bit_cast<std::uint32_t>(mix[t].left) | std::bit_cast<std::uint32_t>(mix[t].right);
  }
  const bool resting = mix_bits == 0 && compressor.at_rest_in_silence();
  if (resting) {
    compressor.skip_silence(frames);
    // +0 leaves the compressor: each side of the pan is +0 or -0 (the law's
    // sine and cosine are finite), and so is its product with a finite
    // volume, which the flush makes +0.
    bool finite_volume = true;
    for (std::size_t t = 0; t < frames; ++t) finite_volume = finite_volume & std::isfinite(in.volume[t]);
    if (finite_volume) {
      std::fill_n(out_left, frames, 0.0f);
      std::fill_n(out_right, frames, 0.0f);
      return;
    }
  }

  std::uint32_t law_pan_bits = 0;
  PanLaw law;
  bool have_law = false;
  for (std::size_t t = 0; t < frames; ++t) {
    const StereoSample compressed = resting ? StereoSample{0.0f, 0.0f} : compressor.process(mix[t]);
    const std::uint32_t pan_bits = std::bit_cast<std::uint32_t>(in.pan[t]);
    if (!have_law || pan_bits != law_pan_bits) {
      law = pan_law(in.pan[t], sine_table);
      law_pan_bits = pan_bits;
      have_law = true;
    }
    const StereoSample out = apply_volume(apply_pan(compressed, law), in.volume[t]);
    out_left[t] = out.left;
    out_right[t] = out.right;
  }
}

}  // namespace drovmere
