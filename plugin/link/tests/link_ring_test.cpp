// The message ring, the keys ring and the byte layout of link messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/link/link_message.hpp"
#include "plugin/link/link_ring.hpp"
#include "plugin/link/played_key.hpp"
#include "plugin/link/tests/support/link_test_support.hpp"

namespace drovmere {
namespace {

using link_test::drain_serials;
using link_test::numbered;
using link_test::numbered_batch;
using link_test::serial_of;

// Builds the serials first, first+1, … for count values; for example serial_range(1000, 3) gives
// {1000, 1001, 1002}, and a count of 0 gives an empty list.
std::vector<std::uint32_t> serial_range(std::uint32_t first, std::size_t count) {
  std::vector<std::uint32_t> serials;
  for (std::size_t i = 0; i < count; ++i) serials.push_back(first + static_cast<std::uint32_t>(i));
  return serials;
}

// The ring is first filled with `waiting` messages numbered from 0, then a batch numbered from
// 1000 is offered; `accepted` says whether that batch must fit.
struct BatchCase {
  std::string name;
  std::size_t waiting;  // messages already in the ring
  std::size_t batch;    // messages pushed as one batch
  bool accepted;
};

// The cases sit on the capacity edge of 128: 127 waiting plus 1 fits, 128 plus 1 does not, 119
// plus 10 does not. An empty batch is accepted even by a full ring.
TEST(LinkRing, BatchesAreAcceptedWholeOrRefusedWhole) {
  const std::vector<BatchCase> cases = {
      {"single into empty", 0, 1, true},
      {"single into last free slot", 127, 1, true},
      {"single into full ring", 128, 1, false},
      {"ten into ten free slots", 118, 10, true},
      {"ten into nine free slots", 119, 10, false},
      {"whole capacity into empty", 0, 128, true},
      {"one more than capacity into empty", 0, 129, false},
      {"empty batch into full ring", 128, 0, true},
  };
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto [writer, reader] = LinkRing::create(LINK_RING_SLOTS);
    ASSERT_TRUE(writer.try_push_all(numbered_batch(0, c.waiting)));
    const auto batch = numbered_batch(1000, c.batch);

    // A refused batch must leave no part of itself behind, so the expected contents are then just
    // the waiting serials.
    EXPECT_EQ(writer.try_push_all(batch), c.accepted);

    // For example, 118 waiting plus an accepted batch of 10 must drain as 0…117 then 1000…1009.
    // The waiting() count and the order of the drained serials are both checked.
    std::vector<std::uint32_t> expected = serial_range(0, c.waiting);
    if (c.accepted) {
      const auto pushed = serial_range(1000, c.batch);
      expected.insert(expected.end(), pushed.begin(), pushed.end());
    }
    EXPECT_EQ(reader.waiting(), expected.size());
    EXPECT_EQ(drain_serials(reader), expected);
  }
}

TEST(LinkRing, HoldsExactly128SingleMessagesUntilOneIsPopped) {
  auto [writer, reader] = LinkRing::create(LINK_RING_SLOTS);
  for (std::uint32_t i = 0; i < LINK_RING_SLOTS; ++i) {
    ASSERT_TRUE(writer.try_push(numbered(i))) << "message " << i;
  }
  EXPECT_EQ(writer.free_slots(), 0u);
  // The ring is now full, so the 129th single push is refused.
  EXPECT_FALSE(writer.try_push(numbered(128)));

  LinkMessage first;
  ASSERT_TRUE(reader.try_pop(first));
  EXPECT_EQ(serial_of(first), 0u);
  EXPECT_EQ(writer.free_slots(), 1u);
  // Popping one message frees exactly one slot: one more push fits and the next is refused.
  EXPECT_TRUE(writer.try_push(numbered(129)));
  EXPECT_FALSE(writer.try_push(numbered(130)));

  // Serial 128 was refused, so it never appears. The ring holds 1…127 followed by 129.
  auto expected = serial_range(1, 127);
  expected.push_back(129);
  EXPECT_EQ(drain_serials(reader), expected);
}

TEST(LinkRing, KeepsOrderAcrossManyWrapArounds) {
  // Batches of 1 to 10 against pops of 0 to 12 walk the positions around
  // the ring dozens of times, at every offset.
  auto [writer, reader] = LinkRing::create(LINK_RING_SLOTS);
  std::uint32_t next_pushed = 0;
  std::uint32_t next_expected = 0;
  for (std::uint32_t round = 0; round < 1000; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The batch size runs from 1 to 10, and the number of pops per round runs from 0 to 12. For
    // example, round 3 gives a batch of 1 + 21 % 10 = 2 and 15 % 13 = 2 pops.
    const std::size_t batch = 1 + (round * 7) % 10;
    // Room is judged from free_slots() before the push, and the push's answer must agree with it.
    // A batch is refused exactly when it does not fit, never because of where the positions sit.
    const bool room = writer.free_slots() >= batch;
    ASSERT_EQ(writer.try_push_all(numbered_batch(next_pushed, batch)), room);
    if (room) next_pushed += static_cast<std::uint32_t>(batch);
    const std::size_t pops = (round * 5) % 13;
    for (std::size_t i = 0; i < pops; ++i) {
      LinkMessage message;
      // Popping stops early on an empty ring. Each popped serial must follow the last one, with
      // none skipped or repeated.
      if (!reader.try_pop(message)) break;
      ASSERT_EQ(serial_of(message), next_expected);
      ++next_expected;
    }
  }
  // More than 2560 accepted messages means the positions went round the 128 slots over twenty
  // times.
  EXPECT_GT(next_pushed, 20 * LINK_RING_SLOTS);
  // What is still waiting must continue the sequence. Ending at next_pushed shows that every
  // accepted message came out exactly once.
  for (const std::uint32_t serial : drain_serials(reader)) {
    ASSERT_EQ(serial, next_expected);
    ++next_expected;
  }
  EXPECT_EQ(next_expected, next_pushed);
}

TEST(LinkRing, EmptyRingPopsNothing) {
  auto [writer, reader] = LinkRing::create(LINK_RING_SLOTS);
  // A failed pop must leave its out-parameter as it was. The pitch 42 shows that nothing was
  // written into it.
  LinkMessage untouched(LinkMessage::NoteOff{42});
  EXPECT_FALSE(reader.try_pop(untouched));
  EXPECT_EQ(untouched.note_off().pitch, 42);
  EXPECT_EQ(writer.free_slots(), LINK_RING_SLOTS);
}

TEST(KeysRing, DropsKeysSilentlyWhenFull) {
  auto [writer, reader] = KeysRing::create(KEYS_RING_SLOTS);
  std::size_t accepted = 0;
  for (int i = 0; i < 300; ++i) {
    // Even keys carry 0.5 and odd keys carry 0.0, so a zero velocity must travel like any other.
    if (writer.try_push(PlayedKey{static_cast<std::uint8_t>(i % 128), (i % 2 == 0) ? 0.5f : 0.0f})) ++accepted;
  }
  EXPECT_EQ(accepted, KEYS_RING_SLOTS);
  EXPECT_EQ(reader.waiting(), KEYS_RING_SLOTS);

  // The first 256 survive, in order; the rest were lost.
  for (int i = 0; i < 256; ++i) {
    PlayedKey key;
    ASSERT_TRUE(reader.try_pop(key));
    EXPECT_EQ(key.note, i % 128);
    EXPECT_EQ(key.velocity, (i % 2 == 0) ? 0.5f : 0.0f);
  }
  PlayedKey none;
  EXPECT_FALSE(reader.try_pop(none));
  // Once drained, the full ring accepts keys again; dropping keys did not leave it stuck.
  EXPECT_TRUE(writer.try_push(PlayedKey{60, 0.75f}));
}

// ---- message layout -------------------------------------------------------

template <typename T>
T read_at(const LinkMessage& message, std::size_t offset) {
  T value;
  // memcpy reads the value at any byte offset without needing it to be aligned, straight from the
  // message's bytes.
  std::memcpy(&value, message.bytes().data() + offset, sizeof(T));
  return value;
}

// The fields get distinct, non-default values in the last step (index 63), so the offsets at the
// far end of the steps array are checked.
Pattern sample_pattern() {
  Pattern pattern;
  pattern.division = 12;
  pattern.swing = 333;
  pattern.length = 64;
  Step& step = pattern.steps[63];
  step.note_count = 2;
  step.probability = 40;
  step.ratchets = 3;
  step.random_ratchets = 1;
  // The fields are in layout order: a 12-byte note holds velocity at 0, length at 4, gate at 6 and
  // pitch at 8, with the last field at 10, as the layout test reads them.
  step.notes[0] = StepNote{0.25f, 512, 1000, 127, 1, 0};
  step.notes[1] = StepNote{1.0f, 7, 1, 0, 0, 1};
  pattern.steps[0].notes[7].pitch = 99;  // a slot beyond the note count still travels
  return pattern;
}

TEST(LinkMessageLayout, ParamsSnapshotValuesStartAtByteFour) {
  LinkMessage::ParamsSnapshot snapshot;
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) snapshot.values[i] = 0.5f * static_cast<float>(i) - 3.0f;
  const LinkMessage message(snapshot);
  EXPECT_EQ(message.kind_byte(), 0);
  EXPECT_EQ(read_at<float>(message, 4), -3.0f);
  // Value i is 0.5·i − 3, so index 76 holds 38 − 3 = 35 at byte 4 + 304.
  EXPECT_EQ(read_at<float>(message, 4 + 76 * 4), 35.0f);
  EXPECT_EQ(message.params_snapshot().values, snapshot.values);
}

// The layout is a 4-byte header (kind, slot), then 64 steps of 100 bytes, so division, swing and
// length follow at 4 + 6400. In each step, eight 12-byte notes fill bytes 0–95, and the count,
// probability and ratchet bytes follow at 96–99.
TEST(LinkMessageLayout, WritePatternCarriesTheWholePattern) {
  const Pattern pattern = sample_pattern();
  const LinkMessage message(LinkMessage::WritePattern{7, pattern});
  EXPECT_EQ(message.kind_byte(), 2);
  EXPECT_EQ(message.bytes()[1], 7);
  EXPECT_EQ(read_at<std::uint16_t>(message, 4 + 6400), 12);   // division
  EXPECT_EQ(read_at<std::uint16_t>(message, 4 + 6402), 333);  // swing
  EXPECT_EQ(message.bytes()[4 + 6404], 64);                   // length
  const std::size_t step63 = 4 + 63 * 100;
  EXPECT_EQ(message.bytes()[step63 + 96], 2);    // note count
  EXPECT_EQ(message.bytes()[step63 + 97], 40);   // probability
  EXPECT_EQ(message.bytes()[step63 + 98], 3);    // ratchets
  EXPECT_EQ(message.bytes()[step63 + 99], 1);    // random ratchets
  EXPECT_EQ(read_at<float>(message, step63 + 0), 0.25f);           // velocity
  EXPECT_EQ(read_at<std::uint16_t>(message, step63 + 4), 512);     // length
  EXPECT_EQ(read_at<std::uint16_t>(message, step63 + 6), 1000);    // gate
  EXPECT_EQ(message.bytes()[step63 + 8], 127);                     // pitch
  EXPECT_EQ(message.bytes()[step63 + 12 + 10], 1);                 // second note's slide

  const auto decoded = message.write_pattern();
  EXPECT_EQ(decoded.slot, 7);
  EXPECT_EQ(decoded.pattern, pattern);
}

// Byte 1 holds the step index and byte 2 the pattern index. The step's own bytes start at 4, so
// its probability is at 4 + 97.
TEST(LinkMessageLayout, WriteStepHoldsStepThenPatternThenRecord) {
  const Step step = sample_pattern().steps[63];
  const LinkMessage message(LinkMessage::WriteStep{63, 5, step});
  EXPECT_EQ(message.kind_byte(), 3);
  EXPECT_EQ(message.bytes()[1], 63);
  EXPECT_EQ(message.bytes()[2], 5);
  EXPECT_EQ(message.bytes()[4 + 97], 40);
  const auto decoded = message.write_step();
  EXPECT_EQ(decoded.step, 63);
  EXPECT_EQ(decoded.pattern, 5);
  EXPECT_EQ(decoded.value, step);
}

// Bytes 1–3 hold the chain length and the meter, tempo sits at 4, seed at 8 and the chain at
// 16–31. All 16 chain entries are checked even though the chain length is 3.
TEST(LinkMessageLayout, SequenceSettingsCarryAllSixteenChainEntries) {
  LinkMessage::SequenceSettings settings;
  settings.chain_length = 3;
  settings.meter_beats = 7;
  settings.meter_unit = 8;
  settings.tempo = 128500;
  settings.seed = 0xF1A9202612345678ull;
  for (std::uint8_t i = 0; i < 16; ++i) settings.chain[i] = static_cast<std::uint8_t>((i * 3) % 8);
  const LinkMessage message(settings);
  EXPECT_EQ(message.kind_byte(), 4);
  EXPECT_EQ(message.bytes()[1], 3);
  EXPECT_EQ(message.bytes()[2], 7);
  EXPECT_EQ(message.bytes()[3], 8);
  EXPECT_EQ(read_at<std::uint32_t>(message, 4), 128500u);
  EXPECT_EQ(read_at<std::uint64_t>(message, 8), 0xF1A9202612345678ull);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(message.bytes()[16 + i], (i * 3) % 8) << "entry " << i;
  const auto decoded = message.sequence_settings();
  EXPECT_EQ(decoded.chain, settings.chain);
  EXPECT_EQ(decoded.chain_length, 3);
  EXPECT_EQ(decoded.tempo, 128500u);
  EXPECT_EQ(decoded.seed, settings.seed);
  EXPECT_EQ(decoded.meter_beats, 7);
  EXPECT_EQ(decoded.meter_unit, 8);
}

// Both note kinds keep the pitch in byte 1; only NoteOn carries a velocity float at byte 4.
TEST(LinkMessageLayout, NotesHoldPitchAndVelocity) {
  const LinkMessage on(LinkMessage::NoteOn{64, 0.75f});
  EXPECT_EQ(on.kind_byte(), 5);
  EXPECT_EQ(on.bytes()[1], 64);
  EXPECT_EQ(read_at<float>(on, 4), 0.75f);
  EXPECT_EQ(on.note_on().pitch, 64);
  EXPECT_EQ(on.note_on().velocity, 0.75f);

  const LinkMessage off(LinkMessage::NoteOff{127});
  EXPECT_EQ(off.kind_byte(), 6);
  EXPECT_EQ(off.bytes()[1], 127);
  EXPECT_EQ(off.note_off().pitch, 127);
}

// Reading a message through the accessor of another kind must abort with a message that names the
// kind.
TEST(LinkMessageLayoutDeathTest, ReadingAnotherKindIsAProgrammingFault) {
  const LinkMessage message(LinkMessage::NoteOff{1});
  EXPECT_DEATH((void)message.note_on(), "kind");
}

}  // namespace
}  // namespace drovmere
