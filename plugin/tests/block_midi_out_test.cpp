// The sequencer's notes on MIDI out when a block has too little room: the
// plug-in's blocks go through a list as long as the MIDI capacity and a port
// that takes only so many events per block, as a backend sends them
// (MidiOutRoom), and at the end a stop ends what is still sounding, as the
// backends do (SoundingNotes). What reaches the port never leaves a note
// hanging and never starts one twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "framework/midi_out_room.hpp"
#include "framework/standalone/sounding_notes.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

constexpr std::uint32_t BLOCK_FRAMES = 256;
constexpr std::size_t BLOCKS = 750;  // four seconds at 48 kHz: two bars of the demo chain and more
constexpr std::size_t AMPLE = 4096;
constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

struct Material {
  std::uint8_t chord = 0;  // notes per step, 1 to 8; 0 for the demo sequence
  std::uint8_t ratchets = 1;
  std::uint16_t length = 1;  // steps each note lasts
  std::uint16_t division = 16;
  std::uint16_t gate = 500;  // thousandths of the note's length
  // Notes of steps 0, 1, 2 and 3 (of each four) last 4, 3, 2 and 1 steps at
  // full gate, so that four steps' notes end in one block.
  bool staircase = false;
};

// Sixteen steps of `chord`-note chords whose pitches move by step, so that
// pitches recur from step to step and, with ratchets, within a block.
// (Full gate ends a note where the next step starts.)
Sequence chords(const Material& m) {
  Sequence sequence;
  sequence.chain_length = 1;
  Pattern& pattern = sequence.patterns[0];
  pattern.division = m.division;
  pattern.length = 16;
  for (std::size_t s = 0; s < 16; ++s) {
    Step& step = pattern.steps[s];
    step.note_count = m.chord;
    step.ratchets = m.ratchets;
    for (std::size_t i = 0; i < m.chord; ++i) {
      StepNote& note = step.notes[i];
      note.pitch = static_cast<std::uint8_t>(48 + (s % 4) * 2 + i * 5);
      note.length = m.staircase ? static_cast<std::uint16_t>(4 - s % 4) : m.length;
      note.gate = m.staircase ? 1000 : m.gate;
      note.velocity = 0.7f;
    }
  }
  return sequence;
}

struct Played {
  std::vector<std::vector<MidiEvent>> blocks;  // what reached the port, block by block
  std::vector<MidiEvent> stop;                 // the stop's note-offs
  std::uint64_t dropped = 0;
  std::size_t carried = 0;  // note-offs still waiting at the stop
};

// Plays `material` for BLOCKS blocks into a list of `capacity` events and a
// port that takes `port_room` events per block, then stops.
Played play(const Material& material, std::size_t capacity, std::size_t port_room) {
  auto plugin = test::started_plugin();
  if (material.chord > 0) {
    Patch patch;
    *patch.sequence = chords(material);
    {
      auto guard = plugin->synth_params()->patch_file_lock().lock();
      plugin->synth_params()->patch_text(guard) = write_patch_json(patch);
    }
    plugin->initialize(AudioLayout{0, 2}, BufferConfig{test::TEST_RATE, test::TEST_MAX_BLOCK});
  }
  plugin->synth_params()->sequencer().set_plain(1.0f);

  std::vector<std::vector<float>> channels(2, std::vector<float>(BLOCK_FRAMES));
  std::vector<std::span<float>> spans(channels.begin(), channels.end());
  MidiOutRoom room;
  OutputEvents list(capacity, &room);
  SoundingNotes sounding;
  Played run;
  for (std::size_t b = 0; b < BLOCKS; ++b) {
    list.begin_block();
    AudioBuffer buffer{BLOCK_FRAMES, spans};
    ProcessContext context{Transport{}, {}, &list};
    plugin->process(buffer, context);
    std::vector<MidiEvent>& port = run.blocks.emplace_back();
    std::size_t left = port_room;
    room.send(list.events(), [&](const MidiEvent& event) noexcept {
      if (left == 0) return false;
      --left;
      port.push_back(event);
      sounding.sent(event);
      return true;
    });
  }
  sounding.end_all([&](const MidiEvent& note_off) { run.stop.push_back(note_off); });
  run.dropped = room.take_dropped();
  run.carried = room.carried();
  return run;
}

using Key = std::pair<int, int>;  // channel, pitch
Key key_of(const MidiEvent& e) { return {e.channel, e.number}; }
bool is_note(const MidiEvent& e) { return e.kind == MidiEventKind::note_on || e.kind == MidiEventKind::note_off; }

// Walks events as a receiver would: a note-on of a sounding note or a
// note-off of a silent one is a fault. Returns the notes left sounding.
std::set<Key> receive(const std::vector<MidiEvent>& events, std::set<Key> sounding, const char* what) {
  for (const MidiEvent& e : events) {
    if (!is_note(e)) continue;
    if (e.kind == MidiEventKind::note_on) {
      EXPECT_TRUE(sounding.insert(key_of(e)).second) << what << ": a second note-on for pitch " << int(e.number);
    } else {
      EXPECT_EQ(sounding.erase(key_of(e)), 1u) << what << ": a note-off for pitch " << int(e.number) << " never started";
    }
  }
  return sounding;
}

std::vector<MidiEvent> joined(const std::vector<std::vector<MidiEvent>>& blocks) {
  std::vector<MidiEvent> all;
  for (const auto& block : blocks) all.insert(all.end(), block.begin(), block.end());
  return all;
}

bool same(const MidiEvent& a, const MidiEvent& b) {
  return a.timing == b.timing && a.kind == b.kind && a.channel == b.channel && a.number == b.number;
}

struct OutCase {
  const char* name;
  Material material;
  std::size_t capacity;
  std::size_t port_room;  // per block, as a JACK buffer or the ALSA queue
  bool carries;           // some note-offs go out a block late
};

TEST(BlockMidiOut, ChordsAndRatchetsBeyondTheRoomLeaveNoNoteHanging) {
  const std::vector<OutCase> cases = {
      {"legato single notes, capacity 1", {1, 1, 1, 16, 1000}, 1, UNLIMITED, false},
      {"two-note chords, capacity 1", {2, 1, 1}, 1, UNLIMITED, false},
      {"triads, capacity 2", {3, 1, 1}, 2, UNLIMITED, false},
      {"four-note chords lasting two steps, capacity 3", {4, 1, 2}, 3, UNLIMITED, false},
      {"five-note chords, ratchets of 2, capacity 3", {5, 2, 1}, 3, UNLIMITED, false},
      {"eight-note chords, capacity 1", {8, 1, 1}, 1, UNLIMITED, false},
      {"eight-note chords, capacity 3", {8, 1, 1}, 3, UNLIMITED, false},
      {"pairs ending together, 32 steps a bar, capacity 3", {2, 1, 1, 32, 1000, true}, 3, UNLIMITED, true},
      {"eight-note chords ending together, 64 steps a bar, capacity 2", {8, 1, 1, 64, 1000, true}, 2, UNLIMITED,
       true},
      {"single notes, ratchets of 8, 64 steps a bar, capacity 1", {1, 8, 1, 64}, 1, UNLIMITED, true},
      {"triads, ratchets of 4, 32 steps a bar, capacity 2", {3, 4, 1, 32}, 2, UNLIMITED, false},
      {"eight-note chords, ratchets of 8, 64 steps a bar, capacity 3", {8, 8, 1, 64}, 3, UNLIMITED, true},
      {"six-note chords, ratchets of 3, a port of 2 behind a list of 3", {6, 3, 1, 32}, 3, 2, false},
      {"triads ending together, a port of 1 behind a list of 3", {3, 1, 1, 32, 1000, true}, 3, 1, true},
      {"seven-note chords lasting three steps, a port of 1 behind a list of 2", {7, 1, 3}, 2, 1, false},
      {"the demo, capacity 2", {}, 2, UNLIMITED, false},
      {"the demo, capacity 1", {}, 1, UNLIMITED, true},
  };
  for (const OutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // With ample room everything the plug-in sends reaches the port.
    const Played ample = play(c.material, AMPLE, UNLIMITED);
    ASSERT_EQ(ample.dropped, 0u);
    ASSERT_EQ(ample.carried, 0u);
    const std::vector<MidiEvent> sent = joined(ample.blocks);
    const std::set<Key> still_playing = receive(sent, {}, "with ample room");

    const Played tight = play(c.material, c.capacity, c.port_room);
    const std::vector<MidiEvent> wire = joined(tight.blocks);
    const std::set<Key> left = receive(wire, {}, "through the tight port");
    EXPECT_GT(tight.dropped, 0u) << "the case never ran out of room";
    // Every event sent either reached the port, was dropped and counted, or
    // still waited at the stop.
    EXPECT_EQ(sent.size(), wire.size() + tight.dropped + tight.carried);
    // A note left sounding is one the plug-in still plays or one whose
    // note-off waited; the stop ends every one of them.
    std::size_t waiting = 0;
    for (const Key& k : left) waiting += still_playing.count(k) == 0 ? 1 : 0;
    EXPECT_LE(waiting, tight.carried);
    EXPECT_TRUE(receive(tight.stop, left, "at the stop").empty()) << "a note is left sounding";
    // A note-off the plug-in did not send in this block waited for it: it
    // comes first, at the block's first frame.
    std::size_t late = 0;
    for (std::size_t b = 0; b < BLOCKS; ++b) {
      bool own_events = false;
      for (const MidiEvent& e : tight.blocks[b]) {
        const auto& plugin_sent = ample.blocks[b];
        if (std::any_of(plugin_sent.begin(), plugin_sent.end(), [&](const MidiEvent& a) { return same(a, e); })) {
          own_events = true;
          continue;
        }
        ++late;
        EXPECT_EQ(e.kind, MidiEventKind::note_off) << "block " << b;
        EXPECT_EQ(e.timing, 0u) << "block " << b;
        EXPECT_FALSE(own_events) << "block " << b << ": a late note-off after the block's own events";
      }
    }
    EXPECT_EQ(late > 0, c.carries) << late << " note-offs went out late";
    // Note-ons are never late: each block's note-ons are some of the
    // plug-in's note-ons of that block, in order, at their frames.
    for (std::size_t b = 0; b < BLOCKS; ++b) {
      std::size_t next = 0;
      for (const MidiEvent& e : tight.blocks[b]) {
        if (e.kind != MidiEventKind::note_on) continue;
        while (next < ample.blocks[b].size() && !same(ample.blocks[b][next], e)) ++next;
        ASSERT_LT(next, ample.blocks[b].size()) << "block " << b << ": a note-on out of order or out of place";
        ++next;
      }
    }
  }
}

}  // namespace
}  // namespace drovmere
