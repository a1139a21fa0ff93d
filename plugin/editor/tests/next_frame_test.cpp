// When the editor asks for its next frame.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/next_frame.hpp"

namespace drovmere {
namespace {

TEST(ScheduleNextFrame, AtOnceWhileThePointerWorksSomething) {
  struct Case {
    std::string name;
    bool gesture, wheel, grab;
  };
  const std::vector<Case> cases = {
      {"control gesture", true, false, false},
      {"wheel turned", false, true, false},
      {"scrollbar held", false, false, true},
  };
  const std::vector<double> shown = {9.99};  // a deadline does not delay it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextFrameFacts facts;
    facts.now = 10.0;
    facts.gesture_active = c.gesture;
    facts.wheel_moved = c.wheel;
    facts.scroll_grabbed = c.grab;
    facts.shown_since = shown;
    EXPECT_EQ(schedule_next_frame(facts).kind, NextFrame::Kind::now);
  }
}

TEST(ScheduleNextFrame, JustAfterTheNearestDeadlineAndNeverLaterThanTheGap) {
  struct Case {
    std::string name;
    std::vector<double> shown;
    std::optional<double> dwell;
    double delay;
  };
  // Now is 10 s; lines stay 1.5 s, the dwell lasts 0.35 s, frames come 0.02 s
  // after a deadline and at most 0.03 s apart.
  const std::vector<Case> cases = {
      {"nothing pending: the key poll gap", {}, std::nullopt, 0.03},
      {"line with 5 ms left", {8.505}, std::nullopt, 0.025},
      {"line with 10 ms left: margin reaches the gap", {8.51}, std::nullopt, 0.03},
      {"line with a second left: the gap", {9.5}, std::nullopt, 0.03},
      {"line just gone stale", {8.5}, std::nullopt, 0.03},
      {"line long stale", {1.0}, std::nullopt, 0.03},
      {"nearest of several lines", {9.0, 8.502, 8.505}, std::nullopt, 0.022},
      {"stale lines ignored beside a fresh one", {2.0, 8.508}, std::nullopt, 0.028},
      {"tooltip dwell with 4 ms left", {}, 9.654, 0.024},
      {"dwell passed", {}, 9.0, 0.03},
      {"dwell nearer than a line", {8.505}, 9.651, 0.021},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextFrameFacts facts;
    facts.now = 10.0;
    facts.shown_since = c.shown;
    facts.dwell_start = c.dwell;
    const NextFrame next = schedule_next_frame(facts);
    EXPECT_EQ(next.kind, NextFrame::Kind::after);
    EXPECT_NEAR(next.delay, c.delay, 1e-9);
  }
}

}  // namespace
}  // namespace drovmere
