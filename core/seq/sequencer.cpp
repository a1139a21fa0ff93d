// The sequencer's material operations and its playing on the audio thread:
// the wake-up, step scheduling with swing, chance and hits, hit firing with
// slides, the held notes, and the own clock's start and stop. Everything is
// noexcept, takes no lock and never allocates.

#include "core/seq/sequencer.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/check.hpp"
#include "core/seq/reference.hpp"

namespace drovmere {

namespace {

// Added to a note's velocity by its accent.
constexpr float ACCENT_BOOST = 0.25f;

// Sample time of hit `index` of a slot: the hits divide the step's swung
// span evenly (whole-number arithmetic).
std::uint64_t hit_time(const StepSlot& slot, std::uint64_t index) noexcept {
  if (slot.ratchets == 0) return slot.start_time;
  const std::uint64_t span = slot.end_time > slot.start_time ? slot.end_time - slot.start_time : 0;
  const MilliTicks offset = MilliTicks{span} * index / slot.ratchets;
  return slot.start_time + static_cast<std::uint64_t>(offset);
}

// A step note as it is played: every field limited to its range.
StepNote clamped_note(const StepNote& note) noexcept {
  StepNote out = note;
  out.velocity = std::isnan(note.velocity) ? 0.0f : std::clamp(note.velocity, 0.0f, 1.0f);
  out.length = static_cast<std::uint16_t>(std::clamp<std::uint16_t>(note.length, 1, 512));
  out.gate = static_cast<std::uint16_t>(std::clamp<std::uint16_t>(note.gate, 1, 1000));
  out.pitch = std::min<std::uint8_t>(note.pitch, 127);
  return out;
}

// start + max(1, floor(gate x (end - start) / 1000)), with end before start
// counting as no time at all.
std::uint64_t gated_end(std::uint64_t start, std::uint64_t end, std::uint16_t gate) noexcept {
  const std::uint64_t span = end > start ? end - start : 0;
  const MilliTicks sounding = MilliTicks{gate} * span / 1000u;
  const MilliTicks total = MilliTicks{start} + std::max<MilliTicks>(sounding, 1);
  return total > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(total);
}

}  // namespace

Sequencer::Sequencer(std::uint32_t rate) : sample_rate(rate) {}

// ---------------------------------------------------------------------------
// Material

void Sequencer::reset() noexcept {
  state.reset();
  note_events.clear();
  dropped_note_events = 0;
}

void Sequencer::load(const Sequence& sequence) noexcept {
  *state.patterns = sequence.patterns;
  if (sequence.chain_length >= 1 && sequence.chain_length <= CHAIN_CAPACITY) {
    set_chain(std::span<const std::uint8_t>(sequence.chain.data(), sequence.chain_length));
  }
  set_tempo(sequence.tempo);
  set_meter(sequence.meter_beats, sequence.meter_unit);
  set_seed(sequence.seed);
}

void Sequencer::write_pattern(std::size_t slot, const Pattern& pattern) noexcept {
  DROVMERE_CHECK(slot < PATTERN_COUNT);
  (*state.patterns)[slot] = pattern;
}

void Sequencer::write_step(std::size_t pattern, std::size_t step, const Step& value) noexcept {
  DROVMERE_CHECK(pattern < PATTERN_COUNT && step < STEPS_PER_PATTERN);
  (*state.patterns)[pattern].steps[step] = value;
}

void Sequencer::set_chain(std::span<const std::uint8_t> entries) noexcept {
  DROVMERE_CHECK(!entries.empty() && entries.size() <= CHAIN_CAPACITY);
  std::copy(entries.begin(), entries.end(), state.chain.begin());
  state.chain_length = entries.size();
}

void Sequencer::set_tempo(std::uint32_t tempo) noexcept { state.tempo = std::clamp(tempo, MIN_TEMPO, MAX_TEMPO); }

bool Sequencer::set_meter(std::uint8_t beats, std::uint8_t unit) noexcept {
  if (!valid_meter(beats, unit)) return false;
  state.meter_beats = beats;
  state.meter_unit = unit;
  return true;
}

void Sequencer::set_seed(std::uint64_t seed) noexcept { state.seed = seed; }

void Sequencer::set_midi_in_mode(std::uint32_t mode) noexcept {
  state.midi_in_mode = (mode == static_cast<std::uint32_t>(MidiInMode::retrigger) ||
                        mode == static_cast<std::uint32_t>(MidiInMode::ignore))
                           ? static_cast<MidiInMode>(mode)
                           : MidiInMode::transpose;
}

void Sequencer::load_demo() noexcept {
  state.seed = write_demo_content(*state.patterns, state.chain, state.chain_length);
}

void Sequencer::load_reference_pattern() noexcept {
  write_reference_pattern((*state.patterns)[0]);
  state.chain.fill(0);
  state.chain_length = 1;
  state.tempo = REFERENCE_TEMPO;
}

// ---------------------------------------------------------------------------
// Note events

void Sequencer::append_note_event(const NoteEvent& event) noexcept {
  if (!note_events.push(event)) ++dropped_note_events;
}

std::optional<NoteEvent> Sequencer::pop_note_event() noexcept { return note_events.pop(); }

BarBeat Sequencer::bar_and_beat() const noexcept {
  return bar_and_beat_of(state.playing_tick, state.meter_beats, state.meter_unit);
}

// ---------------------------------------------------------------------------
// Held notes

void Sequencer::forget_held_note(std::size_t index) noexcept {
  DROVMERE_CHECK(index < state.held_count);
  std::copy(state.held_notes.begin() + static_cast<std::ptrdiff_t>(index) + 1,
            state.held_notes.begin() + static_cast<std::ptrdiff_t>(state.held_count),
            state.held_notes.begin() + static_cast<std::ptrdiff_t>(index));
  --state.held_count;
}

void Sequencer::end_held_note(std::size_t index, std::uint64_t t, SequencerVoices& voices) noexcept {
  DROVMERE_CHECK(index < state.held_count);
  const SequencerHeldNote held = state.held_notes[index];
  voices.release_voice(held.voice, held.voice_stamp);
  append_note_event(note_off_event(t, held.pitch));
  forget_held_note(index);
}

void Sequencer::release_notes(std::uint64_t t, SequencerVoices& voices) noexcept {
  for (std::size_t i = 0; i < state.held_count; ++i) {
    voices.release_voice(state.held_notes[i].voice, state.held_notes[i].voice_stamp);
    append_note_event(note_off_event(t, state.held_notes[i].pitch));
  }
  state.held_count = 0;
}

void Sequencer::drop_held_notes(std::uint64_t t) noexcept {
  for (std::size_t i = 0; i < state.held_count; ++i) {
    append_note_event(note_off_event(t, state.held_notes[i].pitch));
  }
  state.held_count = 0;
}

// ---------------------------------------------------------------------------
// The wake-up

void Sequencer::recompute_wake_time() noexcept {
  std::uint64_t wake = NO_TIME;
  if (state.running) wake = state.next_step_time;
  for (const StepSlot& slot : state.step_slots) {
    if (!slot.idle()) wake = std::min(wake, hit_time(slot, slot.ratchet_index));
  }
  for (std::size_t i = 0; i < state.held_count; ++i) {
    wake = std::min(wake, state.held_notes[i].off_time);
  }
  state.wake_time = wake;
}

void Sequencer::wake(std::uint64_t now, SequencerVoices& voices) noexcept {
  const std::uint64_t t = now;
  // 1. Notes whose time is up end first, in list order.
  for (std::size_t i = 0; i < state.held_count;) {
    if (state.held_notes[i].off_time <= t) {
      end_held_note(i, t, voices);
    } else {
      ++i;
    }
  }
  // 2. Hits of the steps already scheduled, older step first.
  fire_steps(t, voices);
  // 3. At most one new step per wake-up; a step that is also due already
  //    is scheduled at the next sample.
  if (state.running && state.next_step_time <= t) {
    schedule_step();
    fire_steps(t, voices);
  }
  recompute_wake_time();
}

void Sequencer::schedule_step() noexcept {
  SequencerState& seq = state;
  const ChainStep place = next_chain_step(seq);
  const Pattern& pattern = (*seq.patterns)[place.pattern];
  DROVMERE_CHECK(pattern.division != 0);
  const std::uint64_t tps = ticks_per_step(pattern.division);
  const std::uint16_t swing = clamp_swing(pattern.swing);
  const std::uint64_t k = seq.next_step_tick;

  // Tempo changes take effect at a step boundary: the own clock is
  // re-anchored on the straight grid where this step begins.
  if (seq.tempo != seq.anchor_tempo) {
    seq.anchor_sample = seq.next_step_time;
    seq.anchor_tick = k;
    seq.anchor_tempo = seq.tempo;
  }

  const SwungSpan span = swung_step_span(k, tps, swing, place.step);
  StepSlot slot{};
  slot.step_counter = seq.step_counter;
  slot.start_time = ticks_to_samples(seq, sample_rate, span.start);
  slot.end_time = ticks_to_samples(seq, sample_rate, span.end);

  const Step& step = pattern.steps[place.step];
  if (step_plays(step.probability, seq.seed, seq.step_counter)) {
    DROVMERE_CHECK(step.note_count <= NOTES_PER_STEP);
    slot.note_count = step.note_count;
    for (std::size_t n = 0; n < step.note_count; ++n) {
      const StepNote note = clamped_note(step.notes[n]);
      slot.notes[n] = note;
      const std::uint64_t length_end = ticks_to_samples(
          seq, sample_rate, swung_note_end(k, tps, swing, place.step, note.length));
      slot.note_off_times[n] = gated_end(slot.start_time, length_end, note.gate);
    }
  }
  // Hits are counted whether or not the step plays: an empty hit still ends
  // a waiting slide.
  slot.ratchets = step_hit_count(step.ratchets, step.random_ratchets != 0, seq.seed, seq.step_counter);

  std::size_t target = 0;
  if (!seq.step_slots[0].idle()) {
    if (seq.step_slots[1].idle()) {
      target = 1;
    } else {
      target = seq.step_slots[0].step_counter < seq.step_slots[1].step_counter ? 0 : 1;
    }
  }
  seq.step_slots[target] = slot;

  seq.playing_step = PlayingStep{place.chain_index, place.step, seq.step_counter, place.pattern, 1};
  seq.playing_tick = k;
  ++seq.step_counter;
  seq.chain_index = place.chain_index;
  seq.step_index = place.step + 1;
  seq.next_step_tick = k + tps;
  seq.next_step_time =
      ticks_to_samples(seq, sample_rate, MilliTicks{k + tps} * MILLITICKS_PER_TICK);
}

void Sequencer::fire_steps(std::uint64_t now, SequencerVoices& voices) noexcept {
  for (;;) {
    bool due[2];
    for (std::size_t s = 0; s < 2; ++s) {
      const StepSlot& slot = state.step_slots[s];
      due[s] = !slot.idle() && hit_time(slot, slot.ratchet_index) <= now;
    }
    if (!due[0] && !due[1]) return;
    std::size_t pick = due[0] ? 0 : 1;
    if (due[0] && due[1] &&
        state.step_slots[1].step_counter < state.step_slots[0].step_counter) {
      pick = 1;
    }
    fire_hit(pick, now, voices);
  }
}

void Sequencer::fire_hit(std::size_t slot_index, std::uint64_t now, SequencerVoices& voices) noexcept {
  SequencerState& seq = state;
  StepSlot& slot = seq.step_slots[slot_index];
  const std::uint8_t first_hit = slot.ratchet_index;
  ++slot.ratchet_index;
  const bool last_hit = slot.ratchet_index >= slot.ratchets;
  const std::uint64_t hit_end = last_hit ? slot.end_time : hit_time(slot, slot.ratchet_index);
  const std::uint64_t dur = hit_end > now ? hit_end - now : 0;

  for (std::uint8_t k = 0; k < slot.note_count; ++k) {
    const StepNote& note = slot.notes[k];
    // The transposition in force at the hit counts.
    const std::uint8_t p = static_cast<std::uint8_t>(std::clamp(note.pitch + seq.transpose, 0, 127));
    const float v = std::min(note.velocity + (note.accent != 0 ? ACCENT_BOOST : 0.0f), 1.0f);
    std::uint64_t off = gated_end(now, now + dur, note.gate);
    std::uint8_t slide = 0;
    if (last_hit) {
      off = std::max(off, slot.note_off_times[k]);
      if (note.slide != 0) {
        off = NO_TIME;  // lasts until the next step takes it over or ends it
        slide = 1;
      }
    }

    if (first_hit == 0) {
      // Slide take-over: the first waiting slide note of an earlier step in
      // the same note place.
      std::size_t found = seq.held_count;
      for (std::size_t i = 0; i < seq.held_count; ++i) {
        const SequencerHeldNote& h = seq.held_notes[i];
        if (h.slide != 0 && h.step_counter < slot.step_counter && h.note_index == k) {
          found = i;
          break;
        }
      }
      if (found < seq.held_count) {
        if (voices.voice_plays(seq.held_notes[found].voice, seq.held_notes[found].voice_stamp)) {
          const std::uint8_t old_pitch = seq.held_notes[found].pitch;
          if (old_pitch != p) {
            // Another held note already sounding p ends first, so MIDI out
            // never sees two note-ons for one pitch without a note-off.
            for (std::size_t i = 0; i < seq.held_count;) {
              if (i != found && seq.held_notes[i].pitch == p) {
                end_held_note(i, now, voices);
                if (i < found) --found;
              } else {
                ++i;
              }
            }
            voices.retune_voice(seq.held_notes[found].voice, p, v);
            append_note_event(note_on_event(now, p, v));
            append_note_event(note_off_event(now, old_pitch));
          }
          SequencerHeldNote& held = seq.held_notes[found];
          held.off_time = off;
          held.step_counter = slot.step_counter;
          held.pitch = p;
          held.note_index = k;
          held.slide = slide;
          continue;
        }
        // Its voice was taken over or released meanwhile: the note ends and
        // this one starts afresh.
        const std::uint8_t old_pitch = seq.held_notes[found].pitch;
        forget_held_note(found);
        append_note_event(note_off_event(now, old_pitch));
      }
    }

    // A pitch is held at most once: the older note of p ends first.
    for (std::size_t i = 0; i < seq.held_count;) {
      if (seq.held_notes[i].pitch == p) {
        end_held_note(i, now, voices);
      } else {
        ++i;
      }
    }
    // Room: the held note that would end first makes way.
    if (seq.held_count == HELD_NOTE_CAPACITY) {
      std::size_t earliest = 0;
      for (std::size_t i = 1; i < seq.held_count; ++i) {
        if (seq.held_notes[i].off_time < seq.held_notes[earliest].off_time) earliest = i;
      }
      end_held_note(earliest, now, voices);
    }

    const StartedVoice started = voices.start_sequencer_voice(p, v);
    append_note_event(note_on_event(now, p, v));
    seq.held_notes[seq.held_count++] = SequencerHeldNote{
        started.stamp, off, slot.step_counter, static_cast<std::uint8_t>(started.index), p, k, slide};
  }

  if (first_hit == 0) {
    // A slide waits only for the next step that plays: whatever did not take
    // it over ends it now.
    for (std::size_t i = 0; i < seq.held_count;) {
      if (seq.held_notes[i].slide != 0 && seq.held_notes[i].step_counter < slot.step_counter) {
        end_held_note(i, now, voices);
      } else {
        ++i;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The own clock's start and stop, and keys

void Sequencer::stop(std::uint64_t now, SequencerVoices& voices) noexcept {
  state.running = false;
  state.step_slots = {};
  release_notes(now, voices);
  recompute_wake_time();
}

void Sequencer::restart(std::uint64_t now, SequencerVoices& voices) noexcept {
  SequencerState& seq = state;
  release_notes(now, voices);
  if (seq.following_host) seq.position_offset = host_position_at(host_clock_of(seq), sample_rate, now);
  seq.running = true;
  seq.step_slots = {};
  seq.anchor_tempo = seq.tempo;
  seq.anchor_sample = now;
  seq.anchor_tick = 0;
  seq.next_step_time = now;
  seq.next_step_tick = 0;
  seq.chain_index = 0;
  seq.step_index = 0;
  seq.step_counter = 0;
  seq.playing_tick = 0;
  seq.playing_step = PlayingStep{};
  recompute_wake_time();
}

bool Sequencer::take_key(std::uint64_t now, std::uint8_t note, SequencerVoices& voices) noexcept {
  if (!state.running) return false;
  switch (state.midi_in_mode) {
    case MidiInMode::transpose:
      state.transpose = static_cast<std::int16_t>(std::min<int>(note, 127) - 60);
      break;
    case MidiInMode::retrigger:
      restart(now, voices);
      break;
    default:
      break;  // ignore
  }
  return true;
}

}  // namespace drovmere
