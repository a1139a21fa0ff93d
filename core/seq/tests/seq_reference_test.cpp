// The reference performance: pattern, tempo, automation times and order.
#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"
#include "core/seq/reference.hpp"
#include "core/seq/transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace drovmere {
namespace {

using test::seq_state;

// The automation in queue order: parameter row and value. Rows: 0 cutoff,
// 1 res, 2 decay, 3 osc1_wave, 4 osc2_wave, 9 harmonic_3, 17 noise_level,
// 18 filter_type, 24..27 lfo1 rate, pitch, cutoff, amp, 28 fm_index,
// 29 fm_ratio, 30 pitch_env_amount, 32 drive, 33 delay_mix, 34 delay_time,
// 36 reverb_mix, 37 pan.
struct Expected {
  // Parameter row in the queue, checked against ParamEvent::index.
  std::uint16_t index;
  float value;
  // Selects the entry of a case's times array, so 6 means 3 seconds: 144000 samples at 48 kHz.
  int half_seconds;
};
// Compared position by position with the queued events, so the order here must match the queue
// order exactly; sixteen entries share half-second 6 and keep their listed order at one time.
const Expected AUTOMATION[] = {
    {2, 0.22f, 0},  {0, 600.0f, 1}, {1, 6.5f, 2},   {0, 4200.0f, 3}, {2, 0.9f, 4},   {0, 900.0f, 5},
    {1, 1.0f, 6},   {4, 4.0f, 6},   {9, 0.8f, 6},   {28, 2.5f, 6},   {29, 1.5f, 6},  {24, 6.0f, 6},
    {25, 25.0f, 6}, {26, 400.0f, 6}, {27, 0.4f, 6}, {17, 0.15f, 6},  {30, 7.0f, 6},  {32, 0.35f, 6},
    {33, 0.35f, 6}, {34, 0.19f, 6}, {36, 0.3f, 6},  {37, -0.4f, 6},  {18, 2.0f, 7},  {3, 3.0f, 7},
};

TEST(SeqReference, AutomationTimesFollowTheSampleRate) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint64_t times[8];  // at 0, 0.5, 1, ... 3.5 seconds
  };
  const Case cases[] = {
      {"48 kHz", 48000, {0, 24000, 48000, 72000, 96000, 120000, 144000, 168000}},
      {"44.1 kHz", 44100, {0, 22050, 44100, 66150, 88200, 110250, 132300, 154350}},
      // Halves are rounded down: 1.5 x 44101 = 66151.5.
      {"odd rate", 44101, {0, 22050, 44101, 66151, 88202, 110252, 132303, 154353}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(c.rate);
    e.reset_params();
    e.load_reference_performance();
    // Asserted first so the loop below never reads past what was queued.
    ASSERT_EQ(test::inside(e).param_event_count, 24u);
    for (std::size_t i = 0; i < 24; ++i) {
      SCOPED_TRACE(i);
      const ParamEvent& ev = test::inside(e).param_events[i];
      EXPECT_EQ(ev.time, c.times[AUTOMATION[i].half_seconds]);
      EXPECT_EQ(ev.index, AUTOMATION[i].index);
      EXPECT_EQ(ev.value, AUTOMATION[i].value);
      // None of the reference automation is queued as a jump.
      EXPECT_FALSE(ev.jump);
    }
    EXPECT_EQ(e.dropped_param_events, 0u);
  }
}

TEST(SeqReference, WritesThePatternChainAndTempoAndStarts) {
  Engine e(48000);
  e.reset_params();
  e.load_reference_performance();
  // Tempo is held in thousandths of a BPM: 128500 is 128.5 BPM.
  EXPECT_EQ(seq_state(e).tempo, 128500u);
  EXPECT_EQ(seq_state(e).chain_length, 1u);
  EXPECT_EQ(seq_state(e).chain[0], 0);
  EXPECT_TRUE(seq_state(e).running);
  EXPECT_EQ(seq_state(e).wake_time, 0u);
  EXPECT_EQ(seq_state(e).seed, 0x5eedu);
  EXPECT_EQ(seq_state(e).meter_beats, 4);
  EXPECT_EQ(seq_state(e).meter_unit, 4);

  // Only pattern 0 is written; the other seven are checked to stay default below.
  const Pattern& p = (*seq_state(e).patterns)[0];
  EXPECT_EQ(p.length, 16);
  EXPECT_EQ(p.division, 16);
  EXPECT_EQ(p.swing, 0);
  struct Case {
    int step;
    int pitch;  // 0: no note
  };
  // In this table pitch 0 marks a step with no notes; every listed pitch is one note at velocity
  // 1, gate 500, length 1.
  const Case steps[] = {{0, 45}, {1, 0},  {2, 57},  {3, 52},  {4, 0},  {5, 0},  {6, 45},  {7, 0},
                        {8, 48}, {9, 0},  {10, 60}, {11, 55}, {12, 0}, {13, 0}, {14, 43}, {15, 0}};
  for (const auto& c : steps) {
    SCOPED_TRACE(c.step);
    const Step& s = p.steps[c.step];
    EXPECT_EQ(s.probability, 100);
    EXPECT_EQ(s.ratchets, 1);
    if (c.pitch == 0) {
      EXPECT_EQ(s.note_count, 0);
      continue;
    }
    // Asserted so notes[0] is only read when exactly one note is present.
    ASSERT_EQ(s.note_count, 1);
    EXPECT_EQ(s.notes[0].pitch, c.pitch);
    EXPECT_EQ(s.notes[0].velocity, 1.0f);
    EXPECT_EQ(s.notes[0].length, 1);
    EXPECT_EQ(s.notes[0].gate, 500);
    EXPECT_EQ(s.notes[0].accent, 0);
    EXPECT_EQ(s.notes[0].slide, 0);
  }
  // Steps past the pattern's length of 16, up to 64, keep their default values.
  for (int i = 16; i < 64; ++i) EXPECT_EQ(p.steps[i], Step{}) << i;
  for (int i = 1; i < 8; ++i) EXPECT_EQ((*seq_state(e).patterns)[i], Pattern{}) << i;
}

TEST(SeqReference, PatternPlaysAt128Point5Bpm) {
  // A step of 240 ticks at 128.5 BPM and 48 kHz is 5603.1 samples; note-ons
  // fall on floor(tick x 48000 x 60000 / (128500 x 960000)).
  Engine e(48000);
  e.reset_params();
  e.load_reference_performance();
  std::vector<std::pair<std::uint64_t, int>> ons;
  std::uint64_t t = 0;
  // Wakes the sequencer at each wake time until the first note-on of the second pass, 16 x 5603.1
  // = 89649.6, floored to 89649.
  while (seq_state(e).wake_time < 89650) {
    // Taking the larger value keeps the clock from moving back; the ++t below moves it on when the
    // wake time has not passed t.
    t = std::max(t, seq_state(e).wake_time);
    e.clock = t;
    test::inside(e).wake_sequencer();
    // Drains every event queued by this wake-up and keeps only note-ons with their times.
    while (const std::optional<NoteEvent> ev = e.pop_note_event()) {
      if ((ev->flags & NOTE_EVENT_ON) != 0) ons.emplace_back(ev->time, ev->note);
    }
    ++t;
  }
  const std::vector<std::pair<std::uint64_t, int>> want = {
      {0, 45},     {11206, 57}, {16809, 52}, {33618, 45}, {44824, 48},
      {56031, 60}, {61634, 55}, {78443, 43}, {89649, 45},  // the pattern again, about 1.868 s on
  };
  EXPECT_EQ(ons, want);
}

TEST(SeqReference, FullQueueDropsOnlyWhatDoesNotFit) {
  Engine e(48000);
  e.reset_params();
  // Fills 500 of the queue's 512 places, leaving room for only the first 12 of the 24 reference
  // events.
  for (int i = 0; i < 500; ++i) e.queue_param(0, slot::VOLUME, 0.5f);
  e.load_reference_performance();
  EXPECT_EQ(test::inside(e).param_event_count, 512u);
  // The 12 reference events that did not fit are counted, not stored.
  EXPECT_EQ(e.dropped_param_events, 12u);
  for (std::size_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // The stored ones are the first twelve in queue order, placed right after the prefill.
    EXPECT_EQ(test::inside(e).param_events[500 + i].index, AUTOMATION[i].index);
    EXPECT_EQ(test::inside(e).param_events[500 + i].value, AUTOMATION[i].value);
  }
}

}  // namespace
}  // namespace drovmere
