#pragma once
// The value box: a tiny screen in a well showing one line of glowing text
// (a fader's value, a many-position switch's selection).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/face/paint/canvas.hpp"

namespace drovmere {

// The text's alignment: VALUE_CENTRE centres it, any other value aligns it
// right.
inline constexpr std::uint8_t VALUE_CENTRE = 2;
inline constexpr std::uint8_t VALUE_RIGHT = 1;

// The line box of a value box's text, plate units.
inline constexpr float VALUE_LINE_HEIGHT = 18.0f;

// Where everything of a value box goes, canvas-local plate units.
struct ValueBoxLayout {
  RoundedBox screen;      // the glass, the box shrunk by the inset, radius capped at 8
  float avail = 0;        // the width the text may take
  float text_x = 0;       // the text's origin
  float text_y = 0;
  bool row_cells = false;  // unlit cells over the whole row (else under the text only)
  RoundedBox cells;       // that row of cells, when row_cells
  RoundedBox finish;      // where the lift and the sheen go: the screen shrunk by 3, radius capped at 7
};

// The layout of a value box over `box` for a text of `chars` characters.
// With an inset the box is a well around a screen and the text line starts
// pad_y below the screen's top (plus 1); with inset 0 the box is the screen
// itself and the text's baseline lies 18 units below its top + pad_y,
// whatever the size.
[[nodiscard]] ValueBoxLayout value_box_layout(const RoundedBox& box, std::size_t chars, std::uint8_t align,
                                              float inset, float pad_y, float pad_x, float size) noexcept;

// Paints a value box: the well (only when inset > 0), the screen, the unlit
// cells, the text with its glow, then the lift and the sheen.
void draw_value_box(Canvas& canvas, const RoundedBox& box, std::string_view text, std::uint8_t align, float inset,
                    float pad_y, float pad_x, float size);

}  // namespace drovmere
