#include "framework/standalone/jack_backend.hpp"

#include <gtest/gtest.h>

#include <span>
#include <vector>

namespace drovmere {
namespace {

TEST(JackBackend, ClientNameIsThePluginNameInLowerCaseWithUnderscores) {
  struct Row {
    const char* name;
    const char* client;
  };
  const Row rows[] = {{"Drovmere", "drovmere"}, {"Framework Test Synth", "framework_test_synth"},
                      {"A  B", "a__b"}, {"already_fine", "already_fine"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(jack_client_name(r.name), r.client);
  }
}

TEST(JackBackend, BarBeatTickBecomesQuarterNoteBeats) {
  struct Row {
    const char* name;
    std::int32_t bar, beat, tick;
    float beats_per_bar, beat_type;
    double ticks_per_beat;
    double quarters;
  };
  const Row rows[] = {
      {"start", 1, 1, 0, 4.0f, 4.0f, 1920.0, 0.0},
      {"second bar, third beat and a half", 2, 3, 960, 4.0f, 4.0f, 1920.0, 6.5},
      {"eighth-note beats", 2, 1, 0, 6.0f, 8.0f, 960.0, 3.0},
      {"half-note beats", 1, 2, 0, 2.0f, 2.0f, 960.0, 2.0},
      {"no ticks per beat", 1, 2, 100, 4.0f, 4.0f, 0.0, 1.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    jack_position_t p{};
    p.bar = r.bar;
    p.beat = r.beat;
    p.tick = r.tick;
    p.beats_per_bar = r.beats_per_bar;
    p.beat_type = r.beat_type;
    p.ticks_per_beat = r.ticks_per_beat;
    EXPECT_DOUBLE_EQ(jack_position_in_beats(p), r.quarters);
  }
}

// A period longer than the prepared block runs as pieces; each piece gets
// the events of its frames, timed from its own start.
TEST(JackBackend, APeriodCutIntoPiecesHandsEachPieceItsEvents) {
  const auto at = [](std::uint32_t timing) { return MidiEvent{timing, MidiEventKind::note_on, 0, 60, 1.0f}; };
  std::vector<MidiEvent> events = {at(0), at(8191), at(8192), at(9000), at(5), at(16383), at(20000)};
  std::span<MidiEvent> rest(events);
  struct Piece {
    const char* name;
    std::uint32_t begin, frames;
    bool last;
    std::vector<std::uint32_t> timings;
  };
  const Piece pieces[] = {
      {"first", 0, 8192, false, {0, 8191}},
      {"second: one out of order counts as its start", 8192, 8192, false, {0, 808, 0, 8191}},
      {"last takes what is left", 16384, 4000, true, {3616}},
  };
  for (const Piece& p : pieces) {
    SCOPED_TRACE(p.name);
    std::vector<std::uint32_t> timings;
    for (const MidiEvent& e : take_piece_events(rest, p.begin, p.frames, p.last)) timings.push_back(e.timing);
    EXPECT_EQ(timings, p.timings);
  }
  EXPECT_TRUE(rest.empty());
}

TEST(JackBackend, StatusBitsBecomeASentence) {
  EXPECT_EQ(describe_jack_status(static_cast<jack_status_t>(JackFailure | JackServerFailed)),
            "could not connect to the JACK server");
  EXPECT_EQ(describe_jack_status(static_cast<jack_status_t>(JackServerError | JackVersionError)),
            "communication error with the JACK server; client and server protocol versions differ");
  EXPECT_EQ(describe_jack_status(JackFailure), "the JACK client could not be opened");
}

}  // namespace
}  // namespace drovmere
