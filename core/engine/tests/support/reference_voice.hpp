#pragma once
// The voices rendered the plain way: one voice, one sample at a time, in
// scalar code built from the one-sample functions (oscillator_sample,
// noise_sample, svf_process, Envelope::step), in the order the render loop
// prescribes. The slow twin the voice kernel's SIMD builds are checked
// against, sample by sample.
//
// Header-only.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/numeric.hpp"
#include "core/dsp/envelope.hpp"
#include "core/dsp/oscillator.hpp"
#include "core/dsp/sine_table.hpp"
#include "core/dsp/stereo_sample.hpp"
#include "core/dsp/svf.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/param_slots.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"
#include "core/engine/voice.hpp"
#include "core/engine/voice_render.hpp"

namespace drovmere::test {

// One sample of voice `v` at sample t of `seg`: its contribution to the dry
// bus, the voice advanced. A voice whose release ends becomes inactive and
// gives (0, 0).
inline StereoSample reference_voice_sample(Voice& v, const VoiceSegment& seg, std::size_t t) {
  const std::uint64_t clock = seg.clock + t;
  const float fs = seg.fs;
  const float* sine = seg.sine;
  const float w = static_cast<float>(clock - v.period_start) / static_cast<float>(v.period_end - v.period_start);
  const auto at = [w](float start, float end) { return start + (end - start) * w; };
  const VoiceMod& s = v.mod_start;
  const VoiceMod& e = v.mod_end;

  // Filter coefficients at every eighth sample and at the period's first.
  if (clock % FILTER_UPDATE_INTERVAL == 0 || clock == v.period_start) {
    const float cutoff = at(s.cutoff, e.cutoff);
    const float q = at(s.filter_q, e.filter_q);
    svf_set_coefficients(v.svf_left, cutoff, q, fs);
    v.filter_cutoff_bits = std::bit_cast<std::uint32_t>(cutoff);
    v.filter_q_bits = std::bit_cast<std::uint32_t>(q);
    if (v.unison_count >= 2) svf_copy_coefficients(v.svf_left, v.svf_right);
  }

  // FM modulator, sub-oscillator and noise.
  const float fm = at(s.fm_depth, e.fm_depth) * sine_table_read(sine, v.fm_phase);
  const float fm_advanced = v.fm_phase + at(s.fm_step, e.fm_step);
  v.fm_phase = fm_advanced - floor_exact(fm_advanced);
  const float sub = sine_table_read(sine, v.sub_phase);
  const float sub_advanced = v.sub_phase + at(s.sub_step, e.sub_step);
  v.sub_phase = sub_advanced - floor_exact(sub_advanced);
  const float noise = noise_sample(v.noise_state, v.noise_count, v.note, fs);

  const float g1 = seg.osc1_gain[t];
  const float g2 = std::clamp(seg.osc2_level[t] + at(s.osc_mix, e.osc_mix), 0.0f, 1.0f);
  const float sub_level = seg.sub_level[t];
  const float noise_level = seg.noise_level[t];
  const float* weights = seg.weights[t];
  const float step1 = at(s.osc1_step, e.osc1_step);
  const float step2 = at(s.osc2_step, e.osc2_step);

  float out_left;
  float out_right;
  if (v.unison_count < 2) {
    const float o1 = oscillator_sample(v.osc1_phases[0], seg.osc1_shape, sine, weights, step1 + fm);
    const float o2 = oscillator_sample(v.osc2_phases[0], seg.osc2_shape, sine, weights, step2);
    const float x = SOURCE_MIX_GAIN * (g1 * o1 + g2 * o2 + sub_level * sub + noise_level * noise);
    out_left = svf_process(v.svf_left, x, seg.filter_type);
    out_right = out_left;
  } else {
    const UnisonTable& us = v.unison_start;
    const UnisonTable& ue = v.unison_end;
    float left = 0.0f;
    float right = 0.0f;
    for (std::size_t c = 0; c < v.unison_count && c < MAX_UNISON; ++c) {
      const float d = at(us.ratio[c], ue.ratio[c]);
      const float o1 = oscillator_sample(v.osc1_phases[c], seg.osc1_shape, sine, weights, step1 * d + fm);
      const float o2 = oscillator_sample(v.osc2_phases[c], seg.osc2_shape, sine, weights, step2 * d);
      const float a = g1 * o1 + g2 * o2;
      left += a * at(us.left[c], ue.left[c]);
      right += a * at(us.right[c], ue.right[c]);
    }
    const float shared = sub_level * sub + noise_level * noise;
    out_left = svf_process(v.svf_left, SOURCE_MIX_GAIN * (shared + left), seg.filter_type);
    out_right = svf_process(v.svf_right, SOURCE_MIX_GAIN * (shared + right), seg.filter_type);
  }

  const EnvelopeSettings settings{seg.attack_samples, seg.decay_samples, seg.sustain[t]};
  if (!v.envelope.step(settings, fs)) {
    v.active = false;
    return {0.0f, 0.0f};
  }
  const float amp = at(s.amp, e.amp);
  return {flush_tiny(out_left * v.envelope.level * amp * at(s.pan_left, e.pan_left)),
          flush_tiny(out_right * v.envelope.level * amp * at(s.pan_right, e.pan_right))};
}

// `seg.frames` samples of every active voice, summed in voice order from +0
// into bus_left and bus_right.
inline void reference_render_voices(std::span<Voice> voices, const VoiceSegment& seg, float* bus_left,
                                    float* bus_right) {
  for (std::size_t t = 0; t < seg.frames; ++t) {
    float left = 0.0f;
    float right = 0.0f;
    for (Voice& v : voices) {
      if (!v.active) continue;
      const StereoSample out = reference_voice_sample(v, seg, t);
      left += out.left;
      right += out.right;
    }
    bus_left[t] = left;
    bus_right[t] = right;
  }
}

// The values every voice reads over the `frames` samples from the engine's
// clock (within its control period), worked out from the engine's slots as
// the render loop prescribes: each interpolated value start + (end - start)
// x f at the sample's period fraction f.
inline VoiceSegment reference_segment(const Engine& engine, std::size_t frames, SimdBuild build) {
  const auto inside = test::inside(engine);
  VoiceSegment seg;
  seg.clock = engine.clock;
  seg.frames = frames;
  seg.fs = inside.fs;
  seg.sine = inside.sine_table->data();
  seg.build = build;
  seg.osc1_shape = inside.osc1_shape;
  seg.osc2_shape = inside.osc2_shape;
  seg.filter_type = inside.filter_type;
  const EnvelopeSettings envelope = EnvelopeSettings::from_seconds(
      inside.values_start[slot::ATTACK], inside.values_start[slot::DECAY], 0.0f, inside.fs);
  seg.attack_samples = envelope.attack_samples;
  seg.decay_samples = envelope.decay_samples;
  const auto first = static_cast<std::size_t>(engine.clock % CONTROL_PERIOD);
  const auto value = [&](std::size_t slot_index, std::size_t t) {
    const float f = static_cast<float>(first + t) / static_cast<float>(CONTROL_PERIOD);
    const float start = inside.values_start[slot_index];
    return start + (inside.values_end[slot_index] - start) * f;
  };
  for (std::size_t t = 0; t < SEGMENT_CAPACITY; ++t) {
    seg.osc2_level[t] = value(slot::OSC2_LEVEL, t);
    seg.sub_level[t] = value(slot::SUB_LEVEL, t);
    seg.noise_level[t] = value(slot::NOISE_LEVEL, t);
    seg.osc1_gain[t] = 1.0f - 0.85f * seg.noise_level[t];
    seg.sustain[t] = value(slot::SUSTAIN, t);
    const float f = static_cast<float>(first + t) / static_cast<float>(CONTROL_PERIOD);
    for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) {
      const float start = inside.custom_weights_start[h];
      seg.weights[t][h] = start + (inside.custom_weights_end[h] - start) * f;
    }
  }
  // What the kernel may rely on, each as stated for the segment's samples.
  const auto same_at_every_sample = [&](const float* row) {
    return std::all_of(row, row + frames, [&](float x) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(row[0]); });
  };
  seg.noise_off = std::all_of(seg.noise_level, seg.noise_level + frames, [](float x) { return x == 0.0f; });
  seg.sustain_holds = same_at_every_sample(seg.sustain);
  seg.levels_hold = seg.sustain_holds && same_at_every_sample(seg.osc2_level) && same_at_every_sample(seg.sub_level) &&
                    same_at_every_sample(seg.noise_level);
  return seg;
}

}  // namespace drovmere::test
