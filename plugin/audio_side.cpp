// The audio side's application of host parameter changes, editor messages and
// play references to the engine, and the silent renders that bring the
// engine to a host position.
//
// Everything here runs on the audio thread, inside the block: no allocation,
// no lock, no logging.

#include <algorithm>
#include <bit>

#include "plugin/preset/patch.hpp"
#include "plugin/preset/quantised_values.hpp"
#include "plugin/synth_plugin.hpp"

namespace drovmere {

namespace {

constexpr std::size_t LAST_STEP = STEPS_PER_PATTERN - 1;

bool same_bits(float a, float b) noexcept {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

bool any_differs_from_default(const std::array<float, PARAM_COUNT>& values) noexcept {
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    if (!same_bits(values[i], PARAM_SPECS[i].default_value)) return true;
  }
  return false;
}

}  // namespace

void SynthPlugin::queue_param_changes() noexcept {
  // While no row stored a value since the last pass, and nothing else set
  // last_sent_, every rounded value still equals last_sent_: nothing to
  // queue, and the 77 values are not rounded again.
  const std::uint64_t stores = params_->row_stores();
  if (scanned_stores_ == stores) return;
  scanned_stores_ = stores;
  const std::array<float, PARAM_COUNT> host = quantised_values(*params_);
  const std::uint64_t t = engine_.clock;
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    if (!same_bits(host[i], last_sent_[i])) engine_.queue_param(t, static_cast<std::uint16_t>(i), host[i]);
    // Recorded even when the queue dropped it: a dropped change is not retried.
    last_sent_[i] = host[i];
  }
}

void SynthPlugin::set_last_sent(const std::array<float, PARAM_COUNT>& values) noexcept {
  last_sent_ = values;
  scanned_stores_.reset();  // the next pass compares with these
}

void SynthPlugin::handle_link_message(const LinkMessage& message) noexcept {
  const bool reference_plays = applied_reference_ != PlayReference::off;
  switch (message.kind_byte()) {
    case static_cast<std::uint8_t>(LinkMessage::Kind::params_snapshot): {
      if (reference_plays) return;
      // The editor sets the host parameters before it sends the snapshot, so
      // the host values are what the engine should hear.
      const std::array<float, PARAM_COUNT> host = quantised_values(*params_);
      if (engine_.clock != 0 || any_differs_from_default(host)) {
        engine_.queue_patch(engine_.clock, host);
        set_last_sent(host);
      }
      return;
    }
    case static_cast<std::uint8_t>(LinkMessage::Kind::write_pattern): {
      const LinkMessage::WritePattern write = message.write_pattern();
      if (write.slot >= PATTERN_COUNT) return;  // never sent; nothing to write to
      sequence_->patterns[write.slot] = write.pattern;
      if (!reference_plays) engine_.write_pattern(write.slot, write.pattern);
      return;
    }
    case static_cast<std::uint8_t>(LinkMessage::Kind::write_step): {
      const LinkMessage::WriteStep write = message.write_step();
      if (write.pattern >= PATTERN_COUNT) return;  // never sent; nothing to write to
      const std::size_t step = std::min<std::size_t>(write.step, LAST_STEP);
      sequence_->patterns[write.pattern].steps[step] = write.value;
      if (!reference_plays) engine_.write_step(write.pattern, step, write.value);
      return;
    }
    case static_cast<std::uint8_t>(LinkMessage::Kind::sequence_settings): {
      const LinkMessage::SequenceSettings settings = message.sequence_settings();
      const std::size_t n = std::clamp<std::size_t>(settings.chain_length, 1, CHAIN_CAPACITY);
      // The mirror keeps what the editor sent; the engine takes it checked.
      sequence_->chain = settings.chain;
      sequence_->chain_length = n;
      sequence_->tempo = settings.tempo;
      sequence_->meter_beats = settings.meter_beats;
      sequence_->meter_unit = settings.meter_unit;
      sequence_->seed = settings.seed;
      if (reference_plays) return;
      engine_.set_chain(std::span<const std::uint8_t>(settings.chain.data(), n));
      engine_.set_tempo(settings.tempo);
      engine_.set_meter(settings.meter_beats, settings.meter_unit);
      engine_.set_seed(settings.seed);
      return;
    }
    case static_cast<std::uint8_t>(LinkMessage::Kind::note_on): {
      // Keys from the editor's keyboard play whatever material is loaded.
      const LinkMessage::NoteOn note = message.note_on();
      engine_.play_key(note.pitch, note.velocity);
      return;
    }
    case static_cast<std::uint8_t>(LinkMessage::Kind::note_off):
      engine_.release_key(message.note_off().pitch);
      return;
    default:
      return;  // a kind byte the editor never writes
  }
}

void SynthPlugin::drain_note_events_into_owed() noexcept {
  while (const std::optional<NoteEvent> event = engine_.pop_note_event()) {
    if ((event->flags & NOTE_EVENT_ON) == 0) pending_note_offs_.add(event->note);
  }
}

void SynthPlugin::discard_note_events() noexcept {
  while (engine_.pop_note_event()) {
  }
}

void SynthPlugin::apply_play_reference(PlayReference mode) noexcept {
  // The notes the sequencer still holds end here; their note-offs are owed
  // to the MIDI output.
  engine_.stop_transport();
  drain_note_events_into_owed();
  engine_.reset_params();
  set_last_sent(PARAM_DEFAULTS);
  applied_reference_ = mode;
  sequencer_enabled_ = params_->sequencer_on();

  switch (mode) {
    case PlayReference::pattern: {
      // The host's sound reaches it through the next queue_param_changes, as
      // changes from the defaults.
      engine_.load_reference_pattern();
      return;
    }
    case PlayReference::performance:
      engine_.load_reference_performance();
      // The host's settings do not override the performance until one of
      // them changes.
      set_last_sent(quantised_values(*params_));
      return;
    case PlayReference::off:
    default: {
      engine_.load_sequence(*sequence_);
      const std::array<float, PARAM_COUNT> host = quantised_values(*params_);
      if (any_differs_from_default(host)) {
        engine_.queue_patch(0, host);
        set_last_sent(host);
      }
      // The block starts the sequencer when the switch is on.
      return;
    }
  }
}

void SynthPlugin::render_silently(std::uint64_t samples, bool keep_note_offs) noexcept {
  while (samples > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(samples, SILENT_PIECE_SAMPLES));
    engine_.process(std::span<float>(silent_left_.data(), piece), std::span<float>(silent_right_.data(), piece));
    samples -= piece;
    if (keep_note_offs) {
      drain_note_events_into_owed();
    } else {
      discard_note_events();
    }
  }
}

void SynthPlugin::seek_engine(PlayReference mode, std::int64_t target) noexcept {
  apply_play_reference(mode);  // the engine clock is 0 from here
  const std::uint64_t to = target > 0 ? static_cast<std::uint64_t>(target) : 0;
  const std::uint64_t render_limit = SEEK_RENDER_LIMIT_S * sample_rate_;
  if (render_on_seek_ && to <= render_limit) {
    // Heard from here, the material sounds exactly as if it had played from
    // its start. The notes it plays in the dark never reach the MIDI output,
    // so their events are dropped; the note-offs owed from before the seek
    // stay owed, since their note-ons did go out.
    render_silently(to - std::min(to, engine_.clock), false);
  } else {
    engine_.jump_to_time(to);
  }
  discard_note_events();
}

void SynthPlugin::catch_up(std::uint64_t samples) noexcept { render_silently(samples, true); }

}  // namespace drovmere
