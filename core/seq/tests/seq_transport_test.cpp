// Transport moves: locate, the silent time jump and host following.
#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"
#include "core/seq/clock.hpp"
#include "core/seq/tests/support/seq_test_util.hpp"
#include "core/seq/transport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace drovmere {
namespace {

using test::seq_state;

using test::drain;
using test::Ev;
using test::play;
using test::start_demo;

// Both sides come from the engine: velocities must match to the bit.
void expect_events(const std::vector<Ev>& got, const std::vector<Ev>& want) {
  test::expect_events(got, want, test::VelocityMatch::Exact);
}

std::vector<Ev> note_ons_from(const std::vector<Ev>& all, std::uint64_t from) {
  std::vector<Ev> out;
  for (const Ev& ev : all) {
    if (ev.on && ev.time >= from) out.push_back(ev);
  }
  return out;
}

// The demo chain at 120 BPM and 48 kHz (25 samples per tick): entries start
// at ticks 0, 3840, 7680 and 9440; a cycle is 13280 ticks (332000 samples).
// None of the places below follows a slide, so the notes from there on are
// the same whether the sequence got there by playing or by a move.
struct Place {
  const char* name;
  double position;          // milli-ticks
  std::uint64_t step_time;  // sample of the first step played
  std::uint64_t chain_index;
  std::uint64_t step;
  std::uint64_t step_counter;
};
const Place PLACES[] = {
    {"pattern 0 step 5", 1200000.0, 30000, 0, 5, 5},
    {"pattern 1 step 3", 4800000.0, 120000, 1, 3, 19},
    {"inside pattern 1 step 3 plays step 4", 4900000.0, 128000, 1, 4, 20},
    {"pattern 2 step 6", 8640000.0, 216000, 2, 6, 34},
    {"second cycle, last entry step 12", 25600000.0, 640000, 3, 12, 55 + 39 + 12},
};
constexpr std::uint64_t PLAY_END = 800000;

// The demo chain's note events played from its start up to PLAY_END.
std::vector<Ev> demo_played_from_start() {
  Engine reference(48000);
  start_demo(reference);
  return play(reference, PLAY_END);
}

TEST(SeqLocate, GivesTheChainPositionAndDrawsOfPlayingFromTheStart) {
  const std::vector<Ev> played = demo_played_from_start();

  for (const Place& p : PLACES) {
    SCOPED_TRACE(p.name);
    Engine e(48000);
    start_demo(e);
    e.locate(p.position);
    EXPECT_EQ(seq_state(e).chain_index, p.chain_index);
    EXPECT_EQ(seq_state(e).step_index, p.step);
    EXPECT_EQ(seq_state(e).step_counter, p.step_counter);
    EXPECT_EQ(seq_state(e).next_step_time, p.step_time);
    EXPECT_EQ(seq_state(e).wake_time, p.step_time);
    const std::vector<Ev> located = play(e, PLAY_END);
    expect_events(note_ons_from(located, 0), note_ons_from(played, p.step_time));
  }
}

TEST(SeqLocate, EndsHeldNotesAndNeverSchedulesInThePast) {
  struct Case {
    const char* name;
    double position;
    std::uint64_t step;
    std::uint64_t next_step_time;
  };
  // The clock stands at 50000 (step 8 of a default pattern at 48000, step 9
  // at 54000); one sample is 40 milli-ticks.
  const Case cases[] = {
      {"on step 9's start plays it next", 2160000.0, 9, 54000},
      {"within a sample past it still plays it", 2160039.0, 9, 54000},
      {"more than a sample past plays step 10", 2160041.0, 10, 60000},
      {"an earlier position is scheduled now", 240000.0, 1, 50000},
      {"a negative position is the chain start", -1.0, 0, 50000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(48000);
    Step& step = (*seq_state(e).patterns)[0].steps[8];
    step.note_count = 1;
    step.notes[0].pitch = 50;
    step.notes[0].length = 8;
    step.notes[0].gate = 1000;
    step.ratchets = 2;
    e.restart_transport();
    const std::vector<Ev> before = play(e, 50000);
    ASSERT_EQ(before.size(), 1u);  // the first hit of step 8; the second is due at 51000
    e.locate(c.position);
    const std::vector<Ev> offs = drain(e);
    ASSERT_EQ(offs.size(), 1u);
    EXPECT_EQ(offs[0].time, 50000u);
    EXPECT_FALSE(offs[0].on);
    EXPECT_EQ(seq_state(e).held_count, 0u);
    EXPECT_TRUE(seq_state(e).step_slots[0].idle());
    EXPECT_TRUE(seq_state(e).step_slots[1].idle());
    EXPECT_EQ(seq_state(e).step_index, c.step);
    EXPECT_EQ(seq_state(e).next_step_time, c.next_step_time);
  }
}

TEST(SeqJump, AppliesDueParameterEventsAndSilences) {
  Engine e(48000);
  e.queue_param(100, slot::CUTOFF, 600.0f);
  e.queue_param(5000, slot::OSC1_WAVE, 3.0f);
  e.queue_param(5000, static_cast<std::uint16_t>(slot::HARMONIC_1 + 3), 0.9f);
  e.queue_param(9000, slot::DELAY_TIME, 0.5f);
  e.queue_param(20000, slot::DECAY, 0.9f);
  e.queue_param(10000, slot::RES, 6.5f);
  (*seq_state(e).patterns)[0].steps[0].note_count = 1;
  (*seq_state(e).patterns)[0].steps[0].notes[0].pitch = 45;
  (*seq_state(e).patterns)[0].steps[0].notes[0].length = 64;
  e.restart_transport();
  (void)play(e, 1);
  ASSERT_EQ(e.active_voices(), 1u);

  e.jump_to_time(10000);
  const std::vector<Ev> events = drain(e);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].time, 10000u);
  EXPECT_EQ(events[0].note, 45);
  EXPECT_FALSE(events[0].on);
  EXPECT_EQ(e.active_voices(), 0u);
  EXPECT_EQ(e.clock, 10000u);

  struct Case {
    const char* name;
    std::size_t slot;
    float value;
  };
  const Case cases[] = {
      {"cutoff due at 100", slot::CUTOFF, 600.0f},
      {"wave due at 5000", slot::OSC1_WAVE, 3.0f},
      {"harmonic due at 5000", slot::HARMONIC_1 + 3, 0.9f},
      {"delay time due at 9000", slot::DELAY_TIME, 0.5f},
      {"resonance due exactly at the jump", slot::RES, 6.5f},
      {"decay not yet due", slot::DECAY, PARAM_SPECS[slot::DECAY].default_value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(test::inside(e).targets[c.slot], c.value);
    EXPECT_EQ(test::inside(e).values_start[c.slot], c.value);
    EXPECT_EQ(test::inside(e).values_end[c.slot], c.value);
  }
  // What depends on the values follows them at once.
  EXPECT_EQ(test::inside(e).osc1_shape, 3);
  EXPECT_EQ(test::inside(e).custom_levels[3], 0.9f);
  EXPECT_EQ(test::inside(e).custom_weights_start, test::inside(e).custom_weights_end);
  EXPECT_EQ(test::inside(e).delay.delay_samples_start, 0.5f * 48000.0f);
  EXPECT_EQ(test::inside(e).delay.delay_samples_end, 0.5f * 48000.0f);
  // The later event stays queued.
  ASSERT_EQ(test::inside(e).param_event_count, 1u);
  EXPECT_EQ(test::inside(e).param_events[0].time, 20000u);
  EXPECT_EQ(test::inside(e).param_events[0].index, slot::DECAY);
}

TEST(SeqJump, PlacesARunningSequencerWhereItsClockSaysAndKeepsAStoppedOneStopped) {
  struct Case {
    const char* name;
    bool running;
    std::uint64_t jump_to;
    std::uint64_t step;
    std::uint64_t wake_time;
  };
  // Default pattern at 120 BPM: steps every 6000 samples.
  const Case cases[] = {
      {"exactly on step 2", true, 12000, 2, 12000},
      {"inside step 1", true, 10000, 2, 12000},
      // One sample after step 2's start is still step 2, played at once.
      {"a sample after step 2", true, 12001, 2, 12001},
      {"two samples after step 2", true, 12002, 3, 18000},
      {"stopped stays stopped", false, 12000, 0, NO_TIME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(48000);
    if (c.running) e.restart_transport();
    e.jump_to_time(c.jump_to);
    EXPECT_EQ(seq_state(e).running, c.running);
    EXPECT_EQ(seq_state(e).step_index, c.step);
    EXPECT_EQ(seq_state(e).wake_time, c.wake_time);
  }
}

TEST(SeqJump, GivesTheDrawsOfPlayingFromTheStart) {
  const std::vector<Ev> played = demo_played_from_start();
  for (const Place& p : PLACES) {
    SCOPED_TRACE(p.name);
    Engine e(48000);
    start_demo(e);
    // The jump's position is that of the clock, so landing on a step's
    // grid sample plays that step next.
    e.jump_to_time(p.step_time);
    EXPECT_EQ(seq_state(e).step_counter, p.step_counter);
    const std::vector<Ev> jumped = play(e, PLAY_END);
    expect_events(note_ons_from(jumped, 0), note_ons_from(played, p.step_time));
  }
}

TEST(SeqJump, BackwardsKeepsTheClock) {
  Engine e(48000);
  e.clock = 5000;
  e.queue_param(4000, slot::CUTOFF, 700.0f);
  e.queue_param(4500, slot::RES, 2.0f);
  e.jump_to_time(4000);
  EXPECT_EQ(e.clock, 5000u);
  EXPECT_EQ(test::inside(e).targets[slot::CUTOFF], 700.0f);
  EXPECT_EQ(test::inside(e).targets[slot::RES], PARAM_SPECS[slot::RES].default_value);
  EXPECT_EQ(test::inside(e).param_event_count, 1u);
}

TransportInfo host(double beats, double tempo, std::uint8_t state) {
  TransportInfo info;
  info.beats = beats;
  info.tempo = tempo;
  info.state = state;
  return info;
}

// Follows a host that plays from beat 0 at 120 BPM, with step 0 holding pitch
// 70 for the whole pattern, up to sample `end`.
void follow_host_holding_a_note(Engine& e, std::uint64_t end) {
  Step& step = (*seq_state(e).patterns)[0].steps[0];
  step.note_count = 1;
  step.notes[0].pitch = 70;
  step.notes[0].length = 16;
  e.sync_transport(host(0.0, 120.0, TRANSPORT_PLAYING));
  (void)play(e, end);
}

TEST(SeqHost, NoHostTransportChangesNothingUnlessFollowing) {
  Engine e(48000);
  e.restart_transport();
  (void)play(e, 100);
  e.sync_transport(host(0.0, 90.0, TRANSPORT_NONE));
  EXPECT_TRUE(seq_state(e).running);
  EXPECT_FALSE(seq_state(e).following_host);
  EXPECT_EQ(seq_state(e).tempo, 120000u);
  EXPECT_EQ(seq_state(e).step_counter, 1u);
}

TEST(SeqHost, PlayingHostStartsAndPlacesTheSequencer) {
  Engine e(48000);
  e.clock = 1000;
  // Four beats in: the chain's default 16-step pattern has just ended, so
  // its next step is the chain's start again, due now.
  e.sync_transport(host(4.0, 120.0, TRANSPORT_PLAYING));
  EXPECT_TRUE(seq_state(e).following_host);
  EXPECT_TRUE(seq_state(e).running);
  EXPECT_EQ(seq_state(e).tempo, 120000u);
  EXPECT_EQ(seq_state(e).anchor_tempo, 120000u);
  EXPECT_EQ(seq_state(e).host_anchor_sample, 1000u);
  EXPECT_EQ(seq_state(e).host_anchor_position, 3840000.0);
  EXPECT_EQ(seq_state(e).step_counter, 16u);
  EXPECT_EQ(seq_state(e).next_step_tick, 3840u);
  EXPECT_EQ(seq_state(e).next_step_time, 1000u);
  EXPECT_EQ(seq_state(e).wake_time, 1000u);
  // Steps then follow the host clock: 60 BPM gives 12000 samples a step.
  e.sync_transport(host(4.0, 60.0, TRANSPORT_PLAYING));
  (void)play(e, 1001);
  EXPECT_EQ(seq_state(e).next_step_time, 13000u);
}

TEST(SeqHost, TempoAndMeterAreTakenWithinTheirLimits) {
  struct Case {
    const char* name;
    double tempo;
    std::uint8_t meter_valid;
    std::uint8_t numerator;
    std::uint8_t denominator;
    std::uint32_t want_tempo;
    std::uint8_t want_beats;
    std::uint8_t want_unit;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"plain", 128.5, 1, 7, 8, 128500, 7, 8},
      {"half a thousandth rounds up", 100.0625, 1, 3, 2, 100063, 3, 2},
      {"a quarter thousandth rounds down", 100.03125, 1, 1, 32, 100031, 1, 32},
      {"not a number is 120", nan, 0, 7, 8, 120000, 4, 4},
      {"infinite is 120", inf, 1, 32, 1, 120000, 32, 1},
      {"too slow", 5.0, 1, 0, 4, 20000, 4, 4},
      {"too fast", 500.0, 1, 33, 4, 400000, 4, 4},
      {"denominator not a power of two", 100.0, 1, 5, 6, 100000, 4, 4},
      {"denominator too large", 100.0, 1, 5, 64, 100000, 4, 4},
      {"meter not known", 100.0, 0, 5, 8, 100000, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(48000);
    TransportInfo info = host(0.0, c.tempo, TRANSPORT_STOPPED);
    info.meter_valid = c.meter_valid;
    info.numerator = c.numerator;
    info.denominator = c.denominator;
    e.sync_transport(info);
    EXPECT_EQ(seq_state(e).tempo, c.want_tempo);
    EXPECT_EQ(seq_state(e).meter_beats, c.want_beats);
    EXPECT_EQ(seq_state(e).meter_unit, c.want_unit);
    EXPECT_FALSE(seq_state(e).running);
    EXPECT_TRUE(seq_state(e).following_host);
  }
}

TEST(SeqHost, JumpsOfMoreThanATickRelocate) {
  struct Case {
    const char* name;
    double beats;  // reported one beat's time (24000 samples) after beat 0
    bool relocates;
  };
  const Case cases[] = {
      {"where predicted", 1.0, false},
      {"within a tick", 1.001, false},     // 960 milli-ticks off
      {"just over a tick", 1.0011, true},  // 1056 milli-ticks off
      {"a jump back", 0.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(48000);
    follow_host_holding_a_note(e, 24000);
    ASSERT_EQ(seq_state(e).held_count, 1u);
    e.sync_transport(host(c.beats, 120.0, TRANSPORT_PLAYING));
    // Relocating ends the held note; following on keeps it.
    EXPECT_EQ(seq_state(e).held_count, c.relocates ? 0u : 1u);
    EXPECT_EQ(drain(e).size(), c.relocates ? 1u : 0u);
  }
}

TEST(SeqHost, RampIsUsedOnlyAfterTwoAgreeingEstimates) {
  // Reports every 24000 samples (half a second). The host speeds up by one
  // BPM per report: 1 / 24000 BPM per sample. Its positions are those the
  // previous report predicts: 1 beat at 120 BPM, then 121 / 120 of a beat
  // more at 121 BPM.
  struct Report {
    const char* name;
    double beats;
    double tempo;
    double ramp;
    double estimate;
  };
  const Report reports[] = {
      {"first report", 0.0, 120.0, 0.0, 0.0},
      {"first estimate is kept but not used", 1.0, 121.0, 0.0, 1.0 / 24000.0},
      {"second agreeing estimate is used", 1.0 + 121.0 / 120.0, 122.0, 1.0 / 24000.0,
       1.0 / 24000.0},
      // From 122 BPM with the ramp the host would be at 122.5 x 24000 /
      // 2880000 beats further; it reports 130 BPM there: estimate 8 / 24000.
      {"disagreeing estimate drops the ramp", 1.0 + 121.0 / 120.0 + 122.5 / 120.0, 130.0, 0.0,
       8.0 / 24000.0},
      {"steady tempo drops both", 1.0 + 121.0 / 120.0 + 122.5 / 120.0 + 130.0 / 120.0, 130.0, 0.0,
       0.0},
  };
  Engine e(48000);
  e.clock = 0;
  for (const Report& r : reports) {
    SCOPED_TRACE(r.name);
    e.sync_transport(host(r.beats, r.tempo, TRANSPORT_PLAYING));
    EXPECT_DOUBLE_EQ(seq_state(e).host_tempo_ramp, r.ramp);
    EXPECT_DOUBLE_EQ(seq_state(e).host_ramp_estimate, r.estimate);
    EXPECT_EQ(seq_state(e).host_anchor_sample, e.clock);
    e.clock += 24000;
  }
}

TEST(SeqHost, StoppingAndLosingTheHostStopTheSequencer) {
  struct Case {
    const char* name;
    std::uint8_t state;
    bool still_following;
  };
  const Case cases[] = {
      {"host stops", TRANSPORT_STOPPED, true},
      {"host transport gone", TRANSPORT_NONE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e(48000);
    follow_host_holding_a_note(e, 1000);
    ASSERT_EQ(seq_state(e).held_count, 1u);
    e.sync_transport(host(1000.0 / 24000.0, 120.0, c.state));
    EXPECT_FALSE(seq_state(e).running);
    EXPECT_EQ(seq_state(e).following_host, c.still_following);
    EXPECT_EQ(seq_state(e).held_count, 0u);
    EXPECT_EQ(seq_state(e).wake_time, NO_TIME);
    const std::vector<Ev> events = drain(e);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].time, 1000u);
    EXPECT_FALSE(events[0].on);
  }
}

TEST(SeqHost, RestartWhileFollowingCountsFromTheHostPositionThen) {
  Engine e(48000);
  e.sync_transport(host(2.0, 120.0, TRANSPORT_PLAYING));
  e.clock = 12000;  // half a beat later at 120 BPM
  e.restart_transport();
  // The host stood at 2 beats at sample 0 and moves 0.5 beat in 12000.
  EXPECT_DOUBLE_EQ(seq_state(e).position_offset, 2.5 * 960000.0);
  EXPECT_EQ(seq_state(e).next_step_time, 12000u);
  (void)play(e, 12001);
  // Step 1 (240 ticks = a quarter beat = 6000 samples) follows on the host clock.
  EXPECT_EQ(seq_state(e).next_step_time, 18000u);
}

}  // namespace
}  // namespace drovmere
