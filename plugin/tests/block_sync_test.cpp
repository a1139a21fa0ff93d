// The block's bookkeeping before it renders: the host position, the
// resynchronisation after a reset, the material switches, the sequencer's
// transport and the reference following the host position.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/engine/tests/support/engine_test_access.hpp"
#include "core/seq/reference.hpp"
#include "core/seq/transport.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "plugin/standalone.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

using test::BlockOutput;
using test::run_block;
using test::started_plugin;

Transport playing_at(std::int64_t samples, float rate = test::TEST_RATE) {
  Transport t;
  t.playing = true;
  t.sample_rate = rate;
  t.pos_samples = samples;
  return t;
}

TEST(BlockSync, HostPositionDecidesTheExpectedPosition) {
  struct Case {
    std::string name;
    Transport transport;
    std::optional<std::int64_t> expected;  // after a block of 100 samples
  };
  auto with = [](auto set) {
    Transport t;
    t.playing = true;
    t.sample_rate = 48000.0f;
    set(t);
    return t;
  };
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::vector<Case> cases = {
      {"samples", with([](Transport& t) { t.pos_samples = 1000; }), 1100},
      {"samples win over seconds", with([](Transport& t) {
         t.pos_samples = 5;
         t.pos_seconds = 9.0;
       }),
       105},
      {"seconds", with([](Transport& t) { t.pos_seconds = 1.5; }), 72100},
      {"seconds rounded half away", with([](Transport& t) { t.pos_seconds = 0.5 / 48000.0; }), 101},
      {"negative seconds", with([](Transport& t) { t.pos_seconds = -1.0; }), -47900},
      {"beats at a tempo", with([](Transport& t) {
         t.pos_beats = 2.0;
         t.tempo = 120.0;
       }),
       48100},
      {"beats without a tempo", with([](Transport& t) { t.pos_beats = 2.0; }), std::nullopt},
      {"huge seconds saturate", with([](Transport& t) { t.pos_seconds = 1e30; }), max},
      {"nothing known", with([](Transport&) {}), std::nullopt},
      {"not playing", with([](Transport& t) {
         t.playing = false;
         t.pos_samples = 1000;
       }),
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    run_block(*plugin, 100, {}, c.transport);
    EXPECT_EQ(plugin->expected_position(), c.expected);
  }
}

TEST(BlockSync, FirstBlockLoadsTheUsersMaterial) {
  auto plugin = started_plugin();
  EXPECT_TRUE(plugin->resync());
  run_block(*plugin, 64);
  EXPECT_FALSE(plugin->resync());
  EXPECT_FALSE(plugin->render_on_seek());
  const Sequence demo = default_sequence();
  const Engine& engine = plugin->engine();
  EXPECT_TRUE(*engine.sequencer().state.patterns == demo.patterns);
  EXPECT_EQ(engine.sequencer().state.chain, demo.chain);
  EXPECT_EQ(engine.sequencer().state.chain_length, demo.chain_length);
  EXPECT_EQ(engine.sequencer().state.seed, demo.seed);
  EXPECT_EQ(engine.clock, 64u);
  EXPECT_EQ(plugin->applied_reference(), PlayReference::off);
}

TEST(BlockSync, NewRateEngineGetsTheUsersMaterialAtTheNextBlock) {
  auto plugin = started_plugin();
  plugin->handle_link_message(LinkMessage(LinkMessage::SequenceSettings{2, 3, 4, 150000, 77, {1, 2}}));
  run_block(*plugin, 64);
  // A state load on the audio thread between two blocks, at another rate.
  plugin->initialize(AudioLayout{0, 2}, BufferConfig{96000.0f, 1024});
  plugin->reset();
  ASSERT_EQ(plugin->engine().sequencer().state.tempo, 120000u);  // a new engine, still empty
  run_block(*plugin, 64);
  const Engine& engine = plugin->engine();
  EXPECT_EQ(engine.sample_rate, 96000u);
  EXPECT_EQ(engine.clock, 64u);
  EXPECT_TRUE(*engine.sequencer().state.patterns == plugin->sequence().patterns);
  EXPECT_EQ(engine.sequencer().state.tempo, 150000u);
  EXPECT_EQ(engine.sequencer().state.meter_beats, 3);
  EXPECT_EQ(engine.sequencer().state.seed, 77u);
  EXPECT_EQ(engine.sequencer().state.chain_length, 2u);
}

TEST(BlockSync, MessagesAreAppliedInRingOrder) {
  auto plugin = started_plugin();
  run_block(*plugin, 64);
  Pattern pattern;
  pattern.length = 9;
  Step step;
  step.note_count = 1;
  step.notes[0].pitch = 81;
  // The step written after the whole pattern survives it; the one before
  // is overwritten by it.
  const LinkMessage batch[] = {LinkMessage(LinkMessage::WriteStep{4, 2, step}),
                               LinkMessage(LinkMessage::WritePattern{2, pattern}),
                               LinkMessage(LinkMessage::WriteStep{5, 2, step})};
  ASSERT_TRUE(plugin->link()->push_messages(batch));
  run_block(*plugin, 64);
  const Pattern& played = (*plugin->engine().sequencer().state.patterns)[2];
  EXPECT_EQ(played.length, 9);
  EXPECT_EQ(played.steps[4].note_count, 0);
  EXPECT_EQ(played.steps[5].notes[0].pitch, 81);
  EXPECT_TRUE(plugin->sequence().patterns[2] == played);
  EXPECT_EQ(plugin->link()->status().messages_handled.load(), 3u);
}

TEST(BlockSync, ResyncCatchesUpAGapOfAtMostOneSecond) {
  struct Case {
    std::string name;
    float rate;
    std::int64_t gap;
    bool playing;
    bool catches_up;
  };
  const std::vector<Case> cases = {
      {"no gap", 48000.0f, 0, true, true},
      {"exactly one second", 48000.0f, 48000, true, true},
      {"one sample more", 48000.0f, 48001, true, false},
      {"behind the expected position", 48000.0f, -1, true, false},
      {"host stopped", 48000.0f, 100, false, false},
      {"one second at 44.1 kHz", 44100.0f, 44100, true, true},
      {"past one second at 44.1 kHz", 44100.0f, 44101, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin(c.rate);
    const MidiEvent held[] = {test::note_on(0, 57, 0.8f)};
    run_block(*plugin, 512, held, playing_at(1000, c.rate));
    ASSERT_EQ(plugin->expected_position(), std::optional<std::int64_t>(1512));
    plugin->reset();
    Transport next = playing_at(1512 + c.gap, c.rate);
    next.playing = c.playing;
    const BlockOutput out = run_block(*plugin, 64, {}, next);
    EXPECT_EQ(plugin->engine().clock, c.catches_up ? 512u + static_cast<std::uint64_t>(c.gap) + 64u : 64u);
    EXPECT_FALSE(plugin->resync());
    EXPECT_FALSE(plugin->render_on_seek());
    if (c.catches_up) {
      // The held note sounds on as if nothing had been missed.
      auto engine = test::engine_with_sequence(default_sequence(), static_cast<std::uint32_t>(c.rate));
      engine->play_key(57, 0.8f);
      std::vector<float> l(512 + static_cast<std::size_t>(c.gap) + 64);
      std::vector<float> r(l.size());
      engine->process(l, r);
      const std::vector<float> tail(l.end() - 64, l.end());
      ASSERT_TRUE(test::has_sound(tail));
      EXPECT_EQ(test::first_difference(out.channels[0], tail), -1);
    } else {
      // The material starts afresh: the note is gone.
      EXPECT_FALSE(test::has_sound(out.channels[0]));
    }
  }
}

TEST(BlockSync, NotesEndedInACaughtUpGapAreEndedAtTheOutput) {
  constexpr std::uint64_t GAP = 24000;
  // What the sequencer ends in the gap, from the engine on its own.
  auto engine = test::engine_with_sequence(default_sequence());
  engine->restart_transport();
  std::vector<float> l(64);
  std::vector<float> r(64);
  engine->process(l, r);
  while (engine->pop_note_event()) {
  }
  std::vector<std::uint8_t> ended;
  for (std::uint64_t done = 0; done < GAP; done += 256) {
    std::vector<float> a(256);
    std::vector<float> b(256);
    engine->process(a, b);
    while (const auto e = engine->pop_note_event()) {
      if ((e->flags & NOTE_EVENT_ON) == 0 && std::find(ended.begin(), ended.end(), e->note) == ended.end() &&
          ended.size() < PendingNoteOffs::CAPACITY) {
        ended.push_back(e->note);
      }
    }
  }
  ASSERT_FALSE(ended.empty());

  auto plugin = started_plugin();
  plugin->synth_params()->sequencer().set_plain(1.0f);
  run_block(*plugin, 64, {}, playing_at(0));
  plugin->reset();
  const BlockOutput out = run_block(*plugin, 64, {}, playing_at(64 + GAP));
  ASSERT_GE(out.midi.size(), ended.size());
  for (std::size_t i = 0; i < ended.size(); ++i) {
    SCOPED_TRACE("owed " + std::to_string(i));
    EXPECT_EQ(out.midi[i].kind, MidiEventKind::note_off);
    EXPECT_EQ(out.midi[i].timing, 0u);
    EXPECT_EQ(out.midi[i].number, ended[i]);
  }
}

TEST(BlockSync, SequencerSwitchStartsAndStopsTheSequencer) {
  auto plugin = started_plugin();
  run_block(*plugin, 64);
  EXPECT_FALSE(plugin->engine().sequencer().state.running);
  plugin->synth_params()->sequencer().set_plain(1.0f);
  run_block(*plugin, 64);
  EXPECT_TRUE(plugin->sequencer_enabled());
  EXPECT_TRUE(plugin->engine().sequencer().state.running);
  // Stopped behind the block's back, it is started again by the next block.
  plugin->engine().stop_transport();
  run_block(*plugin, 64);
  EXPECT_TRUE(plugin->engine().sequencer().state.running);
  EXPECT_EQ(plugin->engine().sequencer().state.anchor_sample, 64u);  // the clock when it restarted
  plugin->synth_params()->sequencer().set_plain(0.0f);
  run_block(*plugin, 64);
  EXPECT_FALSE(plugin->sequencer_enabled());
  EXPECT_FALSE(plugin->engine().sequencer().state.running);
  run_block(*plugin, 64);
  EXPECT_FALSE(plugin->engine().sequencer().state.running);
}

TEST(BlockSync, SequencerFollowsAHostsBeatsUnlessStandalone) {
  auto beats_transport = [](bool playing) {
    Transport t;
    t.playing = playing;
    t.sample_rate = test::TEST_RATE;
    t.pos_beats = 8.0;
    t.tempo = 140.0;
    t.time_sig_numerator = 7;
    t.time_sig_denominator = 8;
    return t;
  };
  {
    SCOPED_TRACE("host following");
    auto plugin = started_plugin();
    plugin->synth_params()->sequencer().set_plain(1.0f);
    run_block(*plugin, 64, {}, beats_transport(true));
    const SequencerState& seq = plugin->engine().sequencer().state;
    EXPECT_TRUE(seq.following_host);
    EXPECT_TRUE(seq.running);
    EXPECT_EQ(seq.tempo, 140000u);
    EXPECT_EQ(seq.meter_beats, 7);
    EXPECT_EQ(seq.meter_unit, 8);
    run_block(*plugin, 64, {}, beats_transport(false));
    EXPECT_FALSE(plugin->engine().sequencer().state.running);
    // A stopped host keeps it stopped: no restart on the host's clock.
    run_block(*plugin, 64, {}, beats_transport(false));
    EXPECT_FALSE(plugin->engine().sequencer().state.running);
  }
  {
    SCOPED_TRACE("meter parts clamped, tempo defaulted");
    auto plugin = started_plugin();
    plugin->synth_params()->sequencer().set_plain(1.0f);
    Transport t = beats_transport(true);
    t.tempo.reset();
    t.time_sig_numerator = 40;
    t.time_sig_denominator = 0;
    // Without a tempo the position is unknown but the beats still reach the
    // sequencer, at 120 BPM; denominator 0 becomes 1.
    run_block(*plugin, 64, {}, t);
    const SequencerState& seq = plugin->engine().sequencer().state;
    EXPECT_TRUE(seq.following_host);
    EXPECT_EQ(seq.tempo, 120000u);
    EXPECT_EQ(seq.meter_beats, 32);
    EXPECT_EQ(seq.meter_unit, 1);
  }
  {
    SCOPED_TRACE("standalone");
    STANDALONE_MODE.store(true);
    auto plugin = started_plugin();
    plugin->synth_params()->sequencer().set_plain(1.0f);
    run_block(*plugin, 64, {}, beats_transport(true));
    STANDALONE_MODE.store(false);
    const SequencerState& seq = plugin->engine().sequencer().state;
    EXPECT_FALSE(seq.following_host);
    EXPECT_TRUE(seq.running);
    EXPECT_EQ(seq.tempo, default_sequence().tempo);
  }
}

TEST(BlockSync, RestoredPatchIsAppliedByTheNextBlock) {
  auto plugin = started_plugin();
  run_block(*plugin, 64);
  Patch patch;
  (*patch.sequence).patterns[5].steps[3].note_count = 1;
  (*patch.sequence).patterns[5].steps[3].notes[0].pitch = 77;
  (*patch.sequence).tempo = 90000;
  {
    auto guard = plugin->synth_params()->patch_file_lock().lock();
    plugin->synth_params()->patch_text(guard) = write_patch_json(patch);
  }
  plugin->initialize(AudioLayout{0, 2}, BufferConfig{test::TEST_RATE, test::TEST_MAX_BLOCK});
  plugin->reset();
  run_block(*plugin, 64);
  EXPECT_FALSE(plugin->reload_pending());
  const Engine& engine = plugin->engine();
  EXPECT_EQ((*engine.sequencer().state.patterns)[5].steps[3].notes[0].pitch, 77);
  EXPECT_EQ(engine.sequencer().state.tempo, 90000u);
  EXPECT_EQ(engine.clock, 64u);
}

// The reference pattern in an engine of its own, started at clock 0.
std::unique_ptr<Engine> reference_pattern_engine() {
  auto engine = std::make_unique<Engine>(48000);
  engine->load_reference_pattern();
  return engine;
}

TEST(BlockSync, ReferenceHeardFromAHostPositionSoundsAsFromItsStart) {
  constexpr std::uint32_t N = 512;
  const std::uint64_t five_seconds = 5 * 48000;
  auto plugin = started_plugin();
  plugin->synth_params()->reference().set_plain(1.0f);
  const BlockOutput out = run_block(*plugin, N, {}, playing_at(static_cast<std::int64_t>(five_seconds)));
  EXPECT_EQ(plugin->applied_reference(), PlayReference::pattern);
  EXPECT_EQ(plugin->engine().clock, five_seconds + N);

  auto engine = reference_pattern_engine();
  std::vector<float> l(five_seconds);
  std::vector<float> r(five_seconds);
  engine->process(l, r);
  std::vector<float> tail_l(N);
  std::vector<float> tail_r(N);
  engine->process(tail_l, tail_r);
  ASSERT_TRUE(test::has_sound(tail_l));
  EXPECT_EQ(test::first_difference(out.channels[0], tail_l), -1);
  EXPECT_EQ(test::first_difference(out.channels[1], tail_r), -1);
}

TEST(BlockSync, ReferenceJumpsWhenFarOrAfterTheFirstBlock) {
  struct Case {
    std::string name;
    bool first_block;         // seek in the first block after start-up
    std::uint64_t target_s;   // seconds
  };
  const std::vector<Case> cases = {
      {"twenty seconds in", true, 20},
      {"a later block", false, 5},
  };
  constexpr std::uint32_t N = 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    plugin->synth_params()->reference().set_plain(1.0f);
    if (!c.first_block) run_block(*plugin, N, {}, playing_at(0));
    const std::uint64_t target = c.target_s * 48000;
    const BlockOutput out = run_block(*plugin, N, {}, playing_at(static_cast<std::int64_t>(target)));
    EXPECT_EQ(plugin->engine().clock, target + N);
    auto engine = reference_pattern_engine();
    engine->jump_to_time(target);
    while (engine->pop_note_event()) {
    }
    std::vector<float> l(N);
    std::vector<float> r(N);
    engine->process(l, r);
    EXPECT_EQ(test::first_difference(out.channels[0], l), -1);
    EXPECT_EQ(test::first_difference(out.channels[1], r), -1);
  }
}

TEST(BlockSync, ReferenceWithTheHostAtTheEngineClockDoesNotSeek) {
  auto plugin = started_plugin();
  plugin->synth_params()->reference().set_plain(2.0f);
  run_block(*plugin, 256, {}, playing_at(0));
  run_block(*plugin, 256, {}, playing_at(256));
  EXPECT_EQ(plugin->engine().clock, 512u);
  // The performance's automation is still queued: no reset happened.
  EXPECT_GT(test::inside(plugin->engine()).param_event_count, 0u);
}

}  // namespace
}  // namespace drovmere
