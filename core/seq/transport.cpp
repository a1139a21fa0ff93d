// Transport moves of the sequencer that do not start from the chain's
// beginning: placing it at a position, following a jump of the engine in
// time, and following a host transport. Audio thread; noexcept, no lock, no
// allocation.

#include "core/seq/transport.hpp"

#include <algorithm>
#include <cmath>

#include "core/seq/sequencer.hpp"

namespace drovmere {

namespace {

// Host tempos are held to the tempo range the sequencer plays at (BPM).
constexpr double MIN_HOST_TEMPO = static_cast<double>(MIN_TEMPO) / 1000.0;
constexpr double MAX_HOST_TEMPO = static_cast<double>(MAX_TEMPO) / 1000.0;
// Tempo reported by a host transport that gives no usable one, BPM.
constexpr double DEFAULT_HOST_TEMPO = 120.0;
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

}  // namespace

void Sequencer::locate(std::uint64_t now, double position, SequencerVoices& voices) noexcept {
  SequencerState& seq = state;
  release_notes(now, voices);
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
      now, ticks_to_samples(seq, sample_rate, MilliTicks{place.tick} * MILLITICKS_PER_TICK));
  recompute_wake_time();
}

void Sequencer::follow_jump(std::uint64_t now, SequencerVoices& voices) noexcept {
  const SequencerState& seq = state;
  if (seq.running) {
    double position = 0.0;
    if (seq.following_host) {
      position = host_position_at(host_clock_of(seq), sample_rate, now) - seq.position_offset;
    } else {
      position = millitick_per_sample(static_cast<double>(seq.anchor_tempo) / 1000.0, sample_rate) *
                     sample_difference(now, seq.anchor_sample) +
                 static_cast<double>(seq.anchor_tick) * static_cast<double>(MILLITICKS_PER_TICK);
    }
    locate(now, position, voices);
  }
  recompute_wake_time();
}

void Sequencer::sync_transport(std::uint64_t now, const TransportInfo& info, SequencerVoices& voices) noexcept {
  SequencerState& seq = state;
  if (info.state != TRANSPORT_STOPPED && info.state != TRANSPORT_PLAYING) {
    // No host transport: a followed host that went away stops the sequencer.
    if (seq.following_host) {
      stop(now, voices);
      seq.following_host = false;
    }
    return;
  }

  const double tempo = std::isfinite(info.tempo)
                           ? std::clamp(info.tempo, MIN_HOST_TEMPO, MAX_HOST_TEMPO)
                           : DEFAULT_HOST_TEMPO;
  const double position = std::isfinite(info.beats)
                              ? std::clamp(info.beats, -MAX_HOST_BEATS, MAX_HOST_BEATS) * MILLITICKS_PER_BEAT
                              : 0.0;
  if (info.meter_valid == 1) set_meter(info.numerator, info.denominator);
  // Thousandths of a BPM, halves rounded upwards.
  seq.tempo = static_cast<std::uint32_t>(
      std::clamp(std::floor(1000.0 * tempo + 0.5), static_cast<double>(MIN_TEMPO), static_cast<double>(MAX_TEMPO)));

  bool relocate = true;
  if (seq.following_host) {
    const double predicted = host_position_at(host_clock_of(seq), sample_rate, now);
    relocate = std::abs(predicted - position) > RELOCATE_MILLITICKS;
    double estimate = 0.0;
    const bool later = now > seq.host_anchor_sample;
    if (later) estimate = (tempo - seq.host_tempo) / static_cast<double>(now - seq.host_anchor_sample);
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
  seq.host_anchor_sample = now;
  seq.host_anchor_position = position;
  seq.host_tempo = tempo;
  seq.anchor_tempo = seq.tempo;

  if (info.state == TRANSPORT_PLAYING) {
    if (relocate || !seq.running) {
      seq.position_offset = 0.0;
      seq.running = true;
      locate(now, position, voices);
    } else {
      seq.next_step_time = std::max(
          now, ticks_to_samples(seq, sample_rate, MilliTicks{seq.next_step_tick} * MILLITICKS_PER_TICK));
    }
    recompute_wake_time();
  } else if (seq.running) {
    stop(now, voices);
  }
}

}  // namespace drovmere
