#pragma once
// Helpers shared by the sequencer tests: the note events an engine's
// sequencer posts, collected by waking it exactly where the render loop wakes
// it, and compared event by event.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"

namespace drovmere::test {

// One note event as the sequencer posted it.
struct Ev {
  std::uint64_t time;
  std::uint8_t note;
  bool on;
  float velocity;
};

// Takes every note event waiting in the engine's ring.
inline std::vector<Ev> drain(Engine& e) {
  std::vector<Ev> out;
  while (const std::optional<NoteEvent> ev = e.pop_note_event()) {
    out.push_back({ev->time, ev->note, (ev->flags & NOTE_EVENT_ON) != 0, ev->velocity});
  }
  return out;
}

// Wakes the sequencer at every sample from the clock up to `end` (not
// included) where the render loop would, draining the ring into `out` after
// each wake-up, then leaves the clock at `end`. Renders no audio.
inline void play_until(Engine& e, std::uint64_t end, std::vector<Ev>& out) {
  std::uint64_t t = e.clock;
  for (;;) {
    const std::uint64_t next = std::max(t, seq_state(e).wake_time);
    if (next >= end) break;
    e.clock = next;
    test::inside(e).wake_sequencer();
    for (const Ev& ev : drain(e)) out.push_back(ev);
    t = next + 1;
  }
  e.clock = std::max(e.clock, end);
}

// The same, returning the events posted up to `end`.
inline std::vector<Ev> play(Engine& e, std::uint64_t end) {
  std::vector<Ev> out;
  play_until(e, end, out);
  return out;
}

// How velocities are compared: bit for bit where both sides come from the
// engine, within four units in the last place where one side was worked
// out by hand.
enum class VelocityMatch { exact, within_four_ulps };

// The same events in the same order.
inline void expect_events(const std::vector<Ev>& got, const std::vector<Ev>& want,
                          VelocityMatch velocity_match) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].time, want[i].time);
    EXPECT_EQ(got[i].note, want[i].note);
    EXPECT_EQ(got[i].on, want[i].on);
    if (velocity_match == VelocityMatch::exact) {
      EXPECT_EQ(got[i].velocity, want[i].velocity);
    } else {
      EXPECT_FLOAT_EQ(got[i].velocity, want[i].velocity);
    }
  }
}

// Expected events whose velocities were written by hand, so compared as
// floats.
inline void expect_written_events(const std::vector<Ev>& got, const std::vector<Ev>& want) {
  expect_events(got, want, VelocityMatch::within_four_ulps);
}

// The demo content loaded and the transport restarted from the chain start.
inline void start_demo(Engine& e) {
  e.demo_pattern();
  e.restart_transport();
}

}  // namespace drovmere::test
