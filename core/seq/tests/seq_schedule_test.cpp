// Step scheduling and hit firing: swing, hits, gate and length, slides, the
// held-note list, the note-event ring and tempo changes. The sequencer is
// woken exactly where the render loop wakes it (each sample the clock has
// reached its wake time), and its note events are drained after each wake-up.
#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"
#include "core/seq/clock.hpp"
#include "core/seq/tests/support/seq_test_util.hpp"
#include "core/seq/transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace drovmere {
namespace {

using test::seq_state;

using test::drain;
using test::Ev;
using test::expect_written_events;
using test::play_until;

StepNote note_of(std::uint8_t pitch, std::uint16_t gate = 500, std::uint16_t length = 1,
                 float velocity = 0.8f) {
  StepNote n;
  n.pitch = pitch;
  n.gate = gate;
  n.length = length;
  n.velocity = velocity;
  return n;
}

void set_notes(Step& step, std::initializer_list<StepNote> notes) {
  step.note_count = 0;
  for (const StepNote& n : notes) step.notes[step.note_count++] = n;
}

// 120 BPM at 48 kHz: with division 16 a step is 240 ticks, 6000 samples.
class SeqPlay : public ::testing::Test {
 protected:
  Pattern& pattern() { return (*seq_state(engine).patterns)[0]; }
  void start() {
    engine.restart_transport();
    (void)drain(engine);
  }
  // Starts the transport and collects what it plays up to `end`.
  std::vector<Ev> start_and_play(std::uint64_t end) {
    start();
    std::vector<Ev> got;
    play_until(engine, end, got);
    return got;
  }
  Engine engine{48000};
};

TEST_F(SeqPlay, SwingDelaysOddStepsAndKeepsEvenStepsOnTheGrid) {
  struct Case {
    const char* name;
    std::uint16_t swing;
    std::vector<Ev> want;
  };
  // Step s carries pitch 60 + s, gate 500. Swing w (samples) = swing / 1000
  // x 6000. An even step spans [grid, next grid + w), an odd one
  // [grid + w, next grid); each note sounds for half of its span.
  const Case cases[] = {
      {"no swing", 0,
       {{0, 60, true, 0.8f}, {3000, 60, false, 0}, {6000, 61, true, 0.8f}, {9000, 61, false, 0},
        {12000, 62, true, 0.8f}, {15000, 62, false, 0}, {18000, 63, true, 0.8f},
        {21000, 63, false, 0}}},
      // w = 3000: spans [0, 9000), [9000, 12000), [12000, 21000), [21000, 24000).
      {"swing 500", 500,
       {{0, 60, true, 0.8f}, {4500, 60, false, 0}, {9000, 61, true, 0.8f}, {10500, 61, false, 0},
        {12000, 62, true, 0.8f}, {16500, 62, false, 0}, {21000, 63, true, 0.8f},
        {22500, 63, false, 0}}},
      // Swing is read at most 750: w = 4500 for any larger value.
      {"swing 900 reads as 750", 900,
       {{0, 60, true, 0.8f}, {5250, 60, false, 0}, {10500, 61, true, 0.8f}, {11250, 61, false, 0},
        {12000, 62, true, 0.8f}, {17250, 62, false, 0}, {22500, 63, true, 0.8f},
        {23250, 63, false, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset_params();
    pattern().swing = c.swing;
    pattern().length = 4;
    for (std::uint8_t s = 0; s < 4; ++s) set_notes(pattern().steps[s], {note_of(60 + s)});
    expect_written_events(start_and_play(24000), c.want);
  }
}

TEST_F(SeqPlay, RatchetHitsDivideTheStep) {
  struct Case {
    const char* name;
    std::uint8_t ratchets;
    std::uint16_t gate;
    std::uint16_t length;
    std::vector<Ev> want;
  };
  // One step of 6000 samples, then silence (the pattern is 2 steps long and
  // step 1 is empty).
  const Case cases[] = {
      // Hits at 0, 2000, 4000, each sounding half of its 2000 samples.
      {"three hits gate 500", 3, 500, 1,
       {{0, 60, true, 0.8f}, {1000, 60, false, 0}, {2000, 60, true, 0.8f}, {3000, 60, false, 0},
        {4000, 60, true, 0.8f}, {5000, 60, false, 0}}},
      // The last hit lasts to the note's own end: half of two steps, 6000.
      {"three hits length 2", 3, 500, 2,
       {{0, 60, true, 0.8f}, {1000, 60, false, 0}, {2000, 60, true, 0.8f}, {3000, 60, false, 0},
        {4000, 60, true, 0.8f}, {6000, 60, false, 0}}},
      // Full gate: the first hit ends exactly where the second starts; the
      // expired note ends before the hit fires.
      {"two hits full gate", 2, 1000, 1,
       {{0, 60, true, 0.8f}, {3000, 60, false, 0}, {3000, 60, true, 0.8f}, {6000, 60, false, 0}}},
      // 8 hits of 750 samples; gate 1 gives floor(0.75) = 0, raised to 1 sample.
      {"shortest gate lasts one sample", 8, 1, 1,
       {{0, 60, true, 0.8f}, {1, 60, false, 0}, {750, 60, true, 0.8f}, {751, 60, false, 0},
        {1500, 60, true, 0.8f}, {1501, 60, false, 0}, {2250, 60, true, 0.8f}, {2251, 60, false, 0},
        {3000, 60, true, 0.8f}, {3001, 60, false, 0}, {3750, 60, true, 0.8f}, {3751, 60, false, 0},
        {4500, 60, true, 0.8f}, {4501, 60, false, 0}, {5250, 60, true, 0.8f}, {5251, 60, false, 0}}},
      {"zero hits never fire", 0, 500, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset_params();
    pattern().length = 2;
    set_notes(pattern().steps[0], {note_of(60, c.gate, c.length)});
    pattern().steps[0].ratchets = c.ratchets;
    expect_written_events(start_and_play(12000), c.want);
  }
}

TEST_F(SeqPlay, EventsWithinOneSampleComeInTheirOrder) {
  struct Case {
    const char* name;
    std::vector<Step> steps;  // pattern of this many steps
    std::vector<Ev> want;     // up to sample 12000
  };
  auto step_with = [](std::initializer_list<StepNote> notes) {
    Step s;
    set_notes(s, notes);
    return s;
  };
  StepNote slide60 = note_of(60);
  slide60.slide = 1;
  StepNote accented = note_of(60, 500, 1, 0.9f);
  accented.accent = 1;
  Step skipped = step_with({note_of(64)});
  skipped.probability = 0;
  const Case cases[] = {
      // A full-gate note ends at the next step's start; the expired note
      // ends before the new step's hit.
      {"expired note before the next step", {step_with({note_of(60, 1000)}), step_with({note_of(60)})},
       {{0, 60, true, 0.8f}, {6000, 60, false, 0}, {6000, 60, true, 0.8f}, {9000, 60, false, 0}}},
      // A held pitch played again: its note-off comes before the new note-on.
      {"same pitch ends the held note first",
       {step_with({note_of(60, 1000, 3)}), step_with({note_of(60)})},
       {{0, 60, true, 0.8f}, {6000, 60, false, 0}, {6000, 60, true, 0.8f}, {9000, 60, false, 0}}},
      // A slide into a different pitch: the new note-on before the old
      // note-off, at the same sample.
      {"slide glides into the next note", {step_with({slide60}), step_with({note_of(64)})},
       {{0, 60, true, 0.8f}, {6000, 64, true, 0.8f}, {6000, 60, false, 0}, {9000, 64, false, 0}}},
      {"slide into the same pitch continues silently", {step_with({slide60}), step_with({note_of(60)})},
       {{0, 60, true, 0.8f}, {9000, 60, false, 0}}},
      {"slide ended by an empty step", {step_with({slide60}), Step{}},
       {{0, 60, true, 0.8f}, {6000, 60, false, 0}}},
      {"slide ended by a skipped step", {step_with({slide60}), skipped},
       {{0, 60, true, 0.8f}, {6000, 60, false, 0}}},
      // A slide only takes over the note in the same place of the step: the
      // slide in place 1 ends when the next step has a note in place 0 only.
      {"slide ended when no note shares its place",
       {step_with({note_of(50), slide60}), step_with({note_of(64)})},
       {{0, 50, true, 0.8f}, {0, 60, true, 0.8f}, {3000, 50, false, 0}, {6000, 64, true, 0.8f},
        {6000, 60, false, 0}, {9000, 64, false, 0}}},
      // Accent adds 0.25, at most 1.
      {"accent raises the velocity", {step_with({accented}), Step{}},
       {{0, 60, true, 1.0f}, {3000, 60, false, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset_params();
    pattern().length = static_cast<std::uint8_t>(c.steps.size());
    for (std::size_t s = 0; s < c.steps.size(); ++s) pattern().steps[s] = c.steps[s];
    expect_written_events(start_and_play(12000), c.want);
  }
}

TEST_F(SeqPlay, SlideRetunesTheSameVoice) {
  pattern().length = 2;
  StepNote slide = note_of(60);
  slide.slide = 1;
  set_notes(pattern().steps[0], {slide});
  set_notes(pattern().steps[1], {note_of(67)});
  std::vector<Ev> got = start_and_play(1);
  ASSERT_EQ(seq_state(engine).held_count, 1u);
  const SequencerHeldNote before = seq_state(engine).held_notes[0];
  EXPECT_EQ(before.off_time, NO_TIME);
  play_until(engine, 6001, got);
  ASSERT_EQ(seq_state(engine).held_count, 1u);
  const SequencerHeldNote after = seq_state(engine).held_notes[0];
  EXPECT_EQ(after.voice, before.voice);
  EXPECT_EQ(after.voice_stamp, before.voice_stamp);
  EXPECT_EQ(after.pitch, 67);
  EXPECT_EQ(after.step_counter, 1u);
  EXPECT_EQ(after.slide, 0);
  EXPECT_EQ(test::inside(engine).voices[after.voice].note, 67);
  EXPECT_TRUE(test::inside(engine).voices[after.voice].sequencer_owned);
  EXPECT_EQ(engine.active_voices(), 1u);
}

TEST_F(SeqPlay, SlideOntoAPitchAlreadyHeldEndsThatNoteFirst) {
  // Step 0 holds 64 for three steps in place 1 and slides 60 in place 0;
  // step 1's note in place 0 is 64. The held 64 ends before the glide's
  // note-on, so 64 never gets two note-ons in a row.
  pattern().length = 2;
  StepNote slide = note_of(60);
  slide.slide = 1;
  set_notes(pattern().steps[0], {slide, note_of(64, 1000, 3)});
  set_notes(pattern().steps[1], {note_of(64)});
  std::vector<Ev> got = start_and_play(12000);
  expect_written_events(got, {{0, 60, true, 0.8f},
                      {0, 64, true, 0.8f},
                      {6000, 64, false, 0},
                      {6000, 64, true, 0.8f},
                      {6000, 60, false, 0},
                      {9000, 64, false, 0}});
}

TEST_F(SeqPlay, SlideWhoseVoiceStoppedPlayingStartsAfresh) {
  // The sliding note's voice is released (or taken) before the next step:
  // the held note ends with a note-off and the new note starts normally.
  struct Case {
    const char* name;
    bool released;  // else the voice is taken over by another note
    std::uint8_t next_pitch;
  };
  const Case cases[] = {
      {"released voice, new pitch", true, 64},
      {"released voice, same pitch", true, 60},
      {"taken voice, new pitch", false, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset_params();
    pattern().length = 2;
    StepNote slide = note_of(60);
    slide.slide = 1;
    set_notes(pattern().steps[0], {slide});
    set_notes(pattern().steps[1], {note_of(c.next_pitch)});
    std::vector<Ev> got = start_and_play(3000);
    ASSERT_EQ(seq_state(engine).held_count, 1u);
    Voice& voice = test::inside(engine).voices[seq_state(engine).held_notes[0].voice];
    if (c.released) {
      voice.envelope.stage = EnvelopeStage::release;
    } else {
      voice.stamp += 100;
    }
    play_until(engine, 6001, got);
    expect_written_events(got, {{0, 60, true, 0.8f}, {6000, 60, false, 0}, {6000, c.next_pitch, true, 0.8f}});
    ASSERT_EQ(seq_state(engine).held_count, 1u);
    EXPECT_EQ(seq_state(engine).held_notes[0].pitch, c.next_pitch);
    EXPECT_EQ(seq_state(engine).held_notes[0].slide, 0);
  }
}

TEST_F(SeqPlay, SixtyFifthHeldNoteEndsTheOneThatWouldEndFirst) {
  // Each step holds eight notes of distinct pitches (8s .. 8s + 7) for 512
  // steps; the ninth step brings notes 65 to 72.
  pattern().length = 16;
  for (std::uint8_t s = 0; s < 9; ++s) {
    Step& step = pattern().steps[s];
    step.note_count = 8;
    for (std::uint8_t n = 0; n < 8; ++n) step.notes[n] = note_of(8 * s + n, 500, 512);
  }
  std::vector<Ev> got = start_and_play(48000);
  EXPECT_EQ(seq_state(engine).held_count, 64u);
  got.clear();
  play_until(engine, 48001, got);
  // All of step 0's notes end at the same time; the first in list order
  // makes way each time.
  std::vector<Ev> want;
  for (std::uint8_t n = 0; n < 8; ++n) {
    want.push_back({48000, n, false, 0});
    want.push_back({48000, static_cast<std::uint8_t>(64 + n), true, 0.8f});
  }
  expect_written_events(got, want);
  EXPECT_EQ(seq_state(engine).held_count, 64u);
  EXPECT_EQ(seq_state(engine).held_notes[0].pitch, 8);
  EXPECT_EQ(seq_state(engine).held_notes[63].pitch, 71);
}

TEST_F(SeqPlay, FullNoteRingDropsAndCounts) {
  // Eight notes per step, each step writing 8 note-ons at its start and 8
  // note-offs 3000 samples later. Nothing is drained: after 32 whole steps
  // and the 33rd step's note-ons, 520 events were written into 512 places.
  pattern().length = 16;
  for (Step& step : pattern().steps) {
    step.note_count = 8;
    for (std::uint8_t n = 0; n < 8; ++n) step.notes[n] = note_of(40 + n);
  }
  engine.restart_transport();
  std::uint64_t t = 0;
  while (seq_state(engine).wake_time <= 32 * 6000) {
    t = std::max(t, seq_state(engine).wake_time);
    engine.clock = t;
    test::inside(engine).wake_sequencer();
    ++t;
  }
  EXPECT_EQ(engine.sequencer().note_events.count, 512u);
  EXPECT_EQ(engine.sequencer().dropped_note_events, 8u);
  // The oldest events stay; the newest were dropped.
  const std::optional<NoteEvent> first = engine.pop_note_event();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->time, 0u);
  EXPECT_EQ(first->note, 40);
  EXPECT_EQ(engine.sequencer().note_events.count, 511u);
}

TEST_F(SeqPlay, TempoChangeTakesEffectAtTheNextStepBoundary) {
  struct Case {
    const char* name;
    std::uint32_t new_tempo;
    std::uint64_t change_at;
    std::vector<Ev> want;
  };
  // Every step holds a gate-500 note of pitch 60 + step. The step already
  // scheduled when the tempo changes keeps its times; from the next step
  // boundary on the new tempo counts.
  const Case cases[] = {
      // Changed during step 1 (scheduled at 6000): step 2 still starts at
      // 12000, then steps last 12000 samples at 60 BPM.
      {"slower from step 2", 60000, 7000,
       {{0, 60, true, 0.8f}, {3000, 60, false, 0}, {6000, 61, true, 0.8f}, {9000, 61, false, 0},
        {12000, 62, true, 0.8f}, {18000, 62, false, 0}, {24000, 63, true, 0.8f},
        {30000, 63, false, 0}, {36000, 64, true, 0.8f}, {42000, 64, false, 0}}},
      // Changed exactly at a step boundary, before that step's wake-up: it
      // takes effect there already. 240 BPM: 3000 samples per step.
      {"faster from step 1", 240000, 6000,
       {{0, 60, true, 0.8f}, {3000, 60, false, 0}, {6000, 61, true, 0.8f}, {7500, 61, false, 0},
        {9000, 62, true, 0.8f}, {10500, 62, false, 0}, {12000, 63, true, 0.8f},
        {13500, 63, false, 0}, {15000, 64, true, 0.8f}, {16500, 64, false, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset_params();
    pattern().length = 5;
    for (std::uint8_t s = 0; s < 5; ++s) set_notes(pattern().steps[s], {note_of(60 + s)});
    std::vector<Ev> got = start_and_play(c.change_at);
    engine.set_tempo(c.new_tempo);
    const std::uint64_t end = c.want.back().time + 1;
    play_until(engine, end, got);
    expect_written_events(got, c.want);
  }
}

TEST_F(SeqPlay, TranspositionInForceAtTheHitCounts) {
  // Three hits of pitch 60; the transposition changes between hits.
  struct Case {
    const char* name;
    std::int16_t transpose;
    std::uint8_t sounding;
  };
  const Case cases[] = {
      {"up an octave", 12, 72},
      {"down two octaves", -24, 36},
      {"limited to 127", 100, 127},
      {"limited to 0", -100, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset_params();
    pattern().length = 2;
    set_notes(pattern().steps[0], {note_of(60)});
    pattern().steps[0].ratchets = 3;
    std::vector<Ev> got = start_and_play(1500);
    seq_state(engine).transpose = c.transpose;
    play_until(engine, 2001, got);
    expect_written_events(got, {{0, 60, true, 0.8f}, {1000, 60, false, 0}, {2000, c.sounding, true, 0.8f}});
  }
}

TEST_F(SeqPlay, RestartEndsHeldNotesAndStartsFromTheChainStart) {
  pattern().length = 4;
  for (std::uint8_t s = 0; s < 4; ++s) set_notes(pattern().steps[s], {note_of(60 + s, 500, 8)});
  std::vector<Ev> got = start_and_play(13000);  // steps 0..2 scheduled, all still held
  EXPECT_EQ(seq_state(engine).held_count, 3u);
  got.clear();
  engine.restart_transport();
  for (const Ev& ev : drain(engine)) got.push_back(ev);
  expect_written_events(got, {{13000, 60, false, 0}, {13000, 61, false, 0}, {13000, 62, false, 0}});
  EXPECT_EQ(seq_state(engine).held_count, 0u);
  EXPECT_TRUE(seq_state(engine).running);
  EXPECT_EQ(seq_state(engine).wake_time, 13000u);
  EXPECT_EQ(seq_state(engine).step_counter, 0u);
  EXPECT_EQ(seq_state(engine).playing_step, PlayingStep{});
  for (const Voice& v : test::inside(engine).voices) {
    if (v.active) {
      EXPECT_EQ(v.envelope.stage, EnvelopeStage::release);
    }
  }
  got.clear();
  play_until(engine, 19001, got);
  expect_written_events(got, {{13000, 60, true, 0.8f}, {19000, 61, true, 0.8f}});
}

TEST_F(SeqPlay, StoppedSequencerStillEndsItsNotesButSchedulesNothing) {
  pattern().length = 4;
  for (std::uint8_t s = 0; s < 4; ++s) set_notes(pattern().steps[s], {note_of(60 + s)});
  std::vector<Ev> got = start_and_play(1);
  seq_state(engine).running = false;
  test::inside(engine).sequencer.recompute_wake_time();
  play_until(engine, 24000, got);
  expect_written_events(got, {{0, 60, true, 0.8f}, {3000, 60, false, 0}});
  EXPECT_EQ(seq_state(engine).wake_time, NO_TIME);
}

TEST_F(SeqPlay, BarAndBeatFollowTheStepLastScheduled) {
  struct Case {
    const char* name;
    std::uint8_t beats;
    std::uint8_t unit;
    std::uint64_t until;  // samples played; steps of 240 ticks every 6000
    std::uint64_t bar;
    std::uint32_t beat;
  };
  const Case cases[] = {
      {"first step", 4, 4, 1, 0, 0},
      {"step 5 is beat 1", 4, 4, 5 * 6000 + 1, 0, 1},
      {"step 16 opens bar 1", 4, 4, 16 * 6000 + 1, 1, 0},
      // 3/8: beats of 480 ticks, bars of 1440; step 13 is tick 3120.
      {"3/8 step 13", 3, 8, 13 * 6000 + 1, 2, 0},
      {"3/8 step 14", 3, 8, 14 * 6000 + 1, 2, 1},
      {"3/8 step 16", 3, 8, 16 * 6000 + 1, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.reset_params();
    ASSERT_TRUE(engine.set_meter(c.beats, c.unit));
    std::vector<Ev> got = start_and_play(c.until);
    const BarBeat bb = engine.bar_and_beat();
    EXPECT_EQ(bb.bar, c.bar);
    EXPECT_EQ(bb.beat, c.beat);
  }
}

}  // namespace
}  // namespace drovmere
