// The control tiles' flags as each frame decides them.

#include "plugin/editor/control_flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovmere {
namespace {

// Two modules of two and three controls.
ControlFlagTable small_table() { return ControlFlagTable{std::vector<ControlFlags>(2), std::vector<ControlFlags>(3)}; }

// Checks two functions that fill a table with one vector per module and one flag entry per
// control. decide_control_flags rebuilds the table's flags from the hover, the pointer's gesture
// and the focus, and clear_control_flags shapes an all-clear table from a layout's placements.
// gesture_on builds a ControlDrag with only module, control and phase set, so each case can name
// just the control a gesture holds.
ControlDrag gesture_on(std::uint64_t module, std::uint64_t control, DragPhase phase) {
  ControlDrag drag;
  drag.module = module;
  drag.control = control;
  drag.phase = phase;
  return drag;
}

// In these cases a press marks its control with the first flag even with the pointer elsewhere,
// dragging adds the second flag, and a shown focus gives the third. A hidden focus, or any strip
// region, marks nothing.
TEST(ControlFlags, ComeFromTheHoverTheGestureAndTheShownFocus) {
  const struct {
    std::string name;
    FaceTarget hover;
    ControlDrag drag;
    FaceTarget focus;
    bool focus_visible;
    ControlFlags at_1_2;  // the flags of module 1's control 2
    ControlFlags at_0_1;  // and of module 0's control 1
  } cases[] = {
      {"nothing", FaceTarget::nothing(), {}, FaceTarget::nothing(), false, {}, {}},
      {"hovered", FaceTarget::control(1, 2), {}, FaceTarget::nothing(), false, {1, 0, 0}, {}},
      {"pressed, pointer moved off", FaceTarget::control(0, 1), gesture_on(1, 2, DragPhase::pressed),
       FaceTarget::nothing(), false, {1, 0, 0}, {1, 0, 0}},
      {"dragged", FaceTarget::nothing(), gesture_on(1, 2, DragPhase::dragging), FaceTarget::nothing(), false,
       {1, 1, 0}, {}},
      {"focus hidden", FaceTarget::nothing(), {}, FaceTarget::control(1, 2), false, {}, {}},
      {"focus shown", FaceTarget::nothing(), {}, FaceTarget::control(1, 2), true, {0, 0, 1}, {}},
      {"a strip region hovered and focused", FaceTarget::region({EditorAction::swing, 0}), {},
       FaceTarget::region({EditorAction::swing, 0}), true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ControlFlagTable table = small_table();
    table[0][0] = {1, 1, 1};  // last frame's flags are all replaced
    decide_control_flags(table, c.hover, c.drag, c.focus, c.focus_visible);
    EXPECT_EQ(table[1][2], c.at_1_2);
    EXPECT_EQ(table[0][1], c.at_0_1);
    EXPECT_EQ(table[0][0], ControlFlags{});
  }
}

// Module 1 has no placements and gets an empty vector, so each module's row follows its own
// placement count: 4, 0 and 1.
TEST(ControlFlags, StartClearInTheLayoutsShape) {
  PlateLayout layout;
  layout.modules.resize(3);
  layout.modules[0].placements.resize(4);
  layout.modules[2].placements.resize(1);
  const ControlFlagTable table = clear_control_flags(layout);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], std::vector<ControlFlags>(4));
  EXPECT_TRUE(table[1].empty());
  EXPECT_EQ(table[2], std::vector<ControlFlags>(1));
}

}  // namespace
}  // namespace drovmere
