// MIDI out's rule for events that find no room, through the list a plug-in
// fills and a port that takes only so many events per block.
#include "framework/midi_out_room.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

#include "framework/process_context.hpp"

namespace drovmere {

bool operator==(const MidiEvent& a, const MidiEvent& b) {
  return a.timing == b.timing && a.kind == b.kind && a.channel == b.channel && a.number == b.number &&
         a.value == b.value;
}

void PrintTo(const MidiEvent& e, std::ostream* os) {
  *os << (e.kind == MidiEventKind::note_on ? "on " : e.kind == MidiEventKind::note_off ? "off " : "other ")
      << int(e.number) << " ch " << int(e.channel) << " @" << e.timing;
}

namespace {

MidiEvent on(std::uint8_t pitch, std::uint32_t timing, std::uint8_t channel = 0) {
  return {timing, MidiEventKind::note_on, channel, pitch, 0.5f};
}
MidiEvent off(std::uint8_t pitch, std::uint32_t timing, std::uint8_t channel = 0) {
  return {timing, MidiEventKind::note_off, channel, pitch, 0.0f};
}
MidiEvent controller(std::uint8_t number, std::uint32_t timing) {
  return {timing, MidiEventKind::controller, 0, number, 0.5f};
}

constexpr std::size_t UNLIMITED = std::numeric_limits<std::size_t>::max();

struct Block {
  std::vector<MidiEvent> pushes;   // by the plug-in, in this order
  std::vector<MidiEvent> wire;     // what reaches the port
  std::size_t port_room = UNLIMITED;  // events the port takes in this block
};

struct Case {
  const char* name;
  std::size_t capacity;
  std::vector<Block> blocks;
  std::uint64_t dropped;
  std::size_t carried;  // note-offs still waiting after the last block
};

// Runs the blocks as a backend does and returns what reached the port, block
// by block. Checks on the way that `push` is true exactly for the events it
// put in the list.
std::vector<std::vector<MidiEvent>> run(MidiOutRoom& room, OutputEvents& list, const std::vector<Block>& blocks) {
  std::vector<std::vector<MidiEvent>> wire;
  for (const Block& block : blocks) {
    list.begin_block();
    const std::size_t carried_in = list.size();
    std::size_t taken = 0;
    for (const MidiEvent& event : block.pushes) taken += list.push(event) ? 1 : 0;
    EXPECT_EQ(list.size(), carried_in + taken);
    std::size_t room_left = block.port_room;
    std::vector<MidiEvent>& sent = wire.emplace_back();
    room.send(list.events(), [&](const MidiEvent& event) noexcept {
      if (room_left == 0) return false;
      --room_left;
      sent.push_back(event);
      return true;
    });
  }
  return wire;
}

TEST(MidiOutRoom, CarriesNoteOffsAndDropsNoteOnsWithTheirNoteOffs) {
  const std::vector<Case> cases = {
      {"everything fits",
       3,
       {{{on(60, 1), on(64, 2), off(60, 5)}, {on(60, 1), on(64, 2), off(60, 5)}}, {{off(64, 0)}, {off(64, 0)}}},
       0,
       0},
      {"capacity 1: the second note-on is dropped, and later its note-off",
       1,
       {{{on(60, 0), on(64, 0)}, {on(60, 0)}}, {{off(64, 3), off(60, 3)}, {off(60, 3)}}},
       2,
       0},
      {"capacity 2: a chord of three loses its top note whole",
       2,
       {{{on(60, 0), on(64, 0), on(67, 0)}, {on(60, 0), on(64, 0)}},
        {{off(60, 9), off(64, 9), off(67, 9)}, {off(60, 9), off(64, 9)}}},
       2,
       0},
      {"capacity 1: a note-off goes out first in the next block, at its first frame",
       1,
       {{{on(60, 0)}, {on(60, 0)}},
        {{on(62, 1), off(60, 4)}, {on(62, 1)}},
        {{off(62, 2)}, {off(60, 0)}},
        {{}, {off(62, 0)}}},
       0,
       0},
      {"capacity 2: a carry longer than a block's room, in order, and a note-on behind it dropped",
       2,
       {{{on(60, 0), on(62, 0)}, {on(60, 0), on(62, 0)}},
        {{on(64, 1), on(65, 1), off(60, 4), off(62, 4)}, {on(64, 1), on(65, 1)}},
        {{off(64, 2), off(65, 2)}, {off(60, 0), off(62, 0)}},
        {{on(60, 3)}, {off(64, 0), off(65, 0)}},
        {{off(60, 1)}, {}}},
       2,
       0},
      {"capacity 3: the carried note-off leads, then the block's own events in order",
       3,
       {{{on(60, 0), on(62, 0), on(64, 0)}, {on(60, 0), on(62, 0), on(64, 0)}},
        {{on(66, 2), off(60, 5), off(62, 5), off(64, 5)}, {on(66, 2), off(60, 5), off(62, 5)}},
        {{off(66, 1), on(70, 7)}, {off(64, 0), off(66, 1), on(70, 7)}}},
       0,
       0},
      {"capacity 3: a carry still waiting at the end",
       3,
       {{{on(60, 0), on(61, 0), on(62, 0)}, {on(60, 0), on(61, 0), on(62, 0)}},
        {{on(63, 0), on(64, 0), on(65, 0), off(60, 1), off(61, 1), off(62, 1)}, {on(63, 0), on(64, 0), on(65, 0)}},
        {{off(63, 1), off(64, 1), off(65, 1)}, {off(60, 0), off(61, 0), off(62, 0)}}},
       0,
       3},
      {"a dropped note started again keeps its new note-off",
       1,
       {{{on(60, 0), on(61, 0)}, {on(60, 0)}}, {{off(61, 0), on(61, 5)}, {on(61, 5)}}, {{off(61, 0)}, {off(61, 0)}}},
       2,
       0},
      {"channels are apart",
       1,
       {{{on(60, 0, 0), on(60, 0, 1)}, {on(60, 0, 0)}}, {{off(60, 2, 1), off(60, 2, 0)}, {off(60, 2, 0)}}},
       2,
       0},
      {"other events beyond the room are dropped",
       1,
       {{{controller(1, 0), controller(7, 0), controller(1, 4)}, {controller(1, 0)}}},
       2,
       0},
      {"a second note-off for a note whose note-off waits is dropped",
       1,
       {{{on(60, 0)}, {on(60, 0)}}, {{on(61, 0), off(60, 1), off(60, 2)}, {on(61, 0)}}, {{}, {off(60, 0)}}},
       1,
       0},
      {"a full port drops the note-ons it refuses with their note-offs",
       3,
       {{{on(60, 0), on(62, 0), on(64, 0)}, {on(60, 0)}, 1}, {{off(60, 2), off(62, 2), off(64, 2)}, {off(60, 2)}}},
       4,
       0},
      {"a full port carries a note-off to the next block, and that block's to the one after",
       2,
       {{{on(60, 0)}, {on(60, 0)}},
        {{on(62, 1), off(60, 2)}, {on(62, 1)}, 1},
        {{off(62, 3)}, {off(60, 0)}, 1},
        {{}, {off(62, 0)}}},
       0,
       0},
      {"a carried note-off the port refuses stays first; the note-on behind it is dropped",
       3,
       {{{on(60, 0), on(61, 0), on(62, 0)}, {on(60, 0), on(61, 0), on(62, 0)}},
        {{off(60, 1), off(61, 1), off(62, 1)}, {off(60, 1)}, 1},
        {{on(63, 2)}, {off(61, 0)}, 1},
        {{off(63, 1)}, {off(62, 0)}}},
       2,
       0},
      {"the port drops a note-on whose note-off the list refused",
       1,
       {{{on(60, 0), off(60, 5)}, {}, 0}, {{on(60, 1)}, {on(60, 1)}}, {{off(60, 0)}, {off(60, 0)}}},
       2,
       0},
      {"the port's drop before the list's: each note-off finds its own note-on",
       1,
       {{{on(60, 0), off(60, 2), on(60, 4)}, {}, 0},
        {{off(60, 1)}, {}},
        {{on(60, 0)}, {on(60, 0)}},
        {{off(60, 0)}, {off(60, 0)}}},
       4,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MidiOutRoom room;
    OutputEvents list(c.capacity, &room);
    const auto wire = run(room, list, c.blocks);
    for (std::size_t b = 0; b < c.blocks.size(); ++b) {
      SCOPED_TRACE("block " + std::to_string(b));
      EXPECT_EQ(wire[b], c.blocks[b].wire);
    }
    EXPECT_EQ(room.take_dropped(), c.dropped);
    EXPECT_EQ(room.take_dropped(), 0u) << "each drop is taken once";
    EXPECT_EQ(room.carried(), c.carried);
  }
}

// Every note of every channel can wait at once: the port refuses a whole
// block of 16 x 128 note-offs, which then go out over the following blocks
// as the port takes them, each once.
TEST(MidiOutRoom, EverySoundingNoteCanWaitForItsNoteOff) {
  std::vector<MidiEvent> ons;
  std::vector<MidiEvent> offs;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    for (std::uint8_t pitch = 0; pitch < 128; ++pitch) {
      ons.push_back(on(pitch, 0, channel));
      offs.push_back(off(pitch, 1, channel));
    }
  }
  std::vector<MidiEvent> offs_twice = offs;
  offs_twice.push_back(off(5, 2, 3));  // a second note-off for one that waits
  const std::vector<Block> blocks = {
      {ons, ons}, {offs_twice, {}, 0}, {{}, {}, 1000}, {{}, {}, 1000}, {{}, {}, 1000}};
  MidiOutRoom room;
  OutputEvents list(ons.size() + 1, &room);
  const auto wire = run(room, list, blocks);
  EXPECT_EQ(wire[2].size(), 1000u);
  EXPECT_EQ(wire[3].size(), 1000u);
  std::vector<MidiEvent> carried = wire[2];
  carried.insert(carried.end(), wire[3].begin(), wire[3].end());
  carried.insert(carried.end(), wire[4].begin(), wire[4].end());
  ASSERT_EQ(carried.size(), offs.size());
  for (std::size_t i = 0; i < offs.size(); ++i) {
    MidiEvent expected = offs[i];
    expected.timing = 0;
    ASSERT_EQ(carried[i], expected) << i;
  }
  EXPECT_EQ(room.take_dropped(), 1u);
  EXPECT_EQ(room.carried(), 0u);
}

// A list without a room drops what does not fit and keeps nothing for later,
// as the dummy backend's list, which sends nowhere.
TEST(MidiOutRoom, AListWithoutARoomCarriesNothing) {
  OutputEvents list(1);
  list.begin_block();
  EXPECT_TRUE(list.push(on(60, 0)));
  EXPECT_FALSE(list.push(off(60, 1)));
  list.begin_block();
  EXPECT_EQ(list.size(), 0u);
  OutputEvents no_room;
  no_room.begin_block();
  EXPECT_FALSE(no_room.push(off(60, 1)));
  no_room.begin_block();
  EXPECT_EQ(no_room.size(), 0u);
}

}  // namespace
}  // namespace drovmere
