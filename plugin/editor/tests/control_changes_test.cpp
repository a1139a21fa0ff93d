// Changing a control's parameter on the parts alone: a plate layout, a
// parameter set and a recording setter, with no editor around them. Begin
// and end stay paired whether or not the pointer's gesture holds the
// parameter.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "framework/window/scripted_context.hpp"
#include "plugin/editor/control_changes.hpp"
#include "plugin/editor/strip_state.hpp"

namespace drovmere {
namespace {

using gui::ParamAction;
using gui::ParamCall;

class ControlChanges : public ::testing::Test {
 protected:
  Param& param_of(std::uint64_t control) { return control_param(params, face_control_at(layout, 0, control)); }
  // A gesture on control `control` of the first module in `phase`, begun as
  // a press begins it (unless idle); the setter's record starts after it.
  ControlDrag gesture(std::uint64_t control, DragPhase phase) {
    if (phase != DragPhase::idle) setter.begin_set(param_of(control));
    setter.clear();
    return ControlDrag{0, control, 0.0, 0.0f, 0.0f, phase};
  }

  PlateLayout layout = layout_plate(StripState{});
  SynthParams params;
  gui::RecordingParamSetter setter;
  ControlParams controls{layout, params, setter};
};

TEST_F(ControlChanges, SetParamOnceLeavesTheGesturesOwnParameterOpen) {
  ASSERT_GE(layout.modules.at(0).face_controls.size(), 2u);
  ASSERT_NE(&param_of(0), &param_of(1));
  struct Case {
    std::string name;
    std::uint64_t drag_control;
    DragPhase phase;
    bool only_set;  // the gesture holds the parameter: no begin or end of its own
  };
  const std::vector<Case> cases = {
      {"no gesture", 0, DragPhase::idle, false},
      {"pressed on it", 0, DragPhase::pressed, true},
      {"dragging it", 0, DragPhase::dragging, true},
      {"pressed on another control", 1, DragPhase::pressed, false},
      {"dragging another control", 1, DragPhase::dragging, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlDrag drag = gesture(c.drag_control, c.phase);
    Param& param = param_of(0);
    set_param_once(controls, drag, param, 0.25f);
    const std::vector<ParamCall> set_only = {{ParamAction::set, &param, 0.25f}};
    const std::vector<ParamCall> paired = {
        {ParamAction::begin, &param, 0.0f}, {ParamAction::set, &param, 0.25f}, {ParamAction::end, &param, 0.0f}};
    EXPECT_EQ(setter.calls(), c.only_set ? set_only : paired);
    EXPECT_FLOAT_EQ(param.normalised(), 0.25f);
    if (c.phase != DragPhase::idle) setter.end_set(param_of(c.drag_control));  // the release
  }
}

TEST_F(ControlChanges, EndingTheGestureWhereItStandsEndsItsParameterOnce) {
  struct Case {
    std::string name;
    DragPhase phase;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"idle", DragPhase::idle, false},
      {"pressed", DragPhase::pressed, true},
      {"dragging", DragPhase::dragging, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControlDrag drag = gesture(1, c.phase);
    const float before = param_of(1).normalised();
    end_gesture_where_it_stands(controls, drag);
    const std::vector<ParamCall> want =
        c.ends ? std::vector<ParamCall>{{ParamAction::end, &param_of(1), 0.0f}} : std::vector<ParamCall>{};
    EXPECT_EQ(setter.calls(), want);
    EXPECT_EQ(drag.phase, DragPhase::idle);
    EXPECT_EQ(param_of(1).normalised(), before) << "a switch does not step, a knob does not move";
    end_gesture_where_it_stands(controls, drag);
    EXPECT_EQ(setter.calls(), want) << "a second call finds no gesture";
  }
}

}  // namespace
}  // namespace drovmere
