// Engine construction, value preparation, the parameter-event queue and the
// smoothing of parameter slots.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"

namespace drovmere {
namespace {

using test::seq_state;

using test::apply_params;
using test::params_with;
using test::render;

// A quiet NaN fed to queue_param checks that preparation replaces it with each row's minimum
// instead of passing it on.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The requested rate is raised to a floor of 8000 and otherwise kept; fs holds the same rate as a
// float, and the smoothing coefficient derives from it. At 48000, 0.015 × 48000 = 720 samples, 32
// / 720 ≈ 0.0444, so the coefficient is 1 − e^−0.0444 ≈ 0.0435.
TEST(EngineConstruction, SampleRateIsAtLeast8000) {
  struct Case {
    const char* name;
    std::uint32_t requested;
    std::uint32_t expected;
  };
  // The cases straddle the floor on both sides: 7999 is raised to 8000, while 8001 is kept as is.
  const Case cases[] = {
      {"zero", 0, 8000},          {"just below", 7999, 8000}, {"the floor", 8000, 8000},
      {"just above", 8001, 8001}, {"44.1 kHz", 44100, 44100}, {"48 kHz", 48000, 48000},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE tags any failure inside the loop with the case's name.
    SCOPED_TRACE(c.name);
    const Engine engine(c.requested);
    EXPECT_EQ(engine.sample_rate, c.expected);
    EXPECT_EQ(test::inside(engine).fs, static_cast<float>(c.expected));
    // A 15 ms time constant applied once per 32-sample period.
    EXPECT_NEAR(test::inside(engine).smoothing_coefficient, 1.0 - std::exp(-32.0 / (0.015 * c.expected)), 1e-6);
  }
}

// A new engine has every row's target, period-start value and period-end value at its spec
// default, so nothing glides on the first period.
TEST(EngineConstruction, StartsAtDefaults) {
  const Engine engine(48000);
  EXPECT_EQ(engine.clock, 0u);
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    SCOPED_TRACE(std::string(PARAM_SPECS[i].id));
    EXPECT_EQ(test::inside(engine).targets[i], PARAM_SPECS[i].default_value);
    EXPECT_EQ(test::inside(engine).values_start[i], PARAM_SPECS[i].default_value);
    EXPECT_EQ(test::inside(engine).values_end[i], PARAM_SPECS[i].default_value);
  }
  // The two controller slots are checked on their own: both start at 0.
  EXPECT_EQ(test::inside(engine).values_end[MOD_WHEEL_SLOT], 0.0f);
  EXPECT_EQ(test::inside(engine).values_end[AFTERTOUCH_SLOT], 0.0f);
  EXPECT_EQ(test::inside(engine).osc1_shape, 2);  // sawtooth
  EXPECT_EQ(test::inside(engine).osc2_shape, 1);  // triangle
  EXPECT_EQ(test::inside(engine).filter_type, FilterType::lowpass);
  EXPECT_EQ(test::inside(engine).param_event_count, 0u);
  EXPECT_EQ(engine.active_voices(), 0u);
  EXPECT_EQ(engine.sounding_voices(), 0u);
  EXPECT_EQ(test::inside(engine).last_note_frequency, 0.0f);
  // The delay time starts at its default, in samples.
  EXPECT_FLOAT_EQ(test::inside(engine).delay.delay_samples_start, 0.28f * 48000.0f);
  EXPECT_EQ(test::inside(engine).delay.delay_samples_end, test::inside(engine).delay.delay_samples_start);
  // The default recipe's weights make the custom cycle peak at 1.
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) {
    EXPECT_EQ(test::inside(engine).custom_levels[h], PARAM_SPECS[slot::HARMONIC_1 + h].default_value);
  }
  // Start and end weights agree, so the custom cycle does not move during the first period.
  EXPECT_GT(test::inside(engine).custom_weights_end[0], 0.0f);
  EXPECT_EQ(test::inside(engine).custom_weights_start, test::inside(engine).custom_weights_end);
}

// Index 1024 is a quarter cycle and 3072 three quarters; index 4096 closes the cycle by repeating
// index 0, and is only near zero because of float rounding.
TEST(EngineConstruction, SineTableHoldsOneClosedCycle) {
  const Engine engine(48000);
  const SineTable& sine = *test::inside(engine).sine_table;
  EXPECT_EQ(sine[0], 0.0f);
  EXPECT_EQ(sine[1024], 1.0f);
  EXPECT_EQ(sine[3072], -1.0f);
  EXPECT_NEAR(sine[4096], 0.0f, 1e-6f);
}

// Value preparation of queued events: NaN, clamping, stepped rounding and
// the flush of tiny magnitudes.
TEST(EngineQueueParam, PreparesValues) {
  // Each case names the slot, the raw value passed in and the value the queued event must carry.
  struct Case {
    const char* name;
    std::size_t slot;
    float value;
    float expected;
  };
  // From these cases: NaN takes the row's minimum, stepped rows round halves up (2.5 to 3, 2.49 to
  // 2), infinities clamp like any other value, and magnitudes of 1e-21 flush to zero while 1e-19
  // is kept.
  const Case cases[] = {
      {"NaN cutoff takes the minimum", slot::CUTOFF, NaN, 20.0f},
      {"cutoff above the range", slot::CUTOFF, 25000.0f, 20000.0f},
      {"cutoff below the range", slot::CUTOFF, -5.0f, 20.0f},
      {"cutoff inside the range", slot::CUTOFF, 1234.5f, 1234.5f},
      {"tiny pan flushes to zero", slot::PAN, 1e-25f, 0.0f},
      {"negative tiny pan flushes", slot::PAN, -1e-21f, 0.0f},
      {"small pan is kept", slot::PAN, 1e-19f, 1e-19f},
      {"stepped half rounds up", slot::OSC1_WAVE, 2.5f, 3.0f},
      {"stepped below half rounds down", slot::OSC1_WAVE, 2.49f, 2.0f},
      {"stepped above the range", slot::OSC1_WAVE, 9.0f, 4.0f},
      {"stepped NaN", slot::FILTER_TYPE, NaN, 0.0f},
      {"stepped matrix destination", slot::MOD1_SOURCE + 1, 7.5f, 8.0f},
      {"infinite amount", slot::MOD1_SOURCE + 2, std::numeric_limits<float>::infinity(), 100.0f},
      {"mod wheel above one", MOD_WHEEL_SLOT, 1.5f, 1.0f},
      {"mod wheel NaN", MOD_WHEEL_SLOT, NaN, 0.0f},
      {"mod wheel tiny", MOD_WHEEL_SLOT, 1e-30f, 0.0f},
      {"pressure below zero", AFTERTOUCH_SLOT, -0.2f, 0.0f},
      {"pressure inside", AFTERTOUCH_SLOT, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    // Queuing applies nothing yet; it only stores the prepared value with its time and slot.
    engine.queue_param(7, static_cast<std::uint16_t>(c.slot), c.value);
    ASSERT_EQ(test::inside(engine).param_event_count, 1u);
    const ParamEvent& event = test::inside(engine).param_events[0];
    EXPECT_EQ(event.value, c.expected);
    EXPECT_EQ(event.index, c.slot);
    EXPECT_EQ(event.time, 7u);
    // A single queued event is never a jump; only rows queued by queue_patch are.
    EXPECT_FALSE(event.jump);
  }
}

// Slot 79 is out of range, and the check stops the process with a message containing "slot"; this
// needs the check to be compiled in.
TEST(EngineQueueParam, DeathOnSlotOutOfRange) {
  Engine engine(48000);
  EXPECT_DEATH(engine.queue_param(0, 79, 0.5f), "slot");
}

// Capacities and drop counts of the parameter-event queue.
TEST(EngineQueues, CapacityAndDrops) {
  // as_patch picks one queue_patch call, otherwise one more queue_param.
  struct Case {
    const char* name;
    std::size_t already_queued;
    bool as_patch;  // then queue one patch, else one more single event
    std::uint64_t expected_count;
    std::uint32_t expected_drops;
  };
  // The queue holds 512 events and a patch is 77 rows, as the empty-queue case shows. With 500
  // already queued, 12 rows fit (500 + 12 = 512) and 77 − 12 = 65 are counted as dropped; a full
  // queue drops all 77.
  const Case cases[] = {
      {"511 plus one event fits", 511, false, 512, 0},
      {"512 plus one event drops one", 512, false, 512, 1},
      {"patch into an empty queue", 0, true, 77, 0},
      {"patch into 435 queued fits exactly", 435, true, 512, 0},
      {"patch into 500 queued: 12 queued, 65 dropped", 500, true, 512, 65},
      {"patch into a full queue drops all 77", 512, true, 512, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    // Nothing renders here, so the filler events stay queued whatever their times.
    for (std::size_t i = 0; i < c.already_queued; ++i) engine.queue_param(1000 + i, slot::PAN, 0.1f);
    if (c.as_patch) {
      engine.queue_patch(5, params_with({{slot::CUTOFF, 99999.0f}}));
    } else {
      engine.queue_param(5, slot::PAN, 0.3f);
    }
    // dropped_param_events counts only the rows refused, not the calls.
    EXPECT_EQ(test::inside(engine).param_event_count, c.expected_count);
    EXPECT_EQ(engine.dropped_param_events, c.expected_drops);
  }
}

// With 500 events queued, 12 places remain, and the patch's first 12 rows fill places 500–511 in
// slot order. Each carries the patch's time and the jump flag.
TEST(EngineQueues, PatchRowsQueueInOrderAsJumps) {
  Engine engine(48000);
  for (int i = 0; i < 500; ++i) engine.queue_param(1000, slot::PAN, 0.1f);
  engine.queue_patch(9, params_with({{slot::CUTOFF, 99999.0f}, {slot::OSC1_WAVE, 2.5f}}));
  for (std::size_t row = 0; row < 12; ++row) {
    const ParamEvent& event = test::inside(engine).param_events[500 + row];
    EXPECT_EQ(event.index, row);
    EXPECT_EQ(event.time, 9u);
    EXPECT_TRUE(event.jump);
  }
  // Row 0 is the cutoff: 99999 is clamped to 20000, as it is for single events.
  EXPECT_EQ(test::inside(engine).param_events[500].value, 20000.0f);  // prepared: clamped
  // Place 503 holds OSC1_WAVE, whose 2.5 is rounded half up to 3.
  EXPECT_EQ(test::inside(engine).param_events[503].value, 3.0f);      // prepared: rounded
}

// Events are applied at period boundaries, once the boundary reaches their time. Events not yet
// due stay in their original order, not sorted by time.
TEST(EngineQueues, FutureEventsStayQueuedInOrder) {
  Engine engine(48000);
  engine.queue_param(100, slot::PAN, 0.5f);
  engine.queue_param(0, slot::DRIVE, 0.25f);
  engine.queue_param(40, slot::VOLUME, 0.75f);
  // Both time-0 events apply at the boundary at 0, in queue order, so the second one's 0.5 is the
  // target that remains.
  engine.queue_param(0, slot::DRIVE, 0.5f);  // the later of two due events wins
  render(engine, 32);
  ASSERT_EQ(test::inside(engine).param_event_count, 2u);
  EXPECT_EQ(test::inside(engine).param_events[0].time, 100u);
  EXPECT_EQ(test::inside(engine).param_events[1].time, 40u);
  EXPECT_EQ(test::inside(engine).targets[slot::DRIVE], 0.5f);
  // The pan event's time of 100 is not yet due, so pan keeps its default of 0.
  EXPECT_EQ(test::inside(engine).targets[slot::PAN], 0.0f);
  // A second 32-sample render reaches the boundary at 32, and 32 < 40.
  render(engine, 32);  // boundary at 32: nothing due yet
  EXPECT_EQ(test::inside(engine).param_event_count, 2u);
  // The boundary at 64 is at or past 40, so that event leaves the queue and the one for 100 moves
  // to the front.
  render(engine, 32);  // boundary at 64: the event for 40 applies
  ASSERT_EQ(test::inside(engine).param_event_count, 1u);
  EXPECT_EQ(test::inside(engine).param_events[0].time, 100u);
  EXPECT_EQ(test::inside(engine).targets[slot::VOLUME], 0.75f);
}

// Zero-length buffers reach no boundary: the clock stays at 0 and the event due at 0 stays queued
// and unapplied.
TEST(EngineQueues, EmptyBufferChangesNothing) {
  Engine engine(48000);
  engine.queue_param(0, slot::DRIVE, 1.0f);
  std::array<float, 0> none{};
  engine.process(none, none);
  EXPECT_EQ(engine.clock, 0u);
  EXPECT_EQ(test::inside(engine).param_event_count, 1u);
  EXPECT_EQ(test::inside(engine).targets[slot::DRIVE], 0.0f);
}

// Setting mode 2 first shows that an unknown mode stores 0 rather than leaving the previous mode
// in place.
TEST(EngineMidiInMode, StoresOnlyKnownModes) {
  const std::pair<std::uint32_t, std::uint8_t> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}, {255, 0}};
  for (const auto& [mode, stored] : cases) {
    SCOPED_TRACE(mode);
    Engine engine(48000);
    engine.set_midi_in_mode(2);
    engine.set_midi_in_mode(mode);
    EXPECT_EQ(static_cast<std::uint8_t>(seq_state(engine).midi_in_mode), stored);
  }
}

// ---------------------------------------------------------------------------
// Smoothing

// A row moving towards a new target, period by period, in each mode.
TEST(EngineSmoothing, PerMode) {
  // Each case glides one slot from its default to a new target and checks every period against the
  // closed-form curve.
  struct Case {
    const char* name;
    std::size_t slot;
    float target;
  };
  const Case cases[] = {
      {"linear drive 0 to 1", slot::DRIVE, 1.0f},
      {"linear pan 0 to -1", slot::PAN, -1.0f},
      {"logarithmic cutoff 3500 to 350", slot::CUTOFF, 350.0f},
      {"logarithmic lfo rate 3 to 20", slot::LFO1_RATE, 20.0f},
      {"controller slot 0 to 1", MOD_WHEEL_SLOT, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    // The same coefficient as the construction test at 48000: 32 samples against a 720-sample time
    // constant.
    const double k = 1.0 - std::exp(-32.0 / 720.0);
    const double from = test::inside(engine).values_end[c.slot];
    engine.queue_param(0, static_cast<std::uint16_t>(c.slot), c.target);
    // Logarithmic rows glide geometrically. The controller slot has no spec here, so it is treated
    // as linear over a range of 1.
    const bool geometric = c.slot < PARAM_COUNT && PARAM_SPECS[c.slot].smoothing == SmoothingMode::logarithmic;
    const double range = c.slot < PARAM_COUNT ? PARAM_SPECS[c.slot].max - PARAM_SPECS[c.slot].min : 1.0;
    // Values snap to the target once within a millionth of the range; for the cutoff, 19980 × 1e-6
    // ≈ 0.02.
    const double snap = c.slot < PARAM_COUNT ? range * 1e-6 : 1e-6;
    int periods = 0;
    // The loop runs until the value equals the target exactly, capped at 1000 periods.
    while (test::inside(engine).values_end[c.slot] != c.target && periods < 1000) {
      render(engine, 32);
      ++periods;
      // After n periods, (1 − k)^n of the distance remains. For drive 0 to 1 after one period: 1 +
      // (0 − 1) × 0.9565 ≈ 0.0435.
      const double remaining = std::pow(1.0 - k, periods);
      const double expected = geometric ? from * std::pow(c.target / from, 1.0 - remaining)
                                        : c.target + (from - c.target) * remaining;
      if (test::inside(engine).values_end[c.slot] != c.target) {
        // Not yet snapped: on the curve, and still farther than the snap distance.
        EXPECT_NEAR(test::inside(engine).values_end[c.slot], expected, std::fabs(c.target - from) * 1e-4) << periods;
        // Before snapping, the value must still be more than the snap distance away (0.999 allows
        // for rounding).
        EXPECT_GT(std::fabs(c.target - test::inside(engine).values_end[c.slot]), snap * 0.999) << periods;
      } else {
        // Snapped: the curve was within (about) the snap distance.
        EXPECT_LE(std::fabs(c.target - expected), snap * 10.0 + std::fabs(c.target) * 1e-5) << periods;
      }
    }
    // 0.9565^100 ≈ 0.012, so 1.2% of the distance still remains after 100 periods, far above any
    // snap distance.
    EXPECT_GT(periods, 100);  // a 15 ms constant takes well over 100 periods to settle
    if (geometric) {
      // The geometric glide, computed in single precision, may come to rest
      // a few parts per million short of a target whose snap distance is
      // smaller than that; it never overshoots.
      EXPECT_NEAR(test::inside(engine).values_end[c.slot], c.target, std::fabs(c.target) * 1e-5);
    } else {
      // Linear rows land exactly on the target by snapping, within the 1000-period cap.
      EXPECT_EQ(test::inside(engine).values_end[c.slot], c.target);
      EXPECT_LT(periods, 1000);
    }
  }
}

// When a queued value becomes audible, and how it moves inside a period.
TEST(EngineSmoothing, EventTiming) {
  // ramps marks a case whose value moves between the period's start and end; other cases take the
  // new value at once.
  struct Case {
    const char* name;
    std::size_t slot;
    float value;
    bool jump;
    bool ramps;  // moves between the period's start and end
  };
  const Case cases[] = {
      {"linear row ramps", slot::DRIVE, 1.0f, false, true},
      {"stepped row jumps", slot::OSC1_WAVE, 4.0f, false, false},
      {"jump on a linear row", slot::DRIVE, 1.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    // The default value before the event, used to check that nothing changes early.
    const float old_value = test::inside(engine).values_end[c.slot];
    if (c.jump) {
      std::array<float, PARAM_COUNT> values = params_with({{c.slot, c.value}});
      // A patch queues every row as a jump, not only the changed one.
      engine.queue_patch(33, values);
    } else {
      engine.queue_param(33, static_cast<std::uint16_t>(c.slot), c.value);
    }
    // The boundaries at 0 and 32 are both before time 33, so the value must still be the old one.
    render(engine, 64);  // the boundaries at 0 and 32 come before the event's time
    EXPECT_EQ(test::inside(engine).values_end[c.slot], old_value);
    // One more sample reaches the boundary at 64, the first at or past 33.
    render(engine, 1);  // boundary at 64 applies it
    EXPECT_EQ(engine.clock, 65u);
    // interpolated_value reads engine.clock, so the clock is moved to read each sample and
    // restored afterwards.
    engine.clock = 64;  // read the per-sample value at sample 64
    const float at64 = test::inside(engine).interpolated_value(c.slot);
    engine.clock = 65;
    // A ramping row starts the period at the old value, rises at every sample, and reaches
    // values_end only at the next boundary, at sample 96.
    if (c.ramps) {
      EXPECT_EQ(at64, old_value);
      float previous = at64;
      for (std::uint64_t t = 65; t < 96; ++t) {
        engine.clock = t;
        const float now = test::inside(engine).interpolated_value(c.slot);
        EXPECT_GT(now, previous) << t;
        previous = now;
      }
      EXPECT_LT(previous, test::inside(engine).values_end[c.slot]);
    } else {
      // Stepped rows and jumps set both the period's start and its end, so there is no ramp.
      EXPECT_EQ(at64, c.value);
      EXPECT_EQ(test::inside(engine).values_start[c.slot], c.value);
      EXPECT_EQ(test::inside(engine).values_end[c.slot], c.value);
    }
  }
}

// The oscillator shapes and the filter type are derived from their rows; 3 selects notch.
TEST(EngineSmoothing, SelectionsFollowThePeriodStart) {
  Engine engine(48000);
  apply_params(engine, params_with({{slot::OSC1_WAVE, 4.0f}, {slot::OSC2_WAVE, 0.0f}, {slot::FILTER_TYPE, 3.0f}}));
  EXPECT_EQ(test::inside(engine).osc1_shape, 4);
  EXPECT_EQ(test::inside(engine).osc2_shape, 0);
  EXPECT_EQ(test::inside(engine).filter_type, FilterType::notch);
}

// The custom weights are recomputed from the harmonic levels and scaled so the cycle peaks at 1:
// the second harmonic alone at 0.5 gets weight 1, and the silent first harmonic gets 0.
TEST(EngineSmoothing, CustomWeightsFollowTheHarmonics) {
  Engine engine(48000);
  // Copies the default weights to show that applying the recipe changed them.
  const auto defaults_weights = test::inside(engine).custom_weights_end;
  // A recipe of the second harmonic alone peaks at its own level: weight 1.
  std::array<float, PARAM_COUNT> values = params_with({});
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) values[slot::HARMONIC_1 + h] = h == 1 ? 0.5f : 0.0f;
  apply_params(engine, values);
  EXPECT_NE(test::inside(engine).custom_weights_end, defaults_weights);
  EXPECT_NEAR(test::inside(engine).custom_weights_end[1], 1.0f, 1e-5f);
  EXPECT_EQ(test::inside(engine).custom_weights_end[0], 0.0f);
  EXPECT_EQ(test::inside(engine).custom_levels[1], 0.5f);
  // After one more period, the period-start weights have caught up with the end weights.
  render(engine, 32);
  EXPECT_EQ(test::inside(engine).custom_weights_start, test::inside(engine).custom_weights_end);
}

// The engine is loaded with sequencer state, notes, changed rows and an overflowing queue, then
// reset_params must match a new engine on each point checked.
TEST(EngineReset, ReturnsEverythingToTheStart) {
  Engine engine(48000);
  engine.demo_pattern();
  apply_params(engine, params_with({{slot::CUTOFF, 500.0f}, {slot::OSC1_WAVE, 0.0f}}));
  for (std::uint8_t n = 40; n < 60; ++n) engine.note_on(n, 0.9f);
  engine.queue_param(100000, slot::PAN, 0.5f);
  // Together with the event for 100000, these make 601 attempts on a 512-place queue, so 89 are
  // dropped and the counter is nonzero before the reset.
  for (int i = 0; i < 600; ++i) engine.queue_param(0, slot::PAN, 0.1f);
  seq_state(engine).transpose = 5;
  seq_state(engine).running = true;
  engine.append_note_event({0, 1.0f, 60, NOTE_EVENT_ON});
  render(engine, 1000);

  engine.reset_params();
  // A new engine serves as the reference for the reset state.
  const Engine fresh(48000);
  EXPECT_EQ(engine.clock, 0u);
  EXPECT_EQ(engine.active_voices(), 0u);
  EXPECT_EQ(test::inside(engine).voice_counter, 0u);
  EXPECT_EQ(test::inside(engine).param_event_count, 0u);
  EXPECT_EQ(engine.dropped_param_events, 0u);
  EXPECT_EQ(engine.sequencer().note_events.count, 0u);
  EXPECT_EQ(test::inside(engine).targets, test::inside(fresh).targets);
  EXPECT_EQ(test::inside(engine).values_start, test::inside(fresh).values_start);
  EXPECT_EQ(test::inside(engine).values_end, test::inside(fresh).values_end);
  EXPECT_EQ(test::inside(engine).osc1_shape, test::inside(fresh).osc1_shape);
  EXPECT_EQ(test::inside(engine).custom_weights_end, test::inside(fresh).custom_weights_end);
  EXPECT_EQ(*seq_state(engine).patterns, *seq_state(fresh).patterns);
  EXPECT_EQ(seq_state(engine).chain_length, 1u);
  // The random seed returns to its fixed start value.
  EXPECT_EQ(seq_state(engine).seed, 0x5eedu);
  EXPECT_EQ(seq_state(engine).transpose, 0);
  EXPECT_FALSE(seq_state(engine).running);
  // After the reset, every voice is inactive with its envelope in the release stage.
  for (const Voice& v : test::inside(engine).voices) {
    EXPECT_FALSE(v.active);
    EXPECT_EQ(v.envelope.stage, EnvelopeStage::release);
  }
}

}  // namespace
}  // namespace drovmere
