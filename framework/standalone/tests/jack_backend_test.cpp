/*
 * Table-driven checks of the JACK backend's pure helpers, with no server involved. A plug-in name
 * becomes a client name, a bar/beat/tick position becomes quarter-note beats, and a period's MIDI
 * events are split across the pieces of a long period. The longest stop is derived from the period
 * and rate and compared with the stop's wait limit, and status bits become readable sentences.
 * Each row is labelled with SCOPED_TRACE.
 */
#include "framework/standalone/jack_backend.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <vector>

#include "framework/standalone/stop_ledger.hpp"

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
  // For example, bar 2 in 4/4 adds 4 beats, beat 3 adds 2 more, and tick 960 of 1920 adds 0.5,
  // giving 6.5. With 6/8, one full bar is 6 eighths, or 3 quarters. With zero ticks per beat, the
  // tick is ignored.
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
  // The event at 5 is out of order, behind ones already past 8192.
  std::vector<MidiEvent> events = {at(0), at(8191), at(8192), at(9000), at(5), at(16383), at(20000)};
  std::span<MidiEvent> rest(events);
  struct Piece {
    const char* name;
    std::uint32_t begin, frames;
    bool last;
    std::vector<std::uint32_t> timings;
  };
  // Timings are relative to each piece's start. In the second piece, 9000 becomes 808, and the
  // stray 5 is clamped to 0. The last piece takes 20000 even though it lies past its 4000 frames,
  // and 20000 - 16384 gives 3616.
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
  // Every event was handed to some piece, so the span is used up.
  EXPECT_TRUE(rest.empty());
}

// The longest a stop takes with a server that answers (three periods, as
// deactivating and closing the client each wait for the server's next cycle,
// and 50 ms): from the period and rate alone. From 8192 frames at 22.05 kHz
// on, that passes the stop's deadline.
TEST(JackBackend, AStopsBoundFollowsThePeriodAndRate) {
  struct Row {
    std::uint32_t frames, rate;
    double bound_ms;
    bool within_the_stop_limit;
  };
  // Each bound is three periods plus 50 ms. For example, 8192 / 8000 s = 1024 ms, times three plus
  // 50 gives 3122 ms. 8192 frames at 48 kHz (562 ms) stays within STOP_WAIT_LIMIT, but 22.05 kHz
  // (1164.558 ms) does not.
  const Row rows[] = {
      {256, 48000, 66.000, true},       {2048, 44100, 189.320, true},  {8192, 48000, 562.000, true},
      {8192, 22050, 1164.558, false},   {8192, 8000, 3122.000, false}, {64, 768000, 50.250, true},
  };
  const auto ms = [](std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.frames << " frames at " << r.rate << " Hz");
    EXPECT_NEAR(ms(jack_stop_bound(r.frames, r.rate)), r.bound_ms, 0.001);
    EXPECT_EQ(jack_stop_bound(r.frames, r.rate) <= STOP_WAIT_LIMIT, r.within_the_stop_limit);
  }
}

TEST(JackBackend, StatusBitsBecomeASentence) {
  // When two status bits are set, their sentences are joined with "; ".
  EXPECT_EQ(describe_jack_status(static_cast<jack_status_t>(JackFailure | JackServerFailed)),
            "could not connect to the JACK server");
  EXPECT_EQ(describe_jack_status(static_cast<jack_status_t>(JackServerError | JackVersionError)),
            "communication error with the JACK server; client and server protocol versions differ");
  EXPECT_EQ(describe_jack_status(JackFailure), "the JACK client could not be opened");
}

}  // namespace
}  // namespace drovmere
