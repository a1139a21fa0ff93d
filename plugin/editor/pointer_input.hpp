#pragma once
// The mouse on the faceplate: what lies under the pointer, presses that move
// the keyboard focus and open typing, knob, fader and switch gestures that
// change host parameters, double clicks that reset a control to its default,
// clicks on the strip's regions, the zoom buttons, and the look of every
// control and strip slot with the tooltip that follows a dwell.
//
// Positions: a screen point (x, y) of the area (left, top, right, bottom) is
// the plate point (x - left, y - top + scroll). Window thread, inside the
// frame, with the state held.

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/window/editor_glue.hpp"
#include "framework/window/gui_types.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/editor/editor_view.hpp"
#include "plugin/editor/next_frame.hpp"  // TOOLTIP_DWELL_S
#include "plugin/editor/piano_keys.hpp"
#include "plugin/editor/pointer_focus.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/face/geometry.hpp"
#include "plugin/face/plate/plate_tiles.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

// A press becomes a drag once |upward| + |rightward| motion exceeds this,
// in plate units; up to it the press stays a click.
inline constexpr float DRAG_THRESHOLD = 3.0f;
// Motion over a control's whole travel, plate units: a knob's upward motion
// (its rightward motion counts half), a fader's upward motion; a switch moves
// one option per SWITCH_OPTION_TRAVEL of upward plus rightward motion.
inline constexpr float KNOB_TRAVEL = 200.0f;
inline constexpr float FADER_TRAVEL = 136.0f;
inline constexpr float SWITCH_OPTION_TRAVEL = 28.0f;
// With Shift held a drag moves the value this much slower.
inline constexpr float FINE_DRAG_FACTOR = 0.1f;
// A set that would move the normalised value by no more than this is left
// out (the change is still marked).
inline constexpr double DRAG_SET_EPSILON = 1e-7;
// A tooltip card is 290 wide and sits 14 right of its control's cell; it
// flips to the cell's left when it would reach past plate x 1254 (the card's
// constants are the plate tiles' own).

// The plate point of a screen point.
[[nodiscard]] Point plate_point(const Rect& area, float scroll, gui::Pos2 screen) noexcept;

// What lies at a plate point: the first control whose body holds it in the
// first module whose panel holds it; else, in the sequencer module, the
// first strip region that holds it; else nothing. Left and top edges inside,
// right and bottom edges outside.
[[nodiscard]] FaceTarget hit_test(const PlateLayout& layout, Point p);

// What the pointer points at in the view's layout at the view's offset:
// hit_test of its plate point while it is over the content and not over the
// open choice list's popup (`in_choice_list`); else nothing.
[[nodiscard]] FaceTarget pointed_target(const EditorView& view, const gui::FrameInput& input, bool in_choice_list);

// The zoom button (0, 1, 2) at a plate point, edges as hit_test counts them.
[[nodiscard]] std::optional<std::uint8_t> zoom_button_at(const PlateLayout& layout, Point p);

// A control's tooltip card to show this frame.
struct TooltipTarget {
  std::uint64_t module = 0;
  std::uint64_t control = 0;
  bool flipped = false;  // the card sits left of the control

  friend bool operator==(const TooltipTarget&, const TooltipTarget&) = default;
};

// Whether the card of a control whose cell is `cell` flips to its left:
// cell left + width + 14 + 290 > 1254.
[[nodiscard]] bool tooltip_flipped(const Rect& cell) noexcept;

// What the frame's pointer step found.
struct PointerResult {
  std::optional<std::uint8_t> zoom_hover;  // the zoom button under the pointer
  std::optional<float> zoom_click;         // the factor of a clicked zoom button
};

// The frame's pointer step, after scrolling, with the open choice list's
// pointer handling already done (`in_choice_list`: the pointer is over its
// shown popup, which then has the press): zoom buttons, hit testing, a
// press, the control gesture, a double click and a strip click, in that
// order. A click on a zoom button of `unclickable_zoom` (bit k for button k)
// is ignored.
// Hit tests against `view` (the layout drawn last and its offset); a
// gesture changes its control's parameter in `params` through the GUI
// handle's setter and marks the change in `marks` (one per module).
PointerResult handle_pointer_input(PointerFocus& pointer, StripState& strip, EditorSends& sends,
                                   std::vector<std::optional<ChangeMark>>& marks, const PianoKeys& piano,
                                   const EditorView& view, SynthParams& params, const GuiContextHandle& gui,
                                   const gui::FrameInput& input, bool in_choice_list,
                                   std::uint8_t unclickable_zoom);

// The looks the frame draws: each control's hovered, pressed and focused
// flags, the strip's hover and focus slots, and the tooltip to show, if any
// (after a dwell on a control with no gesture going on; else the focused
// control's, at once, while the focus shows).
std::optional<TooltipTarget> rebuild_looks(EditorView& view, StripState& strip, PointerFocus& pointer, double now);

}  // namespace drovmere
