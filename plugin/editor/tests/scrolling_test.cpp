// Scrolling the plate: the wheel, the scrollbar's thumb (length, travel,
// grab, jump, follow), a view shorter than the thumb's least length, a plate
// shorter than the view, scrolling a rectangle into view, and the frame's
// wiring of all of it through the scripted GUI.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/choice_list.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

// A view 808 tall over a plate 3232 tall: the track is 800 long, the thumb
// 200 (808 x 800 / 3232), its travel 600 and the largest offset 2424.
constexpr Rect AREA{0.0f, 0.0f, 1000.0f, 808.0f};
constexpr float PLATE = 3232.0f;
// The thumb's fill as the screen must get it, premultiplied RGBA bytes: a
// translucent grey at rest, an opaque rose while the track is hovered or the
// thumb held.
constexpr gui::Rgba8 RESTING_BYTES{0x45, 0x43, 0x48, 0x99};
// The tests compare these bytes exactly with the fill of the painted thumb, and they tell the
// resting thumb from the lit one only by these values.
constexpr gui::Rgba8 LIT_BYTES{0xB7, 0x95, 0x8C, 0xFF};

// One row of expected scrollbar geometry. thumb_top is in the area's own coordinates, so it
// includes the track's top inset of 4, and largest is the plate's height less the view's height.
struct BarCase {
  const char* name;
  Rect area;
  float plate;
  float scroll;
  Rect track;
  float track_length, thumb_length, travel, thumb_top, largest;
};

// Worked cases: half way, 1212 / 2424 × 600 = 300, plus the track's top of 4, gives 304. A 16160
// plate gives 808 × 800 / 16160 = 40, the least length. A 32320 plate would give 20 and is held to
// 40, leaving a travel of 760. With a view of 47 the track is 39, shorter than the least length,
// so the thumb takes the whole track and the travel is 0.
TEST(Scrollbar, ThumbLengthTravelAndPlace) {
  const std::vector<BarCase> cases = {
      {"at the top", AREA, PLATE, 0.0f, {986, 4, 8, 800}, 800, 200, 600, 4, 2424},
      {"half way", AREA, PLATE, 1212.0f, {986, 4, 8, 800}, 800, 200, 600, 304, 2424},
      {"at the bottom", AREA, PLATE, 2424.0f, {986, 4, 8, 800}, 800, 200, 600, 604, 2424},
      {"exactly the least length", AREA, 16160.0f, 0.0f, {986, 4, 8, 800}, 800, 40, 760, 4, 15352},
      {"a long plate's thumb held to 40", AREA, 32320.0f, 0.0f, {986, 4, 8, 800}, 800, 40, 760, 4, 31512},
      {"a plate shorter than the view: the whole track", AREA, 500.0f, 0.0f, {986, 4, 8, 800}, 800, 800, 0, 4, 0},
      {"a plate as tall as the view", AREA, 808.0f, 0.0f, {986, 4, 8, 800}, 800, 800, 0, 4, 0},
      {"an area away from the origin", {10, 20, 1000, 808}, PLATE, 0.0f, {996, 24, 8, 800}, 800, 200, 600, 24,
       2424},
      {"a view of exactly 48", {0, 0, 100, 48}, PLATE, 0.0f, {86, 4, 8, 40}, 40, 40, 0, 4, 3184},
      {"a view of 47: the thumb fills the track", {0, 0, 100, 47}, PLATE, 100.0f, {86, 4, 8, 39}, 39, 39, 0, 4,
       3185},
      {"a view of 12", {0, 0, 100, 12}, PLATE, 0.0f, {86, 4, 8, 4}, 4, 4, 0, 4, 3220},
      {"a view of 5: no track at all", {0, 0, 100, 5}, PLATE, 0.0f, {86, 4, 8, -3}, 0, 0, 0, 4, 3227},
      {"an offset above the range keeps the thumb on the track", AREA, PLATE, -150.0f, {986, 4, 8, 800}, 800, 200,
       600, 4, 2424},
      {"an offset below the range keeps the thumb on the track", AREA, PLATE, 5000.0f, {986, 4, 8, 800}, 800, 200,
       600, 604, 2424},
  };
  for (const BarCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Scrollbar bar = scrollbar(c.area, c.plate, c.scroll);
    EXPECT_EQ(bar.track, c.track);
    EXPECT_EQ(bar.track_length, c.track_length);
    EXPECT_EQ(bar.thumb_length, c.thumb_length);
    EXPECT_EQ(bar.travel, c.travel);
    EXPECT_EQ(bar.thumb_top, c.thumb_top);
    EXPECT_EQ(bar.thumb_bottom, c.thumb_top + c.thumb_length);
    EXPECT_EQ(bar.largest, c.largest);
    // The max matters for the view of 5, whose track height is −3, so its bottom lies above its
    // top.
    EXPECT_LE(bar.thumb_bottom, std::max(bar.track.bottom(), bar.track.y)) << "the thumb stays on the track";
    // thumb() takes its x and width from the track and its y and height from thumb_top and
    // thumb_length.
    EXPECT_EQ(bar.thumb(), (Rect{c.track.x, c.thumb_top, c.track.width, c.thumb_length}));
  }
}

// One line is 50 points and a page is the view height given as the second argument. Point deltas
// pass unchanged, only the vertical delta counts, and events other than the wheel add nothing. The
// summed case is 50 + 12.5 − 100 = −37.5.
TEST(Scrollbar, WheelCountsLinesAndPages) {
  struct Case {
    const char* name;
    std::vector<gui::InputEvent> events;
    float points;
  };
  gui::WheelEvent page;
  page.unit = gui::WheelUnit::page;
  page.delta = {0.0f, -1.0f};
  gui::WheelEvent fine;
  fine.unit = gui::WheelUnit::point;
  fine.delta = {0.0f, 12.5f};
  gui::WheelEvent sideways;
  sideways.unit = gui::WheelUnit::line;
  sideways.delta = {4.0f, 0.0f};
  const std::vector<Case> cases = {
      {"three lines", {gui::wheel(3.0f)}, 150.0f},
      {"three lines towards the user", {gui::wheel(-3.0f)}, -150.0f},
      {"a page", {page}, -808.0f},
      {"points as they are", {fine}, 12.5f},
      {"summed over the frame", {gui::wheel(1.0f), fine, gui::key_press(gui::Key::a), gui::wheel(-2.0f)}, -37.5f},
      {"sideways only", {sideways}, 0.0f},
      {"no wheel", {gui::pointer_to(3, 4)}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wheel_points(c.events, 808.0f), c.points);
  }
}

// One frame of scroll_step: the position before, that frame's input and the position expected
// after it.
struct ScrollStepCase {
  const char* name;
  ScrollPosition before;
  ScrollInput input;
  ScrollPosition after;
};

// Builds a frame's input over AREA and PLATE. By default there is no wheel, no pointer and the
// primary button is up, and each case changes only what it tests.
ScrollInput input(float wheel = 0.0f, std::optional<float> pointer_y = std::nullopt, bool down = false) {
  ScrollInput in;
  in.area = AREA;
  in.plate_height = PLATE;
  in.wheel = wheel;
  in.pointer_y = pointer_y;
  in.primary_down = down;
  return in;
}

// A frame in which a drag begins with the primary button held, which is where scroll_step decides
// between grabbing and jumping.
ScrollInput started(std::optional<float> pointer_y) {
  ScrollInput in = input(0.0f, pointer_y, true);
  in.drag_started = true;
  return in;
}

// Wheel points are taken away from the offset, so −150 moves 400 to 550. The result is then held
// within 0 and the largest offset and rounded half away from zero.
TEST(Scrollbar, OneFramesStep) {
  ScrollInput open_list = input(150.0f);
  open_list.choice_open = true;
  ScrollInput stopped = input(0.0f, 460.0f, false);
  stopped.drag_stopped = true;
  ScrollInput small_view = started(20.0f);
  small_view.area = {0, 0, 100, 40};
  ScrollInput small_follow = input(0.0f, 30.0f, true);
  small_follow.area = {0, 0, 100, 40};
  ScrollInput short_plate = input();
  short_plate.plate_height = 500.0f;
  // At offset 1212 the thumb spans 304 to 504, so a press at 400 lands on it. A grab records the
  // pointer's y and the offset at the moment of the press.
  const ScrollGrab held{400.0f, 1212.0f};
  // Traces: a press at 404 centres the 200 thumb with its top at 304, giving 1212. A press at 4
  // puts the thumb's top 100 above the track, and −100 / 600 × 2424 = −404 is stored in the grab
  // unclamped while the offset is clamped to 0. Following from 400 to 460 adds 60 / 600 × 2424 =
  // 242.4, so 1454.4 rounds to 1454. Following to 800 reaches 2828, which is held to 2424.
  const std::vector<ScrollStepCase> cases = {
      {"three wheel lines towards the user", {400, {}}, input(-150.0f), {550, {}}},
      {"three wheel lines away", {400, {}}, input(150.0f), {250, {}}},
      {"the wheel stops at the top", {100, {}}, input(150.0f), {0, {}}},
      {"the wheel stops at the bottom", {2400, {}}, input(-150.0f), {2424, {}}},
      {"an open choice list keeps the wheel from scrolling", {400, {}}, open_list, {400, {}}},
      {"a fractional offset is rounded half away from zero", {10.5f, {}}, input(), {11, {}}},
      {"and down below a half", {10.4f, {}}, input(), {10, {}}},
      {"a grab on the thumb keeps the offset", {1212, {}}, started(400.0f), {1212, held}},
      {"a grab on the thumb's top edge keeps it", {1212, {}}, started(304.0f), {1212, ScrollGrab{304, 1212}}},
      {"a grab on the thumb's bottom edge keeps it", {1212, {}}, started(504.0f), {1212, ScrollGrab{504, 1212}}},
      {"a press below the thumb centres it on the pointer", {0, {}}, started(404.0f), {1212, ScrollGrab{404, 1212}}},
      {"a press at the track's top goes to the top", {1212, {}}, started(4.0f), {0, ScrollGrab{4, -404}}},
      {"a drag start with no pointer takes the thumb's top", {1212, {}}, started(std::nullopt),
       {1212, ScrollGrab{304, 1212}}},
      {"a held thumb follows the pointer", {1212, held}, input(0.0f, 460.0f, true), {1454, held}},
      {"and stops at the bottom", {1212, held}, input(0.0f, 800.0f, true), {2424, held}},
      {"a pointer that is gone moves nothing", {1212, held}, input(0.0f, std::nullopt, true), {1212, held}},
      {"the drag's stop ends the grab, after the last move", {1212, held}, stopped, {1454, {}}},
      {"the button up ends the grab too", {1212, held}, input(0.0f, 400.0f, false), {1212, {}}},
      {"a thumb that fills the track is grabbed where it is", {100, {}}, small_view, {100, ScrollGrab{20, 100}}},
      {"and does not move", {100, ScrollGrab{20, 100}}, small_follow, {100, ScrollGrab{20, 100}}},
      {"a plate shorter than the view has offset 0", {30, {}}, short_plate, {0, {}}},
  };
  for (const ScrollStepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrollPosition got = scroll_step(c.before, c.input);
    EXPECT_EQ(got.scroll, c.after.scroll);
    EXPECT_EQ(got.scroll, std::round(got.scroll)) << "whole units";
    // This is an ASSERT so that a missing grab stops the case before it is dereferenced.
    ASSERT_EQ(got.grab.has_value(), c.after.grab.has_value());
    if (got.grab) {
      EXPECT_EQ(got.grab->pointer_y, c.after.grab->pointer_y);
      EXPECT_EQ(got.grab->scroll, c.after.grab->scroll);
    }
  }
}

// The track, x 986 to 994 and y 4 to 804 with its edges included, is not content. The area's own
// right and bottom edges still count as inside, while points outside the area and a missing
// pointer do not.
TEST(Scrollbar, PointerOverContentLeavesOutTheTrack) {
  const std::vector<std::pair<std::optional<gui::Pos2>, bool>> cases = {
      {gui::Pos2{500, 400}, true},  {gui::Pos2{0, 0}, true},       {gui::Pos2{1000, 808}, true},
      {gui::Pos2{990, 400}, false}, {gui::Pos2{986, 4}, false},    {gui::Pos2{994, 804}, false},
      {gui::Pos2{985.9f, 400}, true}, {gui::Pos2{990, 3.9f}, true}, {gui::Pos2{990, 804.1f}, true},
      {gui::Pos2{-1, 0}, false},    {gui::Pos2{500, 808.5f}, false}, {std::nullopt, false},
  };
  for (const auto& [pointer, over] : cases) {
    SCOPED_TRACE(pointer ? std::to_string(pointer->x) + "," + std::to_string(pointer->y) : "none");
    EXPECT_EQ(pointer_over_content(AREA, pointer), over);
  }
}

// With a 40 margin: a rect with bottom 1045 gives 1045 + 40 − 900 = 185, and one with top 300
// gives 300 − 40 = 260. A top at 140 sits exactly 40 below the view's top of 100 and stays. A rect
// taller than the view coming from above shows its bottom, 2100 + 40 − 900 = 1240, and from below
// shows its top, 100 − 40 = 60.
TEST(ScrollIntoView, KeepsA40UnitMargin) {
  struct Case {
    const char* name;
    float scroll, y, h, expected;
  };
  // View 900, largest offset 1800.
  const std::vector<Case> cases = {
      {"inside stays", 100, 300, 45, 100},
      {"top exactly at the margin stays", 100, 140, 45, 100},
      {"bottom exactly at the margin stays", 100, 915, 45, 100},
      {"just below: its bottom ends 40 above the view's bottom", 0, 1000, 45, 185},
      {"just above: its top comes 40 below the view's top", 500, 300, 45, 260},
      {"near the plate's top: held to 0", 500, 10, 45, 0},
      {"near the plate's bottom: held to the largest", 0, 2650, 45, 1800},
      {"taller than the view, from above: its bottom comes in", 0, 100, 2000, 1240},
      {"taller than the view, from below: its top comes in", 1500, 100, 2000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scroll_into_view(c.scroll, c.y, c.h, 900.0f, 1800.0f), c.expected);
  }
}

// Content lying below the strip's end moves with the plate's change in height, while content above
// it stays put. The result is held to the new range and rounded, and a NaN offset gives 0.
TEST(AnchoredScroll, KeepsTheContentUnderTheAnchorWithinTheRange) {
  // The plate with no note in the selected step and with three: the second
  // is taller by the three note rows, all at the strip's end.
  StripState strip;
  const PlateLayout none = layout_plate(strip);
  Step& step = strip.sequence.patterns[0].steps[0];
  step.note_count = 3;
  const PlateLayout three = layout_plate(strip);
  const float grown = three.height - none.height;
  ASSERT_GT(grown, 0.0f);
  constexpr float VIEW = 900.0f;
  // The strip's end is measured on the plate before the change, which is where the anchor is
  // compared.
  const float end = none.strip_layout.bottom;  // where the strip ends, before
  const float largest_none = largest_scroll(none.height, VIEW);
  const float largest_three = largest_scroll(three.height, VIEW);
  // Rounded so that the expected offset is a whole unit, as anchored_scroll returns.
  const float mid = std::round(largest_none / 2.0f);

  struct Case {
    const char* name;
    float scroll;
    float anchor;  // below the view's top
    const PlateLayout* before;
    const PlateLayout* after;
    float expected;
  };
  // The anchor end − largest_none + 1 puts the point under it one unit below the strip's end, so
  // it moves by grown. In the shrinking case over the strip, largest_three lies past the new range
  // and is pulled back to largest_none.
  const std::vector<Case> cases = {
      {"above the strip's end the plate stays put", mid, 10.0f, &none, &three, mid},
      {"taller, at the end, over the strip: the plate stays put", largest_none, VIEW - 100.0f, &none, &three,
       largest_none},
      {"taller, the anchor below the strip's end: it moves with the plate's end", largest_none,
       end - largest_none + 1.0f, &none, &three, largest_none + grown},
      {"shorter, over the strip: the end of the range pulls the plate down", largest_three, 10.0f, &three, &none,
       largest_none},
      {"shorter, below the strip's end: moves up with the plate's end", largest_three,
       three.strip_layout.bottom - largest_three + 5.0f, &three, &none, largest_none},
      {"shorter, well above the end: stays", 100.0f, 0.0f, &three, &none, 100.0f},
      {"a fraction is rounded", 100.4f, 0.0f, &none, &three, 100.0f},
      {"not a number gives the top", std::nanf(""), 0.0f, &none, &three, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(anchored_scroll(c.scroll, c.anchor, *c.before, *c.after, VIEW), c.expected);
  }
  // All of the growth shows up in the range, which holds only while both plates are taller than
  // the 900 view.
  EXPECT_EQ(largest_three, largest_none + grown);
}

// The frame's scrolling through the scripted GUI, in the editor's window
// (1260 x 900 points).
class FrameScrolling : public EditorTest {
 protected:
  // The area comes from the scripted GUI's root rect, and the largest offset must exceed 900 so
  // that the wheel and the thumb have room to move.
  void SetUp() override {
    make_editor();
    open();
    frame(time_);
    area_ = gui_.input().root_rect;
    largest_ = largest_scroll(state().view.layout.height, area_.height);
    ASSERT_GT(largest_, 900.0f) << "the plate is taller than the view";
  }
  // Each frame is 0.1 s after the last so that time always increases.
  void next(std::vector<gui::InputEvent> events = {}) {
    time_ += 0.1;
    frame(time_, std::move(events));
  }
  // Recomputed from the current state, so after a frame it reflects the new offset.
  [[nodiscard]] Scrollbar bar() { return scrollbar(area_, state().view.layout.height, state().view.scroll); }
  // The thumb painted in the last frame.
  [[nodiscard]] std::optional<gui::RectPaint> thumb_paint() const {
    // The thumb is identified only by THUMB_RADIUS on the main layer in the latest frame, and if
    // several rects match, the last one painted wins.
    std::optional<gui::RectPaint> found;
    for (const gui::PaintRecord& r : gui_.paints()) {
      const auto* rect = std::get_if<gui::RectPaint>(&r.shape);
      if (r.frame == gui_.frames() && rect && r.layer == gui::Layer::main && rect->radius == THUMB_RADIUS) {
        found = *rect;
      }
    }
    return found;
  }

  double time_ = 1.0;
  Rect area_;
  float largest_ = 0.0f;
};

// Traces: a page is the view height of 900, so 400 becomes 1300. A −0.5 point step gives 1300.5,
// which rounds to 1301. A thousand lines overshoot either end of the range and are clamped.
TEST_F(FrameScrolling, WheelMovesThePlateInWholeUnitsWithinItsRange) {
  state().view.scroll = 400.0f;
  next({gui::wheel(-3.0f)});
  EXPECT_EQ(state().view.scroll, 550.0f);
  next({gui::wheel(3.0f)});
  EXPECT_EQ(state().view.scroll, 400.0f);
  gui::WheelEvent page;
  page.unit = gui::WheelUnit::page;
  page.delta = {0.0f, -1.0f};
  next({page});
  EXPECT_EQ(state().view.scroll, 1300.0f) << "a page is the view's height";
  gui::WheelEvent fine;
  fine.unit = gui::WheelUnit::point;
  fine.delta = {0.0f, -0.5f};
  next({fine});
  EXPECT_EQ(state().view.scroll, 1301.0f) << "half a unit rounds away from zero";
  next({gui::wheel(-1000.0f)});
  EXPECT_EQ(state().view.scroll, std::round(largest_));
  next({gui::wheel(1000.0f)});
  EXPECT_EQ(state().view.scroll, 0.0f);
  EXPECT_FALSE(gui_.repaints().empty());
  EXPECT_EQ(gui_.repaints().back().delay, 0.0) << "a wheel frame asks for the next at once";
}

TEST_F(FrameScrolling, TheWheelDoesNothingWhileAChoiceListIsOpen) {
  state().view.scroll = 400.0f;
  // Opening the list through the pointer state is enough for the frame to ignore the wheel.
  open_choice_list(state().pointer, state().strip, EditorAction::division, 0);
  next({gui::wheel(-3.0f)});
  EXPECT_EQ(state().view.scroll, 400.0f);
}

TEST_F(FrameScrolling, TheThumbIsGrabbedDraggedAndLetGo) {
  state().view.scroll = 600.0f;
  next();
  const Scrollbar at_rest = bar();
  // The press lands in the middle of the track's width and at the middle of the thumb, so it grabs
  // the thumb rather than jumping.
  const float x = (at_rest.track.x + at_rest.track.right()) / 2.0f;
  const float middle = (at_rest.thumb_top + at_rest.thumb_bottom) / 2.0f;
  ASSERT_TRUE(thumb_paint());
  EXPECT_EQ(thumb_paint()->fill, RESTING_BYTES);
  EXPECT_EQ(thumb_paint()->rect, at_rest.thumb());
  EXPECT_FALSE(thumb_paint()->stroke.has_value());

  next({gui::pointer_to(x, middle)});
  EXPECT_EQ(thumb_paint()->fill, LIT_BYTES) << "the track is hovered";

  next({gui::primary_press(x, middle)});
  EXPECT_EQ(state().view.scroll, 600.0f) << "grabbing the thumb keeps the offset";
  ASSERT_TRUE(state().view.scroll_grab.has_value());
  EXPECT_EQ(state().view.scroll_grab->pointer_y, middle);

  next({gui::pointer_to(x, middle + 50.0f)});
  // Each unit the pointer moves carries the offset by largest / travel units.
  const float expected = std::round(600.0f + 50.0f / at_rest.travel * at_rest.largest);
  EXPECT_EQ(state().view.scroll, expected);
  EXPECT_EQ(thumb_paint()->fill, LIT_BYTES);
  EXPECT_EQ(gui_.repaints().back().delay, 0.0) << "a held thumb asks for the next frame at once";

  // At x 40 the pointer is far off the track, yet the grab still holds the thumb.
  next({gui::pointer_to(40.0f, middle + 50.0f)});  // off the track, still held
  EXPECT_EQ(state().view.scroll, expected);
  EXPECT_EQ(thumb_paint()->fill, LIT_BYTES) << "lit while held, even off the track";

  next({gui::primary_release(40.0f, middle + 50.0f)});
  EXPECT_FALSE(state().view.scroll_grab.has_value());
  EXPECT_EQ(thumb_paint()->fill, RESTING_BYTES);
  // With no grab, moving the pointer must leave the offset where the drag put it.
  next({gui::pointer_to(40.0f, 10.0f)});
  EXPECT_EQ(state().view.scroll, expected) << "a moving pointer without the grab scrolls nothing";
}

TEST_F(FrameScrolling, APressOnTheTrackCentresTheThumbOnThePointer) {
  const Scrollbar top = bar();
  const float x = top.track.x + 1.0f;
  // The track's top plus half the travel is where the thumb's top sits at half the range, and
  // adding half the thumb gives that thumb's centre.
  const float y = top.track.y + top.travel / 2.0f + top.thumb_length / 2.0f;  // half way
  next({gui::pointer_to(x, y)});
  next({gui::primary_press(x, y)});
  EXPECT_EQ(state().view.scroll, std::round(largest_ / 2.0f));
  const Scrollbar after = bar();
  // Within half a unit, because the offset is rounded to whole units.
  EXPECT_NEAR((after.thumb_top + after.thumb_bottom) / 2.0f, y, 0.5f) << "the thumb's centre is under the pointer";
  next({gui::primary_release(x, y)});
  EXPECT_FALSE(state().view.scroll_grab.has_value());
}

TEST_F(FrameScrolling, AViewUnder48UnitsHasAThumbAsLongAsTheTrack) {
  // A second scripted context 40 tall draws the same editor state. Its track is 40 − 8 = 32,
  // shorter than the least length.
  gui::ScriptedContext small(gui::ScriptedContext::Options{.logical_size = {400.0f, 40.0f}});
  const auto run = [&](double t, std::vector<gui::InputEvent> events) {
    small.run_frame({t, std::move(events)}, [&](gui::Context& ctx) { draw_editor(state(), ctx); });
  };
  state().view.scroll = 200.0f;
  // Hovering the track lights the thumb before any press.
  run(5.0, {gui::pointer_to(390.0f, 20.0f)});
  const Rect track{386.0f, 4.0f, 8.0f, 32.0f};
  const gui::RectPaint* thumb = nullptr;
  for (const gui::PaintRecord& r : small.paints()) {
    if (const auto* rect = std::get_if<gui::RectPaint>(&r.shape); rect && rect->radius == THUMB_RADIUS) thumb = rect;
  }
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->rect, track);
  EXPECT_EQ(thumb->fill, LIT_BYTES);

  run(5.1, {gui::primary_press(390.0f, 20.0f)});
  EXPECT_TRUE(state().view.scroll_grab.has_value());
  run(5.2, {gui::pointer_to(390.0f, 30.0f)});
  EXPECT_EQ(state().view.scroll, 200.0f) << "a thumb filling the track does not move the plate";
  // The release and one wheel line come in the same frame: the grab ends and 50 units are added,
  // so 200 becomes 250.
  run(5.3, {gui::primary_release(390.0f, 30.0f), gui::wheel(-1.0f)});
  EXPECT_EQ(state().view.scroll, 250.0f) << "the wheel still scrolls";
  EXPECT_FALSE(state().view.scroll_grab.has_value());
}

TEST_F(FrameScrolling, APlateShorterThanTheViewDoesNotScroll) {
  // The view is taller than the whole plate, so the range is empty and the offset of 300 falls to
  // 0 even with the wheel turned.
  gui::ScriptedContext tall(gui::ScriptedContext::Options{.logical_size = {1260.0f, 8000.0f}});
  ASSERT_GT(8000.0f, state().view.layout.height);
  state().view.scroll = 300.0f;
  tall.run_frame({5.0, {gui::wheel(-3.0f)}}, [&](gui::Context& ctx) { draw_editor(state(), ctx); });
  EXPECT_EQ(state().view.scroll, 0.0f);
  const gui::RectPaint* thumb = nullptr;
  for (const gui::PaintRecord& r : tall.paints()) {
    if (const auto* rect = std::get_if<gui::RectPaint>(&r.shape); rect && rect->radius == THUMB_RADIUS) thumb = rect;
  }
  ASSERT_NE(thumb, nullptr);
  // The track is inset from the right edge, 1260 − 14 = 1246, and is 8000 − 8 long.
  EXPECT_EQ(thumb->rect, (Rect{1246.0f, 4.0f, 8.0f, 7992.0f})) << "the thumb is the whole track";
}

TEST_F(FrameScrolling, AFocusedFieldIsScrolledIntoView) {
  const std::optional<Rect> chance =
      find_region(state().view.layout.strip_layout, {EditorAction::step_probability, 0});
  ASSERT_TRUE(chance.has_value());
  const float view = area_.height;
  ASSERT_GT(chance->y + chance->height, view) << "the step editor lies below the first view";
  // The offset is checked after the following frame, giving the bottom of the field plus 40 less
  // the view's height.
  scroll_into_view(state().view, *chance, view);
  next();
  EXPECT_EQ(state().view.scroll, std::round(chance->y + chance->height + 40.0f - view))
      << "its bottom ends 40 above the view's bottom";
  // Starting from the end of the range, a rect at 500 lies above the view and is brought to 500 −
  // 40 = 460.
  state().view.scroll = largest_;
  next();
  scroll_into_view(state().view, Rect{0.0f, 500.0f, 10.0f, 10.0f}, view);
  next();
  EXPECT_EQ(state().view.scroll, 460.0f) << "its top comes 40 below the view's top";
}

}  // namespace
}  // namespace drovmere
