#include "core/dsp/output.hpp"

#include "core/base/numeric.hpp"

#include <algorithm>
#include <cmath>

namespace drovmere {

float mix_channel(float dry, float delayed, float tail, float delay_mix,
                  float reverb_mix) noexcept {
  return flush_tiny(reverb_mix * tail + (dry + delay_mix * delayed));
}

StereoSample pan_stereo(StereoSample in, float pan, PanSineTable sine_table) noexcept {
  // Pan values arrive prepared to -1..1; anything else is held to that range
  // (NaN to the centre) so the table index below always exists.
  const float q = std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
  // The pan angle in cycles, 0..0.25 on either side of the centre.
  const float angle = q <= 0.0f ? (q + 1.0f) / 4.0f : q / 4.0f;
  const float sn = sine_table_read(sine_table.data(), angle);
  const float cs = sine_table_read(sine_table.data(), angle + 0.25f);
  if (q <= 0.0f) return {in.left + cs * in.right, sn * in.right};
  return {cs * in.left, in.right + sn * in.left};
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

}  // namespace drovmere
