#pragma once
// The looks of the control tiles as the editor decides them every frame:
// one set of flags per control placement of each module, hovered where the
// pointer is or a gesture holds the control, pressed once the gesture has
// become a drag, focused where the keyboard focus is and shows. Window
// thread only.

#include <cstddef>
#include <vector>

#include "plugin/editor/editor_types.hpp"
#include "plugin/face/plate/control_painter.hpp"
#include "plugin/face/plate/plate_layout.hpp"

namespace drovmere {

// [module][control], shaped like a plate layout's modules and placements.
using ControlFlagTable = std::vector<std::vector<ControlFlags>>;

// All clear, one per control placement of each module of the layout.
[[nodiscard]] ControlFlagTable clear_control_flags(const PlateLayout& layout);

// Sets every control's flags from what the pointer is over, the gesture and
// the keyboard focus.
void decide_control_flags(ControlFlagTable& table, const FaceTarget& hover, const ControlDrag& drag,
                          const FaceTarget& focus, bool focus_visible) noexcept;

}  // namespace drovmere
