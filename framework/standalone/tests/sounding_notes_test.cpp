/*
 * Tests SoundingNotes, which keeps track of the notes sent and still sounding. sent takes each
 * outgoing event, and only note-ons and note-offs change what it holds. end_all sends one note-off
 * per sounding note and forgets them, so a second call sends nothing. each_note_off sends the same
 * note-offs but keeps the notes. Both go channel by channel, lowest pitch first.
 */
#include "framework/standalone/sounding_notes.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace drovmere {
namespace {

// Timing 7 and off's timing 9 and value 0.3 are nonzero on purpose, so the checks below show that
// the stop's note-offs carry timing 0 and value 0 of their own rather than copying a sent event.
MidiEvent on(std::uint8_t channel, std::uint8_t pitch, float velocity = 0.5f) {
  return {7, MidiEventKind::note_on, channel, pitch, velocity};
}
MidiEvent off(std::uint8_t channel, std::uint8_t pitch) { return {9, MidiEventKind::note_off, channel, pitch, 0.3f}; }

struct Ended {
  std::uint8_t channel;
  std::uint8_t pitch;
  friend bool operator==(const Ended&, const Ended&) = default;
};

// Lets gtest print an Ended as {channel, pitch} when a comparison fails.
void PrintTo(const Ended& e, std::ostream* os) { *os << "{" << int(e.channel) << ", " << int(e.pitch) << "}"; }

// What was sent decides which notes a stop ends: each note started and not
// ended, once, channel by channel from the lowest pitch.
TEST(SoundingNotes, AStopEndsEachNoteSentAndNotEndedOnce) {
  struct Row {
    const char* name;
    std::vector<MidiEvent> sent;
    std::vector<Ended> ended;
  };
  // In the last row only the low four bits of the channel and the low seven of the pitch count:
  // 0x12 gives channel 2 and 0x85 gives pitch 5.
  const Row rows[] = {
      {"nothing sent", {}, {}},
      {"a note started", {on(0, 60)}, {{0, 60}}},
      {"a note started and ended", {on(0, 60), off(0, 60)}, {}},
      {"ended, then started again", {on(0, 60), off(0, 60), on(0, 60)}, {{0, 60}}},
      {"started twice: one note-off", {on(0, 60), on(0, 60)}, {{0, 60}}},
      {"velocity 0 goes out as 1: it sounds", {on(0, 61, 0.0f)}, {{0, 61}}},
      {"a note-off of a note never started", {off(0, 60)}, {}},
      {"same pitch on another channel stays", {on(0, 60), on(3, 60), off(0, 60)}, {{3, 60}}},
      {"channels in order, pitches from the lowest",
       {on(15, 0), on(2, 127), on(2, 64), on(2, 63), on(0, 100)},
       {{0, 100}, {2, 63}, {2, 64}, {2, 127}, {15, 0}}},
      {"other kinds change nothing",
       {on(1, 50), {0, MidiEventKind::controller, 1, 50, 0.0f}, {0, MidiEventKind::poly_pressure, 1, 50, 0.0f},
        {0, MidiEventKind::program_change, 1, 50, 0.0f}, {0, MidiEventKind::pitch_bend, 1, 50, 0.0f},
        {0, MidiEventKind::channel_pressure, 1, 50, 0.0f}},
       {{1, 50}}},
      {"channel and pitch as the encoder sends them", {on(0x12, 0x80 | 5)}, {{2, 5}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SoundingNotes notes;
    for (const MidiEvent& e : r.sent) notes.sent(e);
    std::vector<Ended> ended;
    // Each note-off comes through the callback, so the rows compare the order as well as the set.
    notes.end_all([&](const MidiEvent& e) {
      EXPECT_EQ(e.kind, MidiEventKind::note_off);
      EXPECT_EQ(e.timing, 0u);
      EXPECT_EQ(e.value, 0.0f);
      ended.push_back({e.channel, e.number});
    });
    EXPECT_EQ(ended, r.ended);
    // Forgotten once ended: a second stop sends nothing.
    notes.end_all([&](const MidiEvent&) { ADD_FAILURE() << "ended twice"; });
  }
}

// The note-offs a stop repeats in every period: the same ones each time, as
// end_all would send them, and the notes stay sounding until ended.
TEST(SoundingNotes, EachNoteOffRepeatsTheSameNoteOffsAndKeepsTheNotes) {
  SoundingNotes notes;
  // The note-off ends pitch 60 on channel 0, which leaves 67 on channel 0, 64 on channel 2 and 127
  // on channel 9, in that order.
  for (const MidiEvent& e : {on(0, 60), on(2, 64), on(0, 67), off(0, 60), on(9, 127)}) notes.sent(e);
  const std::vector<Ended> expected = {{0, 67}, {2, 64}, {9, 127}};
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    std::vector<Ended> sent;
    notes.each_note_off([&](const MidiEvent& e) {
      EXPECT_EQ(e.kind, MidiEventKind::note_off);
      EXPECT_EQ(e.timing, 0u);
      sent.push_back({e.channel, e.number});
    });
    EXPECT_EQ(sent, expected);
  }
  std::vector<Ended> ended;
  notes.end_all([&](const MidiEvent& e) { ended.push_back({e.channel, e.number}); });
  EXPECT_EQ(ended, expected);
  // end_all forgot the notes, so nothing is left to repeat.
  notes.each_note_off([&](const MidiEvent&) { ADD_FAILURE() << "a note-off after the notes were ended"; });
}

}  // namespace
}  // namespace drovmere
