/*
 * Paints the layers of a screen pane. screen_style and sheen_style only build BoxStyle values for
 * draw_box. paint_char_cells clips a repeating linear layer to one text row's strip. filter_box
 * adjusts pixels already on the canvas under the box's coverage. paint_sheen draws sheen_style,
 * then adds the glare and the two highlight lines by hand. fraction_layer is shared by all of them
 * to turn stops given as fractions of the gradient line into unit offsets.
 */
#include "plugin/face/paint/screen_glass.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::BLACK;
using palette::HIGHLIGHT;
using palette::LIGHT;
using palette::TRANSPARENT;
using palette::with_alpha;

// The advance of the embedded font, in em: the cells are the text's own.
constexpr float CELL_ADVANCE_EM = 0.55f;

// A linear layer across the box at `angle` whose stops are given as
// (fraction of the gradient line, colour).
FillLayer fraction_layer(const RoundedBox& box, float angle, std::vector<GradientStop> stops) {
  FillLayer::Linear g;
  const float length = gradient_line_length(angle, box.right - box.left, box.bottom - box.top);
  // Stops become distances along the gradient line: at a length of 50, the fraction 0.4 lies 20
  // units along.
  for (GradientStop& s : stops) s.offset *= length;
  g.stops = std::move(stops);
  g.left = box.left;
  g.top = box.top;
  g.right = box.right;
  g.bottom = box.bottom;
  g.angle = angle;
  return FillLayer{std::move(g)};
}

// The inner box of a screen: the box shrunk by 1.
RoundedBox inner_glass(const RoundedBox& box) noexcept { return shrink_box(box, 1.0f); }

// The soft glare from the top left, pixel by pixel over the box and one unit
// around it.
void paint_glare(Canvas& canvas, const RoundedBox& box, const RoundedBox& inner) {
  const float iw = inner.right - inner.left, ih = inner.bottom - inner.top, ir = inner.radius;
  const float s = canvas.scale;
  // The region is limited to the canvas's window, so canvas.at is only reached for pixels inside
  // it.
  const PixelRegion r = intersect(region_around(canvas, box, 1.0f), canvas.window);
  const float icx = (inner.left + inner.right) * 0.5f, icy = (inner.top + inner.bottom) * 0.5f;
  // The glare's ellipse is centred 12 % across the glass and a tenth of its height above the
  // glass's top, with radii of 1.3 × width and 0.9 × height.
  const float gx = inner.left + 0.12f * iw, gy = inner.top - 0.1f * ih;
  const float rx = 1.3f * iw, ry = 0.9f * ih;
  for (std::uint32_t y = r.y0; y < r.y1; ++y) {
    const float py = (static_cast<float>(y) + 0.5f) / s;
    for (std::uint32_t x = r.x0; x < r.x1; ++x) {
      const float px = (static_cast<float>(x) + 0.5f) / s;
      // Coverage of the inner box from its signed distance.
      const float ux = std::fabs(px - icx) + ir - iw / 2.0f;
      const float uy = std::fabs(py - icy) + ir - ih / 2.0f;
      const float mx = std::max(ux, 0.0f), my = std::max(uy, 0.0f);
      // Signed distance to the rounded inner box, negative inside.
      const float d = std::sqrt(mx * mx + my * my) + std::min(std::max(ux, uy), 0.0f) - ir;
      // d × s is the distance in pixels: an edge through the pixel centre gives 0.5, and half a
      // pixel inside gives 1.
      const float cov = std::clamp(0.5f - d * s, 0.0f, 1.0f);
      // The negated test also skips NaN coverage.
      if (!(cov > 0.0f)) continue;
      const float ex = (px - gx) / rx, ey = (py - gy) / ry;
      const float q = std::sqrt(ex * ex + ey * ey);
      if (!(q < 0.6f)) continue;
      // Intensity falls linearly from 23/255 at the centre to 6/255 at q = 0.4, then to 0 at q =
      // 0.6, so the two pieces meet and the glare ends without a step.
      const float intensity = q < 0.4f ? 23.0f / 255.0f - (q / 0.4f) * (17.0f / 255.0f)
                                       : (1.0f - (q - 0.4f) / 0.2f) * (6.0f / 255.0f);
      const float c = cov * intensity;
      if (c > 0.0f) composite(canvas.at(x, y), c, LIGHT);
    }
  }
}

}  // namespace

FillLayer gradient_layer(const RoundedBox& box, std::span<const StopRow> table, std::size_t n) {
  std::vector<GradientStop> stops;
  // n beyond the table's size takes the whole table.
  for (std::size_t i = 0; i < std::min(n, table.size()); ++i) {
    // The bytes of 0xRRGGBBAA are read from high to low as red, green, blue and alpha, each over
    // 255.
    const std::uint32_t c = table[i].colour;
    stops.push_back({table[i].fraction,
                     {static_cast<float>(c >> 24) / 255.0f, static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                      static_cast<float>((c >> 8) & 0xFF) / 255.0f, static_cast<float>(c & 0xFF) / 255.0f}});
  }
  return fraction_layer(box, STRIPE_ANGLE, std::move(stops));
}

BoxStyle screen_style(const RoundedBox& box) {
  BoxStyle style;
  style.box = box;
  style.border_colour = palette::RULE_RED;
  style.border_width = 1.0f;
  // The band's light fades from alpha 18/255 to 5/255 over the top 40 % and cuts off at 41 %. It
  // is listed first, so it lies over the plate.
  style.fills = {
      fraction_layer(inner_glass(box), 180.0f,
                     {{0.0f, with_alpha(LIGHT, alpha255(18))},
                      {0.4f, with_alpha(LIGHT, alpha255(5))},
                      {0.41f, TRANSPARENT}}),
      FillLayer{FillLayer::Solid{palette::PLATE}},
  };
  // Fields are dx, dy, blur, spread, colour and inset; the first listed is painted last, on top.
  style.shadows = {
      {0, 1, 0, 0, with_alpha(LIGHT, alpha255(31)), 1},
      {0, -2, 6, 0, with_alpha(BLACK, 0.6f), 1},
      {0, 1, 2, 0, BLACK, 0},
  };
  return style;
}

FillLayer char_cells_layer(float x0, float top, float bottom, float advance) {
  FillLayer::Linear cells;
  const Rgba lit = with_alpha(LIGHT, alpha255(12));
  // The two stops at advance − 1 give a hard switch: with an advance of 6.6, a cell is lit from 0
  // to 5.6 and clear from 5.6 to 6.6, and the pattern repeats every period.
  cells.stops = {{0.0f, lit}, {advance - 1.0f, lit}, {advance - 1.0f, TRANSPARENT}, {advance, TRANSPARENT}};
  cells.repeat = 1;
  cells.period = advance;
  cells.left = x0;
  cells.top = top;
  cells.right = x0 + advance;
  cells.bottom = bottom;
  cells.angle = 90.0f;
  return FillLayer{std::move(cells)};
}

void paint_char_cells(Canvas& canvas, std::uint32_t count, float x, float y, float size, float line_height) {
  if (count == 0) return;
  // Rounding x and flooring the width put the strip's ends on whole units.
  const float x0 = std::floor(x + 0.5f);
  const float advance = size * CELL_ADVANCE_EM;
  const float width = std::floor(static_cast<float>(count) * advance);
  // The cells sit 0.78 of the line high, centred a little above the middle.
  const float top = y + (line_height - 0.78f * line_height) * 0.55f;
  const float bottom = top + 0.78f * line_height;
  paint_layer(canvas, box_mask(canvas, {x0, top, x0 + width, bottom, 0.0f, 0}), char_cells_layer(x0, top, bottom, advance));
}

void filter_box(Canvas& canvas, const RoundedBox& box) {
  // The mask lies within the canvas's window.
  const CoverageMask mask = box_mask(canvas, box);
  // Working in 64 bits keeps left + width from overflowing.
  const std::int64_t x0 = mask.left, x1 = std::int64_t{mask.left} + mask.width;
  const std::int64_t y0 = mask.top, y1 = std::int64_t{mask.top} + mask.height;
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) {
      const float k = static_cast<float>(mask.at(x, y)) / 255.0f;
      if (!(k > 0.0f)) continue;
      Rgba& p = canvas.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      const float a = p.a;
      const auto lift = [&](float& c) {
        if (a > 0.0f) {
          // Colours are un-premultiplied, lifted and clamped to 0 .. 1, then premultiplied again.
          // Straight 0.8 becomes 0.874 and 0.2 about 0.2, and the result is mixed in by coverage
          // k.
          const float lifted = std::clamp(((c / a) * 1.07f - 0.5f) * 1.05f + 0.5f, 0.0f, 1.0f) * a;
          c = c + k * (lifted - c);
        } else {
          // Where alpha is 0, the colour is pulled toward 0 by the coverage.
          c = c - k * c;
        }
      };
      lift(p.r);
      lift(p.g);
      lift(p.b);
    }
  }
}

BoxStyle sheen_style(const RoundedBox& box) {
  const RoundedBox inner = inner_glass(box);
  BoxStyle style;
  style.box = box;
  style.border_colour = with_alpha(LIGHT, alpha255(26));
  style.border_width = 1.0f;
  // Both stripes and the bottom shade lie on the inner box; the shade darkens from 65 % of the
  // gradient line to its end.
  style.fills = {
      gradient_layer(inner, STRIPE_A, STRIPE_A.size()),
      gradient_layer(inner, STRIPE_B, STRIPE_B.size()),
      fraction_layer(inner, 180.0f, {{0.65f, TRANSPARENT}, {1.0f, with_alpha(BLACK, alpha255(41))}}),
  };
  // All six shadows are inset: one-unit lit and dark edges, a spread-2 light band, and a faint
  // glow blurred by 8.
  style.shadows = {
      {0, 1, 0, 0, with_alpha(LIGHT, alpha255(64)), 1},
      {1, 0, 0, 0, with_alpha(LIGHT, alpha255(28)), 1},
      {-1, 0, 0, 0, with_alpha(BLACK, alpha255(128)), 1},
      {0, -1, 0, 0, with_alpha(BLACK, alpha255(158)), 1},
      {0, 0, 0, 2, with_alpha(LIGHT, alpha255(7)), 1},
      {0, 0, 8, 0, with_alpha(LIGHT, alpha255(10)), 1},
  };
  return style;
}

void paint_sheen(Canvas& canvas, const RoundedBox& box) {
  // The style comes first so the glare and highlights lie over its stripes and shadows.
  draw_box(canvas, sheen_style(box));
  const RoundedBox inner = inner_glass(box);

  const float iw = inner.right - inner.left, ih = inner.bottom - inner.top;
  // Without width or height there is no glass to light: the glare's ellipse
  // would divide by zero, and the left highlight, placed a unit in from the
  // glass's left edge, would land outside the box.
  if (!(iw > 0.0f) || !(ih > 0.0f)) return;
  paint_glare(canvas, box, inner);
  // A one-unit-tall line one unit below the glass's top, from 10 % to 66 % of its width, fading in
  // and out along its length.
  const RoundedBox top_line{inner.left + 0.1f * iw, inner.top + 1.0f, inner.left + 0.66f * iw, inner.top + 2.0f, 0.0f, 0};
  paint_layer(canvas, box_mask(canvas, top_line),
              fraction_layer(top_line, 90.0f,
                             {{0.0f, TRANSPARENT},
                              {0.35f, with_alpha(HIGHLIGHT, alpha255(89))},
                              {0.7f, with_alpha(HIGHLIGHT, alpha255(51))},
                              {1.0f, TRANSPARENT}}));
  // A one-unit-wide line one unit in from the left, from 18 % to 82 % of the glass's height.
  const RoundedBox left_line{inner.left + 1.0f, inner.top + 0.18f * ih, inner.left + 2.0f, inner.top + 0.82f * ih, 0.0f, 0};
  paint_layer(canvas, box_mask(canvas, left_line),
              fraction_layer(left_line, 180.0f,
                             {{0.0f, TRANSPARENT},
                              {0.4f, with_alpha(HIGHLIGHT, alpha255(38))},
                              {1.0f, TRANSPARENT}}));
}

}  // namespace drovmere
