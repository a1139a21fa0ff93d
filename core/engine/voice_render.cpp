#include "core/engine/voice_render.hpp"

#include <algorithm>

#include "core/base/numeric.hpp"
#include "core/dsp/oscillator_bank.hpp"

namespace drovmere {

namespace {

float lerp(float start, float end, float fraction) noexcept { return start + (end - start) * fraction; }

// Values shared by every voice at one sample.
struct SampleValues {
  float osc2_level;
  float sub_level;
  float noise_level;
  float osc1_gain;  // 1 - 0.85 noise_level
  std::array<float, HARMONIC_COUNT> weights;
  EnvelopeSettings envelope;
  std::uint8_t osc1_shape;
  std::uint8_t osc2_shape;
  FilterType filter_type;
};

VoiceMod lerp_mod(const VoiceMod& a, const VoiceMod& b, float w) noexcept {
  VoiceMod m;
  m.osc1_step = lerp(a.osc1_step, b.osc1_step, w);
  m.osc2_step = lerp(a.osc2_step, b.osc2_step, w);
  m.sub_step = lerp(a.sub_step, b.sub_step, w);
  m.fm_step = lerp(a.fm_step, b.fm_step, w);
  m.fm_depth = lerp(a.fm_depth, b.fm_depth, w);
  m.amp = lerp(a.amp, b.amp, w);
  m.cutoff = lerp(a.cutoff, b.cutoff, w);
  m.filter_q = lerp(a.filter_q, b.filter_q, w);
  m.osc_mix = lerp(a.osc_mix, b.osc_mix, w);
  m.pan_left = lerp(a.pan_left, b.pan_left, w);
  m.pan_right = lerp(a.pan_right, b.pan_right, w);
  return m;
}

float wrap_phase(float x) noexcept { return x - floor_exact(x); }

// One oscillator of a single-copy voice: the custom and sine shapes through
// their banks (lane 0 used), the others directly. Audio thread.
float single_oscillator(float& phase, std::uint8_t shape, const float* sine, const float* weights, float step,
                        bool avx2) noexcept {
  if (shape < SHAPE_CUSTOM && shape != SHAPE_SINE) return oscillator_sample(phase, shape, sine, weights, step);
  alignas(32) float phases[UNISON_LANES] = {phase};
  alignas(32) float steps[UNISON_LANES] = {step};
  alignas(32) float out[UNISON_LANES];
  if (shape == SHAPE_SINE) {
    avx2 ? sine_bank_avx2(phases, steps, sine, out) : sine_bank_baseline(phases, steps, sine, out);
  } else {
    avx2 ? custom_bank_avx2(phases, steps, sine, weights, out) : custom_bank_baseline(phases, steps, sine, weights, out);
  }
  phase = phases[0];
  return out[0];
}

// The first `count` lanes of an oscillator's copies: outputs into `out`,
// phases advanced in place. Audio thread.
void oscillator_lanes(float* phases, const float* steps, std::size_t count, std::uint8_t shape, const float* sine,
                      const float* weights, float* out, bool avx2) noexcept {
  if (shape >= SHAPE_CUSTOM) {
    avx2 ? custom_bank_avx2(phases, steps, sine, weights, out) : custom_bank_baseline(phases, steps, sine, weights, out);
  } else if (shape == SHAPE_SINE) {
    avx2 ? sine_bank_avx2(phases, steps, sine, out) : sine_bank_baseline(phases, steps, sine, out);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = oscillator_sample(phases[i], shape, sine, weights, steps[i]);
  }
}

// One sample of an active voice: sound sources, filter, envelope, pan.
// Gives the voice's contribution, each channel flushed below 1e-20; false
// when the release ended in this sample (the voice is then idle and adds
// nothing). Audio thread.
bool render_voice(Voice& v, const SampleValues& sv, const float* sine, std::uint64_t clock, float fs, bool avx2,
                  float& out_l, float& out_r) noexcept {
  const float w = static_cast<float>(clock - v.period_start) /
                  static_cast<float>(v.period_end - v.period_start);
  const VoiceMod m = lerp_mod(v.mod_start, v.mod_end, w);
  const bool stereo = v.unison_count >= 2;

  if (clock % FILTER_UPDATE_INTERVAL == 0 || clock == v.period_start) {
    svf_set_coefficients(v.svf_left, m.cutoff, m.filter_q, fs);
    if (stereo) svf_copy_coefficients(v.svf_left, v.svf_right);
  }

  // FM modulator, sub-oscillator and noise.
  const float modulator = sine_table_read(sine, v.fm_phase);
  v.fm_phase = wrap_phase(v.fm_phase + m.fm_step);
  const float fm = m.fm_depth * modulator;
  const float sub = sine_table_read(sine, v.sub_phase);
  v.sub_phase = wrap_phase(v.sub_phase + m.sub_step);
  const float noise = noise_sample(v.noise_state, v.noise_count, v.note, fs);

  const float g1 = sv.osc1_gain;
  const float g2 = std::clamp(sv.osc2_level + m.osc_mix, 0.0f, 1.0f);
  const float* weights = sv.weights.data();

  float out_left;
  float out_right;
  if (!stereo) {
    const float o1 = single_oscillator(v.osc1_phases[0], sv.osc1_shape, sine, weights, m.osc1_step + fm, avx2);
    const float o2 = single_oscillator(v.osc2_phases[0], sv.osc2_shape, sine, weights, m.osc2_step, avx2);
    const float x = SOURCE_MIX_GAIN * (g1 * o1 + g2 * o2 + sv.sub_level * sub + sv.noise_level * noise);
    out_left = svf_process(v.svf_left, x, sv.filter_type);
    out_right = out_left;
  } else {
    // The copies side by side, one lane each (see oscillator_bank.hpp); the
    // lanes past the copy count idle at phase 0 with step 0.
    const std::size_t n = v.unison_count;
    alignas(32) float steps1[UNISON_LANES] = {};
    alignas(32) float steps2[UNISON_LANES] = {};
    alignas(32) float o1[UNISON_LANES];
    alignas(32) float o2[UNISON_LANES];
    for (std::size_t i = 0; i < n; ++i) {
      const float d = lerp(v.unison_start.ratio[i], v.unison_end.ratio[i], w);
      steps1[i] = m.osc1_step * d + fm;
      steps2[i] = m.osc2_step * d;
    }
    if (sv.osc1_shape >= SHAPE_CUSTOM && sv.osc2_shape >= SHAPE_CUSTOM) {
      if (avx2) {
        custom_bank_pair_avx2(v.osc1_phases.data(), steps1, v.osc2_phases.data(), steps2, sine, weights, o1, o2);
      } else {
        custom_bank_baseline(v.osc1_phases.data(), steps1, sine, weights, o1);
        custom_bank_baseline(v.osc2_phases.data(), steps2, sine, weights, o2);
      }
    } else {
      oscillator_lanes(v.osc1_phases.data(), steps1, n, sv.osc1_shape, sine, weights, o1, avx2);
      oscillator_lanes(v.osc2_phases.data(), steps2, n, sv.osc2_shape, sine, weights, o2, avx2);
    }
    float sum_left = 0.0f;
    float sum_right = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      const float gain_left = lerp(v.unison_start.left[i], v.unison_end.left[i], w);
      const float gain_right = lerp(v.unison_start.right[i], v.unison_end.right[i], w);
      const float a = g1 * o1[i] + g2 * o2[i];
      sum_left += a * gain_left;
      sum_right += a * gain_right;
    }
    const float shared = sv.sub_level * sub + sv.noise_level * noise;  // the same in both channels
    const float x_left = SOURCE_MIX_GAIN * (shared + sum_left);
    const float x_right = SOURCE_MIX_GAIN * (shared + sum_right);
    out_left = svf_process(v.svf_left, x_left, sv.filter_type);
    out_right = svf_process(v.svf_right, x_right, sv.filter_type);
  }

  if (!v.envelope.step(sv.envelope, fs)) {
    v.active = false;  // the release ended: the voice is idle and silent
    return false;
  }
  const float level = v.envelope.level;
  out_l = flush_tiny(out_left * level * m.amp * m.pan_left);
  out_r = flush_tiny(out_right * level * m.amp * m.pan_right);
  return true;
}

}  // namespace

void render_voices(std::span<Voice> voices, const VoiceSegment& segment, float* bus_left,
                   float* bus_right) noexcept {
  const std::size_t n = segment.frames;
  std::fill_n(bus_left, n, 0.0f);
  std::fill_n(bus_right, n, 0.0f);
  // The oscillator banks' AVX2 build serves the wider builds too.
  const bool avx2 = segment.build != SimdBuild::baseline && simd_build_available(segment.build);
  SampleValues sv;
  sv.osc1_shape = segment.osc1_shape;
  sv.osc2_shape = segment.osc2_shape;
  sv.filter_type = segment.filter_type;
  // Voice by voice over the segment; each sample's contributions are added
  // in voice order, as one sample at a time through all voices would.
  for (Voice& v : voices) {
    if (!v.active) continue;
    for (std::size_t t = 0; t < n; ++t) {
      sv.osc2_level = segment.osc2_level[t];
      sv.sub_level = segment.sub_level[t];
      sv.noise_level = segment.noise_level[t];
      sv.osc1_gain = segment.osc1_gain[t];
      sv.weights = segment.weights[t];
      sv.envelope = EnvelopeSettings{segment.attack_samples, segment.decay_samples, segment.sustain[t]};
      float out_l = 0.0f;
      float out_r = 0.0f;
      if (!render_voice(v, sv, segment.sine, segment.clock + t, segment.fs, avx2, out_l, out_r)) break;
      bus_left[t] += out_l;
      bus_right[t] += out_r;
    }
  }
}

}  // namespace drovmere
