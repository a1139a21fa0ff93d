#pragma once
// Pointer and keyboard focus: what has the focus and whether its ring shows,
// what the pointer is over, the control gesture, the dwell towards a tooltip
// and the open choice list. Window thread only.

#include <optional>

#include "plugin/editor/editor_types.hpp"

namespace drovmere {

struct PointerFocus {
  FaceTarget focus;  // what has the keyboard focus
  FaceTarget hover;  // what is under the pointer this frame
  ControlDrag drag;
  std::optional<TooltipDwell> tooltip_dwell;
  std::optional<ChoiceList> choice;
  bool focus_visible = false;
};

}  // namespace drovmere
