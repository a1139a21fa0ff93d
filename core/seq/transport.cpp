// Transport moves of the sequencer that do not start from the chain's
// beginning: placing it at a position, jumping the whole engine in time, and
// following a host transport. Audio thread; noexcept, no lock, no allocation.

#include "core/seq/transport.hpp"

#include "core/base/check.hpp"
#include "core/dsp/oscillator.hpp"
#include "core/engine/engine.hpp"

#include <algorithm>
#include <cmath>

namespace drovmere {

namespace {

// Host tempos outside this range are limited to it (BPM).
constexpr double MIN_HOST_TEMPO = 20.0;
constexpr double MAX_HOST_TEMPO = 400.0;
// Host positions are limited to a billion beats either way, so the
// milli-tick arithmetic stays well inside double precision.
constexpr double MAX_HOST_BEATS = 1e9;
// A host position further than one tick from the prediction is a jump.
constexpr double RELOCATE_MILLITICKS = 1000.0;
// Two successive tempo-change estimates within 10 % of each other make a ramp.
constexpr double RAMP_AGREEMENT = 0.1;

// Milli-ticks per sample at `tempo` BPM.
double millitick_per_sample(double tempo, std::uint32_t sample_rate) noexcept {
  return tempo * MILLITICKS_PER_BEAT / (static_cast<double>(sample_rate) * 60.0);
}

// a - b for sample times, as a signed double.
double sample_difference(std::uint64_t a, std::uint64_t b) noexcept {
  return a >= b ? static_cast<double>(a - b) : -static_cast<double>(b - a);
}

bool valid_meter(std::uint8_t numerator, std::uint8_t denominator) noexcept {
  const bool power_of_two = denominator != 0 && (denominator & (denominator - 1)) == 0;
  return numerator >= 1 && numerator <= 32 && power_of_two && denominator <= 32;
}

}  // namespace

void Engine::locate(double position) noexcept {
  release_sequencer_notes(clock);
  seq.step_slots = {};
  const double tempo =
      seq.following_host ? seq.host_tempo : static_cast<double>(seq.anchor_tempo) / 1000.0;
  const ChainPlace place = chain_place_at(seq, sample_rate, tempo, position);
  seq.chain_index = place.chain_index;
  seq.step_index = place.step;
  seq.next_step_tick = place.tick;
  seq.playing_tick = place.tick;
  seq.step_counter = place.step_counter;
  seq.next_step_time = std::max(
      clock, ticks_to_samples(seq, sample_rate, MilliTicks{place.tick} * MILLITICKS_PER_TICK));
  recompute_wake_time();
}

void Engine::jump_to_time(std::uint64_t t) noexcept {
  // 1. Held notes end without releasing their voices one by one: every
  //    voice is silenced next.
  for (std::size_t i = 0; i < seq.held_count; ++i) {
    append_note_event(EngineNoteEvent{t, 0.0f, seq.held_notes[i].pitch, 0});
  }
  seq.held_count = 0;
  // 2. Silence.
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
  update_shape_selections();
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) custom_levels[h] = values_start[slot::HARMONIC_1 + h];
  custom_weights_end = build_custom_wave(*harmonic_tables, custom_levels);
  custom_weights_start = custom_weights_end;
  // The delay time lands on its target without a glide; the lines keep
  // their echoes.
  delay.snap_time(values_end[slot::DELAY_SYNC], values_end[slot::DELAY_TIME], seq.tempo);
  // 4. Time only moves forward.
  clock = std::max(clock, t);
  // 5. A running sequencer is placed where its clock says it is now.
  if (seq.running) {
    double position = 0.0;
    if (seq.following_host) {
      position = host_position_at(host_clock_of(seq), sample_rate, clock) - seq.position_offset;
    } else {
      position = millitick_per_sample(static_cast<double>(seq.anchor_tempo) / 1000.0, sample_rate) *
                     sample_difference(clock, seq.anchor_sample) +
                 static_cast<double>(seq.anchor_tick) * static_cast<double>(MILLITICKS_PER_TICK);
    }
    locate(position);
  }
  recompute_wake_time();
}

void Engine::sync_transport(const TransportInfo& info) noexcept {
  if (info.state != TRANSPORT_STOPPED && info.state != TRANSPORT_PLAYING) {
    // No host transport: a followed host that went away stops the sequencer.
    if (seq.following_host) {
      stop_transport();
      seq.following_host = false;
    }
    return;
  }

  const double tempo = std::isfinite(info.tempo)
                           ? std::clamp(info.tempo, MIN_HOST_TEMPO, MAX_HOST_TEMPO)
                           : 120.0;
  const double position = std::isfinite(info.beats)
                              ? std::clamp(info.beats, -MAX_HOST_BEATS, MAX_HOST_BEATS) * MILLITICKS_PER_BEAT
                              : 0.0;
  if (info.meter_valid == 1 && valid_meter(info.numerator, info.denominator)) {
    seq.meter_beats = info.numerator;
    seq.meter_unit = info.denominator;
  }
  // Thousandths of a BPM, halves rounded upwards.
  seq.tempo = static_cast<std::uint32_t>(std::clamp(std::floor(1000.0 * tempo + 0.5), 20000.0, 400000.0));

  bool relocate = true;
  if (seq.following_host) {
    const double predicted = host_position_at(host_clock_of(seq), sample_rate, clock);
    relocate = std::abs(predicted - position) > RELOCATE_MILLITICKS;
    double estimate = 0.0;
    const bool later = clock > seq.host_anchor_sample;
    if (later) estimate = (tempo - seq.host_tempo) / static_cast<double>(clock - seq.host_anchor_sample);
    if (later && !relocate && estimate != 0.0) {
      // A ramp is trusted only once two measurements agree.
      const bool agrees =
          std::abs(estimate - seq.host_ramp_estimate) <= RAMP_AGREEMENT * std::abs(estimate);
      seq.host_tempo_ramp = agrees ? estimate : 0.0;
      seq.host_ramp_estimate = estimate;
    } else {
      seq.host_tempo_ramp = 0.0;
      seq.host_ramp_estimate = 0.0;
    }
  } else {
    seq.host_tempo_ramp = 0.0;
    seq.host_ramp_estimate = 0.0;
  }

  seq.following_host = true;
  seq.host_anchor_sample = clock;
  seq.host_anchor_position = position;
  seq.host_tempo = tempo;
  seq.anchor_tempo = seq.tempo;

  if (info.state == TRANSPORT_PLAYING) {
    if (relocate || !seq.running) {
      seq.position_offset = 0.0;
      seq.running = true;
      locate(position);
    } else {
      seq.next_step_time = std::max(
          clock, ticks_to_samples(seq, sample_rate, MilliTicks{seq.next_step_tick} * MILLITICKS_PER_TICK));
    }
    recompute_wake_time();
  } else if (seq.running) {
    stop_transport();
  }
}

}  // namespace drovmere
