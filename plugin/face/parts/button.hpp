#pragma once
// The strip's buttons: a lit or dark key with an optional lamp and an
// engraved label, in its hovered, pressed, focused, disabled and marked
// looks.
//
// button_look works out everything a button shows (a pure function, tested
// by its numbers); paint_button_body and draw_button only paint it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/face/geometry.hpp"
#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/text/draw_text.hpp"

namespace drovmere {

// The state of one button, each flag 0 or 1.
struct ButtonFlags {
  std::uint8_t on = 0;           // the lit palette
  std::uint8_t hovered = 0;      // the pointer is over it
  std::uint8_t pressed = 0;      // held down
  std::uint8_t focused = 0;      // draw a focus ring
  std::uint8_t disabled = 0;     // painted at 0.38, no hover or press look
  std::uint8_t marked = 0;       // a light outline and a dark line below (the selected step key)
  std::uint8_t key_palette = 0;  // when not on, the grey-blue palette of the step keys
  friend bool operator==(const ButtonFlags&, const ButtonFlags&) = default;
};

// How far a pressed button sinks, plate units.
inline constexpr float BUTTON_PRESS_DEPTH = 2.0f;

// Everything a button shows, canvas-local plate units.
struct ButtonLook {
  BoxStyle body;           // fill, border, shadows and box (moved down when sunk)
  std::string label;       // upper-cased
  TextStyle label_style;
  float label_x = 0;
  float label_y = 0;
  LampKind lamp = LampKind::none;
  float lamp_x = 0;        // the lamp's top-left corner, when there is one
  float lamp_y = 0;
  float content = 0;       // the width of lamp, gap and label together
  std::uint8_t disabled = 0;
  std::uint8_t focused = 0;
};

// The look of a button over `rect` (plate units) on a canvas whose origin is
// (origin_x, origin_y): the label upper-cased, engraved, at size 12 (letter
// spacing 0.96 when spaced); the lamp `gap` units left of the label (None:
// no lamp), lamp and label centred together inside a 1-unit margin.
[[nodiscard]] ButtonLook button_look(const Rect& rect, float origin_x, float origin_y, std::string_view text,
                                     LampKind lamp, bool spaced, float gap, const Rgba& colour,
                                     const ButtonFlags& flags);

// Paints the body of a look: its box, then the lamp and the label.
void paint_button_body(Canvas& canvas, const ButtonLook& look);

// Paints a button over `rect` (plate units; the canvas origin is subtracted
// here): the body, through a 0.38 layer when disabled, then the focus ring
// (at full strength, also when disabled) 2 to 4 units outside the box.
void draw_button(Canvas& canvas, const Rect& rect, std::string_view text, LampKind lamp, bool spaced, float gap,
                 const Rgba& colour, const ButtonFlags& flags);

}  // namespace drovmere
