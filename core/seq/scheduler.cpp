// The sequencer's scheduling on the audio thread: the wake-up, step
// scheduling with swing, chance and hits, hit firing with slides, the held
// notes, and the own clock's transport start. Everything is noexcept, takes
// no lock and never allocates.

#include "core/base/check.hpp"
#include "core/engine/engine.hpp"
#include "core/seq/clock.hpp"
#include "core/seq/transport.hpp"

#include <algorithm>
#include <cmath>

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

EngineNoteEvent note_on_event(std::uint64_t time, std::uint8_t pitch, float velocity) noexcept {
  return {time, velocity, pitch, NOTE_EVENT_ON};
}

EngineNoteEvent note_off_event(std::uint64_t time, std::uint8_t pitch) noexcept {
  return {time, 0.0f, pitch, 0};
}

}  // namespace

bool Engine::held_voice_plays(const SequencerHeldNote& held) const noexcept {
  DROVMERE_CHECK(held.voice < VOICE_COUNT);
  const Voice& voice = voices[held.voice];
  return voice.active && voice.stamp == held.voice_stamp && !voice.envelope.releasing();
}

void Engine::release_held_voice(const SequencerHeldNote& held) noexcept {
  if (!held_voice_plays(held)) return;  // taken over by another note, or already releasing
  Voice& voice = voices[held.voice];
  voice.envelope.release(values_start[slot::RELEASE], fs);
}

void Engine::end_held_note(std::size_t index, std::uint64_t t) noexcept {
  DROVMERE_CHECK(index < seq.held_count);
  const SequencerHeldNote held = seq.held_notes[index];
  release_held_voice(held);
  append_note_event(note_off_event(t, held.pitch));
  std::copy(seq.held_notes.begin() + static_cast<std::ptrdiff_t>(index) + 1,
            seq.held_notes.begin() + static_cast<std::ptrdiff_t>(seq.held_count),
            seq.held_notes.begin() + static_cast<std::ptrdiff_t>(index));
  --seq.held_count;
}

void Engine::release_sequencer_notes(std::uint64_t t) noexcept {
  for (std::size_t i = 0; i < seq.held_count; ++i) {
    release_held_voice(seq.held_notes[i]);
    append_note_event(note_off_event(t, seq.held_notes[i].pitch));
  }
  seq.held_count = 0;
}

void Engine::recompute_wake_time() noexcept {
  std::uint64_t wake = NO_TIME;
  if (seq.running) wake = seq.next_step_time;
  for (const StepSlot& slot : seq.step_slots) {
    if (!slot.idle()) wake = std::min(wake, hit_time(slot, slot.ratchet_index));
  }
  for (std::size_t i = 0; i < seq.held_count; ++i) {
    wake = std::min(wake, seq.held_notes[i].off_time);
  }
  seq.wake_time = wake;
}

void Engine::wake_sequencer() noexcept {
  const std::uint64_t t = clock;
  // 1. Notes whose time is up end first, in list order.
  for (std::size_t i = 0; i < seq.held_count;) {
    if (seq.held_notes[i].off_time <= t) {
      end_held_note(i, t);
    } else {
      ++i;
    }
  }
  // 2. Hits of the steps already scheduled, older step first.
  fire_steps(t);
  // 3. At most one new step per wake-up; a step that is also due already
  //    is scheduled at the next sample.
  if (seq.running && seq.next_step_time <= t) {
    schedule_step();
    fire_steps(t);
  }
  recompute_wake_time();
}

void Engine::schedule_step() noexcept {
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

void Engine::fire_steps(std::uint64_t now) noexcept {
  for (;;) {
    bool due[2];
    for (std::size_t s = 0; s < 2; ++s) {
      const StepSlot& slot = seq.step_slots[s];
      due[s] = !slot.idle() && hit_time(slot, slot.ratchet_index) <= now;
    }
    if (!due[0] && !due[1]) return;
    std::size_t pick = due[0] ? 0 : 1;
    if (due[0] && due[1] &&
        seq.step_slots[1].step_counter < seq.step_slots[0].step_counter) {
      pick = 1;
    }
    fire_hit(pick, now);
  }
}

void Engine::fire_hit(std::size_t slot_index, std::uint64_t now) noexcept {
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
        if (held_voice_plays(seq.held_notes[found])) {
          const std::uint8_t old_pitch = seq.held_notes[found].pitch;
          if (old_pitch != p) {
            // Another held note already sounding p ends first, so MIDI out
            // never sees two note-ons for one pitch without a note-off.
            for (std::size_t i = 0; i < seq.held_count;) {
              if (i != found && seq.held_notes[i].pitch == p) {
                end_held_note(i, now);
                if (i < found) --found;
              } else {
                ++i;
              }
            }
            retune_voice(seq.held_notes[found].voice, p, v);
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
        std::copy(seq.held_notes.begin() + static_cast<std::ptrdiff_t>(found) + 1,
                  seq.held_notes.begin() + static_cast<std::ptrdiff_t>(seq.held_count),
                  seq.held_notes.begin() + static_cast<std::ptrdiff_t>(found));
        --seq.held_count;
        append_note_event(note_off_event(now, old_pitch));
      }
    }

    // A pitch is held at most once: the older note of p ends first.
    for (std::size_t i = 0; i < seq.held_count;) {
      if (seq.held_notes[i].pitch == p) {
        end_held_note(i, now);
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
      end_held_note(earliest, now);
    }

    const std::size_t voice_index = start_voice(p, v, 0.0f);
    Voice& voice = voices[voice_index];
    voice.sequencer_owned = true;
    append_note_event(note_on_event(now, p, v));
    seq.held_notes[seq.held_count++] =
        SequencerHeldNote{voice.stamp, off, slot.step_counter, static_cast<std::uint8_t>(voice_index),
                          p, k, slide};
  }

  if (first_hit == 0) {
    // A slide waits only for the next step that plays: whatever did not take
    // it over ends it now.
    for (std::size_t i = 0; i < seq.held_count;) {
      if (seq.held_notes[i].slide != 0 && seq.held_notes[i].step_counter < slot.step_counter) {
        end_held_note(i, now);
      } else {
        ++i;
      }
    }
  }
}

void Engine::stop_transport() noexcept {
  seq.running = false;
  seq.step_slots = {};
  release_sequencer_notes(clock);
  recompute_wake_time();
}

void Engine::restart_transport() noexcept {
  release_sequencer_notes(clock);
  if (seq.following_host) seq.position_offset = host_position_at(host_clock_of(seq), sample_rate, clock);
  seq.running = true;
  seq.step_slots = {};
  seq.anchor_tempo = seq.tempo;
  seq.anchor_sample = clock;
  seq.anchor_tick = 0;
  seq.next_step_time = clock;
  seq.next_step_tick = 0;
  seq.chain_index = 0;
  seq.step_index = 0;
  seq.step_counter = 0;
  seq.playing_tick = 0;
  seq.playing_step = PlayingStep{};
  recompute_wake_time();
}

std::optional<EngineNoteEvent> Engine::pop_note_event() noexcept { return note_events.pop(); }

BarBeat Engine::bar_and_beat() const noexcept {
  return bar_and_beat_of(seq.playing_tick, seq.meter_beats, seq.meter_unit);
}

}  // namespace drovmere
