#pragma once
// The control painters: knobs with their ring of 21 LEDs, faders with their
// value bar and value box, rotary switches with one lamp per position and
// their option labels, and around each its label and its term on a small
// engraved plate. Hover, press and keyboard focus change the cap's border and
// shadows, sink a pressed knob cap, light the term and draw a focus ring.
//
// The numbers come from control_geometry.hpp; these functions only paint.
// x and y are the body's top-left corner in canvas-local plate units;
// paint_control takes plate positions and subtracts the canvas origin
// itself. Pure; any thread, each on its own canvas.

#include <cstdint>

#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/params/face_control.hpp"

namespace drovmere {

// How a control is shown: three one-byte flags, 0 or 1, in this order.
struct ControlFlags {
  std::uint8_t hovered = 0;  // drawn hovered: brighter border, lit term
  std::uint8_t pressed = 0;  // drawn pressed: a knob's cap sinks
  std::uint8_t focused = 0;  // drawn with the focus ring

  friend bool operator==(const ControlFlags&, const ControlFlags&) = default;
};

// The cap of a knob or switch over `box`: a machined disc lit from the upper
// left (a highlight spot, faint rings every 3 units, a dark radial base), its
// border and shadows by the flags.
[[nodiscard]] BoxStyle face_recipe(const RoundedBox& box, const ControlFlags& flags);

// The small dark plate a control's term is engraved on.
[[nodiscard]] BoxStyle term_plate_style(const RoundedBox& box);

// The LEDs a knob shows: the given pattern, or when it is absent, entries 0
// to knob_lit_count(position) red and the rest unlit.
[[nodiscard]] LedPattern knob_leds(const LedPattern& given, float position) noexcept;

// A knob: well, cap (1 unit lower while pressed), pointer at the position,
// the 21 LEDs of `leds` as they are, and the focus ring.
void draw_knob(Canvas& canvas, const LedPattern& leds, const ControlFlags& flags, float x, float y, float position);

// A fader: well, scale ticks, slot, value bar (its glow kept inside the
// slot), cap with its grip line, and the focus ring. The position is clamped
// to 0..1.
void draw_fader(Canvas& canvas, const ControlFlags& flags, float x, float y, float position);

// A rotary switch: well, cap, pointer at the selected position, a lamp per
// position (the selected one red), and the focus ring.
void draw_switch(Canvas& canvas, std::uint32_t selected, std::uint32_t count, const ControlFlags& flags, float x,
                 float y);

// A switch's option texts: short labels around a switch of up to 5
// positions (the selected one light, the others warm while hovered, else
// brown); a box with the selected label below a wider switch.
void draw_switch_labels(Canvas& canvas, const FaceControl& control, std::uint32_t selected, std::uint32_t count,
                        const ControlFlags& flags, float x, float y);

// The whole control at its plain value: body by kind (any kind other than
// knob and fader is drawn as a switch), the fader's value box or the switch's
// labels, the label, the term plate and the term (light while pressed or
// focused).
void paint_control(Canvas& canvas, const FaceControl& control, const ControlPlacement& placement,
                   const LedPattern& leds, const ControlFlags& flags, double value);

}  // namespace drovmere
