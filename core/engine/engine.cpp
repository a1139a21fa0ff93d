#include "core/engine/engine.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/dsp/oscillator_bank.hpp"
#include "core/dsp/output.hpp"
#include "core/params/param_value.hpp"

namespace drovmere {

namespace {

// Snap threshold of the controller slots, absolute (their range is 0..1).
constexpr float CONTROLLER_SNAP = 0.000001f;
// Snap threshold of the table rows, as a fraction of the row's range.
constexpr float ROW_SNAP_FRACTION = 0.000001f;
// Mix gain of the summed sources into the voice filter: leaves headroom for
// two full-scale oscillators, the sub and the noise.
constexpr float SOURCE_MIX_GAIN = 0.22f;
// Full noise turns oscillator 1 down to 15 %.
constexpr float NOISE_DUCK = 0.85f;
// Voice filter coefficients are refreshed every 8 samples (the tangent is
// the costly part); between refreshes the stored ones are used.
constexpr std::uint64_t FILTER_UPDATE_INTERVAL = 8;

// The eight harmonic levels of a slot array.
std::array<float, HARMONIC_COUNT> harmonic_levels(const std::array<float, PARAM_SLOTS>& values) noexcept {
  std::array<float, HARMONIC_COUNT> levels{};
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) levels[h] = values[slot::HARMONIC_1 + h];
  return levels;
}

// Whole-number selection from a stepped value: negative and NaN give 0,
// anything above `last` gives `last`.
std::uint8_t selection(float value, std::uint32_t last) noexcept {
  return static_cast<std::uint8_t>(std::min(saturate_cast<std::uint32_t>(value), last));
}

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
// Adds the voice's contribution to the bus. Audio thread.
void render_voice(Voice& v, const SampleValues& sv, const float* sine, std::uint64_t clock, float fs, bool avx2,
                  float& bus_left, float& bus_right) noexcept {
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
    return;
  }
  const float level = v.envelope.level;
  bus_left += flush_tiny(out_left * level * m.amp * m.pan_left);
  bus_right += flush_tiny(out_right * level * m.amp * m.pan_right);
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameter queue

void Engine::append_param_event(const ParamEvent& event) noexcept {
  if (param_event_count >= PARAM_EVENT_CAPACITY) {
    ++dropped_param_events;
    return;
  }
  param_events[param_event_count++] = event;
}

// ---------------------------------------------------------------------------
// Value preparation

float prepare_queued_value(std::size_t slot, float value) noexcept {
  DROVMERE_CHECK(slot < PARAM_SLOTS);
  if (slot >= PARAM_COUNT) return flush_tiny(std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f));
  return flush_tiny(clamped_param_value(slot, value));
}

// ---------------------------------------------------------------------------
// Construction and reset

Engine::Engine(std::uint32_t requested_rate)
    : sample_rate(std::max(requested_rate, MIN_SAMPLE_RATE)),
      fs(static_cast<float>(sample_rate)),
      sine_table(std::make_unique<SineTable>()),
      harmonic_tables(std::make_unique<HarmonicTables>()),
      delay(fs),
      reverb(fs),
      compressor(fs),
      sequencer_(sample_rate) {
  build_sine_table(*sine_table);
  build_harmonic_tables(*sine_table, *harmonic_tables);
  // A 15 ms time constant applied once per control period.
  smoothing_coefficient = 1.0f - std::exp(-static_cast<float>(CONTROL_PERIOD) / (SMOOTHING_TIME_S * fs));
  osc1_shape = SHAPE_SAWTOOTH;
  osc2_shape = SHAPE_TRIANGLE;
  filter_type = FilterType::lowpass;
  // The drive stages designed their half-band taps when they were built;
  // the delay lines, reverb lines and look-ahead buffers are allocated
  // above. reset_params clears them all.
  reset_params();
}

void Engine::reset_params() noexcept {
  const std::array<float, PARAM_COUNT> defaults = PARAM_DEFAULTS;
  for (std::size_t i = 0; i < PARAM_SLOTS; ++i) {
    const float v = i < PARAM_COUNT ? defaults[i] : 0.0f;
    targets[i] = v;
    values_start[i] = v;
    values_end[i] = v;
  }
  clock = 0;
  param_event_count = 0;
  dropped_param_events = 0;

  sequencer_.reset();

  for (Voice& v : voices) v = Voice{};
  voice_counter = 0;
  last_note_frequency = 0.0f;

  // Effect state: histories, lines and look-ahead buffers cleared, drive
  // back to mono, compressor gains at their start values.
  drive.reset();
  reverb.reset();
  compressor.reset();

  update_shape_selections();
  custom_levels = harmonic_levels(values_start);
  custom_weights_end = build_custom_wave(*harmonic_tables, custom_levels);
  custom_weights_start = custom_weights_end;
  // The delay time starts on its target, and the first period update lands
  // on the target of whatever is applied there (a patch queued right after
  // the reset), so the echoes never glide in from the default time. The
  // tempo is the reset sequence's.
  delay.reset(values_end[slot::DELAY_SYNC], values_end[slot::DELAY_TIME], sequencer_.state.tempo);
}

// ---------------------------------------------------------------------------
// Parameter events

void Engine::queue_param(std::uint64_t time, std::uint16_t slot_index, float value) noexcept {
  DROVMERE_CHECK(slot_index < PARAM_SLOTS);
  append_param_event(ParamEvent{time, prepare_queued_value(slot_index, value), slot_index, false});
}

void Engine::queue_patch(std::uint64_t time, const std::array<float, PARAM_COUNT>& values) noexcept {
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    append_param_event(ParamEvent{time, prepare_queued_value(i, values[i]), static_cast<std::uint16_t>(i), true});
  }
}

float Engine::interpolated_value(std::size_t slot_index) const noexcept {
  const float fraction = static_cast<float>(clock % CONTROL_PERIOD) / static_cast<float>(CONTROL_PERIOD);
  return lerp(values_start[slot_index], values_end[slot_index], fraction);
}

void Engine::update_shape_selections() noexcept {
  osc1_shape = selection(values_start[slot::OSC1_WAVE], SHAPE_CUSTOM);
  osc2_shape = selection(values_start[slot::OSC2_WAVE], SHAPE_CUSTOM);
  filter_type = static_cast<FilterType>(
      selection(values_start[slot::FILTER_TYPE], static_cast<std::uint32_t>(FilterType::notch)));
}

void Engine::smoothing_step() noexcept {
  values_start = values_end;

  // Due events apply in queue order; later ones move to the front, in order.
  std::uint64_t kept = 0;
  for (std::uint64_t i = 0; i < param_event_count; ++i) {
    const ParamEvent& event = param_events[i];
    if (event.time > clock) {
      param_events[kept++] = event;
      continue;
    }
    DROVMERE_CHECK(event.index < PARAM_SLOTS);
    targets[event.index] = event.value;
    const bool stepped =
        event.index < PARAM_COUNT && PARAM_SPECS[event.index].smoothing == SmoothingMode::stepped;
    if (event.jump || stepped) values_start[event.index] = event.value;
  }
  param_event_count = kept;

  const float k = smoothing_coefficient;
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    const float s = values_start[i];
    const float t = targets[i];
    if (s == t) {
      values_end[i] = s;
      continue;
    }
    const ParamSpec& spec = PARAM_SPECS[i];
    float next;
    switch (spec.smoothing) {
      case SmoothingMode::stepped:
        next = t;
        break;
      case SmoothingMode::linear:
        next = s + (t - s) * k;
        break;
      case SmoothingMode::logarithmic:
      default: {
        // A geometric glide: equal ratios per period.
        const float log_s = std::log2(s);
        next = std::exp2(log_s + (std::log2(t) - log_s) * k);
        break;
      }
    }
    if (std::fabs(t - next) <= (spec.max - spec.min) * ROW_SNAP_FRACTION) next = t;
    values_end[i] = next;
  }
  for (std::size_t i = PARAM_COUNT; i < PARAM_SLOTS; ++i) {
    const float e = values_end[i];
    const float t = targets[i];
    float next = e + (t - e) * k;
    if (std::fabs(t - next) <= CONTROLLER_SNAP) next = t;
    values_end[i] = next;
  }

  update_shape_selections();

  const std::array<float, HARMONIC_COUNT> start_levels = harmonic_levels(values_start);
  const std::array<float, HARMONIC_COUNT> end_levels = harmonic_levels(values_end);
  if (start_levels != custom_levels) custom_weights_end = build_custom_wave(*harmonic_tables, start_levels);
  custom_weights_start = custom_weights_end;
  if (end_levels != start_levels) custom_weights_end = build_custom_wave(*harmonic_tables, end_levels);
  custom_levels = end_levels;
}

// ---------------------------------------------------------------------------
// Per-period voice modulation

void Engine::update_voice_modulation() noexcept {
  // Unison tables are computed once per copy count and period and shared by
  // every voice with that count.
  std::array<bool, MAX_UNISON + 1> have_tables{};
  std::array<UnisonTable, MAX_UNISON + 1> start_tables;
  std::array<UnisonTable, MAX_UNISON + 1> end_tables;

  const float lfo1_rate =
      lfo_rate_hz(values_end[slot::LFO1_SYNC], values_end[slot::LFO1_RATE], sequencer_.state.tempo);
  const float lfo2_rate =
      lfo_rate_hz(values_end[slot::LFO2_SYNC], values_end[slot::LFO2_RATE], sequencer_.state.tempo);
  const float period = static_cast<float>(CONTROL_PERIOD);

  for (Voice& v : voices) {
    if (!v.active) continue;
    float src = 0.0f;
    if (v.envelope.peak > 0.0f) src = flush_tiny(v.envelope.level / v.envelope.peak);

    const float lfo1_start =
        lfo_value(values_start[slot::LFO1_SHAPE], v.lfo1_phase, v.lfo1_cycle, v.lfo_seed, 0);
    const float lfo2_start =
        lfo_value(values_start[slot::LFO2_SHAPE], v.lfo2_phase, v.lfo2_cycle, v.lfo_seed, 1);
    const Modulation start =
        v.modulate(clock, values_start.data(), lfo1_start, lfo2_start, v.amp_env_source, fs);
    v.mod_start = start.mod;

    advance_lfo(v.lfo1_phase, v.lfo1_cycle, start.lfo1_rate_multiplier * lfo1_rate * period / fs);
    advance_lfo(v.lfo2_phase, v.lfo2_cycle, start.lfo2_rate_multiplier * lfo2_rate * period / fs);

    const float lfo1_end = lfo_value(values_end[slot::LFO1_SHAPE], v.lfo1_phase, v.lfo1_cycle, v.lfo_seed, 0);
    const float lfo2_end = lfo_value(values_end[slot::LFO2_SHAPE], v.lfo2_phase, v.lfo2_cycle, v.lfo_seed, 1);
    v.mod_end = v.modulate(clock + CONTROL_PERIOD, values_end.data(), lfo1_end, lfo2_end, src, fs).mod;
    v.amp_env_source = src;

    if (v.unison_count >= 2) {
      const std::size_t n = std::min<std::size_t>(v.unison_count, MAX_UNISON);
      if (!have_tables[n]) {
        start_tables[n] = unison_table(static_cast<int>(n), values_start[slot::UNISON_DETUNE],
                                       values_start[slot::UNISON_SPREAD]);
        end_tables[n] = unison_table(static_cast<int>(n), values_end[slot::UNISON_DETUNE],
                                     values_end[slot::UNISON_SPREAD]);
        have_tables[n] = true;
      }
      v.unison_start = start_tables[n];
      v.unison_end = end_tables[n];
    }
    v.period_start = clock;
    v.period_end = clock + CONTROL_PERIOD;
  }
}

// ---------------------------------------------------------------------------
// Small queries

std::uint32_t Engine::sounding_voices() const noexcept {
  std::uint32_t sum = 0;
  for (const Voice& v : voices) {
    if (v.active) sum += v.unison_count;
  }
  return sum;
}

std::uint32_t Engine::active_voices() const noexcept {
  std::uint32_t count = 0;
  for (const Voice& v : voices) {
    if (v.active) ++count;
  }
  return count;
}

// ---------------------------------------------------------------------------
// Render loop

void Engine::process(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  const float* sine = sine_table->data();
  const PanSineTable pan_table(*sine_table);
  // The oscillator banks' AVX2 build serves the wider builds too.
  const bool avx2 = simd_build != SimdBuild::baseline && simd_build_available(simd_build);
  for (std::size_t i = 0; i < frames; ++i) {
    // 1. Control period: parameters, delay-time target, compressor
    //    smoothing, drive mono check, then the voices' modulation.
    if (clock % CONTROL_PERIOD == 0) {
      smoothing_step();
      delay.update_time(values_end[slot::DELAY_SYNC], values_end[slot::DELAY_TIME], sequencer_.state.tempo);
      compressor.update_period();
      drive.mono_check();
      update_voice_modulation();
    }

    // 2. Sequencer wake-up, after the period's modulation update. It runs
    // only at the samples it planned; it may start and release voices and
    // append note events.
    if (clock >= sequencer_.state.wake_time) wake_sequencer();

    // 3. Per-sample values shared by the voices.
    const float fraction = static_cast<float>(clock % CONTROL_PERIOD) / static_cast<float>(CONTROL_PERIOD);
    const auto at = [&](std::size_t slot_index) noexcept {
      return lerp(values_start[slot_index], values_end[slot_index], fraction);
    };
    SampleValues sv;
    sv.osc2_level = at(slot::OSC2_LEVEL);
    sv.sub_level = at(slot::SUB_LEVEL);
    sv.noise_level = at(slot::NOISE_LEVEL);
    sv.osc1_gain = 1.0f - NOISE_DUCK * sv.noise_level;
    for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) {
      sv.weights[h] = lerp(custom_weights_start[h], custom_weights_end[h], fraction);
    }
    sv.envelope = EnvelopeSettings::from_seconds(values_start[slot::ATTACK], values_start[slot::DECAY], at(slot::SUSTAIN), fs);
    sv.osc1_shape = osc1_shape;
    sv.osc2_shape = osc2_shape;
    sv.filter_type = filter_type;

    // 4. Voices, in index order, summed into the dry bus.
    float bus_left = 0.0f;
    float bus_right = 0.0f;
    for (Voice& v : voices) {
      if (v.active) render_voice(v, sv, sine, clock, fs, avx2, bus_left, bus_right);
    }

    // 5. Drive: the oversampled soft clipper.
    const float drive_amount = at(slot::DRIVE);
    StereoSample driven;
    drive.process(bus_left, bus_right, drive_amount, driven.left, driven.right);

    // 6. Delay: both echo lines, at the interpolated delay time.
    const float feedback = at(slot::DELAY_FEEDBACK);
    const StereoSample delayed = delay.process(driven, delay.delay_samples_at(fraction), feedback);

    // 7. Reverb: mono in (the mean of the driven pair), stereo tail out.
    const StereoSample tail = reverb.process(driven);

    // 8. Output stage: dry + delay_mix x echo + reverb_mix x tail, the
    // look-ahead compressor, pan and volume x 0.65.
    const OutputControls controls{
        at(slot::DELAY_MIX),
        at(slot::REVERB_MIX),
        at(slot::PAN),
        at(slot::VOLUME),
    };
    const StereoSample out = output_stage(compressor, driven, delayed, tail, controls, pan_table);
    ++clock;
    left[i] = out.left;
    right[i] = out.right;
  }
}

}  // namespace drovmere
