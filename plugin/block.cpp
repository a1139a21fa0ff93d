// One audio block: resynchronisation, material switches, editor messages,
// the transport, parameter changes, the render split at every incoming event,
// MIDI out, the mono fold and the status block.
//
// Audio thread, the plug-in's alone while the block runs: no allocation, no
// lock, no logging, no system call.

#include <algorithm>
#include <limits>

#include "core/base/numeric.hpp"
#include "core/engine/param_slots.hpp"
#include "core/seq/transport.hpp"
#include "plugin/standalone.hpp"
#include "plugin/synth_plugin.hpp"

namespace drovmere {

namespace {

// Controller number of the modulation wheel.
constexpr std::uint8_t MOD_WHEEL_CONTROLLER = 1;
// Tempo handed to a followed host transport that reports none, BPM.
constexpr double FALLBACK_HOST_TEMPO = 120.0;
constexpr double SECONDS_PER_MINUTE = 60.0;

// The host position in samples: the sample position when given, else the
// seconds or the beats at the tempo, rounded half away from zero and
// saturated to the signed 64-bit range. Nothing when none can be derived.
std::optional<std::int64_t> host_position(const Transport& transport) noexcept {
  const double rate = static_cast<double>(transport.sample_rate);
  if (transport.pos_samples) return *transport.pos_samples;
  if (transport.pos_seconds) return saturate_cast<std::int64_t>(round_half_away(*transport.pos_seconds * rate));
  if (transport.pos_beats && transport.tempo) {
    return saturate_cast<std::int64_t>(
        round_half_away(*transport.pos_beats / *transport.tempo * SECONDS_PER_MINUTE * rate));
  }
  return std::nullopt;
}

PlayReference reference_of(const SynthParams& params) noexcept {
  switch (params.play_reference()) {
    case PlayReference::pattern:
      return PlayReference::pattern;
    case PlayReference::performance:
      return PlayReference::performance;
    default:
      return PlayReference::off;
  }
}

// A part of the host's meter, held to 1..`most` (the sequencer then checks
// the meter as a whole).
std::uint8_t meter_part(std::int32_t value, std::uint8_t most) noexcept {
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(value, 1, most));
}

// The host's transport for a sequencer that follows it.
TransportInfo followed_transport(const Transport& transport) noexcept {
  TransportInfo info;
  info.beats = *transport.pos_beats;
  info.tempo = transport.tempo.value_or(FALLBACK_HOST_TEMPO);
  const bool meter_known = transport.time_sig_numerator.has_value() && transport.time_sig_denominator.has_value();
  info.meter_valid = meter_known ? 1 : 0;
  if (meter_known) {
    info.numerator = meter_part(*transport.time_sig_numerator, MAX_METER_BEATS);
    info.denominator = meter_part(*transport.time_sig_denominator, MAX_METER_UNIT);
  }
  info.state = transport.playing ? TRANSPORT_PLAYING : TRANSPORT_STOPPED;
  return info;
}

// `span` from `from` to `to`, cut to its length, so that a channel shorter
// than the block is never written past its end.
std::span<float> slice(std::span<float> span, std::size_t from, std::size_t to) noexcept {
  const std::size_t begin = std::min(from, span.size());
  const std::size_t end = std::min(std::max(to, begin), span.size());
  return span.subspan(begin, end - begin);
}

std::int64_t saturating_add(std::int64_t a, std::uint32_t b) noexcept {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  return a > MAX - static_cast<std::int64_t>(b) ? MAX : a + static_cast<std::int64_t>(b);
}

}  // namespace

void SynthPlugin::process(AudioBuffer& buffer, ProcessContext& context) noexcept {
  const Transport& transport = context.transport;
  const std::uint32_t n = buffer.samples;

  // 1. What the host asks for this block.
  const PlayReference reference = reference_of(*params_);
  const bool sequencer_on = params_->sequencer_on();

  // 2. The host position.
  const std::optional<std::int64_t> position = host_position(transport);
  const bool known_and_playing = position.has_value() && transport.playing;

  // 3. Resynchronise after a reset: a short forward gap is rendered silently,
  // anything else starts the material afresh.
  if (resync_) {
    resync_ = false;
    bool caught_up = false;
    if (known_and_playing && expected_position_) {
      const __int128 gap = static_cast<__int128>(*position) - *expected_position_;
      if (gap >= 0 && gap <= static_cast<__int128>(sample_rate_)) {
        render_on_seek_ = false;
        catch_up(static_cast<std::uint64_t>(gap));
        caught_up = true;
      }
    }
    if (!caught_up) apply_play_reference(reference);
  }

  // 4. Switch material.
  if (reference != applied_reference_ || (reference == PlayReference::off && sequencer_on != sequencer_enabled_) ||
      reload_pending_) {
    reload_pending_ = false;
    apply_play_reference(reference);
  }

  // 5. The editor's messages, in ring order.
  std::uint64_t messages = 0;
  while (link_reader_.try_pop(incoming_message_)) {
    handle_link_message(incoming_message_);
    ++messages;
  }

  // 6. What incoming keys do while the sequencer runs.
  engine_.set_midi_in_mode(static_cast<std::uint32_t>(params_->midi_in_mode().index()));

  // 7. Transport.
  if (reference == PlayReference::off && sequencer_enabled_) {
    if (!STANDALONE_MODE.load(std::memory_order_relaxed) && transport.pos_beats) {
      engine_.sync_transport(followed_transport(transport));
    } else {
      // The sequencer runs on its own clock and starts again from the
      // chain's beginning whenever it has stopped.
      TransportInfo own_clock;
      own_clock.state = TRANSPORT_NONE;
      engine_.sync_transport(own_clock);
      if (!engine_.sequencer().state.running) engine_.restart_transport();
    }
  } else if (reference != PlayReference::off && transport.playing) {
    // Reference material follows the host position.
    if (position && *position >= 0 && static_cast<std::uint64_t>(*position) != engine_.clock) {
      seek_engine(reference, *position);
    }
  }

  // 8. Parameter changes, at the block's first sample.
  render_on_seek_ = false;
  queue_param_changes();
  const std::uint64_t block_start = engine_.clock;
  expected_position_ = known_and_playing ? std::optional<std::int64_t>(saturating_add(*position, n)) : std::nullopt;

  // 9. Nothing to render into: no channel, or a mono block longer than the
  // right-channel scratch. The events wait for a later block.
  const std::size_t channel_count = buffer.channels.size();
  if (channel_count == 0) return;
  if (channel_count == 1 && scratch_.size() < n) {
    const std::span<float> out = buffer.channels[0];
    std::fill(out.begin(), out.begin() + std::min<std::size_t>(n, out.size()), 0.0f);
    return;
  }

  // 10. Render, split at every incoming event so notes and controllers land
  // on their sample.
  const std::span<float> left = buffer.channels[0];
  const std::span<float> right = channel_count == 1 ? std::span<float>(scratch_) : buffer.channels[1];
  std::size_t cursor = 0;
  for (const MidiEvent& event : context.input) {
    const std::size_t t = std::min<std::size_t>(event.timing, n);
    if (t > cursor) {
      engine_.process(slice(left, cursor, t), slice(right, cursor, t));
      cursor = t;
    }
    // An event timed before the cursor acts at the cursor.
    switch (event.kind) {
      case MidiEventKind::note_on:
        if (event.value > 0.0f) {
          keys_writer_.try_push(PlayedKey{event.number, event.value});
          engine_.play_key(event.number, event.value);
        } else {
          // Velocity 0 (or below, or NaN) is a release.
          keys_writer_.try_push(PlayedKey{event.number, 0.0f});
          engine_.release_key(event.number);
        }
        break;
      case MidiEventKind::note_off:
        keys_writer_.try_push(PlayedKey{event.number, 0.0f});
        engine_.release_key(event.number);
        break;
      case MidiEventKind::channel_pressure:
        engine_.queue_param(engine_.clock, AFTERTOUCH_SLOT, event.value);
        break;
      case MidiEventKind::controller:
        if (event.number == MOD_WHEEL_CONTROLLER) engine_.queue_param(engine_.clock, MOD_WHEEL_SLOT, event.value);
        break;
      default:
        break;  // it split the render; nothing more
    }
  }
  if (n > cursor) engine_.process(slice(left, cursor, n), slice(right, cursor, n));

  // 11. MIDI out.
  send_midi(context.output, block_start, n);

  // 12. Layout.
  if (channel_count == 1) {
    const std::size_t count = std::min<std::size_t>(n, left.size());
    for (std::size_t i = 0; i < count; ++i) left[i] = (left[i] + scratch_[i]) * 0.5f;
  } else {
    for (std::size_t c = 2; c < channel_count; ++c) {
      const std::span<float> extra = buffer.channels[c];
      std::fill(extra.begin(), extra.begin() + std::min<std::size_t>(n, extra.size()), 0.0f);
    }
  }

  // 13. Status.
  publish_status(reference, messages);
}

void SynthPlugin::send_midi(OutputEvents* output, std::uint64_t block_start, std::uint32_t samples) noexcept {
  // Owed note-offs first, at the block's first sample; the list forgets them
  // once pushed: one the output has no room for is the host's to carry to a
  // later block (see MidiOutRoom).
  for (const std::uint8_t pitch : pending_note_offs_.owed()) {
    if (output != nullptr) output->push(MidiEvent{0, MidiEventKind::note_off, 0, pitch, 0.0f});
  }
  pending_note_offs_.clear();

  const std::uint64_t last = samples == 0 ? 0 : samples - 1;
  while (const std::optional<NoteEvent> event = engine_.pop_note_event()) {
    if (output == nullptr) continue;
    const std::uint64_t offset = event->time > block_start ? std::min(event->time - block_start, last) : 0;
    const bool on = (event->flags & NOTE_EVENT_ON) != 0;
    output->push(MidiEvent{static_cast<std::uint32_t>(offset), on ? MidiEventKind::note_on : MidiEventKind::note_off,
                           0, event->note, on ? event->velocity : 0.0f});
  }
}

void SynthPlugin::publish_status(PlayReference reference, std::uint64_t messages) noexcept {
  StatusBlock& status = link_->status();
  status.blocks.fetch_add(1, std::memory_order_relaxed);
  status.messages_handled.fetch_add(messages, std::memory_order_relaxed);
  const std::uint32_t active = engine_.active_voices();
  const std::uint32_t sounding = engine_.sounding_voices();
  status.active_voices.store(active, std::memory_order_relaxed);
  status.sounding_voices.store(sounding, std::memory_order_relaxed);
  StatusBlock::raise_to(status.max_active_voices, active);
  StatusBlock::raise_to(status.max_sounding_voices, sounding);
  status.dropped_param_events.store(engine_.dropped_param_events, std::memory_order_relaxed);
  const SequencerState& seq = engine_.sequencer().state;
  status.tempo.store(seq.tempo, std::memory_order_relaxed);
  status.meter.store(static_cast<std::uint32_t>(seq.meter_unit) | static_cast<std::uint32_t>(seq.meter_beats) << 8,
                     std::memory_order_relaxed);
  const BarBeat bar_beat = engine_.bar_and_beat();
  status.bar.store(bar_beat.bar, std::memory_order_relaxed);
  status.beat.store(bar_beat.beat, std::memory_order_relaxed);
  status.running.store(seq.running ? 1 : 0, std::memory_order_relaxed);
  const PlayingStep& playing = seq.playing_step;
  const std::int64_t packed = static_cast<std::int64_t>(playing.step | static_cast<std::uint64_t>(playing.pattern) << 8 |
                                                        playing.chain_index << 16);
  status.position.store(seq.running && reference == PlayReference::off ? packed : -1, std::memory_order_relaxed);
  status.transpose.store(seq.transpose, std::memory_order_relaxed);
}

}  // namespace drovmere
