// One block's render: the output equals the engine driven directly with the
// same events at the same samples, bit for bit, however the run is cut into
// blocks; the split at each event; the mono fold and the other layouts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/param_slots.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

using test::BlockOutput;
using test::run_block;
using test::started_plugin;

// ---------------------------------------------------------------------------
// The engine driven directly: what a block should do, step by step.

struct RenderStep {
  std::uint64_t samples;
};
struct PlayStep {
  std::uint8_t note;
  float velocity;
};
struct ReleaseStep {
  std::uint8_t note;
};
struct QueueStep {
  std::uint16_t slot;
  float value;
};
using EngineStep = std::variant<RenderStep, PlayStep, ReleaseStep, QueueStep>;

struct Reference {
  std::unique_ptr<Engine> engine = test::engine_with_sequence(default_sequence());
  std::vector<float> left;
  std::vector<float> right;

  void run(const EngineStep& step) {
    if (const auto* render = std::get_if<RenderStep>(&step)) {
      std::vector<float> l(render->samples);
      std::vector<float> r(render->samples);
      engine->process(l, r);
      left.insert(left.end(), l.begin(), l.end());
      right.insert(right.end(), r.begin(), r.end());
    } else if (const auto* play = std::get_if<PlayStep>(&step)) {
      engine->play_key(play->note, play->velocity);
    } else if (const auto* release = std::get_if<ReleaseStep>(&step)) {
      engine->release_key(release->note);
    } else if (const auto* queue = std::get_if<QueueStep>(&step)) {
      engine->queue_param(engine->clock, queue->slot, queue->value);
    }
  }
};

void expect_same_engine_state(const Engine& actual, const Engine& expected) {
  EXPECT_EQ(actual.clock, expected.clock);
  EXPECT_EQ(actual.active_voices(), expected.active_voices());
  ASSERT_EQ(test::inside(actual).param_event_count, test::inside(expected).param_event_count);
  for (std::size_t i = 0; i < test::inside(actual).param_event_count; ++i) {
    SCOPED_TRACE("parameter event " + std::to_string(i));
    EXPECT_EQ(test::inside(actual).param_events[i].time, test::inside(expected).param_events[i].time);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(test::inside(actual).param_events[i].value),
              std::bit_cast<std::uint32_t>(test::inside(expected).param_events[i].value));
    EXPECT_EQ(test::inside(actual).param_events[i].index, test::inside(expected).param_events[i].index);
    EXPECT_EQ(test::inside(actual).param_events[i].jump, test::inside(expected).param_events[i].jump);
  }
}

// ---------------------------------------------------------------------------
// A whole run, cut into blocks of several patterns.

// One incoming event at an absolute sample time.
struct TimedEvent {
  std::uint64_t time;
  MidiEvent event;  // timing is filled in per block
  EngineStep action;
};

std::vector<TimedEvent> performance() {
  using test::controller;
  using test::note_off;
  using test::note_on;
  using test::pressure;
  return {
      {0, note_on(0, 60, 0.8f), PlayStep{60, 0.8f}},
      {37, note_on(0, 64, 0.5f), PlayStep{64, 0.5f}},
      {300, controller(0, 1, 0.7f), QueueStep{MOD_WHEEL_SLOT, 0.7f}},
      {511, pressure(0, 0.4f, 3), QueueStep{AFTERTOUCH_SLOT, 0.4f}},
      {700, note_off(0, 60), ReleaseStep{60}},
      {1024, note_on(0, 67, 0.9f), PlayStep{67, 0.9f}},
      {1024, note_on(0, 72, 0.6f), PlayStep{72, 0.6f}},
      {1500, controller(0, 7, 0.2f), RenderStep{0}},  // ignored
      {2000, controller(0, 1, 0.1f, 9), QueueStep{MOD_WHEEL_SLOT, 0.1f}},
      {3001, note_off(0, 64), ReleaseStep{64}},
      {4000, note_on(0, 67, 0.0f), ReleaseStep{67}},
      {4500, note_off(0, 72), ReleaseStep{72}},
      {4501, test::pitch_bend(0, 0.8f), RenderStep{0}},  // ignored
  };
}

constexpr std::uint64_t RUN_SAMPLES = 6000;

struct BlockPattern {
  std::string name;
  std::vector<std::uint32_t> sizes;  // cycled until the run is covered
};

std::vector<BlockPattern> block_patterns() {
  return {
      {"one block", {6000}},
      {"64", {64}},
      {"512", {512}},
      {"single samples then large", {1, 1, 1, 2, 3, 5, 8, 13, 4000}},
      {"odd sizes", {37, 100, 3, 511, 29}},
      {"period straddling", {31, 33}},
  };
}

// The host parameter change made before a block (the block's start is a
// whole-number index into the pattern's blocks).
struct HostChange {
  std::size_t before_block;
  std::size_t index;
  float value;
};

struct RunResult {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<std::uint64_t> block_starts;
};

RunResult run_plugin(SynthPlugin& plugin, const BlockPattern& pattern, const std::vector<TimedEvent>& events,
                     const std::vector<HostChange>& changes) {
  RunResult result;
  std::uint64_t start = 0;
  std::size_t block = 0;
  while (start < RUN_SAMPLES) {
    const std::uint32_t size = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(pattern.sizes[block % pattern.sizes.size()], RUN_SAMPLES - start));
    for (const HostChange& change : changes) {
      if (change.before_block == block) plugin.synth_params()->row_param(change.index).set_plain(change.value);
    }
    std::vector<MidiEvent> in_block;
    for (const TimedEvent& e : events) {
      if (e.time >= start && e.time < start + size) {
        MidiEvent event = e.event;
        event.timing = static_cast<std::uint32_t>(e.time - start);
        in_block.push_back(event);
      }
    }
    const BlockOutput out = run_block(plugin, size, in_block);
    result.left.insert(result.left.end(), out.channels[0].begin(), out.channels[0].end());
    result.right.insert(result.right.end(), out.channels[1].begin(), out.channels[1].end());
    result.block_starts.push_back(start);
    start += size;
    ++block;
  }
  return result;
}

Reference run_reference(const std::vector<TimedEvent>& events, const std::array<float, PARAM_COUNT>& initial,
                        const std::vector<std::pair<std::uint64_t, QueueStep>>& later_changes) {
  Reference reference;
  if (initial != test::default_param_values()) reference.engine->queue_patch(0, initial);
  // Host changes and incoming events merged by time; a host change at a
  // block start comes before that block's events.
  std::vector<std::pair<std::uint64_t, EngineStep>> steps;
  for (const auto& [time, change] : later_changes) steps.emplace_back(time, change);
  for (const TimedEvent& e : events) steps.emplace_back(e.time, e.action);
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [time, step] : steps) {
    reference.run(RenderStep{time - reference.engine->clock});
    reference.run(step);
  }
  reference.run(RenderStep{RUN_SAMPLES - reference.engine->clock});
  return reference;
}

TEST(BlockRender, EqualsTheEngineDrivenDirectlyWhateverTheBlockSizes) {
  const std::vector<TimedEvent> events = performance();
  const Reference reference = run_reference(events, test::default_param_values(), {});
  ASSERT_TRUE(test::has_sound(reference.left));
  for (const BlockPattern& pattern : block_patterns()) {
    SCOPED_TRACE(pattern.name);
    auto plugin = started_plugin();
    const RunResult run = run_plugin(*plugin, pattern, events, {});
    EXPECT_EQ(test::first_difference(run.left, reference.left), -1);
    EXPECT_EQ(test::first_difference(run.right, reference.right), -1);
    expect_same_engine_state(plugin->engine(), *reference.engine);
  }
}

TEST(BlockRender, HostValuesJumpInAtStartAndChangesQueueAtTheBlockStart) {
  const std::vector<TimedEvent> events = performance();
  // Values at their display precision, so the rounding leaves them alone.
  std::array<float, PARAM_COUNT> initial = test::default_param_values();
  initial[slot::CUTOFF] = 1000.0f;
  initial[slot::OSC1_WAVE] = 1.0f;
  initial[slot::RES] = 2.5f;
  for (const BlockPattern& pattern : block_patterns()) {
    SCOPED_TRACE(pattern.name);
    auto plugin = started_plugin();
    std::vector<HostChange> changes = {{0, slot::CUTOFF, 1000.0f}, {0, slot::OSC1_WAVE, 1.0f}, {0, slot::RES, 2.5f}};
    const std::size_t later_block = 3;
    changes.push_back({later_block, slot::CUTOFF, 2000.0f});
    const RunResult run = run_plugin(*plugin, pattern, events, changes);
    if (run.block_starts.size() <= later_block) {
      // A single-block pattern has no later block; the first change alone.
      const Reference reference = run_reference(events, initial, {});
      EXPECT_EQ(test::first_difference(run.left, reference.left), -1);
      continue;
    }
    const std::uint64_t later_time = run.block_starts[later_block];
    const Reference reference =
        run_reference(events, initial, {{later_time, QueueStep{static_cast<std::uint16_t>(slot::CUTOFF), 2000.0f}}});
    EXPECT_EQ(test::first_difference(run.left, reference.left), -1);
    EXPECT_EQ(test::first_difference(run.right, reference.right), -1);
    expect_same_engine_state(plugin->engine(), *reference.engine);
  }
}

// ---------------------------------------------------------------------------
// The split of one block at its events.

struct SplitCase {
  std::string name;
  std::uint32_t samples;
  std::vector<MidiEvent> events;
  std::vector<EngineStep> expected;
  std::vector<PlayedKey> keys;  // what the keys ring should hold afterwards
};

std::vector<SplitCase> split_cases() {
  using test::controller;
  using test::note_off;
  using test::note_on;
  using test::pitch_bend;
  using test::pressure;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  return {
      {"two note-ons at the same timing",
       64,
       {note_on(10, 60, 0.8f), note_on(10, 64, 0.7f)},
       {RenderStep{10}, PlayStep{60, 0.8f}, PlayStep{64, 0.7f}, RenderStep{54}},
       {{60, 0.8f}, {64, 0.7f}}},
      {"timing beyond the block acts at its end",
       64,
       {note_on(100, 60, 0.8f)},
       {RenderStep{64}, PlayStep{60, 0.8f}},
       {{60, 0.8f}}},
      {"out-of-order timing acts at the cursor",
       64,
       {note_on(30, 60, 0.8f), note_on(10, 64, 0.5f)},
       {RenderStep{30}, PlayStep{60, 0.8f}, PlayStep{64, 0.5f}, RenderStep{34}},
       {{60, 0.8f}, {64, 0.5f}}},
      {"pitch bend splits and does nothing else", 64, {pitch_bend(20, 0.9f)}, {RenderStep{64}}, {}},
      {"velocity 0 releases",
       64,
       {note_on(5, 60, 0.8f), note_on(40, 60, 0.0f)},
       {RenderStep{5}, PlayStep{60, 0.8f}, RenderStep{35}, ReleaseStep{60}, RenderStep{24}},
       {{60, 0.8f}, {60, 0.0f}}},
      {"NaN velocity releases",
       64,
       {note_on(0, 62, 0.8f), note_on(12, 62, nan)},
       {PlayStep{62, 0.8f}, RenderStep{12}, ReleaseStep{62}, RenderStep{52}},
       {{62, 0.8f}, {62, 0.0f}}},
      {"note-off releases",
       64,
       {note_on(0, 50, 1.0f), note_off(33, 50)},
       {PlayStep{50, 1.0f}, RenderStep{33}, ReleaseStep{50}, RenderStep{31}},
       {{50, 1.0f}, {50, 0.0f}}},
      {"controller 7 is ignored", 64, {controller(10, 7, 0.5f)}, {RenderStep{64}}, {}},
      {"controller 1 of 1.3 queues 1.0",
       64,
       {controller(64, 1, 1.3f)},
       {RenderStep{64}, QueueStep{MOD_WHEEL_SLOT, 1.0f}},
       {}},
      {"controller 1 on another channel",
       64,
       {controller(20, 1, 0.25f, 15)},
       {RenderStep{20}, QueueStep{MOD_WHEEL_SLOT, 0.25f}, RenderStep{44}},
       {}},
      {"pressure 1e-30 queues 0", 64, {pressure(64, 1e-30f)}, {RenderStep{64}, QueueStep{AFTERTOUCH_SLOT, 0.0f}}, {}},
      {"empty block with an event", 0, {note_on(3, 60, 0.8f)}, {PlayStep{60, 0.8f}}, {{60, 0.8f}}},
  };
}

TEST(BlockRender, SplitsAtEveryEventAndActsOnNotesAndControllers) {
  for (const SplitCase& c : split_cases()) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    const BlockOutput out = run_block(*plugin, c.samples, c.events);
    Reference reference;
    for (const EngineStep& step : c.expected) reference.run(step);
    EXPECT_EQ(test::first_difference(out.channels[0], reference.left), -1);
    EXPECT_EQ(test::first_difference(out.channels[1], reference.right), -1);
    expect_same_engine_state(plugin->engine(), *reference.engine);

    std::vector<PlayedKey> keys;
    auto access = plugin->link()->try_lock_keys();
    ASSERT_TRUE(access.has_value());
    PlayedKey key;
    while ((*access)->try_pop(key)) keys.push_back(key);
    ASSERT_EQ(keys.size(), c.keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      EXPECT_EQ(keys[i].note, c.keys[i].note);
      EXPECT_EQ(keys[i].velocity, c.keys[i].velocity);
    }
  }
}

TEST(BlockRender, ControllerValuesArePreparedOnTheirSlots) {
  struct Case {
    std::string name;
    MidiEvent event;
    std::uint16_t slot;
    float queued;
  };
  const std::vector<Case> cases = {
      {"wheel above 1", test::controller(64, 1, 1.3f), MOD_WHEEL_SLOT, 1.0f},
      {"wheel below 0", test::controller(64, 1, -0.5f), MOD_WHEEL_SLOT, 0.0f},
      {"wheel NaN", test::controller(64, 1, std::numeric_limits<float>::quiet_NaN()), MOD_WHEEL_SLOT, 0.0f},
      {"pressure tiny", test::pressure(64, 1e-30f), AFTERTOUCH_SLOT, 0.0f},
      {"pressure in range", test::pressure(64, 0.625f), AFTERTOUCH_SLOT, 0.625f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    const MidiEvent events[] = {c.event};
    run_block(*plugin, 64, events);
    const Engine& engine = plugin->engine();
    ASSERT_EQ(test::inside(engine).param_event_count, 1u);
    EXPECT_EQ(test::inside(engine).param_events[0].index, c.slot);
    EXPECT_EQ(test::inside(engine).param_events[0].time, 64u);
    EXPECT_EQ(test::inside(engine).param_events[0].value, c.queued);
    EXPECT_FALSE(test::inside(engine).param_events[0].jump);
  }
}

// ---------------------------------------------------------------------------
// Layouts.

TEST(BlockRender, MonoIsTheMeanOfLeftAndRight) {
  const std::vector<MidiEvent> events = {test::note_on(0, 48, 0.9f), test::note_on(17, 55, 0.6f),
                                         test::controller(40, 1, 0.8f)};
  auto stereo = started_plugin();
  auto mono = started_plugin(test::TEST_RATE, test::TEST_MAX_BLOCK, 1);
  bool sounded = false;
  for (int block = 0; block < 6; ++block) {
    SCOPED_TRACE("block " + std::to_string(block));
    const std::span<const MidiEvent> in = block == 0 ? std::span<const MidiEvent>(events) : std::span<const MidiEvent>();
    const BlockOutput s = run_block(*stereo, 300, in);
    const BlockOutput m = run_block(*mono, 300, in, Transport{}, 1);
    sounded = sounded || test::has_sound(s.channels[0]);
    std::vector<float> mean(300);
    for (std::size_t i = 0; i < mean.size(); ++i) mean[i] = (s.channels[0][i] + s.channels[1][i]) * 0.5f;
    EXPECT_EQ(test::first_difference(m.channels[0], mean), -1);
    // The right channel was rendered into the scratch buffer.
    EXPECT_EQ(test::first_difference(mono->scratch().subspan(0, 300), s.channels[1]), -1);
  }
  EXPECT_TRUE(sounded);
}

TEST(BlockRender, MonoBlockLongerThanTheScratchIsSilenceAndTouchesNothing) {
  auto plugin = started_plugin(test::TEST_RATE, 256, 1);
  run_block(*plugin, 256, {}, Transport{}, 1);
  const std::uint64_t clock = plugin->engine().clock;
  const std::uint64_t blocks = plugin->link()->status().blocks.load();
  const MidiEvent events[] = {test::note_on(0, 60, 1.0f)};
  const BlockOutput out = run_block(*plugin, 512, events, Transport{}, 1);
  EXPECT_EQ(out.channels[0], std::vector<float>(512, 0.0f));
  EXPECT_EQ(plugin->engine().clock, clock);
  EXPECT_EQ(plugin->engine().active_voices(), 0u);
  EXPECT_EQ(plugin->link()->status().blocks.load(), blocks);
  auto keys = plugin->link()->try_lock_keys();
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ((*keys)->waiting(), 0u);
}

TEST(BlockRender, ChannelsPastTheSecondAreSilencedAndNoChannelRendersNothing) {
  const MidiEvent events[] = {test::note_on(0, 60, 1.0f)};
  {
    SCOPED_TRACE("three channels");
    auto plugin = started_plugin();
    const BlockOutput out = run_block(*plugin, 4096, events, Transport{}, 3);
    EXPECT_TRUE(test::has_sound(out.channels[0]));
    EXPECT_EQ(out.channels[2], std::vector<float>(4096, 0.0f));
  }
  {
    SCOPED_TRACE("no channel");
    auto plugin = started_plugin();
    Transport transport;
    transport.playing = true;
    transport.sample_rate = test::TEST_RATE;
    transport.pos_samples = 1000;
    run_block(*plugin, 128, events, transport, 0);
    EXPECT_EQ(plugin->engine().clock, 0u);
    EXPECT_EQ(plugin->engine().active_voices(), 0u);
    EXPECT_EQ(plugin->expected_position(), std::optional<std::int64_t>(1128));
    EXPECT_EQ(plugin->link()->status().blocks.load(), 0u);
  }
}

}  // namespace
}  // namespace drovmere
