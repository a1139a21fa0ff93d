#include "plugin/face/paint/box_painter.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/gaussian_blur.hpp"

namespace drovmere {
namespace {

// A pixel index from a floored or ceiled position: NaN and negatives give 0,
// anything beyond the canvas gives its size.
std::uint32_t pixel_limit(float v, std::uint32_t size) noexcept {
  return std::min(saturate_cast<std::uint32_t>(v), size);
}

// The pixels of `box` grown by `reach` units, clipped to the canvas.
PixelRegion region_around(const Canvas& canvas, const RoundedBox& box, float reach) noexcept {
  const float s = canvas.scale;
  return {pixel_limit(std::floor((box.left - reach) * s), canvas.width),
          pixel_limit(std::floor((box.top - reach) * s), canvas.height),
          pixel_limit(std::ceil((box.right + reach) * s), canvas.width),
          pixel_limit(std::ceil((box.bottom + reach) * s), canvas.height)};
}

constexpr float coverage(std::uint8_t byte) noexcept { return static_cast<float>(byte) / 255.0f; }

// One shadow, with the clip mask already made: the box's mask for a drop
// shadow, the inner box's for an inner shadow.
void paint_shadow(Canvas& canvas, const BoxStyle& style, const BoxShadow& shadow, const CoverageMask& clip) {
  // A transparent shadow composites to nothing; spare the blur.
  if (!(shadow.colour.a > 0.0f)) return;
  const float sigma = shadow.blur * 0.5f;
  const float reach = std::fabs(shadow.dy) + std::fabs(shadow.dx) + std::fabs(shadow.spread) + 1.5f * shadow.blur + 2.0f;
  const bool inset = shadow.inset != 0;
  const RoundedBox frame = inset ? inner_box(style) : style.box;
  const RoundedBox shape = inset ? shrink_box(move_box(frame, shadow.dx, shadow.dy), shadow.spread)
                                 : shrink_box(move_box(frame, shadow.dx, shadow.dy), -shadow.spread);
  const PixelRegion region = region_around(canvas, inset ? frame : shape, reach);
  if (region.width() == 0 || region.height() == 0) return;
  const std::vector<float> grid = shadow_coverage(canvas, shape, inset, region, sigma);
  const Rgba colour = premultiply(shadow.colour);
  const std::uint32_t w = region.width();
  for (std::uint32_t y = region.y0; y < region.y1; ++y) {
    const float* g = grid.data() + static_cast<std::size_t>(y - region.y0) * w;
    Rgba* out = canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.width;
    for (std::uint32_t x = region.x0; x < region.x1; ++x) {
      const float c = coverage(clip.at(x, y));
      const float k = (inset ? c : 1.0f - c) * g[x - region.x0];
      if (!(k > 0.0f)) continue;
      composite(out[x], k, colour);
    }
  }
}

// The style as a snapping canvas paints it.
BoxStyle snapped(const BoxStyle& style) {
  BoxStyle out = style;
  RoundedBox& b = out.box;
  b.left = std::floor(style.box.left + 0.5f);
  b.top = std::floor(style.box.top + 0.5f);
  b.right = std::floor(style.box.right + 0.5f);
  b.bottom = std::floor(style.box.bottom + 0.5f);
  const float dx = b.left - style.box.left;
  const float dy = b.top - style.box.top;
  // Gradients move with the box's top-left corner.
  if (dx != 0.0f || dy != 0.0f) {
    for (FillLayer& layer : out.fills) layer = translate_layer(layer, dx, dy);
  }
  if (style.border_width > 0.0f) out.border_width = std::max(std::floor(style.border_width), 1.0f);
  return out;
}

}  // namespace

RoundedBox shrink_box(const RoundedBox& box, float amount) noexcept {
  RoundedBox out;
  out.left = box.left + amount;
  out.top = box.top + amount;
  out.right = std::max(out.left, box.right - amount);
  out.bottom = std::max(out.top, box.bottom - amount);
  out.radius = std::min({std::max(box.radius - amount, 0.0f), (out.right - out.left) * 0.5f,
                         (out.bottom - out.top) * 0.5f});
  out.rounded_top_only = box.rounded_top_only;
  return out;
}

RoundedBox move_box(const RoundedBox& box, float dx, float dy) noexcept {
  RoundedBox out = box;
  out.left += dx;
  out.right += dx;
  out.top += dy;
  out.bottom += dy;
  return out;
}

RoundedBox inner_box(const BoxStyle& style) noexcept { return shrink_box(style.box, style.border_width); }

std::vector<float> shadow_coverage(const Canvas& canvas, const RoundedBox& shape, bool inset,
                                   const PixelRegion& region, float sigma) {
  const std::uint32_t w = region.width(), h = region.height();
  std::vector<float> grid(static_cast<std::size_t>(w) * h);
  if (grid.empty()) return grid;
  const CoverageMask mask = box_mask(canvas, shape);
  for (std::uint32_t j = 0; j < h; ++j) {
    float* row = grid.data() + static_cast<std::size_t>(j) * w;
    for (std::uint32_t i = 0; i < w; ++i) {
      const float c = coverage(mask.at(std::int64_t{region.x0} + i, std::int64_t{region.y0} + j));
      row[i] = inset ? 1.0f - c : c;
    }
  }
  const std::vector<float> kernel = gaussian_kernel(sigma * canvas.scale);
  gaussian_blur(grid, w, h, kernel);
  return grid;
}

void draw_shadow(Canvas& canvas, const BoxStyle& style, const BoxShadow& shadow) {
  paint_shadow(canvas, style, shadow, box_mask(canvas, shadow.inset != 0 ? inner_box(style) : style.box));
}

void draw_box(Canvas& canvas, const BoxStyle& given) {
  BoxStyle snapped_copy;
  const BoxStyle* style = &given;
  if (canvas.snap == 1) {
    snapped_copy = snapped(given);
    style = &snapped_copy;
  }
  const bool any_drop = std::any_of(style->shadows.begin(), style->shadows.end(),
                                    [](const BoxShadow& s) { return s.inset == 0; });
  const bool any_inset = std::any_of(style->shadows.begin(), style->shadows.end(),
                                     [](const BoxShadow& s) { return s.inset != 0; });
  // One mask of the box serves the drop shadows' clip and every fill layer.
  CoverageMask mask;
  if (any_drop || !style->fills.empty()) mask = box_mask(canvas, style->box);

  // Walking each list from its last entry to its first puts the first on top.
  for (auto s = style->shadows.rbegin(); s != style->shadows.rend(); ++s) {
    if (s->inset == 0) paint_shadow(canvas, *style, *s, mask);
  }
  for (auto layer = style->fills.rbegin(); layer != style->fills.rend(); ++layer) paint_layer(canvas, mask, *layer);
  if (any_inset) {
    const CoverageMask inner = box_mask(canvas, inner_box(*style));
    for (auto s = style->shadows.rbegin(); s != style->shadows.rend(); ++s) {
      if (s->inset != 0) paint_shadow(canvas, *style, *s, inner);
    }
  }
  if (style->border_width > 0.0f) fill_ring(canvas, style->box, inner_box(*style), style->border_colour);
}

}  // namespace drovmere
