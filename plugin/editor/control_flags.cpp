/*
 * Builds and refreshes a table of control-tile flags shaped like the layout, one entry per module
 * placement. clear_control_flags makes the table once, and decide_control_flags then rewrites
 * every entry from the hover, drag and focus state.
 */
#include "plugin/editor/control_flags.hpp"

namespace drovmere {

ControlFlagTable clear_control_flags(const PlateLayout& layout) {
  ControlFlagTable table;
  table.reserve(layout.modules.size());
  // The count constructor gives each module a vector of value-initialised flags.
  for (const ModuleLayout& module : layout.modules) table.emplace_back(module.placements.size());
  return table;
}

void decide_control_flags(ControlFlagTable& table, const FaceTarget& hover, const ControlDrag& drag,
                          const FaceTarget& focus, bool focus_visible) noexcept {
  const bool gesture = drag.phase != DragPhase::idle;
  for (std::size_t m = 0; m < table.size(); ++m) {
    std::vector<ControlFlags>& flags = table[m];
    for (std::size_t c = 0; c < flags.size(); ++c) {
      const FaceTarget self = FaceTarget::control(m, c);
      const bool gesture_here = gesture && drag.module == m && drag.control == c;
      // A control stays hovered while its gesture lasts, even after the pointer leaves it.
      flags[c].hovered = hover == self || gesture_here ? 1 : 0;
      flags[c].pressed = gesture_here && drag.phase == DragPhase::dragging ? 1 : 0;
      // Focus shows only while focus_visible is set, so a focused control can still render
      // unfocused.
      flags[c].focused = focus == self && focus_visible ? 1 : 0;
    }
  }
}

}  // namespace drovmere
