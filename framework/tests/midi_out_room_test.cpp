// MIDI out's rule for events that find no room, through the list a plug-in
// fills and a port that takes only so many events per block.
#include "framework/midi_out_room.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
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
  bool sent = true;                // false: the list is never handed to `send`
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
    if (!block.sent) continue;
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
      {"a pitch started again while it sounds: its note-off waits while the port takes nothing, a second is not sent",
       1,
       {{{on(60, 0)}, {on(60, 0)}}, {{on(60, 1), off(60, 2), off(60, 3)}, {}, 0}, {{}, {off(60, 0)}}},
       2,
       0},
      {"a note-on for a sounding pitch the list refuses leaves the note-off that ends the pitch",
       1,
       {{{on(60, 0)}, {on(60, 0)}},
        {{on(62, 0), on(60, 1), off(60, 2)}, {on(62, 0)}},
        {{off(62, 1)}, {off(60, 0)}},
        {{}, {off(62, 0)}}},
       1,
       0},
      {"a note-on for a sounding pitch goes out; one note-off ends the pitch, a second is not sent",
       4,
       {{{on(60, 0), on(60, 1), off(60, 2), off(60, 3), on(62, 4)}, {on(60, 0), on(60, 1), off(60, 2), on(62, 4)}},
        {{off(62, 1)}, {off(62, 1)}}},
       1,
       0},
      {"a note-off for no sounding note is not sent",
       2,
       {{{off(60, 0), on(62, 1)}, {on(62, 1)}}, {{off(62, 0), off(62, 1)}, {off(62, 0)}}},
       2,
       0},
      {"a block not handed to send keeps its carried note-offs",
       1,
       {{{on(60, 0)}, {on(60, 0)}}, {{off(60, 2)}, {}, 0}, {{}, {}, UNLIMITED, false}, {{}, {off(60, 0)}}},
       0,
       0},
      {"a block not handed to send drops its note-ons with their note-offs and carries its note-offs",
       3,
       {{{on(60, 0)}, {on(60, 0)}},
        {{on(62, 1), off(60, 2), controller(1, 3)}, {}, UNLIMITED, false},
        {{off(62, 0)}, {off(60, 0)}}},
       3,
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

// Seeded random streams, each a case: a list of 1 to 6 events, a port that
// takes 0 to 5 events (or any number) in each block, some blocks never handed
// to `send`, and a plug-in that pushes note-ons and note-offs of six notes
// (two channels, three pitches) and controllers: a pitch often started again
// while it sounds, and now and then a note-off for a pitch that does not
// sound. At the end the plug-in ends the notes it still sounds, and forty
// empty blocks follow, which drain what waits.
//
// The receiver modelled holds one note per channel and pitch, as the
// backends' SoundingNotes counts them for a stop: a note-on starts the pitch
// (again, when it sounds), a note-off ends it, and a note-off for a pitch
// that does not sound is one for a note never started. What reaches the port must never hold
// such a note-off and must leave nothing sounding; the plug-in ends only what
// sounds in its own stream, so a note-off the room loses leaves its pitch
// sounding. Every event pushed goes out once or is counted as dropped.
constexpr std::uint32_t RANDOM_CASES = 4000;
constexpr std::size_t MODEL_CHANNELS = 2;
constexpr std::size_t MODEL_PITCHES = 3;
constexpr std::size_t MODEL_NOTES = MODEL_CHANNELS * MODEL_PITCHES;
constexpr std::size_t DRAIN_BLOCKS = 40;  // at most six note-offs wait; forty blocks of 0 to 5 take them

struct RandomCase {
  std::size_t capacity = 0;
  std::vector<Block> blocks;
  std::size_t pushed = 0;
};

RandomCase random_case(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  const auto port_room = [&] {
    const std::uint32_t r = below(7);
    return r == 6 ? UNLIMITED : std::size_t{r};
  };
  const auto note = [](std::size_t n, bool start, std::uint32_t timing) {
    const auto channel = static_cast<std::uint8_t>(n / MODEL_PITCHES);
    const auto pitch = static_cast<std::uint8_t>(60 + n % MODEL_PITCHES);
    return start ? on(pitch, timing, channel) : off(pitch, timing, channel);
  };
  RandomCase c;
  c.capacity = 1 + below(6);
  std::array<bool, MODEL_NOTES> sounding{};  // in the plug-in's stream, for the receiver modelled
  const std::uint32_t blocks = 16 + below(32);
  for (std::uint32_t b = 0; b < blocks; ++b) {
    Block& block = c.blocks.emplace_back();
    block.port_room = port_room();
    block.sent = below(10) != 0;
    std::uint32_t timing = 0;
    const std::uint32_t count = below(8);
    for (std::uint32_t i = 0; i < count; ++i) {
      timing += below(3);
      const std::uint32_t r = below(10);
      std::size_t n = below(MODEL_NOTES);
      const bool any_sounding = std::find(sounding.begin(), sounding.end(), true) != sounding.end();
      if (r < 4 || (r < 7 && !any_sounding)) {
        block.pushes.push_back(note(n, true, timing));
        sounding[n] = true;
      } else if (r < 7) {
        while (!sounding[n]) n = (n + 1) % MODEL_NOTES;
        block.pushes.push_back(note(n, false, timing));
        sounding[n] = false;
      } else if (r == 7) {
        block.pushes.push_back(note(n, false, timing));  // sounding or not
        sounding[n] = false;
      } else {
        block.pushes.push_back(controller(static_cast<std::uint8_t>(below(4)), timing));
      }
    }
    c.pushed += block.pushes.size();
  }
  Block& last = c.blocks.emplace_back();
  last.port_room = port_room();
  for (std::size_t n = 0; n < MODEL_NOTES; ++n) {
    if (sounding[n]) last.pushes.push_back(note(n, false, 0));
  }
  c.pushed += last.pushes.size();
  for (std::size_t b = 0; b < DRAIN_BLOCKS; ++b) c.blocks.push_back({{}, {}, static_cast<std::size_t>(below(6))});
  return c;
}

std::string describe(const RandomCase& c) {
  std::ostringstream text;
  text << "capacity " << c.capacity << "\n";
  for (std::size_t b = 0; b < c.blocks.size(); ++b) {
    const Block& block = c.blocks[b];
    text << "  block " << b << ": port room ";
    if (block.port_room == UNLIMITED) text << "any";
    else text << block.port_room;
    if (!block.sent) text << ", not sent";
    text << ":";
    for (const MidiEvent& event : block.pushes) {
      text << " ";
      PrintTo(event, &text);
    }
    text << "\n";
  }
  return text.str();
}

TEST(MidiOutRoom, RandomStreamsLeaveNoNoteSoundingAndEndNoNoteNeverStarted) {
  for (std::uint32_t seed = 1; seed <= RANDOM_CASES; ++seed) {
    const RandomCase c = random_case(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    MidiOutRoom room;
    OutputEvents list(c.capacity, &room);
    const auto wire = run(room, list, c.blocks);
    std::array<bool, 16 * 128> sounding{};  // the receiver's notes, by channel * 128 + pitch
    std::size_t sent = 0;
    for (std::size_t b = 0; b < wire.size(); ++b) {
      for (const MidiEvent& event : wire[b]) {
        ++sent;
        const std::size_t key = (event.channel & 0x0F) * 128 + (event.number & 0x7F);
        if (event.kind == MidiEventKind::note_on) sounding[key] = true;
        if (event.kind != MidiEventKind::note_off) continue;
        EXPECT_TRUE(sounding[key]) << "block " << b << ": a note-off for a note never started, ch "
                                   << int(event.channel) << " pitch " << int(event.number);
        sounding[key] = false;
      }
    }
    for (std::size_t key = 0; key < sounding.size(); ++key) {
      EXPECT_FALSE(sounding[key]) << "left sounding: ch " << key / 128 << " pitch " << key % 128;
    }
    EXPECT_EQ(room.carried(), 0u);
    EXPECT_EQ(sent + room.take_dropped(), c.pushed) << "every event pushed goes out once or is counted as dropped";
    if (::testing::Test::HasFailure()) {
      // The first failing case is the one to replay: random_case(seed) makes it again.
      ADD_FAILURE() << "the case of seed " << seed << ": " << describe(c);
      break;
    }
  }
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
