// The engine's side of its sequencer: the voices as the sequencer plays
// them, keys while it runs, the reference material, and a jump in time.
// Audio thread (the reference loaders also on the thread that owns the
// engine before the audio starts); noexcept, no lock, no allocation.

#include <algorithm>

#include "core/base/check.hpp"
#include "core/engine/engine.hpp"
#include "core/seq/reference.hpp"

namespace drovmere {

StartedVoice Engine::start_sequencer_voice(std::uint8_t pitch, float velocity) noexcept {
  const std::size_t index = start_voice(pitch, velocity, 0.0f);
  Voice& voice = voices[index];
  voice.sequencer_owned = true;
  return {index, voice.stamp};
}

bool Engine::voice_plays(std::size_t index, std::uint64_t stamp) const noexcept {
  DROVMERE_CHECK(index < VOICE_COUNT);
  const Voice& voice = voices[index];
  return voice.active && voice.stamp == stamp && !voice.envelope.releasing();
}

void Engine::release_voice(std::size_t index, std::uint64_t stamp) noexcept {
  if (!voice_plays(index, stamp)) return;  // taken over by another note, or already releasing
  release_lanes(voice_lanes_, voices);  // a release starts from the level now
  voices[index].envelope.release(values_start[slot::RELEASE], fs);
}

void Engine::play_key(std::uint8_t note, float velocity) noexcept {
  if (!sequencer_.take_key(clock, note, *this)) note_on(note, velocity);
}

void Engine::load_reference_pattern() noexcept {
  sequencer_.load_reference_pattern();
  restart_transport();
}

void Engine::load_reference_performance() noexcept {
  for (const ReferenceEvent& event : REFERENCE_AUTOMATION) {
    const std::uint64_t time = reference_event_time(event.half_seconds, sample_rate);
    if (event.prepared) {
      queue_param(time, event.index, event.value);
    } else {
      // Stored exactly as listed, smoothed like any other change.
      append_param_event(ParamEvent{time, event.value, event.index, false});
    }
  }
  load_reference_pattern();
}

void Engine::jump_to_time(std::uint64_t t) noexcept {
  // 1. Held notes end without releasing their voices one by one: every
  //    voice is silenced next.
  sequencer_.drop_held_notes(t);
  // 2. Silence.
  release_lanes(voice_lanes_, voices);
  for (Voice& voice : voices) voice = Voice{};
  // 3. Parameter events due by t apply at once, in queue order; later ones
  //    stay queued in order. No smoothing remains afterwards.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < param_event_count; ++i) {
    const ParamEvent& event = param_events[i];
    if (event.time <= t) {
      DROVMERE_CHECK(event.index < PARAM_SLOTS);
      targets[event.index] = event.value;
    } else {
      param_events[kept++] = event;
    }
  }
  param_event_count = kept;
  values_start = targets;
  values_end = targets;
  values_at_rest_ = false;
  update_shape_selections();
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) custom_levels[h] = values_start[slot::HARMONIC_1 + h];
  custom_weights_end = build_custom_wave(*harmonic_tables, custom_levels);
  custom_weights_start = custom_weights_end;
  // The delay time lands on its target without a glide; the lines keep
  // their echoes.
  delay.snap_time(values_end[slot::DELAY_SYNC], values_end[slot::DELAY_TIME], sequencer_.state.tempo);
  // 4. Time only moves forward.
  clock = std::max(clock, t);
  // 5. A running sequencer is placed where its clock says it is now.
  sequencer_.follow_jump(clock, *this);
}

}  // namespace drovmere
