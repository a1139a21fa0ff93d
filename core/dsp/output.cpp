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
  DROVMERE_CHECK(frames <= OUTPUT_BLOCK_CAPACITY);
  // The mix first: a segment of +0 mixes may find the compressor at rest.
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
  // Zeroed although `mix` below writes the first `frames`, all the
  // compressor reads: GCC cannot always see that.
  float mix_left[OUTPUT_BLOCK_CAPACITY] = {};
  float mix_right[OUTPUT_BLOCK_CAPACITY] = {};
  // mix_channel per channel: reverb_mix x tail + (dry + delay_mix x delayed),
  // flushed, with what is left out left out. One loop per case, so that
  // each runs in vectors.
  const auto mix = [&](const float* dry, const float* tail, float* out, auto delayed) noexcept {
    if (echoes_heard && tails_heard) {
      for (std::size_t t = 0; t < frames; ++t) {
        out[t] = flush_tiny(in.reverb_mix[t] * tail[t] + (dry[t] + in.delay_mix[t] * delayed(t)));
      }
    } else if (echoes_heard) {
      for (std::size_t t = 0; t < frames; ++t) out[t] = flush_tiny(dry[t] + in.delay_mix[t] * delayed(t));
    } else if (tails_heard) {
      for (std::size_t t = 0; t < frames; ++t) out[t] = flush_tiny(in.reverb_mix[t] * tail[t] + dry[t]);
    } else {
      for (std::size_t t = 0; t < frames; ++t) out[t] = flush_tiny(dry[t]);
    }
  };
  mix(in.dry_left, in.tail_left, mix_left, [&](std::size_t t) { return in.delayed[t].left; });
  mix(in.dry_right, in.tail_right, mix_right, [&](std::size_t t) { return in.delayed[t].right; });
  std::uint32_t mix_bits = 0;
  for (std::size_t t = 0; t < frames; ++t) {
    mix_bits |= std::bit_cast<std::uint32_t>(mix_left[t]) | std::bit_cast<std::uint32_t>(mix_right[t]);
  }

  float left[OUTPUT_BLOCK_CAPACITY];
  float right[OUTPUT_BLOCK_CAPACITY];
  if (mix_bits == 0 && compressor.at_rest_in_silence()) {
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
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
  } else {
    compressor.process_block(mix_left, mix_right, left, right, frames);
  }

  // Pan and volume: the law is worked out again only where the pan value
  // changes (in its bits); a segment at one pan value takes one loop.
  const auto place = [&](const PanLaw& law, std::size_t from, std::size_t to) noexcept {
    for (std::size_t t = from; t < to; ++t) {
      const StereoSample out = apply_volume(apply_pan({left[t], right[t]}, law), in.volume[t]);
      out_left[t] = out.left;
      out_right[t] = out.right;
    }
  };
  std::size_t from = 0;
  while (from < frames) {
    const std::uint32_t pan_bits = std::bit_cast<std::uint32_t>(in.pan[from]);
    std::size_t to = from + 1;
    while (to < frames && std::bit_cast<std::uint32_t>(in.pan[to]) == pan_bits) ++to;
    place(pan_law(in.pan[from], sine_table), from, to);
    from = to;
  }
}

}  // namespace drovmere
