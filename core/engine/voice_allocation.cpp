// Voice allocation: free voice first, then stealing; glide modes, legato
// retuning, keys while the sequencer runs, and key release.

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/engine/engine.hpp"

namespace drovmere {

namespace {

// Mixed into each voice's LFO seed so that it differs from the step draws.
constexpr std::uint64_t LFO_SEED_SALT = 0x1F05EED;

// NaN gives 0; clamped to 0..1; magnitudes below 1e-20 give 0.
float sanitise_velocity(float velocity) noexcept {
  if (std::isnan(velocity)) return 0.0f;
  return flush_tiny(std::clamp(velocity, 0.0f, 1.0f));
}

// Velocity-scaled envelope peak: vel_amp 100 % gives the velocity itself,
// 0 % gives 1.
float envelope_peak(float velocity, float vel_amp) noexcept {
  return 1.0f - (1.0f - velocity) * vel_amp / 100.0f;
}

// Glide length in samples, at least one.
std::uint32_t glide_length(float glide_time, float fs) noexcept {
  return std::max(saturate_cast<std::uint32_t>(round_half_away(glide_time * fs)), std::uint32_t{1});
}

}  // namespace

void Engine::note_on(std::uint8_t note, float velocity) noexcept {
  note = std::min<std::uint8_t>(note, 127);
  const std::uint32_t mode = saturate_cast<std::uint32_t>(values_start[slot::GLIDE_MODE]);
  if (mode == 2) {
    // Always: glide from the last note played, whatever it was.
    start_voice(note, velocity, last_note_frequency);
  } else if (mode == 1) {
    // Legato: retune the newest held (not releasing) key's voice, if any.
    std::size_t chosen = VOICE_COUNT;
    std::uint64_t newest = 0;
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
      const Voice& v = voices[i];
      if (!v.active || v.sequencer_owned || v.envelope.releasing()) continue;
      if (chosen == VOICE_COUNT || v.stamp >= newest) {
        chosen = i;
        newest = v.stamp;
      }
    }
    if (chosen < VOICE_COUNT) {
      retune_voice(chosen, note, velocity);
    } else {
      start_voice(note, velocity, 0.0f);
    }
  } else {
    start_voice(note, velocity, 0.0f);
  }
  last_note_frequency = note_frequency(note);
}

std::size_t Engine::start_voice(std::uint8_t note, float velocity, float glide_from) noexcept {
  release_lanes(voice_lanes_, voices);
  velocity = sanitise_velocity(velocity);

  // A free voice, else steal: the oldest releasing voice, else the oldest.
  std::size_t index = VOICE_COUNT;
  for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
    if (!voices[i].active) {
      index = i;
      break;
    }
  }
  if (index == VOICE_COUNT) {
    std::size_t oldest_releasing = VOICE_COUNT;
    std::size_t oldest = 0;
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
      const Voice& v = voices[i];
      if (v.envelope.releasing() &&
          (oldest_releasing == VOICE_COUNT || v.stamp < voices[oldest_releasing].stamp)) {
        oldest_releasing = i;
      }
      if (v.stamp < voices[oldest].stamp) oldest = i;
    }
    index = oldest_releasing < VOICE_COUNT ? oldest_releasing : oldest;
  }

  // The parameter values at this very sample.
  std::array<float, PARAM_SLOTS> v{};
  for (std::size_t s = 0; s < PARAM_SLOTS; ++s) v[s] = interpolated_value(s);

  const std::uint32_t glide_samples = glide_length(v[slot::GLIDE_TIME], fs);
  ++voice_counter;

  Voice& voice = voices[index];
  voice = Voice{};
  voice.active = true;
  voice.note = note;
  voice.stamp = voice_counter;
  voice.start_time = clock;
  voice.velocity = velocity;
  voice.envelope.start(envelope_peak(velocity, v[slot::VEL_AMP]));
  voice.frequency = note_frequency(note);
  voice.noise_state = noise_seed(note);
  voice.noise_count = 0;

  if (glide_from > 0.0f && glide_from != voice.frequency) {
    voice.glide_from = glide_from;
    voice.glide_start = clock;
    voice.glide_samples = glide_samples;
  }

  const std::uint32_t extra_copies =
      std::min(saturate_cast<std::uint32_t>(v[slot::UNISON_VOICES]), static_cast<std::uint32_t>(MAX_UNISON - 1));
  voice.unison_count = static_cast<std::uint8_t>(extra_copies + 1);
  if (voice.unison_count >= 2) {
    for (std::size_t i = 0; i < voice.unison_count; ++i) {
      voice.osc1_phases[i] = OSC1_UNISON_PHASES[i];
      voice.osc2_phases[i] = OSC2_UNISON_PHASES[i];
    }
  }

  // Each note gets its own random LFO sequence, reproducible for a given
  // seed and start order.
  const std::uint64_t a = splitmix64_finalise(SPLITMIX64_GAMMA + 2 * voice.stamp + 2) ^ sequencer_.state.seed;
  const std::uint64_t b = (a ^ LFO_SEED_SALT) + SPLITMIX64_GAMMA;
  voice.lfo_seed = splitmix64_finalise(b);

  // First snapshot pair: now, and the next period boundary.
  // The phases and cycles are 0 in a started voice.
  const float lfo1_now = voice.lfo(0, v[slot::LFO1_SHAPE]);
  const float lfo2_now = voice.lfo(1, v[slot::LFO2_SHAPE]);
  const Modulation start = voice.modulate(clock, v.data(), lfo1_now, lfo2_now, 0.0f, fs, &shared_memos_);
  voice.mod_start = start.mod;

  const std::uint64_t next = clock - clock % CONTROL_PERIOD + CONTROL_PERIOD;
  const float until_next = static_cast<float>(next - clock);
  const float lfo1_rate = lfo_rate_hz(v[slot::LFO1_SYNC], v[slot::LFO1_RATE], sequencer_.state.tempo);
  const float lfo2_rate = lfo_rate_hz(v[slot::LFO2_SYNC], v[slot::LFO2_RATE], sequencer_.state.tempo);
  advance_lfo(voice.lfo1_phase, voice.lfo1_cycle, lfo1_rate * start.lfo1_rate_multiplier * until_next / fs);
  advance_lfo(voice.lfo2_phase, voice.lfo2_cycle, lfo2_rate * start.lfo2_rate_multiplier * until_next / fs);
  const float lfo1_next = voice.lfo(0, values_end[slot::LFO1_SHAPE]);
  const float lfo2_next = voice.lfo(1, values_end[slot::LFO2_SHAPE]);
  voice.mod_end = voice.modulate(next, values_end.data(), lfo1_next, lfo2_next, 0.0f, fs, &shared_memos_).mod;

  if (voice.unison_count >= 2) {
    const int n = voice.unison_count;
    voice.unison_start = unison_table(n, v[slot::UNISON_DETUNE], v[slot::UNISON_SPREAD]);
    voice.unison_end = unison_table(n, values_end[slot::UNISON_DETUNE], values_end[slot::UNISON_SPREAD]);
  }

  voice.period_start = clock;
  voice.period_end = next;
  svf_set_coefficients(voice.svf_left, voice.mod_start.cutoff, voice.mod_start.filter_q, fs);
  voice.filter_cutoff_bits = std::bit_cast<std::uint32_t>(voice.mod_start.cutoff);
  voice.filter_q_bits = std::bit_cast<std::uint32_t>(voice.mod_start.filter_q);
  svf_copy_coefficients(voice.svf_left, voice.svf_right);
  return index;
}

void Engine::retune_voice(std::size_t index, std::uint8_t note, float velocity) noexcept {
  DROVMERE_CHECK(index < VOICE_COUNT);
  release_lanes(voice_lanes_, voices);
  Voice& voice = voices[index];
  const std::uint32_t glide_samples = glide_length(values_start[slot::GLIDE_TIME], fs);
  // Glide on from wherever the pitch is now, also in the middle of a glide.
  const float current = voice.glided_frequency(clock);
  voice.glide_from = current;
  voice.glide_start = clock;
  voice.glide_samples = glide_samples;
  voice.frequency = note_frequency(note);
  voice.note = note;
  voice.velocity = sanitise_velocity(velocity);
  voice.envelope.peak = envelope_peak(voice.velocity, values_start[slot::VEL_AMP]);
}

void Engine::release_key(std::uint8_t note) noexcept {
  release_lanes(voice_lanes_, voices);  // a release starts from the level now
  for (Voice& v : voices) {
    if (!v.active || v.sequencer_owned || v.note != note || v.envelope.releasing()) continue;
    v.envelope.release(values_start[slot::RELEASE], fs);
  }
}

}  // namespace drovmere
