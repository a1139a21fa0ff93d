/*
 * Chooses each frame what every module's readout window shows and whether the strip's status
 * window takes the readout message instead. A message stays fresh for READOUT_HOLD_S after its
 * time, and so does a change mark. choose_readouts gives the message to readout_target's module, a
 * fresh mark's control line to the other modules, and the title to the rest. status_window_message
 * shows the message only when no module window can.
 */
#include "plugin/editor/readout_choice.hpp"

#include "core/base/check.hpp"
#include "plugin/face/plate/plate_tiles.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_tiles.hpp"
#include "plugin/face/strip/strip_windows.hpp"

namespace drovmere {

namespace {

// Whether a box of text lines lies whole in the view: a line cut by the
// view's edge cannot be read, so a message shown there would be lost.
bool whole_in_view(const Rect& lines, float scroll, float view_height) noexcept {
  // Example: scroll 100 and view height 400 show 100 to 500, so a box at y 480 with height 30 ends
  // at 510 and is not whole.
  return scroll <= lines.y && lines.y + lines.height <= scroll + view_height;
}

bool fresh(const std::optional<ReadoutMessage>& message, double now) noexcept {
  // Fresh means strictly less than READOUT_HOLD_S has passed since the message's time.
  return message && now - message->time < READOUT_HOLD_S;
}

}  // namespace

std::optional<std::size_t> readout_target(const PlateLayout& layout, float scroll, float view_height) {
  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    if (whole_in_view(readout_lines_box(layout.modules[m].readout), scroll, view_height)) return m;
  }
  return std::nullopt;
}

std::optional<std::array<ReadoutLine, 2>> status_window_message(const PlateLayout& layout,
                                                                const std::optional<ReadoutMessage>& message,
                                                                double now, float scroll, float view_height) {
  // The status window takes the message only when it is fresh and no module's window is whole in
  // view.
  if (!fresh(message, now) || readout_target(layout, scroll, view_height)) return std::nullopt;
  const Rect& window = layout.strip_layout.status_window;
  // A plate without a strip has an empty status window.
  if (!(window.height > 0.0f)) return std::nullopt;
  const std::array<WindowLine, 2> lines = message_status_lines(message->line1.text(), message->line2.text());
  // The status window's own text lines must also be whole in the view, or the message is not shown
  // there.
  if (!whole_in_view(text_window_lines_box(window, lines, STATUS_INSET, STATUS_Y_OFFSET), scroll, view_height)) {
    return std::nullopt;
  }
  return std::array<ReadoutLine, 2>{message->line1, message->line2};
}

std::vector<ModuleReadout> choose_readouts(const PlateLayout& layout,
                                           std::span<const std::optional<ChangeMark>> change_marks,
                                           const std::optional<ReadoutMessage>& message,
                                           const ControlValues& values, double now, float scroll,
                                           float view_height) {
  // Requires exactly one mark and one value list per module.
  DROVMERE_CHECK(change_marks.size() == layout.modules.size() && values.size() == layout.modules.size());
  std::optional<std::size_t> target;
  // `target` is set only while the message is fresh, so `message` is non-empty wherever it is
  // dereferenced below.
  if (fresh(message, now)) target = readout_target(layout, scroll, view_height);

  std::vector<ModuleReadout> readouts;
  readouts.reserve(layout.modules.size());
  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    const ModuleLayout& module = layout.modules[m];
    const std::optional<ChangeMark>& mark = change_marks[m];
    // In the target module the message wins over a fresh change mark.
    if (target == m) {
      readouts.push_back({{message->line1, message->line2}, false});
    } else if (mark && now - mark->time < READOUT_HOLD_S) {
      // The marked control index is checked against both the layout's controls and the module's
      // values.
      const std::size_t c = static_cast<std::size_t>(mark->control);
      DROVMERE_CHECK(c < module.face_controls.size() && c < values[m].size());
      const FaceControl& control = module.face_controls[c];
      readouts.push_back({{control_readout_line(control, values[m][c]), readout_chars(control.label)}, false});
    } else {
      // Only this branch shows the title, so it alone sets the idle flag.
      readouts.push_back({idle_readout(module.title), true});
    }
  }
  return readouts;
}

}  // namespace drovmere
