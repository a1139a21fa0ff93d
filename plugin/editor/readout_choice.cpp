#include "plugin/editor/readout_choice.hpp"

#include "core/base/check.hpp"

namespace drovmere {

namespace {

bool in_view(const Rect& window, float scroll, float view_height) noexcept {
  return window.y < scroll + view_height && scroll < window.y + window.height;
}

bool fresh(const std::optional<ReadoutMessage>& message, double now) noexcept {
  return message && now - message->time < READOUT_HOLD_S;
}

}  // namespace

std::optional<std::size_t> readout_target(const PlateLayout& layout, float scroll, float view_height) {
  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    if (in_view(layout.modules[m].readout, scroll, view_height)) return m;
  }
  return std::nullopt;
}

std::optional<std::array<ReadoutLine, 2>> status_window_message(const PlateLayout& layout,
                                                                const std::optional<ReadoutMessage>& message,
                                                                double now, float scroll, float view_height) {
  if (!fresh(message, now) || readout_target(layout, scroll, view_height)) return std::nullopt;
  const Rect& window = layout.strip_layout.status_window;
  // A plate without a strip has an empty status window.
  if (!(window.height > 0.0f) || !in_view(window, scroll, view_height)) return std::nullopt;
  return std::array<ReadoutLine, 2>{message->line1, message->line2};
}

std::vector<ModuleReadout> choose_readouts(const PlateLayout& layout,
                                           std::span<const std::optional<ChangeMark>> change_marks,
                                           const std::optional<ReadoutMessage>& message,
                                           const ControlValues& values, double now, float scroll,
                                           float view_height) {
  DROVMERE_CHECK(change_marks.size() == layout.modules.size() && values.size() == layout.modules.size());
  std::optional<std::size_t> target;
  if (fresh(message, now)) target = readout_target(layout, scroll, view_height);

  std::vector<ModuleReadout> readouts;
  readouts.reserve(layout.modules.size());
  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    const ModuleLayout& module = layout.modules[m];
    const std::optional<ChangeMark>& mark = change_marks[m];
    if (target == m) {
      readouts.push_back({{message->line1, message->line2}, false});
    } else if (mark && now - mark->time < READOUT_HOLD_S) {
      const std::size_t c = static_cast<std::size_t>(mark->control);
      DROVMERE_CHECK(c < module.face_controls.size() && c < values[m].size());
      const FaceControl& control = module.face_controls[c];
      readouts.push_back({{control_readout_line(control, values[m][c]), readout_chars(control.label)}, false});
    } else {
      readouts.push_back({idle_readout(module.title), true});
    }
  }
  return readouts;
}

}  // namespace drovmere
