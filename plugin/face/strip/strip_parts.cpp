#include "plugin/face/strip/strip_parts.hpp"

#include "core/base/check.hpp"
#include "plugin/face/parts/button.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_tiles.hpp"

namespace drovmere {

std::vector<LampPart> head_lamp_parts(const StripLayout& layout, const StripState& state) {
  std::vector<LampPart> parts;
  for (const StripKey& key : head_keys(state)) {
    const EditorAction::Code code = key.action.code;
    if (code != EditorAction::SelectPattern && code != EditorAction::SelectPage) continue;
    // Where draw_button puts the lamp, in plate units (an origin of 0).
    const ButtonLook look = button_look(region_or_stop(layout, key.action), 0.0f, 0.0f, key.label, key.lamp,
                                        key.spaced, key.gap, key.colour, key.flags);
    parts.push_back({lamp_area(look.lamp_x, look.lamp_y), key.lamp});
  }
  return parts;
}

Rect status_window_area(const StripLayout& layout, const std::array<WindowLine, 2>& status) {
  return text_window_area(layout.status_window, status, STATUS_INSET, STATUS_INDENT, STATUS_Y_OFFSET, STATUS_COLUMNS);
}

ChainPart chain_part(const StripLayout& layout, const StripState& state) {
  const PlayingPosition at = playing_position(state.playing);
  return {chain_window_area(layout.chain_box, state.sequence),
          at.playing ? static_cast<std::int64_t>(at.chain_index) : -1};
}

LampPart step_lamp_part(const StripLayout& layout, const StripState& state, std::size_t k) {
  if (k >= layout.step_keys.size()) fatal_stop("step key beyond the page");
  const Rect& key = layout.step_keys[k];
  return {lamp_area(key.x + STEP_LAMP_X, key.y), step_key_look(state, k, key).playing};
}

}  // namespace drovmere
