#pragma once
// The screen of readout windows, value boxes and the strip's windows: a dark
// glass pane in a thin dark-red frame, faint unlit character cells behind the
// text, a brightness and contrast lift over the finished text, and a glass
// finish of diagonal light stripes, a soft glare and two short highlights.
//
// An element is painted in this order: draw_box(screen_style(box)), then
// paint_char_cells for each text row, the text itself, then filter_box and
// paint_sheen over the glass. Boxes are canvas-local plate units.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/paint/fill_layer.hpp"

namespace drovmere {

// One stop of a glass stripe: its place as a fraction of the gradient line and
// its colour written 0xRRGGBBAA.
struct StopRow {
  float fraction = 0;
  std::uint32_t colour = 0;
};

// The two diagonal light stripes of the glass, the light tint at varying alpha.
inline constexpr std::array<StopRow, 7> STRIPE_A{{
    {0.06f, 0xC9BAB000},
    {0.14f, 0xC9BAB005},
    {0.20f, 0xC9BAB00C},
    {0.26f, 0xC9BAB012},
    {0.32f, 0xC9BAB00C},
    {0.38f, 0xC9BAB005},
    {0.46f, 0xC9BAB000},
}};
inline constexpr std::array<StopRow, 5> STRIPE_B{{
    {0.50f, 0xC9BAB000},
    {0.56f, 0xC9BAB004},
    {0.62f, 0xC9BAB008},
    {0.68f, 0xC9BAB004},
    {0.74f, 0xC9BAB000},
}};

// The angle of the glass's stripes, degrees.
inline constexpr float STRIPE_ANGLE = 116.0f;

// A linear layer at STRIPE_ANGLE across `box` with the first n rows of the
// table as stops, each at its fraction of the gradient line.
[[nodiscard]] FillLayer gradient_layer(const RoundedBox& box, std::span<const StopRow> table, std::size_t n);

// The style of a screen pane: dark glass with a faint light band at the top,
// a dark-red border of 1 and a shallow inner shadow.
[[nodiscard]] BoxStyle screen_style(const RoundedBox& box);

// The repeating layer of unlit character cells: from x0, one cell per
// `advance` units, each lit for advance − 1 units, over a strip from top to
// bottom. Paint it through the strip's mask.
[[nodiscard]] FillLayer char_cells_layer(float x0, float top, float bottom, float advance);

// The unlit cells of one text row: `count` characters of text of `size` whose
// line box starts at (x, y) and is `line_height` high. Each cell is lit for
// its advance less 1 unit; the last unit is a gap.
void paint_char_cells(Canvas& canvas, std::uint32_t count, float x, float y, float size, float line_height);

// Lifts brightness (× 1.07) and contrast (× 1.05 about 0.5) of what lies inside
// the box, blended by the box's coverage; alpha is unchanged.
void filter_box(Canvas& canvas, const RoundedBox& box);

// The box style that paint_sheen paints first: the stripes and the bottom
// shade over the inner box, edge lights and shadows, a faint light border.
[[nodiscard]] BoxStyle sheen_style(const RoundedBox& box);

// The glass finish over a screen box: stripes, bottom shade, edge lights and
// shadows, a soft glare from the top left and two short highlight lines. A box
// whose inner box (the box shrunk by 1) has no area gets the style only.
void paint_sheen(Canvas& canvas, const RoundedBox& box);

}  // namespace drovmere
