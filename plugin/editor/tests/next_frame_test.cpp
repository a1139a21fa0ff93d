// When the editor asks for its next frame.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/next_frame.hpp"

namespace drovmere {
namespace {

TEST(ScheduleNextFrame, AtOnceWhileThePointerWorksSomethingOrAfterAValueWasSet) {
  struct Case {
    std::string name;
    bool gesture, wheel, grab, set;
  };
  const std::vector<Case> cases = {
      {"control gesture", true, false, false, false},
      {"wheel turned", false, true, false, false},
      {"scrollbar held", false, false, true, false},
      {"a parameter set, which the host may apply later", false, false, false, true},
  };
  const std::vector<double> shown = {9.99};  // a deadline does not delay it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextFrameFacts facts;
    facts.now = 10.0;
    facts.gesture_active = c.gesture;
    facts.wheel_moved = c.wheel;
    facts.scroll_grabbed = c.grab;
    facts.params_set = c.set;
    facts.shown_since = shown;
    EXPECT_EQ(schedule_next_frame(facts).kind, NextFrame::Kind::now);
  }
}

// Now is 10 s; lines stay 1.5 s, the dwell lasts 0.35 s, frames come 0.02 s
// after a deadline; while the sequencer runs they come at most 0.03 s apart,
// while it is stopped a frame with no deadline ahead asks for none.
TEST(ScheduleNextFrame, JustAfterTheNearestDeadlineAndWhileRunningNeverLaterThanTheGap) {
  struct Case {
    std::string name;
    std::vector<double> shown;
    std::optional<double> dwell;
    double running;                // the delay while the sequencer runs
    std::optional<double> stopped;  // the delay while it is stopped; none: no frame asked for
  };
  const std::vector<Case> cases = {
      {"nothing pending", {}, std::nullopt, 0.03, std::nullopt},
      {"line with 5 ms left", {8.505}, std::nullopt, 0.025, 0.025},
      {"line with 10 ms left: margin reaches the gap", {8.51}, std::nullopt, 0.03, 0.03},
      {"line with a second left", {9.5}, std::nullopt, 0.03, 1.02},
      {"line just gone stale", {8.5}, std::nullopt, 0.03, std::nullopt},
      {"line long stale", {1.0}, std::nullopt, 0.03, std::nullopt},
      {"nearest of several lines", {9.0, 8.502, 8.505}, std::nullopt, 0.022, 0.022},
      {"stale lines ignored beside a fresh one", {2.0, 8.508}, std::nullopt, 0.028, 0.028},
      {"tooltip dwell with 4 ms left", {}, 9.654, 0.024, 0.024},
      {"tooltip dwell with 0.2 s left", {}, 9.85, 0.03, 0.22},
      {"dwell passed", {}, 9.0, 0.03, std::nullopt},
      {"dwell nearer than a line", {8.505}, 9.651, 0.021, 0.021},
  };
  for (const Case& c : cases) {
    for (const bool running : {true, false}) {
      SCOPED_TRACE(c.name + (running ? ", running" : ", stopped"));
      NextFrameFacts facts;
      facts.now = 10.0;
      facts.shown_since = c.shown;
      facts.dwell_start = c.dwell;
      facts.sequencer_running = running;
      const NextFrame next = schedule_next_frame(facts);
      const std::optional<double> expected = running ? std::optional<double>(c.running) : c.stopped;
      if (!expected) {
        EXPECT_EQ(next, (NextFrame{NextFrame::Kind::none, 0.0}));
        continue;
      }
      EXPECT_EQ(next.kind, NextFrame::Kind::after);
      EXPECT_NEAR(next.delay, *expected, 1e-9);
    }
  }
}

// A value set waits for the audio side's block: frames follow at the pace
// for VALUE_WATCH_S after the frame that set it (sooner than any deadline),
// then the schedule is as without it.
TEST(ScheduleNextFrame, WhileAValueSetIsNotDrawnFramesFollowAtThePace) {
  struct Case {
    std::string name;
    double set_at;
    bool running;
    std::vector<double> shown;
    NextFrame expected;
  };
  const NextFrame pace{NextFrame::Kind::after, VALUE_WATCH_PACE_S};
  const std::vector<Case> cases = {
      {"set 1 ms ago", 9.999, false, {}, pace},
      {"set 99 ms ago, beside a fresh line and the sequencer running", 9.901, true, {9.99}, pace},
      {"set 0.11 s ago: the watch is over", 9.89, false, {}, {NextFrame::Kind::none, 0.0}},
      {"over, the sequencer running", 9.89, true, {}, {NextFrame::Kind::after, MAX_FRAME_GAP_S}},
      {"over, a line fresh", 9.5, false, {9.0}, {NextFrame::Kind::after, 0.5 + DEADLINE_MARGIN_S}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextFrameFacts facts;
    facts.now = 10.0;
    facts.values_set_at = c.set_at;
    facts.sequencer_running = c.running;
    facts.shown_since = c.shown;
    const NextFrame next = schedule_next_frame(facts);
    EXPECT_EQ(next.kind, c.expected.kind);
    EXPECT_NEAR(next.delay, c.expected.delay, 1e-9);
  }
}

}  // namespace
}  // namespace drovmere
