#pragma once
// Rounded boxes described like a web style sheet: a stack of fill layers,
// drop and inner shadows with a Gaussian blur and a spread, and a border;
// painted by draw_box in the style sheet's order (drop shadows, fills, inner
// shadows, border).
//
// Lengths are canvas-local plate units; colours are straight RGBA. Painters
// keep no state and touch only the canvas they are given.

#include <cstdint>
#include <vector>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/paint/fill_layer.hpp"

namespace drovmere {

struct BoxShadow {
  float dx = 0;      // offset
  float dy = 0;
  float blur = 0;    // blur length; the Gaussian's standard deviation is blur / 2
  float spread = 0;  // how far the shape grows (drop) or the hole shrinks (inset)
  Rgba colour;       // straight
  std::uint8_t inset = 0;  // 0: a drop shadow outside the box; 1: an inner shadow
  friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

struct BoxStyle {
  std::vector<FillLayer> fills;     // the first listed lies on top
  std::vector<BoxShadow> shadows;   // the first listed lies on top
  RoundedBox box;
  Rgba border_colour;               // straight
  float border_width = 0;           // 0: no border
  friend bool operator==(const BoxStyle&, const BoxStyle&) = default;
};

// The pixels of `box` grown by `reach` units on every side, clipped to the
// canvas: columns floor((left − reach) × scale) to ceil((right + reach) ×
// scale), rows likewise. NaN edges give an empty region.
[[nodiscard]] PixelRegion region_around(const Canvas& canvas, const RoundedBox& box, float reach) noexcept;

// The box shrunk by `amount` on every side: left and top add it, right and
// bottom lose it but never pass the new left and top, and the radius loses
// it, floored at 0 and limited to half the new width and height. A negative
// amount grows the box. The rounded-top flag is kept.
[[nodiscard]] RoundedBox shrink_box(const RoundedBox& box, float amount) noexcept;

// The box moved by (dx, dy).
[[nodiscard]] RoundedBox move_box(const RoundedBox& box, float dx, float dy) noexcept;

// The area inside a style's border: its box shrunk by the border width.
[[nodiscard]] RoundedBox inner_box(const BoxStyle& style) noexcept;

// The blurred coverage of `shape` (or of everything outside it, when inset)
// over `region`, sigma in plate units: (region width × region height)
// values, row-major. Samples beyond the region repeat its edge values.
[[nodiscard]] std::vector<float> shadow_coverage(const Canvas& canvas, const RoundedBox& shape, bool inset,
                                                 const PixelRegion& region, float sigma);

// Paints one shadow of the style: a drop shadow only outside the box, an
// inner shadow only inside the inner box. Called by draw_box.
void draw_shadow(Canvas& canvas, const BoxStyle& style, const BoxShadow& shadow);

// Paints the style. On a snapping canvas the box's edges are first rounded to
// whole plate units (whole plate positions: the canvas origin's fraction is
// counted in; its fill layers move with its top-left corner) and a border
// narrows to whole units, at least 1.
void draw_box(Canvas& canvas, const BoxStyle& style);

}  // namespace drovmere
