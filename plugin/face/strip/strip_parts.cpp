#include "plugin/face/strip/strip_parts.hpp"

#include "core/base/check.hpp"
#include "plugin/face/parts/button.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_tiles.hpp"

namespace drovmere {

std::vector<Rect> head_lamp_areas(const StripLayout& layout, const StripState& state) {
  std::vector<Rect> areas;
  for (const StripKey& key : head_keys(state)) {
    const EditorAction::Code code = key.action.code;
    if (code != EditorAction::SelectPattern && code != EditorAction::SelectPage) continue;
    // Where draw_button puts the lamp, in plate units (an origin of 0).
    const ButtonLook look = button_look(region_or_stop(layout, key.action), 0.0f, 0.0f, key.label, key.lamp,
                                        key.spaced, key.gap, key.colour, key.flags);
    areas.push_back(lamp_area(look.lamp_x, look.lamp_y));
  }
  return areas;
}

Rect status_window_area(const StripLayout& layout, const std::array<WindowLine, 2>& status) {
  return text_window_area(layout.status_window, status, STATUS_INSET, STATUS_INDENT, STATUS_Y_OFFSET, STATUS_COLUMNS);
}

Rect chain_letters_area(const StripLayout& layout, const StripState& state) {
  return chain_window_area(layout.chain_box, state.sequence);
}

Rect step_lamp_area(const StripLayout& layout, std::size_t k) {
  if (k >= layout.step_keys.size()) fatal_stop("step key beyond the page");
  const Rect& key = layout.step_keys[k];
  return lamp_area(key.x + STEP_LAMP_X, key.y);
}

}  // namespace drovmere
