/*
 * Turns one frame of mouse input into a hover target, focus moves, control gestures and strip
 * clicks, then derives each control's look flags and the tooltip to show. handle_pointer_input
 * runs its steps in a fixed order: zoom buttons, hit test into `pointer.hover`, press, gesture,
 * double-click reset, strip click. A gesture lives in `pointer.drag`: press opens it with
 * begin_set and end_gesture closes it with end_set, so every begin has its end. `strip.pressed`
 * carries a pressed region until the release, and strip_click acts on it only if the pointer is
 * still over that region. rebuild_looks reads the state these steps leave and keeps the tooltip's
 * dwell timer in `pointer.tooltip_dwell`.
 */
#include "plugin/editor/pointer_input.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/base/numeric.hpp"
#include "plugin/editor/choice_list.hpp"
#include "plugin/editor/control_flags.hpp"
#include "plugin/editor/control_changes.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/editor_actions.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/editor/step_entry.hpp"

namespace drovmere {
namespace {

constexpr std::string_view SEQUENCER_MODULE = "sequencer";

// A switch's positions: its options, at least two.
std::size_t switch_positions(const FaceControl& control) noexcept {
  // A control with zero or one option still counts as two positions, so `last` in the callers is
  // at least 1 and dividing by it is never a division by zero.
  return std::max<std::size_t>(control.options.size(), 2);
}

// The normalised value a drag has reached.
double dragged_value(const ControlDrag& drag, const FaceControl& control, bool fine) {
  const double f = fine ? FINE_DRAG_FACTOR : 1.0;
  switch (control.kind) {
    case ControlKind::switch_: {
      // For a switch, `drag.start` is the plain position index, not a normalised value, and
      // Shift's fine factor is not applied. Example: 3 options, start 0, upward plus rightward 45
      // gives 45 / 28 ≈ 1.61, which rounds to 2, so the result is 2 / 2 = 1.0.
      const double last = static_cast<double>(switch_positions(control) - 1);
      const float moved = round_half_away((drag.upward + drag.rightward) / SWITCH_OPTION_TRAVEL);
      return std::clamp(drag.start + static_cast<double>(moved), 0.0, last) / last;
    }
    case ControlKind::fader:
      // Only upward motion counts. Example: start 0.5 and upward 68 gives 0.5 + 68 / 136 = 1.0;
      // with Shift held it gives 0.5 + 0.1 × 0.5 = 0.55.
      return std::clamp(drag.start + f * static_cast<double>(drag.upward) / FADER_TRAVEL, 0.0, 1.0);
    case ControlKind::knob:
    default:
      // Example: start 0.2, upward 40 and rightward 40 gives 0.2 + (40 + 20) / 200 = 0.5.
      return std::clamp(
          drag.start + f * (static_cast<double>(drag.upward) + static_cast<double>(drag.rightward) * 0.5) / KNOB_TRAVEL,
          0.0, 1.0);
  }
}

// The end of a gesture, once the button is up: a switch pressed and let go
// without a drag steps to its next option (the last wraps to the first);
// knobs and faders clicked in place keep their value.
void end_gesture(ControlDrag& drag, std::vector<std::optional<ChangeMark>>& marks, const ControlParams& controls,
                 double now) {
  const FaceControl& control = face_control_at(controls.layout, drag.module, drag.control);
  Param& param = control_param(controls.params, control);
  ParamSetter& setter = controls.setter;
  if (control.kind == ControlKind::switch_ && drag.phase == DragPhase::pressed) {
    const std::size_t n = switch_positions(control);
    const double last = static_cast<double>(n - 1);
    // Gives the current position plus one. Example: 3 options at normalised 1.0 gives round(2) + 1
    // = 3, and 3 % 3 = 0 wraps to 0; at 0.5 it gives 2, which is 2 / 2 = 1.0.
    const auto index = static_cast<std::size_t>(round_half_away(last * static_cast<double>(param.normalised())) + 1.0);
    setter.set_normalised(param, static_cast<float>(static_cast<double>(index % n) / last));
    mark_change(marks, drag.module, drag.control, now);
  }
  // Runs on both paths, closing the begin_set that press opened.
  setter.end_set(param);
  // Once idle, follow_gesture ignores later frames until the next press.
  drag.phase = DragPhase::idle;
}

void press(PointerFocus& pointer, StripState& strip, EditorSends& sends, std::vector<std::optional<ChangeMark>>& marks,
           const ControlParams& controls, double now) {
  // Any press closes an open choice list and hides the focus ring.
  close_choice_list(pointer);
  pointer.focus_visible = false;
  const FaceTarget hover = pointer.hover;
  // An open typed entry is committed by any press that does not land on the entry's own region.
  if (entry_open(strip) && !(hover.is_region() && hover.action() == strip.entry)) commit_entry(strip, sends);
  // A press while a gesture is still open means its release came in this
  // same frame: that gesture ends first, so begin and end stay paired.
  if (pointer.drag.phase != DragPhase::idle) end_gesture(pointer.drag, marks, controls, now);

  // A press on empty plate drops the keyboard focus.
  if (hover.is_nothing()) {
    pointer.focus = FaceTarget::nothing();
    return;
  }
  if (hover.is_region()) {
    const EditorAction action = hover.action();
    pointer.focus = hover;
    // Remembered so that strip_click can act on release only if the release lands on this same
    // region.
    strip.pressed = action;
    if (is_typed_field(action.code) && !entry_open(strip)) open_entry(strip, action);
    return;
  }
  const FaceControl& control = face_control_at(controls.layout, hover.first, hover.second);
  Param& param = control_param(controls.params, control);
  // Switches start from their plain position, as dragged_value expects; knobs and faders start
  // from their normalised value.
  const double start = control.kind == ControlKind::switch_ ? control_plain_value(controls.params, control)
                                                              : static_cast<double>(param.normalised());
  controls.setter.begin_set(param);
  // The gesture starts with no motion in the pressed phase; it becomes a drag only past
  // DRAG_THRESHOLD.
  pointer.drag = ControlDrag{hover.first, hover.second, start, 0.0f, 0.0f, DragPhase::pressed};
  pointer.focus = hover;
}

// The primary button's last press of the frame, if any.
std::optional<gui::Pos2> last_press(const gui::FrameInput& input) {
  // If the frame holds several primary presses, the latest one wins.
  std::optional<gui::Pos2> at;
  for (const gui::InputEvent& event : input.events) {
    const auto* button = std::get_if<gui::PointerButtonEvent>(&event);
    if (button != nullptr && button->button == gui::PointerButton::primary && button->pressed) at = button->pos;
  }
  return at;
}

// The motion that belongs to the gesture this frame: on the frame of its
// press only what came after the press, so that a pointer moved onto a knob
// and pressed within one frame clicks rather than drags.
gui::Vec2 gesture_motion(const gui::FrameInput& input, bool pressed_now) {
  if (!pressed_now) return input.motion;
  const std::optional<gui::Pos2> press = last_press(input);
  // With no press event or no pointer position, the press frame adds no motion.
  if (!press || !input.pointer) return {};
  return {input.pointer->x - press->x, input.pointer->y - press->y};
}

void follow_gesture(ControlDrag& drag, std::vector<std::optional<ChangeMark>>& marks, const ControlParams& controls,
                    const gui::FrameInput& input, bool pressed_now, double now) {
  if (drag.phase == DragPhase::idle) return;
  const gui::Vec2 motion = gesture_motion(input, pressed_now);
  // Screen y grows downward, so subtracting it makes upward motion positive.
  drag.upward -= motion.y;
  drag.rightward += motion.x;
  // Motion accumulates across frames, so small moves add up; two frames of 2 units each reach 4 >
  // 3 and start the drag. The phase never goes back to pressed.
  if (std::fabs(drag.upward) + std::fabs(drag.rightward) > DRAG_THRESHOLD) drag.phase = DragPhase::dragging;
  if (drag.phase == DragPhase::dragging) {
    const FaceControl& control = face_control_at(controls.layout, drag.module, drag.control);
    Param& param = control_param(controls.params, control);
    const auto value = static_cast<float>(dragged_value(drag, control, input.modifiers.shift));
    // A change too small to matter skips the set, but the change is still marked below so the
    // readout stays fresh.
    if (std::fabs(static_cast<double>(value) - static_cast<double>(param.normalised())) > DRAG_SET_EPSILON) {
      controls.setter.set_normalised(param, value);
    }
    mark_change(marks, drag.module, drag.control, now);
  }
  // A press and release within one frame ends here on the same frame, so a switch steps at once.
  if (!input.primary_down) end_gesture(drag, marks, controls, now);
}

// Sets the hovered control's parameter to its default plain value, converted to normalised, and
// marks the change; it does nothing when no control is hovered.
void reset_to_default(const PointerFocus& pointer, std::vector<std::optional<ChangeMark>>& marks,
                      const ControlParams& controls, double now) {
  const FaceTarget hover = pointer.hover;
  if (!hover.is_control()) return;
  const FaceControl& control = face_control_at(controls.layout, hover.first, hover.second);
  Param& param = control_param(controls.params, control);
  set_param_once(controls, pointer.drag, param, param.normalise(param.default_plain()));
  mark_change(marks, hover.first, hover.second, now);
}

void strip_click(PointerFocus& pointer, StripState& strip, EditorSends& sends, const PianoKeys& piano) {
  const EditorAction pressed = strip.pressed;
  strip.pressed = EditorAction{};
  // The pressed region is cleared first, so one press acts at most once.
  if (pressed.is_none() || !pointer.hover.is_region() || !(pointer.hover.action() == pressed)) return;
  if (is_typed_field(pressed.code)) return;  // typing was opened by the press
  if (is_choice_field(pressed.code)) {
    open_choice_list(pointer, strip, pressed.code, pressed.index);
    return;
  }
  apply_action(strip, sends, piano, pressed.code, pressed.index);
}

}  // namespace

// Example: an area at x 10, y 40 with scroll 120 maps screen point (110, 100) to plate point (100,
// 180).
Point plate_point(const Rect& area, float scroll, gui::Pos2 screen) noexcept {
  return {screen.x - area.x, screen.y - area.y + scroll};
}

// Controls win over strip regions. Strip regions are searched only inside the sequencer module's
// panel; a point in any other panel that misses its controls goes on to the next module.
FaceTarget hit_test(const PlateLayout& layout, Point p) {
  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    const ModuleLayout& module = layout.modules[m];
    if (!module.rect.contains(p.x, p.y)) continue;
    for (std::size_t c = 0; c < module.placements.size(); ++c) {
      if (module.placements[c].body.contains(p.x, p.y)) return FaceTarget::control(m, c);
    }
    if (module.id != SEQUENCER_MODULE) continue;
    for (const HitRegion& region : layout.strip_layout.regions) {
      if (region.rect.contains(p.x, p.y)) return FaceTarget::region(region.action);
    }
  }
  return FaceTarget::nothing();
}

FaceTarget pointed_target(const EditorView& view, const gui::FrameInput& input, bool in_choice_list) {
  // pointer_over_content is false with no pointer, so the dereference below only runs with a
  // position.
  if (in_choice_list || !pointer_over_content(input.root_rect, input.pointer)) return FaceTarget::nothing();
  return hit_test(view.layout, plate_point(input.root_rect, view.scroll, *input.pointer));
}

std::optional<std::uint8_t> zoom_button_at(const PlateLayout& layout, Point p) {
  for (std::uint8_t b = 0; b < layout.zoom_buttons.size(); ++b) {
    if (layout.zoom_buttons[b].contains(p.x, p.y)) return b;
  }
  return std::nullopt;
}

bool tooltip_flipped(const Rect& cell) noexcept {
  return tooltip_flips(cell);
}

PointerResult handle_pointer_input(PointerFocus& pointer, StripState& strip, EditorSends& sends,
                                   std::vector<std::optional<ChangeMark>>& marks, const PianoKeys& piano,
                                   const EditorView& view, SynthParams& params, const GuiContextHandle& gui,
                                   const gui::FrameInput& input, bool in_choice_list,
                                   std::uint8_t unclickable_zoom) {
  PointerResult result;
  const double now = input.time;
  const ControlParams controls{view.layout, params, gui.param_setter()};
  if (pointer_over_content(input.root_rect, input.pointer)) {
    // The zoom hover is found whether or not the pointer is over the choice list.
    result.zoom_hover = zoom_button_at(view.layout, plate_point(input.root_rect, view.scroll, *input.pointer));
    // Bit k of the mask blocks button k. Example: a mask of 0b010 leaves button 1 hovered but not
    // clickable.
    if (result.zoom_hover && input.primary_pressed && (unclickable_zoom >> *result.zoom_hover & 1u) == 0) {
      result.zoom_click = ZOOM_FACTORS[*result.zoom_hover];
    }
  }

  pointer.hover = pointed_target(view, input, in_choice_list);
  // A press over the open choice list's popup belongs to the list, so no gesture starts.
  const bool gesture_pressed = input.primary_pressed && !in_choice_list;
  if (gesture_pressed) press(pointer, strip, sends, marks, controls, now);
  // Runs on the press frame too; `gesture_pressed` limits the motion to what came after the press.
  follow_gesture(pointer.drag, marks, controls, input, gesture_pressed, now);
  if (input.double_clicked) reset_to_default(pointer, marks, controls, now);
  if (input.primary_released) strip_click(pointer, strip, sends, piano);
  // The pressed region is dropped once the button is up, wherever it was released.
  if (!input.primary_down) strip.pressed = EditorAction{};
  return result;
}

std::optional<TooltipTarget> rebuild_looks(EditorView& view, StripState& strip, PointerFocus& pointer, double now) {
  const ControlDrag& drag = pointer.drag;
  const bool gesture = drag.phase != DragPhase::idle;
  decide_control_flags(view.control_flags, pointer.hover, drag, pointer.focus, pointer.focus_visible);
  strip.hover = pointer.hover.is_region() ? pointer.hover.action() : EditorAction{};
  // The strip's focus slot is lit only while the focus ring shows.
  strip.focus = pointer.focus.is_region() && pointer.focus_visible ? pointer.focus.action() : EditorAction{};

  const auto shown = [&](std::uint64_t module, std::uint64_t control) {
    const Rect& cell = view.layout.modules.at(module).placements.at(control).cell;
    return TooltipTarget{module, control, tooltip_flipped(cell)};
  };
  const FaceTarget hover = pointer.hover;
  // Dwell timing starts when a new control comes under the pointer, and the tooltip appears after
  // TOOLTIP_DWELL_S on that same control.
  if (hover.is_control() && !gesture) {
    const std::optional<TooltipDwell>& dwell = pointer.tooltip_dwell;
    if (dwell && dwell->module == hover.first && dwell->control == hover.second) {
      if (now - dwell->start >= TOOLTIP_DWELL_S) return shown(hover.first, hover.second);
      return std::nullopt;
    }
    pointer.tooltip_dwell = TooltipDwell{hover.first, hover.second, now};
    return std::nullopt;
  }
  // Leaving the control or starting a gesture resets the dwell, so coming back restarts the timer.
  pointer.tooltip_dwell.reset();
  // A focused control's tooltip shows at once, with no dwell, while the focus ring is visible.
  if (pointer.focus.is_control() && pointer.focus_visible) return shown(pointer.focus.first, pointer.focus.second);
  return std::nullopt;
}

}  // namespace drovmere
