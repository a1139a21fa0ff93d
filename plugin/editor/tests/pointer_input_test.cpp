// The mouse on the faceplate, through the frame: knob, fader and switch
// gestures with their drag threshold, double clicks back to the default,
// presses that move the focus, strip clicks, zoom clicks, the looks of the
// controls and the tooltip after its dwell.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/choice_list.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/pointer_input.hpp"
#include "plugin/editor/tests/input_test_support.hpp"

namespace drovmere {
namespace {

using editor_test::InputTest;
using gui::primary_press;
using gui::primary_release;
using gui::pointer_to;

class PointerInput : public InputTest {};

// The position of a value on a switch of `n` options.
float option_position(std::size_t option, std::size_t n) {
  // Returns option / (n - 1), so the options of a four-option switch sit at 0, 1/3, 2/3 and 1. For
  // example, option 2 of 4 gives 2/3. A switch of one option would divide by zero, so n must be 2
  // or more.
  return static_cast<float>(option) / static_cast<float>(n - 1);
}

// The cases pin the gesture scales. A knob moves 1/200 of its travel per unit up, and rightward
// units count half: 100 right from 0.25 gives 0.25 + 50/200 = 0.5. A fader moves 1/136 per unit
// up. A switch moves one option per 14 units up or 28 units right. Motion of 3 units, or 1.5 up
// plus 1.5 right, stays a click, while 3.5 units drags.
TEST_F(PointerInput, DragsMoveValuesPastTheThreshold) {
  struct Case {
    const char* name;
    ControlKind kind;
    std::optional<std::size_t> options;
    float start;                   // normalised
    std::vector<gui::Vec2> moves;  // one frame each while the button is held
    bool shift;
    float expected;  // normalised
    bool dragged;    // the press became a drag
  };
  // The divisor that places switch options, so 1 / four and 2 / four are the second and third of
  // four options.
  const float four = 3.0f;  // the last option of a four-option switch
  // Worked cases follow. Down-left: -40 right counts -20, plus 20 down, is -40/200, so 0.5 falls
  // to 0.3. Shift: 100/200/10 = 0.05 above 0.25. Past the top: 0.9 + 60/200 reaches 1.2 but shows
  // 1.0. Two moves of 20 down bring it only back to 1.0, and 40 then 10 down give 0.95.
  const std::vector<Case> cases = {
      {"knob: 3 units up stay a click", ControlKind::knob, {}, 0.5f, {{0, -3}}, false, 0.5f, false},
      {"knob: 1.5 up and 1.5 right stay a click", ControlKind::knob, {}, 0.5f, {{1.5f, -1.5f}}, false, 0.5f, false},
      {"knob: 3.5 units up drag", ControlKind::knob, {}, 0.5f, {{0, -3.5f}}, false, 0.5f + 3.5f / 200, true},
      {"knob: 100 up is half the travel", ControlKind::knob, {}, 0.25f, {{0, -50}, {0, -50}}, false, 0.75f, true},
      {"knob: rightward motion counts half", ControlKind::knob, {}, 0.25f, {{100, 0}}, false, 0.5f, true},
      {"knob: down and left lower it", ControlKind::knob, {}, 0.5f, {{-40, 20}}, false, 0.3f, true},
      {"knob: Shift drags ten times finer", ControlKind::knob, {}, 0.25f, {{0, -100}}, true, 0.3f, true},
      {"knob: motion past the top still counts", ControlKind::knob, {}, 0.9f, {{0, -60}, {0, 20}, {0, 20}}, false, 1.0f,
       true},
      {"knob: and comes back only after it", ControlKind::knob, {}, 0.9f, {{0, -60}, {0, 40}, {0, 10}}, false, 0.95f,
       true},
      {"knob: a drag that comes back stays a drag", ControlKind::knob, {}, 0.5f, {{0, -5}, {0, 5}}, false, 0.5f, true},
      {"fader: 68 up is half the travel", ControlKind::fader, {}, 0.25f, {{0, -68}}, false, 0.75f, true},
      {"fader: sideways motion is ignored", ControlKind::fader, {}, 0.25f, {{100, 0}}, false, 0.25f, true},
      {"switch: 14 up moves one option", ControlKind::switch_, 4, 0.0f, {{0, -14}}, false, 1 / four, true},
      {"switch: 28 right moves one option", ControlKind::switch_, 4, 0.0f, {{28, 0}}, false, 1 / four, true},
      {"switch: 13 up moves none", ControlKind::switch_, 4, 0.0f, {{0, -13}}, false, 0.0f, true},
      {"switch: far up stops at the last", ControlKind::switch_, 4, 1 / four, {{0, -300}}, false, 1.0f, true},
      {"switch: 14 down from the first stays", ControlKind::switch_, 4, 0.0f, {{0, 14}}, false, 0.0f, true},
      {"switch: 14 down from the third", ControlKind::switch_, 4, 2 / four, {{0, 14}}, false, 1 / four, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pair locates the control: first indexes the module (change_marks, readouts) and second
    // the control within it.
    const auto at = find_control(c.kind, c.options);
    Param& param = param_of(at);
    param.set_normalised(c.start);
    // The value is read back after setting it, so the click check compares against what the
    // parameter holds rather than the number asked for.
    const float start = param.normalised();
    // Clearing the module's mark and the recorded calls leaves only this gesture's effects to
    // check.
    state().change_marks[at.first].reset();
    setter_.clear();

    // Each case brings its control into view, then runs one empty frame before reading the body's
    // centre.
    bring_into_view(body_of(at));
    step({});
    gui::Pos2 p = centre(body_of(at));
    // The pointer arrives in its own frame, before the press. Motion inside the frame of a press
    // would count toward the drag.
    step({pointer_to(p.x, p.y)});
    step({primary_press(p.x, p.y)});
    // A press alone does not drag yet, but it already moves the focus to the control.
    EXPECT_EQ(state().pointer.drag.phase, DragPhase::pressed);
    EXPECT_EQ(state().pointer.focus, FaceTarget::control(at.first, at.second));
    // Only the third flag is set, from c.shift. It is passed with every move and with the release.
    const gui::Modifiers held{false, false, c.shift, false, false};
    // The moves are relative: p accumulates, and each one is a separate frame with the button
    // still down.
    for (const gui::Vec2& move : c.moves) {
      p = {p.x + move.x, p.y + move.y};
      step({pointer_to(p.x, p.y)}, std::nullopt, held);
    }
    EXPECT_EQ(state().pointer.drag.phase, c.dragged ? DragPhase::dragging : DragPhase::pressed);
    if (c.dragged) {
      EXPECT_EQ(state().view.control_flags[at.first][at.second].pressed, 1) << "a drag shows pressed";
    }
    // The release ends any gesture, whether click or drag, back to idle.
    step({primary_release(p.x, p.y)}, std::nullopt, held);
    EXPECT_EQ(state().pointer.drag.phase, DragPhase::idle);
    EXPECT_NEAR(param.normalised(), c.expected, 1e-6f);

    // Begin first and end last, every set between them; a click sets nothing.
    const std::vector<gui::ParamCall>& calls = setter_.calls();
    // Even a click brackets the parameter with a begin and an end, so two calls is the minimum.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front().action, gui::ParamAction::begin);
    EXPECT_EQ(calls.back().action, gui::ParamAction::end);
    for (const gui::ParamCall& call : calls) EXPECT_EQ(call.param, &param);
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].action, gui::ParamAction::set);
    // A click leaves exactly begin and end, the stored value unchanged and no change mark on the
    // module. A drag marks the module with this control.
    if (!c.dragged) {
      EXPECT_EQ(calls.size(), 2u) << "a knob or fader clicked in place changes nothing";
      EXPECT_EQ(param.normalised(), start);
      EXPECT_FALSE(state().change_marks[at.first].has_value());
    } else {
      ASSERT_TRUE(state().change_marks[at.first].has_value());
      EXPECT_EQ(state().change_marks[at.first]->control, at.second);
    }
  }
}

// Each complete click steps a four-option switch to its next option and wraps from the last back
// to the first.
TEST_F(PointerInput, ClicksStepASwitchRoundItsOptions) {
  const auto at = find_control(ControlKind::switch_, 4);
  Param& param = param_of(at);
  param.set_normalised(0.0f);
  bring_into_view(body_of(at));
  step({});
  const gui::Pos2 p = centre(body_of(at));
  step({pointer_to(p.x, p.y)});
  // Starting from option 0, five clicks give 1, 2, 3, then 0 after the wrap, then 1.
  for (const std::size_t expected : {1, 2, 3, 0, 1}) {
    SCOPED_TRACE(expected);
    step({primary_press(p.x, p.y)});
    // The release frame's outcome is what shows the new value on the module's readout.
    const FrameOutcome outcome = step({primary_release(p.x, p.y)});
    EXPECT_EQ(param.normalised(), option_position(expected, 4));
    EXPECT_FALSE(outcome.readouts[at.first].idle) << "the module shows the switch's new value";
  }
  // A press and its release within one frame click as well.
  step({primary_press(p.x, p.y), primary_release(p.x, p.y)});
  // The loop ends on option 1, so one more click, pressed and released in the same frame, lands on
  // option 2.
  EXPECT_EQ(param.normalised(), option_position(2, 4));
}

// The motion of the frame of a press counts from the press on: a pointer
// moved onto a knob and pressed within one frame clicks, and motion after the
// press within that frame already drags.
TEST_F(PointerInput, MotionBeforeThePressIsNoDrag) {
  const auto at = find_control(ControlKind::knob);
  Param& param = param_of(at);
  param.set_normalised(0.5f);
  const float start = param.normalised();
  bring_into_view(body_of(at));
  step({});
  const gui::Pos2 p = centre(body_of(at));
  // The pointer starts 300 right and 200 below the knob, far past the drag threshold.
  step({pointer_to(p.x + 300.0f, p.y + 200.0f)});
  // The move, the press and nothing after it share one frame. That motion precedes the press, so
  // the knob stays pressed rather than dragging.
  step({pointer_to(p.x, p.y), primary_press(p.x, p.y)});
  EXPECT_EQ(state().pointer.drag.phase, DragPhase::pressed);
  step({primary_release(p.x, p.y)});
  EXPECT_EQ(param.normalised(), start);

  step({pointer_to(p.x + 300.0f, p.y + 200.0f)});
  // Here the 20-unit move follows the press in the same frame, so it drags: 20/200 above the
  // start.
  step({pointer_to(p.x, p.y), primary_press(p.x, p.y), pointer_to(p.x, p.y - 20.0f)});
  EXPECT_EQ(state().pointer.drag.phase, DragPhase::dragging);
  step({primary_release(p.x, p.y - 20.0f)});
  EXPECT_NEAR(param.normalised(), start + 20.0f / 200.0f, 1e-6f);
}

// A click count of 2 on the second press makes a double click. Each control kind starts away from
// its default.
TEST_F(PointerInput, DoubleClickResetsToTheDefault) {
  struct Case {
    const char* name;
    ControlKind kind;
    std::optional<std::size_t> options;
    float start;
  };
  const Case cases[] = {
      {"knob", ControlKind::knob, {}, 0.93f},
      {"fader", ControlKind::fader, {}, 0.07f},
      {"switch", ControlKind::switch_, 4, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto at = find_control(c.kind, c.options);
    Param& param = param_of(at);
    param.set_normalised(c.start);
    bring_into_view(body_of(at));
    step({});
    const gui::Pos2 p = centre(body_of(at));
    step({pointer_to(p.x, p.y)});
    setter_.clear();
    // The first click, count 1, is pressed and released in one frame. The second click's press and
    // release come in separate frames.
    step({primary_press(p.x, p.y, 1), primary_release(p.x, p.y, 1)});
    step({primary_press(p.x, p.y, 2)});
    const FrameOutcome outcome = step({primary_release(p.x, p.y, 2)});
    // The default is checked in normalised terms, through the parameter's own mapping of its plain
    // default.
    EXPECT_EQ(param.normalised(), param.normalise(param.default_plain()));
    ASSERT_TRUE(state().change_marks[at.first].has_value());
    EXPECT_EQ(state().change_marks[at.first]->control, at.second);
    EXPECT_FALSE(outcome.readouts[at.first].idle);
    // Every change is a complete begin, set.., end of the one parameter.
    int open = 0;
    for (const gui::ParamCall& call : setter_.calls()) {
      EXPECT_EQ(call.param, &param);
      if (call.action == gui::ParamAction::begin) {
        EXPECT_EQ(open++, 0);
      } else if (call.action == gui::ParamAction::set) {
        EXPECT_EQ(open, 1);
      } else {
        EXPECT_EQ(--open, 0);
      }
    }
    EXPECT_EQ(open, 0);
  }
}

// An action fires only when the release lands on the region that was pressed. Releasing on another
// step key selects nothing, and the selected step stays at 0.
TEST_F(PointerInput, StripClicksBecomeActions) {
  using A = EditorAction;
  struct Case {
    const char* name;
    A press_on;
    A release_on;
    bool record_on_after;
    std::uint64_t selected_step;
    bool choice_open;
    A entry;
  };
  const Case cases[] = {
      {"a step key clicked selects its step", {A::select_step, 5}, {A::select_step, 5}, false, 5, false, {}},
      {"released over another step key: nothing", {A::select_step, 5}, {A::select_step, 6}, false, 0, false, {}},
      {"the record key toggles recording", {A::toggle_record, 0}, {A::toggle_record, 0}, true, 0, false, {}},
      {"the division field opens its list", {A::division, 0}, {A::division, 0}, false, 0, true, {}},
      {"a typed field opens typing at the press", {A::pattern_length, 0}, {A::pattern_length, 0}, false, 0, false,
       {A::pattern_length, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh editor, so recording, selection, entry and choice list do not
    // carry over.
    fresh_editor();
    const StripLayout& strip = state().view.layout.strip_layout;
    const std::optional<Rect> pressed = find_region(strip, c.press_on);
    const std::optional<Rect> released = find_region(strip, c.release_on);
    ASSERT_TRUE(pressed && released);
    bring_into_view(*pressed);
    step({});
    const gui::Pos2 a = centre(*pressed);
    const gui::Pos2 b = centre(*released);
    step({primary_press(a.x, a.y)});
    EXPECT_EQ(state().strip.pressed, c.press_on) << "drawn pressed while held";
    EXPECT_EQ(state().pointer.focus, FaceTarget::region(c.press_on));
    // The scroll is kept so the last check can tell whether the view moved during the click.
    const float scroll_before = state().view.scroll;
    // The pointer moves to the release point in the same frame as the release.
    step({pointer_to(b.x, b.y), primary_release(b.x, b.y)});
    EXPECT_TRUE(state().strip.pressed.is_none()) << "the pressed look ends with the release";
    EXPECT_EQ(state().strip.record, c.record_on_after);
    EXPECT_EQ(state().strip.selected_step, c.selected_step);
    EXPECT_EQ(state().pointer.choice.has_value(), c.choice_open);
    EXPECT_EQ(state().strip.entry, c.entry);
    // The strip draws the region under the pointer in the layout it draws:
    // the one released on, unless the click emptied a step at the plate's
    // end and the view had to follow the shorter plate.
    const FaceTarget under = hit_test(state().view.layout, plate_point(gui_.input().root_rect, state().view.scroll, b));
    EXPECT_EQ(state().strip.hover, under.is_region() ? under.action() : EditorAction{});
    if (state().view.scroll == scroll_before) {
      EXPECT_EQ(state().strip.hover, c.release_on) << "the strip draws the hovered region";
    }
  }
}

// A press where the plate holds nothing commits the typed entry "12" as the first pattern's
// length. It also closes the open list and clears both the focus and its visibility.
TEST_F(PointerInput, PressOnEmptyPlateCommitsClosesAndUnfocuses) {
  const std::optional<Rect> length = find_region(state().view.layout.strip_layout, {EditorAction::pattern_length, 0});
  ASSERT_TRUE(length);
  state().strip.entry = {EditorAction::pattern_length, 0};
  state().strip.entry_text = "12";
  state().pointer.focus = FaceTarget::region({EditorAction::pattern_length, 0});
  state().pointer.focus_visible = true;
  state().pointer.choice = ChoiceList{{EditorAction::division, 0}, 3};
  // The plate's top-left margin holds nothing.
  const gui::Pos2 empty = screen(5.0f, 5.0f);
  step({primary_press(empty.x, empty.y), primary_release(empty.x, empty.y)});
  EXPECT_TRUE(state().strip.entry.is_none());
  EXPECT_EQ(state().strip.sequence.patterns[0].length, 12) << "the typed length is committed";
  EXPECT_FALSE(state().pointer.choice.has_value());
  EXPECT_TRUE(state().pointer.focus.is_nothing());
  EXPECT_FALSE(state().pointer.focus_visible);
}

TEST_F(PointerInput, PressInsideTheOpenListIsTheLists) {
  const EditorAction division{EditorAction::division, 0};
  const std::optional<Rect> field = find_region(state().view.layout.strip_layout, division);
  ASSERT_TRUE(field);
  bring_into_view(*field);
  step({});
  state().pointer.focus = FaceTarget::region(division);
  state().pointer.focus_visible = true;
  state().strip.entry = {EditorAction::swing, 0};
  state().strip.entry_text = "30";
  open_choice_list(state().pointer, state().strip, EditorAction::division, 0);
  const std::optional<Rect> popup = shown_choice_popup(state().pointer, state().view, gui_.input().root_rect);
  ASSERT_TRUE(popup);
  // Rows are 26 high below a 4-unit top margin, so row 3 spans 82 to 108 below the popup's top. 4
  // + 78 + 5 lands 5 units into row 3.
  const gui::Pos2 inside{popup->x + 10.0f, popup->y + 4.0f + 26.0f * 3 + 5.0f};
  // The press inside the list belongs to the list. It keeps the list open, keeps the focus, leaves
  // the swing entry uncommitted and clears the face's hover.
  step({pointer_to(inside.x, inside.y), primary_press(inside.x, inside.y)});
  EXPECT_TRUE(state().pointer.choice.has_value()) << "the list stays open";
  EXPECT_EQ(state().pointer.focus, FaceTarget::region(division));
  EXPECT_TRUE(state().pointer.focus_visible);
  EXPECT_EQ(state().strip.entry, (EditorAction{EditorAction::swing, 0})) << "the entry is not committed";
  EXPECT_TRUE(state().pointer.hover.is_nothing());
  // The release picks the row under it and closes the list.
  step({primary_release(inside.x, inside.y)});
  EXPECT_FALSE(state().pointer.choice.has_value());
  EXPECT_EQ(state().strip.sequence.patterns[0].division, 4) << "row 3 is 1/4";
}

// A click on a zoom button asks for that factor and for a window sized to the plate at it. A click
// on the button of the current factor asks for nothing.
TEST_F(PointerInput, ZoomButtonsClickUnlessSelected) {
  const std::array<Rect, 3> buttons = state().view.layout.zoom_buttons;
  bring_into_view(buttons[1]);
  step({});
  struct Case {
    const char* name;
    std::size_t button;
    std::optional<float> zoom;
  };
  // At 100 % the first button is selected; after each click the clicked one is.
  const Case cases[] = {
      {"100 % is selected at first", 0, std::nullopt},
      {"150 %", 1, 1.5f},
      {"150 % again is selected now", 1, std::nullopt},
      {"200 %", 2, 2.0f},
      {"back to 100 %", 0, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Records are cleared per case, so each case sees only its own zoom and window requests.
    gui_.clear_records();
    const gui::Pos2 p = centre(buttons[c.button]);
    step({pointer_to(p.x, p.y), primary_press(p.x, p.y), primary_release(p.x, p.y)});
    if (!c.zoom) {
      EXPECT_TRUE(gui_.zoom_requests().empty());
      EXPECT_TRUE(gui_.window_size_requests().empty());
      continue;
    }
    ASSERT_EQ(gui_.zoom_requests().size(), 1u);
    EXPECT_EQ(gui_.zoom_requests()[0].zoom, *c.zoom);
    // The window is asked for the plate's size at the new zoom, so the zoom
    // buttons stay in view.
    ASSERT_EQ(gui_.window_size_requests().size(), 1u);
    // The plate is 1260 by 900 at 100 %, so 150 % asks for 1890 by 1350.
    EXPECT_EQ(gui_.window_size_requests()[0].size.width, 1260.0f * *c.zoom);
    EXPECT_EQ(gui_.window_size_requests()[0].size.height, 900.0f * *c.zoom);
    // This frame applies the new zoom before the next click, so the next case sees the clicked
    // button selected.
    step({});  // the zoom takes effect
  }
}

// On a 1920-pixel screen the 200 % button would make the plate 2520 pixels
// wide: it is disabled and a click on it changes nothing, at 100 % as at
// 150 %; the others work as ever.
TEST_F(PointerInput, DisabledZoomButtonsIgnoreClicks) {
  // The editor is closed and reopened under a context whose work area is 1920 by 1080. The layout
  // then reflects that screen from the first frame on.
  close();
  gui::ScriptedContext::Options options;
  options.work_area = WindowSizeF32{1920.0f, 1080.0f};
  gui_ = gui::ScriptedContext(options);
  open(now_);
  step({});
  const std::array<Rect, 3> buttons = state().view.layout.zoom_buttons;
  struct Case {
    const char* name;
    std::size_t button;
    std::optional<float> zoom;  // none: nothing happens
  };
  const Case cases[] = {
      {"200 % at 100 %", 2, std::nullopt},
      {"150 %", 1, 1.5f},
      {"200 % at 150 %", 2, std::nullopt},
      {"100 %", 0, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui_.clear_records();
    // The zoom and logical size are captured before the click, to show that a disabled button
    // leaves both as they were.
    const float zoom_before = gui_.input().zoom_factor;
    const WindowSizeF32 size_before = gui_.logical_size();
    const gui::Pos2 p = centre(buttons[c.button]);
    step({pointer_to(p.x, p.y), primary_press(p.x, p.y), primary_release(p.x, p.y)});
    step({});  // a zoom asked for takes effect
    if (!c.zoom) {
      EXPECT_TRUE(gui_.zoom_requests().empty());
      EXPECT_TRUE(gui_.window_size_requests().empty());
      EXPECT_EQ(gui_.input().zoom_factor, zoom_before);
      EXPECT_EQ(gui_.logical_size().width, size_before.width);
      continue;
    }
    ASSERT_EQ(gui_.zoom_requests().size(), 1u);
    EXPECT_EQ(gui_.zoom_requests()[0].zoom, *c.zoom);
    EXPECT_EQ(gui_.input().zoom_factor, *c.zoom);
    // 150 % gives 1890 logical width, which fits within 1920. 200 % would give 2520, which does
    // not.
    EXPECT_EQ(gui_.logical_size().width, 1260.0f * *c.zoom);
  }
}

// A zoom held between the factors (the window moved onto a narrower
// screen) matches no button: 100 % is drawn selected, yet a click on it, as
// on any button that fits, takes the zoom back to a factor.
TEST_F(PointerInput, AZoomHeldBetweenTheFactorsGoesBackToOne) {
  close();
  gui::ScriptedContext::Options options;
  // 1700 / 1260 is about 1.349, so 1.25 fits here, while 1.5, giving 1890, is disabled.
  options.work_area = WindowSizeF32{1700.0f, 1080.0f};  // the plate fits up to 1.349 pixels per point
  gui_ = gui::ScriptedContext(options);
  open(now_);
  // 1.25 is forced directly on the context, a zoom no button stands for.
  gui_.set_zoom_factor(1.25f);
  step({});
  ASSERT_EQ(gui_.input().zoom_factor, 1.25f);
  const std::array<Rect, 3> buttons = state().view.layout.zoom_buttons;
  gui_.clear_records();
  const gui::Pos2 p = centre(buttons[0]);
  // The first button, though drawn selected, is still clickable at 1.25, and its click asks for
  // 1.0.
  step({pointer_to(p.x, p.y), primary_press(p.x, p.y), primary_release(p.x, p.y)});
  step({});
  ASSERT_EQ(gui_.zoom_requests().size(), 1u);
  EXPECT_EQ(gui_.input().zoom_factor, 1.0f);
}

TEST(UnclickableZoomButtons, TheDisabledAndTheOneTheZoomIs) {
  struct Case {
    float zoom;
    std::uint8_t disabled;
    std::uint8_t unclickable;
  };
  const Case cases[] = {{1.0f, 0b000, 0b001}, {1.5f, 0b100, 0b110}, {2.0f, 0b000, 0b100},
                        {1.25f, 0b110, 0b110}, {1.505f, 0b000, 0b010}, {0.8f, 0b111, 0b111}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(unclickable_zoom_buttons(c.zoom, c.disabled), c.unclickable);
  }
}

// Each button is 48 by 24, and its left and top edges hit while its right and bottom edges miss.
// Button 0 covers x 100 to below 148 and y 10 to below 34, so (148, 20) and (210, 34) miss.
TEST(ZoomButtonAt, EdgesAsHitTestingCountsThem) {
  PlateLayout layout;
  layout.zoom_buttons = {Rect{100, 10, 48, 24}, Rect{150, 10, 48, 24}, Rect{200, 10, 48, 24}};
  struct Case {
    Point p;
    std::optional<std::uint8_t> button;
  };
  const Case cases[] = {{{100, 10}, 0}, {{147.9f, 33.9f}, 0}, {{148, 20}, std::nullopt}, {{150, 20}, 1},
                        {{210, 34}, std::nullopt}, {{99.9f, 20}, std::nullopt}, {{247, 10}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    EXPECT_EQ(zoom_button_at(layout, c.p), c.button);
  }
}

// Hit testing uses a control's body, with right and bottom edges excluded. The rest of its cell,
// such as the label below the body, hits nothing.
TEST_F(PointerInput, HitTestingFindsBodiesNotCells) {
  const auto at = find_control(ControlKind::knob);
  const ControlPlacement& placement = state().view.layout.modules[at.first].placements[at.second];
  const Rect& body = placement.body;
  const Rect& cell = placement.cell;
  struct Case {
    const char* name;
    Point p;
    FaceTarget expected;
  };
  const FaceTarget knob = FaceTarget::control(at.first, at.second);
  const Case cases[] = {
      {"the body's top-left corner", {body.x, body.y}, knob},
      {"just inside the right edge", {body.x + body.width - 0.01f, body.y + 1}, knob},
      {"the right edge", {body.x + body.width, body.y + 1}, FaceTarget::nothing()},
      {"the bottom edge", {body.x + 1, body.y + body.height}, FaceTarget::nothing()},
      {"the cell's label below the body", {body.x + 1, cell.y + cell.height - 1}, FaceTarget::nothing()},
      {"outside the plate", {-5, -5}, FaceTarget::nothing()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hit_test(state().view.layout, c.p), c.expected);
  }
  // The strip's regions are found inside the sequencer module.
  const HitRegion& region = state().view.layout.strip_layout.regions.at(3);
  EXPECT_EQ(hit_test(state().view.layout, {region.rect.x + 1, region.rect.y + 1}), FaceTarget::region(region.action));
}

TEST_F(PointerInput, TooltipShowsAfterTheDwell) {
  const auto at = find_control(ControlKind::knob);
  const gui::Pos2 p = centre(body_of(at));
  // Frames 0.1 s apart: the dwell starts with the first frame over the knob.
  std::vector<bool> shown;
  // The first frame over the knob starts the dwell. The tooltip is still hidden 0.3 s later and
  // shows on the frame 0.4 s after that start.
  shown.push_back(step({pointer_to(p.x, p.y)}).tooltip.has_value());
  for (int i = 0; i < 4; ++i) shown.push_back(step({}).tooltip.has_value());
  EXPECT_EQ(shown, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(state().view.control_flags[at.first][at.second].hovered, 1);

  // A gesture clears the dwell and shows no tooltip; so does leaving.
  EXPECT_FALSE(step({primary_press(p.x, p.y)}).tooltip.has_value());
  EXPECT_FALSE(state().pointer.tooltip_dwell.has_value());
  step({primary_release(p.x, p.y)});
  // The pointer leaving the window clears the dwell and the hovered flag.
  step({gui::PointerGoneEvent{}});
  EXPECT_FALSE(state().pointer.tooltip_dwell.has_value());
  EXPECT_EQ(state().view.control_flags[at.first][at.second].hovered, 0);

  // The focused control's tooltip shows at once while the focus shows.
  state().pointer.focus_visible = true;
  const std::optional<TooltipTarget> focused = step({}).tooltip;
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->module, at.first);
  EXPECT_EQ(focused->control, at.second);
  EXPECT_EQ(state().view.control_flags[at.first][at.second].focused, 1);
}

// The card flips to the other side when the cell's right edge, plus a 14 gap and a 290-wide card,
// would pass 1254.
TEST(TooltipFlip, FlipsWhenTheCardWouldPassTheEdge) {
  struct Case {
    Rect cell;
    bool flipped;
  };
  // left + width + 14 + 290 > 1254
  const Case cases[] = {{{900, 0, 50, 80}, false}, {{900, 0, 50.5f, 80}, true}, {{30, 0, 72, 80}, false},
                        {{1150, 0, 72, 80}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell.x + c.cell.width);
    EXPECT_EQ(tooltip_flipped(c.cell), c.flipped);
  }
}

}  // namespace
}  // namespace drovmere
