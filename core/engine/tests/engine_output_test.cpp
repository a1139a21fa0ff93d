// The render loop with the whole effect chain: the buffer interface, split
// rendering with every effect on and the sequencer playing, exact silence,
// the decay of a long tail to exact zeros, parameter timing at the output,
// the delay time after a reset or a jump, and the order of a sequencer step
// against the control-period work on a boundary.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/dsp/output.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"

namespace drovmere {
namespace {

using test::seq_state;

using test::apply_params;
using test::params_with;
using test::render;

// Every effect audible: drive, synced echoes with feedback, reverb, an
// off-centre pan; a busy voice sound on top.
std::array<float, PARAM_COUNT> all_effects_sound() {
  return params_with({{slot::DRIVE, 0.6f},
                      {slot::DELAY_MIX, 0.5f},
                      {slot::DELAY_SYNC, 6.0f},  // 1/8
                      {slot::DELAY_FEEDBACK, 0.6f},
                      {slot::REVERB_MIX, 0.5f},
                      {slot::PAN, -0.3f},
                      {slot::VOLUME, 0.9f},
                      {slot::UNISON_VOICES, 3.0f},
                      {slot::UNISON_SPREAD, 80.0f},
                      {slot::NOISE_LEVEL, 0.2f},
                      {slot::FM_INDEX, 2.0f},
                      {slot::LFO1_PITCH, 20.0f}});
}

// The demo sequence playing from the chain's start with `sound` applied.
void start_demo(Engine& engine, const std::array<float, PARAM_COUNT>& sound) {
  engine.demo_pattern();
  apply_params(engine, sound);
  engine.restart_transport();
}

std::vector<NoteEvent> drain_events(Engine& engine) {
  std::vector<NoteEvent> events;
  while (const auto event = engine.pop_note_event()) events.push_back(*event);
  return events;
}

bool all_zero(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0f; });
}

bool all_zero(const std::vector<float>& a, const std::vector<float>& b) { return all_zero(a) && all_zero(b); }

// The effect state of two engines agrees bit for bit.
void expect_same_effect_state(const Engine& a, const Engine& b) {
  EXPECT_EQ(test::inside(a).drive.drive_mono, test::inside(b).drive.drive_mono);
  EXPECT_EQ(test::inside(a).drive.drive_left.up_history, test::inside(b).drive.drive_left.up_history);
  EXPECT_EQ(test::inside(a).drive.drive_left.down_history, test::inside(b).drive.drive_left.down_history);
  EXPECT_EQ(test::inside(a).drive.drive_right.down_history, test::inside(b).drive.drive_right.down_history);
  EXPECT_EQ(test::inside(a).delay.line_left, test::inside(b).delay.line_left);
  EXPECT_EQ(test::inside(a).delay.line_right, test::inside(b).delay.line_right);
  EXPECT_EQ(test::inside(a).delay.write_pos_left, test::inside(b).delay.write_pos_left);
  EXPECT_EQ(test::inside(a).delay.delay_samples_start, test::inside(b).delay.delay_samples_start);
  EXPECT_EQ(test::inside(a).delay.delay_samples_end, test::inside(b).delay.delay_samples_end);
  EXPECT_EQ(test::inside(a).reverb.lines, test::inside(b).reverb.lines);
  EXPECT_EQ(test::inside(a).reverb.allpasses, test::inside(b).reverb.allpasses);
  EXPECT_EQ(test::inside(a).reverb.line_pos, test::inside(b).reverb.line_pos);
  EXPECT_EQ(test::inside(a).compressor.lookahead_left, test::inside(b).compressor.lookahead_left);
  EXPECT_EQ(test::inside(a).compressor.lookahead_right, test::inside(b).compressor.lookahead_right);
  EXPECT_EQ(test::inside(a).compressor.read_pos, test::inside(b).compressor.read_pos);
  EXPECT_EQ(test::inside(a).compressor.instant_gain, test::inside(b).compressor.instant_gain);
  EXPECT_EQ(test::inside(a).compressor.smoothed_level, test::inside(b).compressor.smoothed_level);
  EXPECT_EQ(test::inside(a).compressor.coefficient, test::inside(b).compressor.coefficient);
}

TEST(EngineOutput, BufferLengths) {
  struct Case {
    const char* name;
    std::size_t left;
    std::size_t right;
    std::size_t rendered;
  };
  const Case cases[] = {
      {"left longer", 100, 64, 64},
      {"right longer", 64, 100, 64},
      {"equal", 77, 77, 77},
      {"empty left", 0, 50, 0},
      {"empty right", 50, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    start_demo(engine, all_effects_sound());
    engine.note_on(60, 1.0f);
    engine.queue_param(engine.clock, slot::CUTOFF, 500.0f);
    const std::uint64_t clock_before = engine.clock;
    const std::uint64_t events_before = test::inside(engine).param_event_count;
    std::vector<float> left(c.left, 7.0f);
    std::vector<float> right(c.right, 7.0f);
    engine.process(left, right);
    EXPECT_EQ(engine.clock, clock_before + c.rendered);
    // Beyond the rendered count the longer buffer is untouched.
    for (std::size_t i = c.rendered; i < left.size(); ++i) ASSERT_EQ(left[i], 7.0f) << i;
    for (std::size_t i = c.rendered; i < right.size(); ++i) ASSERT_EQ(right[i], 7.0f) << i;
    if (c.rendered == 0) {
      // Nothing happened: the event is still queued and the voice unchanged.
      EXPECT_EQ(test::inside(engine).param_event_count, events_before);
      EXPECT_EQ(test::inside(engine).voices[0].envelope.level, 0.0f);
    } else {
      EXPECT_EQ(test::inside(engine).param_event_count, 0u);
      for (std::size_t i = 0; i < c.rendered; ++i) {
        ASSERT_NE(left[i], 7.0f) << i;
        ASSERT_NE(right[i], 7.0f) << i;
      }
    }
  }
}

// An empty call leaves no trace: what follows renders exactly as on an
// engine that never saw it.
TEST(EngineOutput, EmptyCallChangesNothing) {
  Engine touched(48000);
  Engine untouched(48000);
  for (Engine* e : {&touched, &untouched}) {
    start_demo(*e, all_effects_sound());
    e->note_on(52, 0.7f);
    e->queue_param(e->clock + 5, slot::PAN, 0.8f);
  }
  std::vector<float> none;
  std::vector<float> some(10, 0.0f);
  touched.process(none, some);
  touched.process(some, none);
  const test::Rendered a = render(touched, 3000);
  const test::Rendered b = render(untouched, 3000);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
}

// Rendering a stretch whole or in consecutive pieces gives the same samples,
// note events and state, with every effect on and the sequencer running.
TEST(EngineOutput, SplitRenderingIsBitIdenticalWithEffectsAndSequencer) {
  constexpr std::size_t TOTAL = 30000;  // five sequencer steps and more at 120 BPM
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;  // repeated until TOTAL is covered
  };
  const Case cases[] = {
      {"single samples", {1}},
      {"period-sized", {32}},
      {"catch-up chunks", {256}},
      {"ragged", {1, 31, 33, 2, 333, 7, 64, 1000}},
      {"one short, one long", {17, 29983}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine whole(48000);
    Engine split(48000);
    for (Engine* e : {&whole, &split}) {
      start_demo(*e, all_effects_sound());
      e->note_on(40, 1.0f);
      e->queue_param(e->clock + 1000, slot::DELAY_SYNC, 0.0f);  // the delay time glides from here
      e->queue_param(e->clock + 1000, slot::DELAY_TIME, 0.11f);
      e->queue_param(e->clock + 4321, slot::DRIVE, 1.0f);
    }
    const test::Rendered expected = render(whole, TOTAL);
    std::vector<float> left;
    std::vector<float> right;
    std::size_t done = 0;
    for (std::size_t k = 0; done < TOTAL; ++k) {
      const std::size_t n = std::min(c.pieces[k % c.pieces.size()], TOTAL - done);
      const test::Rendered part = render(split, n);
      left.insert(left.end(), part.left.begin(), part.left.end());
      right.insert(right.end(), part.right.begin(), part.right.end());
      done += n;
    }
    ASSERT_EQ(left.size(), expected.left.size());
    EXPECT_TRUE(left == expected.left);
    EXPECT_TRUE(right == expected.right);
    EXPECT_EQ(whole.clock, split.clock);
    EXPECT_EQ(test::inside(whole).values_end, test::inside(split).values_end);
    EXPECT_EQ(seq_state(whole).step_counter, seq_state(split).step_counter);
    expect_same_effect_state(whole, split);
    const std::vector<NoteEvent> whole_events = drain_events(whole);
    EXPECT_GT(whole_events.size(), 4u);
    EXPECT_EQ(whole_events, drain_events(split));
  }
}

// With no voice and silent effect state every output sample is exactly 0,
// however hard the effects are set.
TEST(EngineOutput, SilenceGivesExactZeros) {
  struct Case {
    const char* name;
    std::array<float, PARAM_COUNT> sound;
    bool play_first;  // play loudly, then reset the engine before listening
  };
  const Case cases[] = {
      {"defaults", params_with({}), false},
      {"every effect at its maximum",
       params_with({{slot::DRIVE, 1.0f}, {slot::DELAY_MIX, 0.8f}, {slot::DELAY_FEEDBACK, 0.8f},
                    {slot::REVERB_MIX, 1.0f}, {slot::VOLUME, 1.0f}, {slot::PAN, 1.0f}}),
       false},
      {"after a reset that followed loud playing", all_effects_sound(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    if (c.play_first) {
      apply_params(engine, c.sound);
      for (std::uint8_t key = 30; key < 46; ++key) engine.note_on(key, 1.0f);
      render(engine, 24000);
      engine.reset_params();
    }
    apply_params(engine, c.sound);
    const test::Rendered out = render(engine, 96000);
    EXPECT_TRUE(all_zero(out.left, out.right));
  }
}

// Released notes with long echoes and reverb: the tail is heard for a while
// and then ends in exact zeros, in the output and in every effect line, not
// in lingering tiny values.
TEST(EngineOutput, LongTailDecaysToExactZeros) {
  struct Case {
    const char* name;
    std::array<float, PARAM_COUNT> sound;
  };
  const Case cases[] = {
      {"delay and reverb", params_with({{slot::DELAY_MIX, 0.8f}, {slot::DELAY_FEEDBACK, 0.5f},
                                        {slot::REVERB_MIX, 1.0f}, {slot::RELEASE, 0.05f}})},
      {"driven, synced delay, panned", params_with({{slot::DRIVE, 0.8f}, {slot::DELAY_MIX, 0.6f},
                                                    {slot::DELAY_SYNC, 9.0f}, {slot::DELAY_FEEDBACK, 0.4f},
                                                    {slot::REVERB_MIX, 0.7f}, {slot::PAN, 0.5f}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_params(engine, c.sound);
    const std::uint8_t chord[] = {36, 48, 55, 60, 64, 67, 72};
    for (std::uint8_t key : chord) engine.note_on(key, 1.0f);
    render(engine, 24000);
    for (std::uint8_t key : chord) engine.release_key(key);
    // Three seconds after the release the tail still sounds.
    const test::Rendered early = render(engine, 3 * 48000);
    EXPECT_EQ(engine.active_voices(), 0u);
    EXPECT_FALSE(all_zero(early.left, early.right));
    // 400 dB below full scale lies within 40 s for these decay rates.
    render(engine, 37 * 48000);
    const test::Rendered late = render(engine, 48000);
    EXPECT_TRUE(all_zero(late.left, late.right));
    EXPECT_TRUE(all_zero(test::inside(engine).delay.line_left, test::inside(engine).delay.line_right));
    for (const auto& line : test::inside(engine).reverb.lines) ASSERT_TRUE(all_zero(line));
    for (const auto& allpass : test::inside(engine).reverb.allpasses) ASSERT_TRUE(all_zero(allpass));
    const Compressor& compressor = test::inside(engine).compressor;
    EXPECT_TRUE(all_zero(compressor.lookahead_left, compressor.lookahead_right));
  }
}

// A parameter event inside a period applies at the next boundary, and the
// value ramps over that period. Seen at the output through the volume,
// the last factor of the chain: two engines that differ only in the event
// keep the ratio of their samples equal to the ratio of their volumes.
TEST(EngineOutput, ParameterEventAppliesAtTheNextPeriodAndRamps) {
  constexpr std::uint64_t BASE = 1024;  // the compressor's look-ahead has filled by then
  constexpr float OLD_VOLUME = 0.45f;   // the default
  constexpr float NEW_VOLUME = 0.9f;
  struct Case {
    const char* name;
    bool jump;
  };
  const Case cases[] = {{"smoothed event", false}, {"jump event", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine steady(48000);
    Engine changed(48000);
    for (Engine* e : {&steady, &changed}) {
      apply_params(*e, params_with({{slot::OSC1_WAVE, 0.0f}, {slot::SUSTAIN, 1.0f}}));
      e->note_on(57, 1.0f);
      render(*e, BASE - e->clock);
    }
    if (c.jump) {
      std::array<float, PARAM_COUNT> values = params_with({{slot::OSC1_WAVE, 0.0f}, {slot::SUSTAIN, 1.0f}});
      values[slot::VOLUME] = NEW_VOLUME;
      changed.queue_patch(BASE + 33, values);
    } else {
      changed.queue_param(BASE + 33, slot::VOLUME, NEW_VOLUME);
    }
    const test::Rendered a = render(steady, 96);
    const test::Rendered b = render(changed, 96);
    // Before the boundary at 64 the old value holds exactly, and a smoothed
    // event still reads it at 64 itself; a jump shows from 64 on.
    const std::size_t unchanged = c.jump ? 64 : 65;
    for (std::size_t i = 0; i < unchanged; ++i) {
      ASSERT_EQ(a.left[i], b.left[i]) << i;
      ASSERT_EQ(a.right[i], b.right[i]) << i;
    }
    const float k = test::inside(changed).smoothing_coefficient;
    const float period_end = c.jump ? NEW_VOLUME : OLD_VOLUME + (NEW_VOLUME - OLD_VOLUME) * k;
    const float period_start = c.jump ? NEW_VOLUME : OLD_VOLUME;
    float previous_ratio = 1.0f;
    for (std::size_t i = 64; i < 96; ++i) {
      SCOPED_TRACE(i);
      if (std::fabs(a.left[i]) < 1e-4f) continue;
      const float f = static_cast<float>(i - 64) / 32.0f;
      const float volume = period_start + (period_end - period_start) * f;
      const float ratio = b.left[i] / a.left[i];
      EXPECT_NEAR(ratio, volume / OLD_VOLUME, 1e-5f);
      if (!c.jump && i > 64) {
        EXPECT_GT(ratio, previous_ratio);  // rising through the period
      }
      previous_ratio = ratio;
    }
  }
}

// After a reset, and after a jump in time, the delay time stands on the
// target of the settings in force, synced or free, and does not glide.
TEST(EngineOutput, DelayTimeStartsOnItsTarget) {
  enum class Move { reset_then_patch, jump };
  struct Case {
    const char* name;
    Move move;
    float sync;
    float seconds;
    std::uint32_t tempo;
    float expected_seconds;
  };
  const Case cases[] = {
      {"reset, synced 1/8 at 120 BPM", Move::reset_then_patch, 6.0f, 0.28f, 120000, 0.25f},
      {"reset, synced 1/4 at 90 BPM", Move::reset_then_patch, 9.0f, 0.28f, 90000, 60.0f / 90.0f},
      {"reset, synced four bars, limited", Move::reset_then_patch, 16.0f, 0.28f, 120000, 1.5f},
      {"reset, free 0.9 s", Move::reset_then_patch, 0.0f, 0.9f, 120000, 0.9f},
      {"jump, synced 1/16 at 120 BPM", Move::jump, 3.0f, 0.28f, 120000, 0.125f},
      {"jump, free 1.2 s", Move::jump, 0.0f, 1.2f, 120000, 1.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    // Play with other delay settings first, so nothing starts from defaults.
    apply_params(engine, params_with({{slot::DELAY_TIME, 0.05f}, {slot::DELAY_MIX, 0.5f}}));
    engine.note_on(60, 1.0f);
    render(engine, 4800);
    const std::array<float, PARAM_COUNT> settings =
        params_with({{slot::DELAY_SYNC, c.sync}, {slot::DELAY_TIME, c.seconds}});
    if (c.move == Move::reset_then_patch) {
      engine.reset_params();
      engine.set_tempo(c.tempo);
      engine.queue_patch(0, settings);
    } else {
      engine.set_tempo(c.tempo);
      engine.queue_patch(engine.clock + 100, settings);
      engine.jump_to_time(engine.clock + 4000);
      const float target = c.expected_seconds * test::inside(engine).fs;
      EXPECT_NEAR(test::inside(engine).delay.delay_samples_start, target, target * 1e-6f);
      EXPECT_EQ(test::inside(engine).delay.delay_samples_end, test::inside(engine).delay.delay_samples_start);
    }
    const float target = c.expected_seconds * test::inside(engine).fs;
    // Every period from the first on holds the target.
    for (int period = 0; period < 20; ++period) {
      render(engine, CONTROL_PERIOD);
      ASSERT_NEAR(test::inside(engine).delay.delay_samples_start, target, target * 1e-6f) << period;
      ASSERT_NEAR(test::inside(engine).delay.delay_samples_end, target, target * 1e-6f) << period;
    }
  }
}

// A sequencer step due on a period boundary is fired after that period's
// modulation update: the new voice's LFO has advanced over one period (its
// own start-up snapshot), not two. A key played before the boundary sample
// is started first and then taken through the update.
TEST(EngineOutput, SequencerStepOnABoundaryFollowsTheModulationUpdate) {
  constexpr float LFO_RATE_HZ = 6.0f;
  struct Case {
    const char* name;
    bool from_sequencer;
    float periods_advanced;
  };
  const Case cases[] = {
      {"sequencer step at clock 64", true, 1.0f},
      {"key played before clock 64", false, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_params(engine, params_with({{slot::LFO1_RATE, LFO_RATE_HZ}, {slot::LFO1_PITCH, 50.0f}}));
    render(engine, 64 - engine.clock);
    ASSERT_EQ(engine.clock, 64u);
    if (c.from_sequencer) {
      Step& step = (*seq_state(engine).patterns)[0].steps[0];
      step.notes[0].pitch = 57;
      step.note_count = 1;
      engine.restart_transport();
    } else {
      engine.note_on(57, 0.8f);
    }
    render(engine, 1);
    ASSERT_EQ(engine.active_voices(), 1u);
    const Voice& voice = test::inside(engine).voices[0];
    EXPECT_EQ(voice.start_time, 64u);
    EXPECT_EQ(voice.period_start, 64u);
    EXPECT_EQ(voice.period_end, 96u);
    const float one_period = LFO_RATE_HZ * 32.0f / 48000.0f;
    EXPECT_NEAR(voice.lfo1_phase, c.periods_advanced * one_period, 1e-6f);
  }
}

}  // namespace
}  // namespace drovmere
