/*
 * Table tests check that decode_midi turns raw channel-message bytes into events with values
 * scaled to 0..1, that encode_midi turns events back into status and data bytes, and that the two
 * round-trip every nonzero 7-bit value on all 16 channels. Empty, incomplete, stray-data and
 * system messages decode to nothing.
 */
#include "framework/midi.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace drovmere {
namespace {

struct DecodeCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  // decode_midi copies the timing it is given into the event; every case passes 7.
  std::optional<MidiEvent> expected;  // timing 7 in every case
};

// Builds an expected event; its value is the last data byte over 127, or the 14-bit bend over
// 16383.
MidiEvent ev(MidiEventKind kind, std::uint8_t channel, std::uint8_t number, float value) {
  return MidiEvent{7, kind, channel, number, value};
}

TEST(MidiDecode, ChannelMessagesBecomeEvents) {
  // Pitch bend takes the first data byte as the low 7 bits and the second as the high 7: 0x00,
  // 0x40 gives 64 * 128 = 8192, and 0x7F, 0x7F gives 16383, read as 1.0. A note on with velocity 0
  // comes back as a note off.
  const std::vector<DecodeCase> cases = {
      {"note on", {0x90, 60, 127}, ev(MidiEventKind::note_on, 0, 60, 1.0f)},
      {"note on channel 16", {0x9F, 61, 64}, ev(MidiEventKind::note_on, 15, 61, 64.0f / 127.0f)},
      {"note on velocity 0 is a note off", {0x93, 62, 0}, ev(MidiEventKind::note_off, 3, 62, 0.0f)},
      {"note off keeps its velocity", {0x85, 63, 40}, ev(MidiEventKind::note_off, 5, 63, 40.0f / 127.0f)},
      {"poly pressure", {0xA1, 64, 127}, ev(MidiEventKind::poly_pressure, 1, 64, 1.0f)},
      {"controller", {0xB2, 1, 127}, ev(MidiEventKind::controller, 2, 1, 1.0f)},
      {"controller zero", {0xB0, 7, 0}, ev(MidiEventKind::controller, 0, 7, 0.0f)},
      {"program change", {0xC4, 12}, ev(MidiEventKind::program_change, 4, 12, 0.0f)},
      {"channel pressure", {0xD9, 127}, ev(MidiEventKind::channel_pressure, 9, 0, 1.0f)},
      {"pitch bend centre", {0xE0, 0x00, 0x40}, ev(MidiEventKind::pitch_bend, 0, 0, 8192.0f / 16383.0f)},
      {"pitch bend top", {0xE6, 0x7F, 0x7F}, ev(MidiEventKind::pitch_bend, 6, 0, 1.0f)},
      {"pitch bend bottom", {0xE6, 0x00, 0x00}, ev(MidiEventKind::pitch_bend, 6, 0, 0.0f)},
      {"extra bytes are ignored", {0x90, 60, 100, 0x55}, ev(MidiEventKind::note_on, 0, 60, 100.0f / 127.0f)},
      {"empty", {}, std::nullopt},
      {"stray data byte", {0x3C, 0x40}, std::nullopt},
      {"incomplete note on", {0x90, 60}, std::nullopt},
      {"incomplete program change", {0xC0}, std::nullopt},
      {"status where data belongs", {0x90, 0x90, 0x40}, std::nullopt},
      {"timing clock", {0xF8}, std::nullopt},
      {"system exclusive", {0xF0, 0x7E, 0xF7}, std::nullopt},
      {"song position", {0xF2, 0x10, 0x10}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = decode_midi(c.bytes, 7);
    // Presence must match before the fields are read; a mismatch ends the test.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->timing, 7u);
    EXPECT_EQ(got->kind, c.expected->kind);
    EXPECT_EQ(got->channel, c.expected->channel);
    EXPECT_EQ(got->number, c.expected->number);
    EXPECT_EQ(got->value, c.expected->value);
  }
}

struct EncodeCase {
  const char* name;
  MidiEvent event;
  std::vector<std::uint8_t> expected;
};

TEST(MidiEncode, EventsBecomeBytes) {
  // Encoding scales by 127 and rounds half up: 0.8 gives 101.6, sent as 102, and 0.5 gives 63.5,
  // sent as 64. A note on is held at 1 or more, NaN included, so it is never read as a note off; a
  // note off's negative velocity becomes 0.
  const std::vector<EncodeCase> cases = {
      {"note on full", {0, MidiEventKind::note_on, 0, 60, 1.0f}, {0x90, 60, 127}},
      {"note on rounds to nearest", {0, MidiEventKind::note_on, 0, 60, 100.4f / 127.0f}, {0x90, 60, 100}},
      {"note on half rounds up", {0, MidiEventKind::note_on, 0, 60, 0.5f}, {0x90, 60, 64}},
      {"note on never velocity 0", {0, MidiEventKind::note_on, 0, 60, 0.0f}, {0x90, 60, 1}},
      {"note on tiny velocity", {0, MidiEventKind::note_on, 0, 60, 0.003f}, {0x90, 60, 1}},
      {"note on above 1 saturates", {0, MidiEventKind::note_on, 0, 60, 3.0f}, {0x90, 60, 127}},
      {"note on not a number", {0, MidiEventKind::note_on, 0, 60, std::numeric_limits<float>::quiet_NaN()},
       {0x90, 60, 1}},
      {"note on channel 16", {0, MidiEventKind::note_on, 15, 72, 0.8f}, {0x9F, 72, 102}},
      {"note off", {0, MidiEventKind::note_off, 0, 60, 0.0f}, {0x80, 60, 0}},
      {"note off with velocity", {0, MidiEventKind::note_off, 2, 61, 1.0f}, {0x82, 61, 127}},
      {"note off negative velocity", {0, MidiEventKind::note_off, 0, 61, -0.5f}, {0x80, 61, 0}},
      {"controller", {0, MidiEventKind::controller, 1, 1, 0.5f}, {0xB1, 1, 64}},
      {"program change", {0, MidiEventKind::program_change, 3, 9, 0.0f}, {0xC3, 9}},
      {"channel pressure", {0, MidiEventKind::channel_pressure, 0, 0, 1.0f}, {0xD0, 127}},
      {"poly pressure", {0, MidiEventKind::poly_pressure, 0, 50, 0.0f}, {0xA0, 50, 0}},
      {"pitch bend centre", {0, MidiEventKind::pitch_bend, 0, 0, 8192.0f / 16383.0f}, {0xE0, 0x00, 0x40}},
      {"pitch bend top", {0, MidiEventKind::pitch_bend, 0, 0, 1.0f}, {0xE0, 0x7F, 0x7F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MidiBytes got = encode_midi(c.event);
    // Gives only the bytes the message uses, two for program change and channel pressure.
    const auto bytes = got.bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), c.expected);
  }
}

// Every 7-bit value survives a trip through the codec, on every channel.
TEST(MidiCodec, DataValuesRoundTrip) {
  // Program change and pitch bend are left out; channel pressure carries the value as its only
  // data byte, the others after a fixed note number of 42.
  const std::uint8_t statuses[] = {0x80, 0x90, 0xA0, 0xB0, 0xD0};
  for (std::uint8_t status : statuses) {
    for (std::uint8_t channel = 0; channel < 16; ++channel) {
      // Starts at 1 because a note on with velocity 0 decodes as a note off and would encode back
      // with status 0x80.
      for (std::uint8_t v = 1; v < 128; ++v) {
        const std::vector<std::uint8_t> in =
            status == 0xD0 ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(status | channel), v}
                           : std::vector<std::uint8_t>{static_cast<std::uint8_t>(status | channel), 42, v};
        SCOPED_TRACE(testing::Message() << "status " << int(status) << " channel " << int(channel) << " value " << int(v));
        const auto event = decode_midi(in, 0);
        ASSERT_TRUE(event.has_value());
        const MidiBytes out = encode_midi(*event);
        // The bytes must match exactly, so the scaling and rounding must undo decoding for every
        // value.
        EXPECT_EQ(std::vector<std::uint8_t>(out.bytes().begin(), out.bytes().end()), in);
      }
    }
  }
}

}  // namespace
}  // namespace drovmere
