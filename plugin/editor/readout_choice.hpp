#pragma once
// What each module's readout window shows this frame: the readout message in
// the topmost visible module while it is fresh, else the line of the control
// last moved in that module while it is fresh, else the module's title. With
// no module's readout window in view, the strip's status window shows the
// message instead. A window is in view only while both its text lines are
// whole on screen: a message in a window cut by the view's edge is lost.

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "plugin/editor/control_values.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/readout.hpp"

namespace drovmere {

struct ModuleReadout {
  std::array<ReadoutLine, 2> lines;
  bool idle = true;  // the module's own title is shown

  friend bool operator==(const ModuleReadout&, const ModuleReadout&) = default;
};

// The module that shows the readout message: the first, in layout order,
// whose readout window has both its text lines whole in the view from
// `scroll` down `view_height` units; none when no window does.
[[nodiscard]] std::optional<std::size_t> readout_target(const PlateLayout& layout, float scroll,
                                                        float view_height);

// The lines the strip's status window shows in place of its own at `now`:
// the readout message's, while it is fresh, no module's readout window has
// its lines whole in the view (so none shows it) and the status window has
// both its lines whole in it.
[[nodiscard]] std::optional<std::array<ReadoutLine, 2>> status_window_message(
    const PlateLayout& layout, const std::optional<ReadoutMessage>& message, double now, float scroll,
    float view_height);

// The readout of every module of the layout, in layout order, at `now`.
// `change_marks` and `values` hold one entry per module.
[[nodiscard]] std::vector<ModuleReadout> choose_readouts(const PlateLayout& layout,
                                                         std::span<const std::optional<ChangeMark>> change_marks,
                                                         const std::optional<ReadoutMessage>& message,
                                                         const ControlValues& values, double now, float scroll,
                                                         float view_height);

}  // namespace drovmere
