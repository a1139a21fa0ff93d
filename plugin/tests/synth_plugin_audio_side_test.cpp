// The audio side's application of host parameter changes, link messages and
// play references, the seek and the silent catch-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/engine/param_slots.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"
#include "core/seq/reference.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

using test::run_block;
using test::started_plugin;

// A plug-in after its first block, so the user's material is loaded.
std::unique_ptr<SynthPlugin> running_plugin() {
  // Runs one 64-sample block, so the engine clock is at 64 when the tests start; CatchUp below
  // relies on that offset.
  auto plugin = started_plugin();
  run_block(*plugin, 64);
  return plugin;
}

void set_host(SynthPlugin& plugin, std::size_t index, float value) {
  // Writes the host's plain value straight into the parameter row, as an automation change from
  // the host would, without queueing anything.
  plugin.synth_params()->row_param(index).set_plain(value);
}

// Copies only the filled part of the engine's parameter event queue, so the vector's size is the
// queued count.
std::vector<ParamEvent> queued(const Engine& engine) {
  const auto inside = test::inside(engine);
  return {inside.param_events.begin(), inside.param_events.begin() + static_cast<long>(inside.param_event_count)};
}

// ---------------------------------------------------------------------------
// Host parameter changes.

TEST(QueueParamChanges, QueuesOnlyValuesThatChangedAfterRounding) {
  // Each change is a host row index and a plain value; the expected pairs are the slot and the
  // value actually queued.
  struct Change {
    std::size_t index;
    float value;
  };
  struct Case {
    std::string name;
    std::vector<Change> changes;
    std::vector<std::pair<std::uint16_t, float>> expected;  // slot, queued value
  };
  // 1234.56 is queued as 1234.6, while 3500.04 rounds to the value already sent and queues
  // nothing. With two changes, VOLUME is set first but RES is queued first, so events follow slot
  // order, not the order of setting.
  const std::vector<Case> cases = {
      {"no change", {}, {}},
      {"rounds to the value last sent", {{slot::CUTOFF, 3500.04f}}, {}},
      {"one change", {{slot::CUTOFF, 1234.56f}}, {{slot::CUTOFF, 1234.6f}}},
      {"stepped row", {{slot::OSC1_WAVE, 4.0f}}, {{slot::OSC1_WAVE, 4.0f}}},
      {"two changes in index order",
       {{slot::VOLUME, 0.5f}, {slot::RES, 2.0f}},
       {{slot::RES, 2.0f}, {slot::VOLUME, 0.5f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = running_plugin();
    for (const Change& change : c.changes) set_host(*plugin, change.index, change.value);
    // Read before queueing, because every queued event must be stamped with the clock of that
    // moment, not a later one.
    const std::uint64_t clock = plugin->engine().clock;
    plugin->queue_param_changes();
    const std::vector<ParamEvent> events = queued(plugin->engine());
    ASSERT_EQ(events.size(), c.expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].index, c.expected[i].first);
      EXPECT_EQ(events[i].value, c.expected[i].second);
      EXPECT_EQ(events[i].time, clock);
      EXPECT_FALSE(events[i].jump);
    }
    // last_sent takes the rounded value, which is what stops the same value from being queued
    // again.
    for (const auto& [index, value] : c.expected) EXPECT_EQ(plugin->last_sent()[index], value);
    // A second look finds nothing new.
    plugin->queue_param_changes();
    // The count stays at the first pass's size, so nothing is queued twice.
    EXPECT_EQ(test::inside(plugin->engine()).param_event_count, c.expected.size());
  }
}

// A pass rounds the values again only when a row stored a value since the
// last one, or the values last sent were set otherwise: changes between
// passes and values that differ from a reset's defaults both still go out.
TEST(QueueParamChanges, FindsWhatChangedSinceTheLastPass) {
  auto plugin = running_plugin();
  const auto queued_slots = [&] {
    std::vector<std::uint16_t> slots;
    for (const ParamEvent& e : queued(plugin->engine())) slots.push_back(e.index);
    return slots;
  };
  set_host(*plugin, slot::CUTOFF, 900.0f);
  plugin->queue_param_changes();
  EXPECT_EQ(queued_slots(), std::vector<std::uint16_t>{slot::CUTOFF});
  plugin->queue_param_changes();
  EXPECT_EQ(queued_slots().size(), 1u) << "nothing stored since";
  set_host(*plugin, slot::VOLUME, 0.25f);
  plugin->queue_param_changes();
  EXPECT_EQ(queued_slots(), (std::vector<std::uint16_t>{slot::CUTOFF, slot::VOLUME}));
  // The reference pattern starts from the defaults: the host's own values
  // reach it as changes, though the host stored nothing since.
  plugin->apply_play_reference(PlayReference::pattern);
  // The reference pattern clears the queue and resets last_sent to the defaults, which is why the
  // next pass finds CUTOFF and VOLUME again.
  ASSERT_EQ(test::inside(plugin->engine()).param_event_count, 0u);
  plugin->queue_param_changes();
  EXPECT_EQ(queued_slots(), (std::vector<std::uint16_t>{slot::CUTOFF, slot::VOLUME}));
}

TEST(QueueParamChanges, DroppedChangeIsCountedAndNotRetried) {
  auto plugin = running_plugin();
  Engine& engine = plugin->engine();
  // Fills the queue to PARAM_EVENT_CAPACITY with events far in the future, so the next queued
  // change has no room.
  for (std::size_t i = 0; i < PARAM_EVENT_CAPACITY; ++i) engine.queue_param(engine.clock + 1000, 1, 1.0f);
  set_host(*plugin, slot::CUTOFF, 900.0f);
  plugin->queue_param_changes();
  EXPECT_EQ(engine.dropped_param_events, 1u);
  // last_sent still records 900 although the event was dropped, so the change is not retried.
  EXPECT_EQ(plugin->last_sent()[slot::CUTOFF], 900.0f);
  // Emptying the queue by hand shows that the second pass finds nothing to send, rather than only
  // lacking room.
  test::inside(engine).param_event_count = 0;
  plugin->queue_param_changes();
  EXPECT_EQ(test::inside(engine).param_event_count, 0u);
}

// ---------------------------------------------------------------------------
// Link messages.

std::array<float, PARAM_COUNT> snapshot_values() {
  std::array<float, PARAM_COUNT> values = test::default_param_values();
  values[slot::CUTOFF] = 640.0f;
  values[slot::PAN] = -0.25f;
  return values;
}

TEST(HandleLinkMessage, ParamsSnapshotGivesTheEngineTheHostValues) {
  struct Case {
    std::string name;
    bool reference;     // a reference plays
    bool after_block;   // the engine clock is past 0
    bool host_changed;  // a host value differs from its default
    bool queues;
  };
  // A snapshot queues only when no reference plays, and either the clock is past 0 or a host value
  // differs from its default; the first row queues nothing.
  const std::vector<Case> cases = {
      {"clock 0, host at defaults", false, false, false, false},
      {"clock 0, host changed", false, false, true, true},
      {"clock past 0, host at defaults", false, true, false, true},
      {"reference plays", true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    if (c.reference) plugin->synth_params()->reference().set_plain(1.0f);
    if (c.after_block) {
      run_block(*plugin, 64);
    } else {
      // Applying the off reference without a block leaves the clock at 0, which the first two
      // cases need.
      plugin->apply_play_reference(PlayReference::off);
    }
    const std::size_t before = test::inside(plugin->engine()).param_event_count;
    const auto last_sent_before = plugin->last_sent();
    if (c.host_changed) set_host(*plugin, slot::CUTOFF, 2000.0f);
    plugin->handle_link_message(LinkMessage(LinkMessage::ParamsSnapshot{snapshot_values()}));
    const Engine& engine = plugin->engine();
    if (!c.queues) {
      EXPECT_EQ(test::inside(engine).param_event_count, before);
      EXPECT_EQ(plugin->last_sent(), last_sent_before);
      continue;
    }
    // Queues one event for each parameter, on top of whatever was queued before.
    ASSERT_EQ(test::inside(engine).param_event_count, before + PARAM_COUNT);
    std::array<float, PARAM_COUNT> host = test::default_param_values();
    if (c.host_changed) host[slot::CUTOFF] = 2000.0f;
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
      const ParamEvent& e = test::inside(engine).param_events[before + i];
      EXPECT_EQ(e.index, i);
      // Each event carries the host value, not the snapshot's 640 or -0.25, and jump is set, so
      // the value lands at once instead of gliding.
      EXPECT_EQ(e.value, host[i]);
      EXPECT_EQ(e.time, engine.clock);
      EXPECT_TRUE(e.jump);
    }
    EXPECT_EQ(plugin->last_sent(), host);
  }
}

// A slot whose kind byte names no message (the editor writes none) changes
// nothing: no parameter reaches the engine, the sequence stays.
TEST(HandleLinkMessage, KindBytesThatNameNoMessageChangeNothing) {
  // 1 sits inside the message range but names no message, while 7 and 255 are past it.
  for (const std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{7}, std::uint8_t{255}}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto plugin = running_plugin();
    const Sequence mirror = plugin->sequence();
    const PatternBank bank = *plugin->engine().sequencer().state.patterns;
    plugin->handle_link_message(test::slot_with_kind_byte(kind));
    EXPECT_EQ(test::inside(plugin->engine()).param_event_count, 0u);
    EXPECT_EQ(plugin->last_sent(), test::default_param_values());
    EXPECT_TRUE(plugin->sequence() == mirror);
    EXPECT_TRUE(*plugin->engine().sequencer().state.patterns == bank);
  }
}

// Pitch and length are marks, so an equality check shows that this exact pattern arrived.
Pattern marked_pattern(std::uint8_t pitch) {
  Pattern pattern;
  pattern.length = 5;
  pattern.division = 8;
  pattern.steps[1].note_count = 1;
  pattern.steps[1].notes[0].pitch = pitch;
  return pattern;
}

// The mirror takes both writes in either case; the engine bank takes them only when no reference
// plays.
TEST(HandleLinkMessage, PatternsAndStepsReachTheEngineUnlessAReferencePlays) {
  for (const bool reference : {false, true}) {
    SCOPED_TRACE(reference ? "reference plays" : "no reference");
    auto plugin = started_plugin();
    // The plain value 2.0 chooses a reference other than off; the test only needs one that plays.
    if (reference) plugin->synth_params()->reference().set_plain(2.0f);
    run_block(*plugin, 64);
    const PatternBank engine_before = *plugin->engine().sequencer().state.patterns;

    plugin->handle_link_message(LinkMessage(LinkMessage::WritePattern{3, marked_pattern(70)}));
    Step step;
    step.note_count = 2;
    step.probability = 40;
    plugin->handle_link_message(LinkMessage(LinkMessage::WriteStep{70, 6, step}));  // step 70 means 63

    EXPECT_TRUE(plugin->sequence().patterns[3] == marked_pattern(70));
    EXPECT_TRUE(plugin->sequence().patterns[6].steps[63] == step);
    const PatternBank& bank = *plugin->engine().sequencer().state.patterns;
    if (reference) {
      EXPECT_TRUE(bank == engine_before);
    } else {
      EXPECT_TRUE(bank[3] == marked_pattern(70));
      EXPECT_TRUE(bank[6].steps[63] == step);
    }
  }
}

TEST(HandleLinkMessage, PatternNumbersPastSevenAreIgnored) {
  auto plugin = running_plugin();
  const Sequence mirror = plugin->sequence();
  const PatternBank bank = *plugin->engine().sequencer().state.patterns;
  plugin->handle_link_message(LinkMessage(LinkMessage::WritePattern{8, marked_pattern(70)}));
  // Pattern number 200 is far past 7; step 0 is in range, so only the pattern number can make this
  // write be ignored.
  plugin->handle_link_message(LinkMessage(LinkMessage::WriteStep{0, 200, Step{}}));
  EXPECT_TRUE(plugin->sequence() == mirror);
  EXPECT_TRUE(*plugin->engine().sequencer().state.patterns == bank);
}

// The mirror keeps tempo and meter as sent, with the chain length clamped to 1..16. The engine
// also clamps tempo to 20000..400000, and falls back to 4/4 when the unit is not a power of two or
// the beats exceed 32.
TEST(HandleLinkMessage, SequenceSettingsAreStoredAndCheckedForTheEngine) {
  struct Case {
    std::string name;
    LinkMessage::SequenceSettings settings;
    std::uint64_t length;
    std::uint32_t engine_tempo;
    std::uint8_t engine_beats;
    std::uint8_t engine_unit;
  };
  // Sixteen entries, so a clamped length of 16 still compares against valid pattern numbers.
  const std::array<std::uint8_t, 16> chain = {1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0};
  // The settings read chain length, meter beats, meter unit, tempo, seed, chain; for example,
  // tempo 10 reaches the engine as 20000 while the mirror keeps 10.
  const std::vector<Case> cases = {
      {"valid", {3, 7, 8, 90000, 99, chain}, 3, 90000, 7, 8},
      {"chain length 0 stores 1", {0, 3, 4, 120000, 1, chain}, 1, 120000, 3, 4},
      {"chain length 20 stores 16", {20, 3, 4, 120000, 1, chain}, 16, 120000, 3, 4},
      {"tempo below the range", {2, 4, 4, 10, 5, chain}, 2, 20000, 4, 4},
      {"tempo above the range", {2, 4, 4, 500000, 5, chain}, 2, 400000, 4, 4},
      {"unit not a power of two", {2, 5, 6, 100000, 5, chain}, 2, 100000, 4, 4},
      {"too many beats", {2, 33, 4, 100000, 5, chain}, 2, 100000, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = running_plugin();
    plugin->handle_link_message(LinkMessage(c.settings));
    const Sequence& mirror = plugin->sequence();
    EXPECT_EQ(mirror.chain, chain);
    EXPECT_EQ(mirror.chain_length, c.length);
    EXPECT_EQ(mirror.tempo, c.settings.tempo);
    EXPECT_EQ(mirror.meter_beats, c.settings.meter_beats);
    EXPECT_EQ(mirror.meter_unit, c.settings.meter_unit);
    EXPECT_EQ(mirror.seed, c.settings.seed);
    const SequencerState& seq = plugin->engine().sequencer().state;
    EXPECT_EQ(seq.chain_length, c.length);
    // Only the first chain_length entries are compared, because the engine's entries past that
    // point are not checked.
    EXPECT_TRUE(std::equal(chain.begin(), chain.begin() + static_cast<long>(c.length), seq.chain.begin()));
    EXPECT_EQ(seq.tempo, c.engine_tempo);
    EXPECT_EQ(seq.meter_beats, c.engine_beats);
    EXPECT_EQ(seq.meter_unit, c.engine_unit);
    EXPECT_EQ(seq.seed, c.settings.seed);
  }
}

// The engine keeps REFERENCE_TEMPO and a one-pattern chain, and the mirror holds 80000 until the
// reference is turned off.
TEST(HandleLinkMessage, SequenceSettingsWhileAReferencePlaysChangeTheMirrorOnly) {
  auto plugin = started_plugin();
  plugin->synth_params()->reference().set_plain(1.0f);
  run_block(*plugin, 64);
  plugin->handle_link_message(LinkMessage(LinkMessage::SequenceSettings{2, 3, 4, 80000, 7, {5, 6}}));
  EXPECT_EQ(plugin->sequence().tempo, 80000u);
  EXPECT_EQ(plugin->engine().sequencer().state.tempo, REFERENCE_TEMPO);
  EXPECT_EQ(plugin->engine().sequencer().state.chain_length, 1u);
}

TEST(HandleLinkMessage, EditorNotesPlayWhateverTheReference) {
  for (const float reference : {0.0f, 1.0f, 2.0f}) {
    SCOPED_TRACE("reference " + std::to_string(reference));
    auto plugin = started_plugin();
    plugin->synth_params()->reference().set_plain(reference);
    run_block(*plugin, 64);
    const std::uint32_t before = plugin->engine().active_voices();
    plugin->handle_link_message(LinkMessage(LinkMessage::NoteOn{100, 0.75f}));
    // While the reference pattern runs a key transposes it; otherwise a voice starts.
    if (reference == 0.0f) {
      EXPECT_EQ(plugin->engine().active_voices(), before + 1);
      plugin->handle_link_message(LinkMessage(LinkMessage::NoteOff{100}));
      const Engine& engine = plugin->engine();
      const bool releasing = std::any_of(test::inside(engine).voices.begin(), test::inside(engine).voices.end(),
                                         [](const Voice& v) { return v.active && v.note == 100 && v.envelope.stage == EnvelopeStage::release; });
      EXPECT_TRUE(releasing);
    } else {
      // Note 100 gives a transpose of 40 rather than starting a voice.
      EXPECT_EQ(plugin->engine().sequencer().state.transpose, 40);
    }
  }
}

// ---------------------------------------------------------------------------
// Play references.

TEST(ApplyPlayReference, PatternLoadsTheReferencePatternWithTheHostSoundAsChanges) {
  // Setting the sequencer row shows that the pattern reference turns the sequencer on whatever its
  // previous state.
  auto plugin = running_plugin();
  set_host(*plugin, slot::CUTOFF, 1500.0f);
  plugin->synth_params()->sequencer().set_plain(1.0f);
  plugin->apply_play_reference(PlayReference::pattern);
  const Engine& engine = plugin->engine();
  Pattern expected;
  write_reference_pattern(expected);
  EXPECT_TRUE((*engine.sequencer().state.patterns)[0] == expected);
  EXPECT_TRUE((*engine.sequencer().state.patterns)[1] == Pattern{});
  EXPECT_EQ(engine.sequencer().state.chain[0], 0);
  EXPECT_EQ(engine.sequencer().state.chain_length, 1u);
  EXPECT_EQ(engine.sequencer().state.tempo, REFERENCE_TEMPO);
  EXPECT_TRUE(engine.sequencer().state.running);
  EXPECT_EQ(engine.clock, 0u);
  EXPECT_EQ(test::inside(engine).param_event_count, 0u);
  // last_sent is reset to the defaults, so the next pass queues CUTOFF at 1500 as a change.
  EXPECT_EQ(plugin->last_sent(), test::default_param_values());
  EXPECT_EQ(plugin->applied_reference(), PlayReference::pattern);
  EXPECT_TRUE(plugin->sequencer_enabled());
  plugin->queue_param_changes();
  ASSERT_EQ(test::inside(plugin->engine()).param_event_count, 1u);
  EXPECT_EQ(test::inside(plugin->engine()).param_events[0].value, 1500.0f);
}

// The performance reference queues its own REFERENCE_EVENT_COUNT events but leaves last_sent at
// the host's values, so CUTOFF is queued again only once the host moves it to 1600.
TEST(ApplyPlayReference, PerformanceKeepsTheHostSettingsOutUntilTheyChange) {
  auto plugin = running_plugin();
  set_host(*plugin, slot::CUTOFF, 1500.0f);
  plugin->apply_play_reference(PlayReference::performance);
  const Engine& engine = plugin->engine();
  EXPECT_EQ(test::inside(engine).param_event_count, REFERENCE_EVENT_COUNT);
  EXPECT_TRUE(engine.sequencer().state.running);
  EXPECT_EQ(engine.sequencer().state.tempo, REFERENCE_TEMPO);
  EXPECT_EQ(plugin->last_sent()[slot::CUTOFF], 1500.0f);
  plugin->queue_param_changes();
  EXPECT_EQ(test::inside(plugin->engine()).param_event_count, REFERENCE_EVENT_COUNT);
  set_host(*plugin, slot::CUTOFF, 1600.0f);
  plugin->queue_param_changes();
  EXPECT_EQ(test::inside(plugin->engine()).param_event_count, REFERENCE_EVENT_COUNT + 1);
}

TEST(ApplyPlayReference, OffRestoresTheUsersMaterialFromTheMirror) {
  auto plugin = started_plugin();
  plugin->synth_params()->reference().set_plain(1.0f);
  run_block(*plugin, 64);
  // Edits while the reference plays reach the mirror only.
  plugin->handle_link_message(LinkMessage(LinkMessage::WritePattern{1, marked_pattern(66)}));
  plugin->handle_link_message(LinkMessage(LinkMessage::SequenceSettings{2, 6, 8, 95000, 4242, {1, 1}}));
  set_host(*plugin, slot::CUTOFF, 1000.0f);
  // Switching the reference back to off takes effect in the next block, which reloads the engine
  // from the mirror.
  plugin->synth_params()->reference().set_plain(0.0f);
  run_block(*plugin, 64);

  const Engine& engine = plugin->engine();
  EXPECT_EQ(plugin->applied_reference(), PlayReference::off);
  EXPECT_TRUE(*engine.sequencer().state.patterns == plugin->sequence().patterns);
  EXPECT_TRUE((*engine.sequencer().state.patterns)[1] == marked_pattern(66));
  EXPECT_EQ(engine.sequencer().state.chain_length, 2u);
  EXPECT_EQ(engine.sequencer().state.chain[0], 1);
  EXPECT_EQ(engine.sequencer().state.chain[1], 1);
  EXPECT_EQ(engine.sequencer().state.tempo, 95000u);
  EXPECT_EQ(engine.sequencer().state.meter_beats, 6);
  EXPECT_EQ(engine.sequencer().state.meter_unit, 8);
  EXPECT_EQ(engine.sequencer().state.seed, 4242u);
  // The host values jumped in at time 0 and are in force.
  EXPECT_EQ(test::inside(engine).targets[slot::CUTOFF], 1000.0f);
  EXPECT_EQ(test::inside(engine).values_end[slot::CUTOFF], 1000.0f);
  EXPECT_EQ(plugin->last_sent()[slot::CUTOFF], 1000.0f);
}

// Switching away mid-play must not leave sequencer notes sounding: each held pitch is owed a
// note-off, and the sequencer stops with its note event queue emptied.
TEST(ApplyPlayReference, HeldSequencerNotesBecomeOwedNoteOffs) {
  auto plugin = started_plugin();
  plugin->synth_params()->sequencer().set_plain(1.0f);
  std::vector<std::uint8_t> held;
  // Runs up to 200 blocks of 256 samples until the sequencer holds at least one note.
  for (int block = 0; block < 200 && held.empty(); ++block) {
    run_block(*plugin, 256);
    const SequencerState& seq = plugin->engine().sequencer().state;
    for (std::size_t i = 0; i < seq.held_count; ++i) held.push_back(seq.held_notes[i].pitch);
  }
  ASSERT_FALSE(held.empty());
  plugin->apply_play_reference(PlayReference::off);
  const auto owed = plugin->pending_note_offs().owed();
  std::vector<std::uint8_t> got(owed.begin(), owed.end());
  std::sort(got.begin(), got.end());
  std::sort(held.begin(), held.end());
  // A pitch may be held twice, but it is owed only once.
  held.erase(std::unique(held.begin(), held.end()), held.end());
  EXPECT_EQ(got, held);
  EXPECT_FALSE(plugin->engine().sequencer().state.running);
  EXPECT_EQ(plugin->engine().sequencer().note_events.count, 0u);
}

// ---------------------------------------------------------------------------
// Seek and catch-up.

TEST(SeekEngine, RendersSilentlyWithinTenSecondsOnlyWhenAllowed) {
  struct Case {
    std::string name;
    bool render_allowed;  // a reset came before the seek
    std::uint64_t target;
    bool renders;
  };
  // The limit is inclusive: 480000 samples, exactly ten seconds at 48 kHz, still renders, while
  // 960000 jumps.
  const std::vector<Case> cases = {
      {"five seconds renders", true, 5 * 48000, true},
      {"exactly ten seconds renders", true, 10 * 48000, true},
      {"twenty seconds jumps", true, 20 * 48000, false},
      {"five seconds without a reset jumps", false, 5 * 48000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    if (!c.render_allowed) run_block(*plugin, 64);  // clears the permission
    plugin->seek_engine(PlayReference::pattern, static_cast<std::int64_t>(c.target));
    const Engine& engine = plugin->engine();
    EXPECT_EQ(engine.clock, c.target);
    EXPECT_EQ(engine.sequencer().note_events.count, 0u);
    EXPECT_TRUE(engine.sequencer().state.running);
    // A rendered seek leaves the voices of the pattern's history sounding
    // as a render from the start would; a jump leaves every voice idle.
    Engine reference(48000);
    // A fresh engine renders the reference pattern from time 0 to the target, giving the voice and
    // held-note counts that a silent render should match.
    reference.load_reference_pattern();
    std::vector<float> l(c.target);
    std::vector<float> r(c.target);
    reference.process(l, r);
    if (c.renders) {
      EXPECT_EQ(engine.active_voices(), reference.active_voices());
      EXPECT_EQ(engine.sequencer().state.held_count, reference.sequencer().state.held_count);
    } else {
      EXPECT_EQ(engine.active_voices(), 0u);
      EXPECT_EQ(engine.sequencer().state.held_count, 0u);
    }
  }
}

// reset grants the render permission, so this seek renders silently and meets notes whose note-ons
// were already sent before it.
TEST(SeekEngine, NoteOffsOwedBeforeTheSeekStayOwed) {
  auto plugin = started_plugin();
  plugin->synth_params()->sequencer().set_plain(1.0f);
  std::uint64_t held = 0;
  for (int block = 0; block < 200 && held == 0; ++block) {
    run_block(*plugin, 256);
    held = plugin->engine().sequencer().state.held_count;
  }
  ASSERT_GT(held, 0u);
  plugin->reset();
  plugin->seek_engine(PlayReference::pattern, 48000);
  // Their note-ons went out; without these note-offs they would hang.
  EXPECT_GT(plugin->pending_note_offs().count, 0u);
  // Only notes held before the seek are owed, so the count cannot exceed the number held then.
  EXPECT_LE(plugin->pending_note_offs().count, held);
}

TEST(CatchUp, OwesTheFirst32PitchesEndedInTheGapInOrder) {
  // Five steps of eight notes each: 40 pitches end in the gap.
  Pattern pattern;
  pattern.length = 5;
  for (std::size_t s = 0; s < 5; ++s) {
    Step& step = pattern.steps[s];
    step.note_count = 8;
    for (std::size_t k = 0; k < 8; ++k) step.notes[k].pitch = static_cast<std::uint8_t>(40 + 8 * s + k);
  }
  const auto load = [&](Engine& engine) {
    engine.write_pattern(0, pattern);
    const std::uint8_t chain[] = {0};
    engine.set_chain(chain);
    engine.restart_transport();
  };
  constexpr std::uint64_t GAP = 48000;  // five steps at 120 BPM take 0.625 s

  Engine reference(48000);
  load(reference);
  std::vector<float> l(GAP);
  std::vector<float> r(GAP);
  reference.process(l, r);
  std::vector<std::uint8_t> ended;
  // Collects each distinct pitch whose note-off fell in the gap, in first-ended order.
  while (const auto e = reference.pop_note_event()) {
    if ((e->flags & NOTE_EVENT_ON) == 0 && std::find(ended.begin(), ended.end(), e->note) == ended.end()) {
      ended.push_back(e->note);
    }
  }
  ASSERT_GE(ended.size(), 40u);
  // Keeps only the first CAPACITY pitches, since the owed list holds no more than that.
  ended.resize(PendingNoteOffs::CAPACITY);

  auto plugin = running_plugin();
  load(plugin->engine());
  plugin->catch_up(GAP);
  const auto owed = plugin->pending_note_offs().owed();
  EXPECT_EQ(std::vector<std::uint8_t>(owed.begin(), owed.end()), ended);
  // The 64 comes from running_plugin's first block; catch_up then advances the clock by exactly
  // the gap and leaves the note event queue empty.
  EXPECT_EQ(plugin->engine().clock, 64 + GAP);
  EXPECT_EQ(plugin->engine().sequencer().note_events.count, 0u);
}

// Duplicates are ignored, and pitches past the 32nd are dropped.
TEST(PendingNoteOffs, KeepsDistinctPitchesUpTo32) {
  PendingNoteOffs owed;
  for (int round = 0; round < 2; ++round) {
    // Two rounds of 0 to 39: the second round adds nothing new, and 32 to 39 find no room, leaving
    // pitches 0 to 31 in order.
    for (std::uint8_t p = 0; p < 40; ++p) owed.add(p);
  }
  ASSERT_EQ(owed.count, 32u);
  for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(owed.pitches[i], i);
  owed.clear();
  EXPECT_TRUE(owed.owed().empty());
}

}  // namespace
}  // namespace drovmere
