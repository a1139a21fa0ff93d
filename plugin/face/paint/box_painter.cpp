#include "plugin/face/paint/box_painter.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

// The columns [x0, x1) of row y that lie in both the mask's rectangle and
// [lo, hi); x0 = x1 when there are none.
struct Span {
  std::int64_t x0 = 0, x1 = 0;
};
Span mask_span(const CoverageMask& m, std::int64_t y, std::int64_t lo, std::int64_t hi) noexcept {
  if (y < m.top || y >= std::int64_t{m.top} + m.height) return {lo, lo};
  const std::int64_t a = std::clamp<std::int64_t>(m.left, lo, hi);
  const std::int64_t b = std::clamp<std::int64_t>(std::int64_t{m.left} + m.width, a, hi);
  return {a, b};
}

// The mask's bytes from canvas pixel (x, y) on, which must lie in its
// rectangle; the row continues to the rectangle's right edge.
const std::uint8_t* mask_bytes(const CoverageMask& m, std::int64_t x, std::int64_t y) noexcept {
  return m.bytes.data() + ((y - m.top) * m.width + (x - m.left));
}

// The grid of a shape's coverage over the region, unblurred: the mask's
// coverage (0 outside its rectangle), or 1 minus that when inset.
std::vector<float> coverage_grid(const CoverageMask& mask, bool inset, const PixelRegion& region) {
  const std::uint32_t w = region.width(), h = region.height();
  std::vector<float> grid(static_cast<std::size_t>(w) * h, inset ? 1.0f : 0.0f);
  const std::array<float, 256>& table = inset ? COVERAGE.complement : COVERAGE.fraction;
  for (std::uint32_t j = 0; j < h; ++j) {
    const std::int64_t y = std::int64_t{region.y0} + j;
    const Span span = mask_span(mask, y, region.x0, region.x1);
    if (span.x0 == span.x1) continue;
    float* row = grid.data() + static_cast<std::size_t>(j) * w + (span.x0 - region.x0);
    const std::uint8_t* bytes = mask_bytes(mask, span.x0, y);
    for (std::int64_t i = 0; i < span.x1 - span.x0; ++i) row[i] = table[bytes[i]];
  }
  return grid;
}

// One shadow, with the clip mask already made: the box's mask for a drop
// shadow, the inner box's for an inner shadow. The coverage of a region pixel
// is (1 − clip) × grid for a drop shadow and clip × grid for an inner one;
// only where it can be above 0 is anything computed.
//
// The region and the shape's coverage are those of the whole canvas, so that
// the blur gives every pixel of the canvas's window what it gives it on the
// whole canvas; only the window's pixels are blurred and painted.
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
  // The pixels painted: the region's part of the window.
  const PixelRegion painted = intersect(region, canvas.window);
  if (painted.empty()) return;
  const std::vector<float> kernel = gaussian_kernel(sigma * canvas.scale);
  const Rgba colour = premultiply(shadow.colour);
  const auto& fraction = COVERAGE.fraction;
  const auto& complement = COVERAGE.complement;
  const std::int64_t wx0 = canvas.window.x0;

  if (kernel.empty()) {
    // Unblurred, the grid is the shape's own coverage: read it straight from
    // its mask. A drop shadow lies within the shape's mask, an inner one
    // within the clip's.
    const CoverageMask shape_mask = box_mask(canvas, shape, painted);
    const CoverageMask& bound = inset ? clip : shape_mask;
    const CoverageMask& other = inset ? shape_mask : clip;
    // The bound's coverage counts as it is, the other's as its complement.
    // Shape and clip multiply in the order the grid would: clip first for an
    // inner shadow, (1 − clip) first for a drop shadow.
    const auto paint = [&](Rgba* out, const std::uint8_t* b, std::uint8_t o) {
      const float k = inset ? fraction[*b] * complement[o] : complement[o] * fraction[*b];
      if (k > 0.0f) composite(*out, k, colour);
    };
    constexpr std::uint64_t ALL_FULL = ~std::uint64_t{0};
    for (std::int64_t y = painted.y0; y < painted.y1; ++y) {
      const Span span = mask_span(bound, y, painted.x0, painted.x1);
      if (span.x0 == span.x1) continue;
      const std::uint8_t* b = mask_bytes(bound, span.x0, y);
      Rgba* out = canvas.row(static_cast<std::uint32_t>(y)) + (span.x0 - wx0);
      // Indexed from the span's first column.
      const auto at = [&](std::int64_t x) { return out + (x - span.x0); };
      const auto bound_at = [&](std::int64_t x) { return b + (x - span.x0); };
      // Off the other mask's rectangle its coverage is 0.
      const Span inside = mask_span(other, y, span.x0, span.x1);
      for (std::int64_t x = span.x0; x < inside.x0; ++x) paint(at(x), bound_at(x), 0);
      if (inside.x0 < inside.x1) {
        const std::uint8_t* o = mask_bytes(other, inside.x0, y);
        const auto other_at = [&](std::int64_t x) { return o + (x - inside.x0); };
        std::int64_t x = inside.x0;
        while (x < inside.x1) {
          // Where the other mask is full its complement is 0 and so is the
          // coverage: eight such bytes at a time are passed over.
          std::uint64_t eight;
          if (x + 8 <= inside.x1 && (std::memcpy(&eight, other_at(x), 8), eight == ALL_FULL)) {
            x += 8;
            continue;
          }
          paint(at(x), bound_at(x), *other_at(x));
          ++x;
        }
      }
      for (std::int64_t x = std::max(inside.x1, span.x0); x < span.x1; ++x) paint(at(x), bound_at(x), 0);
    }
    return;
  }

  // Only the painted pixels are blurred; an inner shadow shows only inside
  // the clip's rectangle besides.
  PixelRegion blurred = painted;
  if (inset) {
    blurred = intersect(blurred, {static_cast<std::uint32_t>(std::max(clip.left, 0)),
                                  static_cast<std::uint32_t>(std::max(clip.top, 0)),
                                  static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{clip.left} + clip.width, 0)),
                                  static_cast<std::uint32_t>(std::max<std::int64_t>(std::int64_t{clip.top} + clip.height, 0))});
    if (blurred.empty()) return;
  }
  // The blur of those pixels reads the grid no further than the kernel's
  // radius from them, and repeats the region's edge beyond it: the grid is
  // made over that much of the region alone (the region's edges stay where
  // they are reached, so every read is the same value).
  const auto radius = static_cast<std::uint32_t>(kernel.size() / 2);
  const auto less = [](std::uint32_t v, std::uint32_t by, std::uint32_t floor) {
    return v > floor + by ? v - by : floor;
  };
  const PixelRegion grid_area{less(blurred.x0, radius, region.x0), less(blurred.y0, radius, region.y0),
                              std::min(blurred.x1 + radius, region.x1), std::min(blurred.y1 + radius, region.y1)};
  std::vector<float> grid = coverage_grid(box_mask(canvas, shape, grid_area), inset, grid_area);
  const BlurWindow window{blurred.x0 - grid_area.x0, blurred.y0 - grid_area.y0, blurred.x1 - grid_area.x0,
                          blurred.y1 - grid_area.y0};
  gaussian_blur(grid, grid_area.width(), grid_area.height(), kernel, window);
  const std::uint32_t w = grid_area.width();
  // An inner shadow paints the rows of the clip's rectangle alone.
  for (std::int64_t y = blurred.y0; y < blurred.y1; ++y) {
    // Both indexed by canvas column.
    const float* grid_row = grid.data() + static_cast<std::size_t>(y - grid_area.y0) * w;
    const auto g = [&](std::int64_t x) { return grid_row[x - grid_area.x0]; };
    Rgba* held = canvas.row(static_cast<std::uint32_t>(y));
    const auto out = [&](std::int64_t x) -> Rgba& { return held[x - wx0]; };
    const Span in_clip = mask_span(clip, y, painted.x0, painted.x1);
    const std::uint8_t* c = in_clip.x0 < in_clip.x1 ? mask_bytes(clip, in_clip.x0, y) : nullptr;
    if (inset) {
      for (std::int64_t x = in_clip.x0; x < in_clip.x1; ++x) {
        const float k = fraction[c[x - in_clip.x0]] * g(x);
        if (k > 0.0f) composite(out(x), k, colour);
      }
      continue;
    }
    // Outside the clip's rectangle the clip is 0, so the coverage is the grid.
    const auto plain = [&](std::int64_t a, std::int64_t b) {
      for (std::int64_t x = a; x < b; ++x) {
        const float k = g(x);
        if (k > 0.0f) composite(out(x), k, colour);
      }
    };
    plain(painted.x0, in_clip.x0);
    for (std::int64_t x = in_clip.x0; x < in_clip.x1; ++x) {
      const float k = complement[c[x - in_clip.x0]] * g(x);
      if (k > 0.0f) composite(out(x), k, colour);
    }
    plain(in_clip.x1, painted.x1);
  }
}

// The style as a snapping canvas paints it: its edges on whole plate units,
// halves up. The box is given in canvas-local units, so a canvas whose
// origin is not a whole plate position (a tile whose edge falls between
// pixels) rounds local + the origin's fraction and takes the fraction off
// again: a box crossing from one tile into the next is snapped alike in
// both. With a whole origin the fraction is 0 and this is
// floor(local + 0.5) exactly.
BoxStyle snapped(const BoxStyle& style, const Canvas& canvas) {
  const float fx = canvas.origin_x - std::floor(canvas.origin_x);
  const float fy = canvas.origin_y - std::floor(canvas.origin_y);
  BoxStyle out = style;
  RoundedBox& b = out.box;
  b.left = std::floor(style.box.left + fx + 0.5f) - fx;
  b.top = std::floor(style.box.top + fy + 0.5f) - fy;
  b.right = std::floor(style.box.right + fx + 0.5f) - fx;
  b.bottom = std::floor(style.box.bottom + fy + 0.5f) - fy;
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

PixelRegion region_around(const Canvas& canvas, const RoundedBox& box, float reach) noexcept {
  const float s = canvas.scale;
  return {pixel_limit(std::floor((box.left - reach) * s), canvas.width),
          pixel_limit(std::floor((box.top - reach) * s), canvas.height),
          pixel_limit(std::ceil((box.right + reach) * s), canvas.width),
          pixel_limit(std::ceil((box.bottom + reach) * s), canvas.height)};
}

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
  if (region.width() == 0 || region.height() == 0) return {};
  std::vector<float> grid = coverage_grid(box_mask(canvas, shape, region), inset, region);
  gaussian_blur(grid, region.width(), region.height(), gaussian_kernel(sigma * canvas.scale));
  return grid;
}

void draw_shadow(Canvas& canvas, const BoxStyle& style, const BoxShadow& shadow) {
  paint_shadow(canvas, style, shadow, box_mask(canvas, shadow.inset != 0 ? inner_box(style) : style.box));
}

void draw_box(Canvas& canvas, const BoxStyle& given) {
  BoxStyle snapped_copy;
  const BoxStyle* style = &given;
  if (canvas.snap == 1) {
    snapped_copy = snapped(given, canvas);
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
