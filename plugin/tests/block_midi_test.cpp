// MIDI out of a block (owed note-offs, then the sequencer's notes with their
// in-block timing), the keys ring and the status block.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/seq/reference.hpp"
#include "core/seq/transport.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

using test::BlockOutput;
using test::run_block;
using test::started_plugin;

// A note event at an absolute sample time, as both sides report it.
struct TimedNote {
  // Absolute sample time: the engine's event time on the reference side, the block's start plus
  // the event's in-block timing on the plug-in side.
  std::uint64_t time;
  std::uint8_t note;
  bool on;
  // Zero for every note-off on both sides, so a note-off compares equal whatever velocity the
  // engine stored for it.
  float velocity;

  // Compares all four fields, so EXPECT_EQ on two vectors of these also checks the order of
  // events.
  friend bool operator==(const TimedNote&, const TimedNote&) = default;
};

// Lets gtest print a mismatching TimedNote readably when the vector comparison fails.
std::ostream& operator<<(std::ostream& os, const TimedNote& n) {
  return os << (n.on ? "on " : "off ") << int(n.note) << " at " << n.time << " velocity " << n.velocity;
}

// Sets only the parameter; the plug-in acts on it in the next run_block, which is why each test
// runs a block after switching.
void switch_sequencer(SynthPlugin& plugin, bool on) { plugin.synth_params()->sequencer().set_plain(on ? 1.0f : 0.0f); }

TEST(BlockMidi, SequencerNotesMatchTheEngineWithTheirInBlockTiming) {
  // 4 × 48000 = 192000 samples, which is an exact multiple of the 1000-sample pieces below.
  constexpr std::uint64_t RUN = 4 * 48000;  // two bars of the demo chain at 120 BPM
  // The engine on its own: the demo sequence started at clock 0.
  auto engine = test::engine_with_sequence(default_sequence());
  engine->restart_transport();
  std::vector<float> ref_left;
  std::vector<float> ref_right;
  std::vector<TimedNote> expected;
  // The engine on its own renders in fixed 1000-sample pieces and drains its note events after
  // each piece, so their times stay absolute.
  for (std::uint64_t done = 0; done < RUN; done += 1000) {
    std::vector<float> l(1000);
    std::vector<float> r(1000);
    engine->process(l, r);
    ref_left.insert(ref_left.end(), l.begin(), l.end());
    ref_right.insert(ref_right.end(), r.begin(), r.end());
    while (const auto event = engine->pop_note_event()) {
      const bool on = (event->flags & NOTE_EVENT_ON) != 0;
      expected.push_back({event->time, event->note, on, on ? event->velocity : 0.0f});
    }
  }
  ASSERT_GT(expected.size(), 20u) << "the demo sequence should play notes";

  // Cycled block sizes: the mixed pattern with 1, 333 and 47 puts block boundaries at many points
  // between notes, so in-block timing and the plug-in's clock are both exercised.
  const std::vector<std::vector<std::uint32_t>> patterns = {{512}, {64}, {1000, 1, 333, 47}, {4096}};
  for (const auto& sizes : patterns) {
    SCOPED_TRACE("first block size " + std::to_string(sizes.front()));
    auto plugin = started_plugin();
    switch_sequencer(*plugin, true);
    std::vector<float> left;
    std::vector<float> right;
    std::vector<TimedNote> sent;
    std::uint64_t start = 0;
    for (std::size_t b = 0; start < RUN; ++b) {
      // Trims the last block so the run ends exactly at RUN; with 4096-sample blocks, 46 blocks
      // cover 188416 samples and the last one takes 3584.
      const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(sizes[b % sizes.size()], RUN - start));
      const BlockOutput out = run_block(*plugin, n);
      left.insert(left.end(), out.channels[0].begin(), out.channels[0].end());
      right.insert(right.end(), out.channels[1].begin(), out.channels[1].end());
      for (const MidiEvent& e : out.midi) {
        EXPECT_EQ(e.channel, 0);
        EXPECT_LT(e.timing, n);
        // Turns in-block timing back into absolute time (start + timing) so it can be compared
        // with the engine's own event times.
        sent.push_back({start + e.timing, e.number, e.kind == MidiEventKind::note_on, e.value});
      }
      start += n;
    }
    // Same notes, same order, same times and the same audio as the engine driven directly,
    // whatever the block sizes.
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(test::first_difference(left, ref_left), -1);
    EXPECT_EQ(test::first_difference(right, ref_right), -1);
  }
}

// Runs blocks until the sequencer holds at least one note.
std::vector<std::uint8_t> play_until_notes_are_held(SynthPlugin& plugin) {
  // At most 400 blocks of 256 samples; the held pitches are copied out as soon as any note is
  // held.
  for (int block = 0; block < 400; ++block) {
    run_block(plugin, 256);
    const SequencerState& seq = plugin.engine().sequencer().state;
    if (seq.held_count > 0) {
      std::vector<std::uint8_t> pitches;
      // May repeat a pitch, which is why callers compare against a set of the held pitches.
      for (std::size_t i = 0; i < seq.held_count; ++i) pitches.push_back(seq.held_notes[i].pitch);
      return pitches;
    }
  }
  // Returns empty so that the caller's ASSERT_FALSE(held.empty()) ends that test.
  ADD_FAILURE() << "the sequencer never held a note";
  return {};
}

TEST(BlockMidi, SwitchingTheSequencerOffSendsItsNoteOffsFirst) {
  auto plugin = started_plugin();
  switch_sequencer(*plugin, true);
  const std::vector<std::uint8_t> held = play_until_notes_are_held(*plugin);
  ASSERT_FALSE(held.empty());
  switch_sequencer(*plugin, false);
  const BlockOutput out = run_block(*plugin, 256);
  // One note-off per distinct pitch, because PendingNoteOffs::add skips a pitch that is already
  // owed.
  ASSERT_EQ(out.midi.size(), std::set<std::uint8_t>(held.begin(), held.end()).size());
  std::set<std::uint8_t> ended;
  for (const MidiEvent& e : out.midi) {
    EXPECT_EQ(e.kind, MidiEventKind::note_off);
    EXPECT_EQ(e.timing, 0u);
    EXPECT_EQ(e.value, 0.0f);
    ended.insert(e.number);
  }
  EXPECT_EQ(ended, std::set<std::uint8_t>(held.begin(), held.end()));
  EXPECT_FALSE(plugin->engine().sequencer().state.running);
  // The owed list is emptied once its note-offs have been sent.
  EXPECT_EQ(plugin->pending_note_offs().count, 0u);
  // Nothing more is owed afterwards.
  EXPECT_TRUE(run_block(*plugin, 256).midi.empty());
}

TEST(BlockMidi, OwedNoteOffsGoOutBeforeTheRestartedSequencersNotes) {
  auto plugin = started_plugin();
  switch_sequencer(*plugin, true);
  const std::vector<std::uint8_t> held = play_until_notes_are_held(*plugin);
  ASSERT_FALSE(held.empty());
  // A restored patch with another sequence: the next block re-applies the
  // material and starts the sequencer again from the chain's start.
  Patch patch;
  (*patch.sequence).patterns[0].steps[0].notes[0].pitch = 99;
  {
    auto guard = plugin->synth_params()->patch_file_lock().lock();
    // Writing the patch text under the patch-file lock means initialize's restore sees text that
    // differs from the text applied last, and so sets reload_pending.
    plugin->synth_params()->patch_text(guard) = write_patch_json(patch);
  }
  plugin->initialize(AudioLayout{0, 2}, BufferConfig{test::TEST_RATE, test::TEST_MAX_BLOCK});
  ASSERT_TRUE(plugin->reload_pending());
  const BlockOutput out = run_block(*plugin, 256);
  const std::size_t owed = std::set<std::uint8_t>(held.begin(), held.end()).size();
  ASSERT_GT(out.midi.size(), owed);
  // The owed note-offs of the old sequence lead the block, all at frame 0.
  for (std::size_t i = 0; i < owed; ++i) {
    EXPECT_EQ(out.midi[i].kind, MidiEventKind::note_off);
    EXPECT_EQ(out.midi[i].timing, 0u);
  }
  // The first step of the new material sounds at the block's first sample.
  EXPECT_EQ(out.midi[owed].kind, MidiEventKind::note_on);
  EXPECT_EQ(out.midi[owed].timing, 0u);
  EXPECT_EQ(out.midi[owed].number, 99);
}

TEST(BlockMidi, EventTimesAreClampedIntoTheBlock) {
  struct Case {
    std::string name;
    std::uint32_t samples;
    std::int64_t offset;  // event time relative to the block's start
    std::uint32_t timing;
  };
  const std::vector<Case> cases = {
      {"before the block", 64, -10, 0},  {"at the start", 64, 0, 0},  {"inside", 64, 17, 17},
      {"at the end", 64, 64, 63},        {"far beyond", 64, 100000, 63}, {"empty block", 0, 5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    // Moves the engine clock to 128, so an offset of -10 gives an event at sample 118, before the
    // next block starts.
    run_block(*plugin, 128);  // clock 128
    Engine& engine = plugin->engine();
    // Event time is clock + offset: 64 lands on the block's end and is clamped to 63 (samples -
    // 1); in an empty block every time clamps to 0.
    const std::uint64_t time = static_cast<std::uint64_t>(static_cast<std::int64_t>(engine.clock) + c.offset);
    engine.append_note_event(NoteEvent{time, 0.5f, 70, NOTE_EVENT_ON});
    // The note-on and note-off share one time; the output must keep them in the order they were
    // appended.
    engine.append_note_event(NoteEvent{time, 0.0f, 70, 0});
    const BlockOutput out = run_block(*plugin, c.samples);
    ASSERT_EQ(out.midi.size(), 2u);
    EXPECT_EQ(out.midi[0].kind, MidiEventKind::note_on);
    EXPECT_EQ(out.midi[0].value, 0.5f);
    EXPECT_EQ(out.midi[0].timing, c.timing);
    EXPECT_EQ(out.midi[1].kind, MidiEventKind::note_off);
    EXPECT_EQ(out.midi[1].value, 0.0f);
    EXPECT_EQ(out.midi[1].timing, c.timing);
  }
}

TEST(BlockMidi, AFullOutputListDropsEventsButEverythingIsTakenOnce) {
  auto plugin = started_plugin();
  run_block(*plugin, 64);
  Engine& engine = plugin->engine();
  for (std::uint8_t note = 40; note < 45; ++note) engine.append_note_event(NoteEvent{engine.clock, 0.5f, note, 1});
  // An output list of capacity 2 for five queued note-ons.
  const BlockOutput full = run_block(*plugin, 64, {}, Transport{}, 2, 0, /*output_capacity=*/2);
  ASSERT_EQ(full.midi.size(), 2u);
  EXPECT_EQ(full.midi[0].number, 40);
  EXPECT_EQ(full.midi[1].number, 41);
  // All five were popped from the engine although only two fit, so none of the rest are sent in a
  // later block.
  EXPECT_EQ(engine.sequencer().note_events.count, 0u);
  EXPECT_TRUE(run_block(*plugin, 64).midi.empty());
}

TEST(BlockMidi, KeysRingHoldsPlayedKeysAndDropsWhenFull) {
  auto plugin = started_plugin();
  std::vector<MidiEvent> events;
  // 300 events, one per frame, alternating a note-on of pitch i % 128 with the note-off of the
  // previous pitch: more than the keys ring holds.
  for (std::uint32_t i = 0; i < 300; ++i) {
    events.push_back(i % 2 == 0 ? test::note_on(i, static_cast<std::uint8_t>(i % 128), 0.5f)
                                : test::note_off(i, static_cast<std::uint8_t>((i - 1) % 128)));
  }
  run_block(*plugin, 512, events);
  auto keys = plugin->link()->try_lock_keys();
  ASSERT_TRUE(keys.has_value());
  std::vector<PlayedKey> got;
  PlayedKey key;
  while ((*keys)->try_pop(key)) got.push_back(key);
  ASSERT_EQ(got.size(), KEYS_RING_SLOTS);
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE("key " + std::to_string(i));
    // The earliest keys are kept in order; those offered after the ring filled are the ones
    // dropped.
    EXPECT_EQ(got[i].note, i % 2 == 0 ? i % 128 : (i - 1) % 128);
    EXPECT_EQ(got[i].velocity, i % 2 == 0 ? 0.5f : 0.0f);
  }
}

TEST(BlockMidi, StatusBlockHoldsWhatTheBlockPlayed) {
  auto plugin = started_plugin();
  switch_sequencer(*plugin, true);
  StatusBlock& status = plugin->link()->status();
  std::uint32_t max_active = 0;
  for (int block = 0; block < 100; ++block) {
    const MidiEvent events[] = {test::note_on(3, 30, 0.8f)};
    // A single played note in the first block only; the remaining voices come from the running
    // sequencer.
    run_block(*plugin, 512, block == 0 ? std::span<const MidiEvent>(events) : std::span<const MidiEvent>());
    const Engine& engine = plugin->engine();
    // The test keeps its own running maximum to check the status block's max_active_voices.
    max_active = std::max(max_active, engine.active_voices());
    SCOPED_TRACE("block " + std::to_string(block));
    EXPECT_EQ(status.blocks.load(), static_cast<std::uint64_t>(block + 1));
    EXPECT_EQ(status.active_voices.load(), engine.active_voices());
    EXPECT_EQ(status.sounding_voices.load(), engine.sounding_voices());
    EXPECT_EQ(status.max_active_voices.load(), max_active);
    EXPECT_GE(status.max_sounding_voices.load(), status.sounding_voices.load());
    // The demo's 120 BPM, stored as 120000.
    EXPECT_EQ(status.tempo.load(), 120000u);
    // Two fours packed into one value a byte apart.
    EXPECT_EQ(status.meter.load(), 4u | 4u << 8);
    const BarBeat bar_beat = engine.bar_and_beat();
    EXPECT_EQ(status.bar.load(), bar_beat.bar);
    EXPECT_EQ(status.beat.load(), bar_beat.beat);
    EXPECT_EQ(status.running.load(), 1);
    const PlayingStep& p = engine.sequencer().state.playing_step;
    // Packed position: step + pattern × 256 + chain index × 65536; for example, step 3 of pattern
    // 1 at chain index 0 gives 259.
    EXPECT_EQ(status.position.load(), static_cast<std::int64_t>(p.step + p.pattern * 256u + p.chain_index * 65536u));
    EXPECT_EQ(status.transpose.load(), engine.sequencer().state.transpose);
    EXPECT_EQ(status.dropped_param_events.load(), engine.dropped_param_events);
  }
  // The sequencer moved on within 100 blocks (about a second).
  EXPECT_GT(status.position.load(), 0);
  // Three messages handled in one block are counted, a slot whose kind names
  // no message too.
  const LinkMessage batch[] = {LinkMessage(LinkMessage::NoteOn{64, 0.75f}), LinkMessage(LinkMessage::NoteOff{64}),
                               test::slot_with_kind_byte(1)};
  ASSERT_TRUE(plugin->link()->push_messages(batch));
  const std::uint64_t handled = status.messages_handled.load();
  run_block(*plugin, 64);
  EXPECT_EQ(status.messages_handled.load(), handled + 3);
}

TEST(BlockMidi, PositionIsMinusOneWhileStoppedOrWhileAReferencePlays) {
  struct Case {
    std::string name;
    float sequencer;
    float reference;
    bool running;
  };
  // A reference plays whatever the sequencer switch says, so the status reports running while the
  // position stays -1.
  const std::vector<Case> cases = {
      {"sequencer off", 0.0f, 0.0f, false},
      {"pattern reference", 0.0f, 1.0f, true},
      {"performance reference", 1.0f, 2.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    plugin->synth_params()->sequencer().set_plain(c.sequencer);
    plugin->synth_params()->reference().set_plain(c.reference);
    for (int block = 0; block < 20; ++block) run_block(*plugin, 512);
    const StatusBlock& status = plugin->link()->status();
    EXPECT_EQ(status.position.load(), -1);
    EXPECT_EQ(status.running.load(), c.running ? 1 : 0);
    if (c.running) {
      // Tempo then comes from the reference material, not from the user's sequence.
      EXPECT_EQ(status.tempo.load(), REFERENCE_TEMPO);
    }
  }
}

}  // namespace
}  // namespace drovmere
