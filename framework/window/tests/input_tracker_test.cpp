/*
 * Checks the stages that turn a frame's events into state. InputTracker::next_frame fills a
 * FrameInput in place with the pointer, its motion and the primary button's flags, carrying
 * position and button state from frame to frame. WidgetTracker, between begin_frame and end_frame,
 * answers each sense call with hover, click and drag results. Widgets runs both stages in that
 * order over an area with a track inside it, so the tests can check hover order, capture during a
 * drag, clicks, clips and a widget that vanishes.
 */
#include "framework/window/input_tracker.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "framework/window/scripted_context.hpp"

namespace drovmere::gui {
namespace {

// Only the events are set; the pointer, motion and button flags are left for next_frame to fill.
FrameInput frame_of(std::vector<InputEvent> events) {
  FrameInput input;
  input.events = std::move(events);
  return input;
}

TEST(InputTracker, PointerAndButtonFollowTheEventsAcrossFrames) {
  struct Step {
    const char* name;
    std::vector<InputEvent> events;
    std::optional<Pos2> pointer;
    Vec2 motion;
    bool down, pressed, released, double_clicked;
  };
  // Motion is the position after the frame minus the one before it, so (10, 20) to (15, 30) gives
  // (5, 10) whatever moves came between. There is no motion without an earlier position, both at
  // the start and after PointerGoneEvent. pressed and released hold for one frame only. A press
  // and release in one frame sets both flags and leaves the button up. double_clicked comes with a
  // release carrying two clicks, and not with one carrying three.
  const std::vector<Step> steps = {
      {"nothing yet", {}, std::nullopt, {}, false, false, false, false},
      {"first position: no motion", {pointer_to(10, 20)}, Pos2{10, 20}, {}, false, false, false, false},
      {"moves add up", {pointer_to(12, 18), pointer_to(15, 30)}, Pos2{15, 30}, {5, 10}, false, false, false, false},
      {"press", {primary_press(15, 30)}, Pos2{15, 30}, {}, true, true, false, false},
      {"held", {pointer_to(16, 30)}, Pos2{16, 30}, {1, 0}, true, false, false, false},
      {"release of a double click", {primary_release(16, 30, 2)}, Pos2{16, 30}, {}, false, false, true, true},
      {"press and release in one frame",
       {primary_press(16, 30, 3), primary_release(16, 30, 3)}, Pos2{16, 30}, {}, false, true, true, false},
      {"gone", {PointerGoneEvent{}}, std::nullopt, {}, false, false, false, false},
      {"back: no motion", {pointer_to(1, 1)}, Pos2{1, 1}, {}, false, false, false, false},
  };
  InputTracker tracker;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    FrameInput input = frame_of(s.events);
    tracker.next_frame(input);
    EXPECT_EQ(input.pointer, s.pointer);
    EXPECT_EQ(input.motion, s.motion);
    EXPECT_EQ(input.primary_down, s.down);
    EXPECT_EQ(input.primary_pressed, s.pressed);
    EXPECT_EQ(input.primary_released, s.released);
    EXPECT_EQ(input.double_clicked, s.double_clicked);
  }
}

// A secondary press still moves the pointer but touches none of the primary flags.
TEST(InputTracker, OtherButtonsLeaveThePrimaryAlone) {
  InputTracker tracker;
  PointerButtonEvent right = primary_press(5, 5);
  right.button = PointerButton::secondary;
  FrameInput input = frame_of({right});
  tracker.next_frame(input);
  EXPECT_FALSE(input.primary_down);
  EXPECT_FALSE(input.primary_pressed);
  EXPECT_EQ(input.pointer, (Pos2{5, 5}));
}

// A root area under a scrollbar-like track, as an editor registers them.
constexpr WidgetId AREA = 1;
constexpr WidgetId TRACK = 2;
constexpr Rect AREA_RECT{0, 0, 100, 100};
// The track spans x 90 to 98 inside the right part of the area, so (94, 50) lies in both.
constexpr Rect TRACK_RECT{90, 0, 8, 100};
constexpr Rect EVERYWHERE{0, 0, 1000, 1000};

struct Frame {
  WidgetResponse area;
  WidgetResponse track;
};

// Each frame runs the input tracker before begin_frame, because the widget tracker reads the
// pointer and flags it fills. The area is sensed before the track, which makes the track the
// later, upper widget.
class Widgets {
 public:
  Frame frame(std::vector<InputEvent> events) {
    FrameInput input = frame_of(std::move(events));
    tracker_.next_frame(input);
    widgets_.begin_frame(input);
    Frame f;
    f.area = widgets_.sense(AREA, AREA_RECT, Sense::click_and_drag, EVERYWHERE);
    f.track = widgets_.sense(TRACK, TRACK_RECT, Sense::drag, EVERYWHERE);
    widgets_.end_frame();
    return f;
  }

 private:
  InputTracker tracker_;
  WidgetTracker widgets_;
};

// Once the press lands on the track, the track stays dragged off its rect and the area below is
// not hovered until the frame after the release. That release is no click for the area.
TEST(WidgetTracker, ADragStartsOnThePressAndStopsOnTheRelease) {
  Widgets w;
  w.frame({pointer_to(94, 50)});
  Frame f = w.frame({primary_press(94, 50)});
  EXPECT_TRUE(f.track.hovered);
  EXPECT_TRUE(f.track.drag_started);
  EXPECT_TRUE(f.track.dragged);
  EXPECT_FALSE(f.track.drag_stopped);
  f = w.frame({pointer_to(40, 70)});  // far off the track, still held
  EXPECT_FALSE(f.track.hovered);
  EXPECT_TRUE(f.track.dragged);
  EXPECT_FALSE(f.track.drag_started);
  EXPECT_FALSE(f.area.hovered) << "the pointer is held by the track";
  f = w.frame({primary_release(40, 70)});
  EXPECT_TRUE(f.track.drag_stopped);
  EXPECT_FALSE(f.area.clicked);
  f = w.frame({});
  EXPECT_FALSE(f.track.dragged);
  EXPECT_FALSE(f.track.drag_stopped);
  EXPECT_TRUE(f.area.hovered);
}

// From the second frame on, the widget registered later is on top and alone takes the hover and
// the press.
TEST(WidgetTracker, TheLaterWidgetTakesThePressWhereTheyOverlap) {
  Widgets w;
  Frame f = w.frame({pointer_to(94, 50)});
  EXPECT_TRUE(f.area.hovered) << "the first frame knows no order yet: new widgets count as on top";
  EXPECT_TRUE(f.track.hovered);
  f = w.frame({});
  EXPECT_TRUE(f.track.hovered);
  EXPECT_FALSE(f.area.hovered);
  f = w.frame({primary_press(94, 50)});
  EXPECT_TRUE(f.track.drag_started);
  EXPECT_FALSE(f.area.drag_started);
  f = w.frame({primary_release(94, 50)});
  EXPECT_FALSE(f.area.clicked);
}

// The area senses click_and_drag, so even a still click starts and stops a drag. A click needs
// both the press and the release on the widget. A press outside starts no drag for it, so its
// release stops none.
TEST(WidgetTracker, AClickNeedsPressAndReleaseOnTheWidget) {
  Widgets w;
  w.frame({pointer_to(10, 10)});
  Frame f = w.frame({primary_press(10, 10), primary_release(10, 10)});
  EXPECT_TRUE(f.area.clicked) << "press and release within one frame";
  EXPECT_TRUE(f.area.drag_started);
  EXPECT_TRUE(f.area.drag_stopped);
  w.frame({primary_press(10, 10)});
  f = w.frame({primary_release(200, 10)});
  EXPECT_FALSE(f.area.clicked) << "released outside";
  EXPECT_TRUE(f.area.drag_stopped);
  w.frame({primary_press(200, 10)});
  f = w.frame({primary_release(10, 10)});
  EXPECT_FALSE(f.area.clicked) << "pressed outside";
  EXPECT_FALSE(f.area.drag_stopped);
}

// The rect is half-open: x = 0 is inside, and x = 100, its left edge plus its width, is outside.
// The clip cuts the rect further.
TEST(WidgetTracker, ClipAndEdgesDecideTheHover) {
  InputTracker tracker;
  WidgetTracker widgets;
  struct Case {
    const char* name;
    Pos2 pointer;
    Rect clip;
    bool hovered;
  };
  const Case cases[] = {
      {"inside", {50, 50}, EVERYWHERE, true},
      {"left edge is inside", {0, 50}, EVERYWHERE, true},
      {"right edge is outside", {100, 50}, EVERYWHERE, false},
      {"clipped away", {50, 50}, {0, 0, 40, 40}, false},
      {"inside the clip", {30, 30}, {0, 0, 40, 40}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameInput input = frame_of({pointer_to(c.pointer.x, c.pointer.y)});
    tracker.next_frame(input);
    widgets.begin_frame(input);
    EXPECT_EQ(widgets.sense(AREA, AREA_RECT, Sense::click, c.clip).hovered, c.hovered);
    widgets.end_frame();
  }
}

// Being missing from one frame ends the hold although the button was never released, so the widget
// comes back undragged.
TEST(WidgetTracker, AWidgetThatDisappearsLetsGo) {
  InputTracker tracker;
  WidgetTracker widgets;
  const auto run = [&](std::vector<InputEvent> events, bool register_it) {
    FrameInput input = frame_of(std::move(events));
    tracker.next_frame(input);
    widgets.begin_frame(input);
    WidgetResponse r;
    if (register_it) r = widgets.sense(TRACK, TRACK_RECT, Sense::drag, EVERYWHERE);
    widgets.end_frame();
    return r;
  };
  EXPECT_TRUE(run({primary_press(94, 10)}, true).drag_started);
  run({}, false);
  const WidgetResponse back = run({}, true);
  EXPECT_FALSE(back.dragged) << "the hold ended while the widget was absent";
}

}  // namespace
}  // namespace drovmere::gui
