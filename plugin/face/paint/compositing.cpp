#include "plugin/face/paint/compositing.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "plugin/face/scan/fill_path.hpp"
#include "plugin/face/scan/path.hpp"

namespace drovmere {
namespace {

// The part of a mask's rectangle that lies on the canvas, as half-open
// pixel ranges; empty when they do not overlap.
struct PixelRange {
  std::int64_t x0, x1, y0, y1;
  [[nodiscard]] bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
};

PixelRange on_canvas(const Canvas& canvas, const CoverageMask& mask) noexcept {
  return {std::max<std::int64_t>(mask.left, 0),
          std::min<std::int64_t>(std::int64_t{mask.left} + mask.width, canvas.width),
          std::max<std::int64_t>(mask.top, 0),
          std::min<std::int64_t>(std::int64_t{mask.top} + mask.height, canvas.height)};
}

constexpr float coverage(std::uint8_t byte) noexcept { return static_cast<float>(byte) / 255.0f; }

// The pixel centre's local plate coordinate of pixel index i.
float centre(std::int64_t i, float scale) noexcept { return (static_cast<float>(i) + 0.5f) / scale; }

}  // namespace

CoverageMask box_mask(const Canvas& canvas, const RoundedBox& box) {
  const float s = canvas.scale;
  const float l = box.left * s, t = box.top * s, r = box.right * s, b = box.bottom * s, radius = box.radius * s;
  return fill_path(box.rounded_top_only == 1 ? rounded_top_path(l, t, r, b, radius)
                                             : rounded_rect_path(l, t, r, b, radius));
}

void paint_layer(Canvas& canvas, const CoverageMask& mask, const FillLayer& layer, const CoverageMask* clip) {
  const PixelRange range = on_canvas(canvas, mask);
  if (range.empty()) return;
  const LayerShader shader(layer);
  const bool solid = shader.is_solid();
  const Rgba solid_colour = solid ? shader.at(0.0f, 0.0f) : Rgba{};
  if (solid && !(solid_colour.a > 0.0f)) return;  // composites to nothing anywhere
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    const std::uint8_t* row = mask.bytes.data() + (y - mask.top) * mask.width - mask.left;
    Rgba* out = canvas.pixels.data() + y * canvas.width;
    const float py = centre(y, canvas.scale);
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
      float k = coverage(row[x]);
      if (clip != nullptr) k *= coverage(clip->at(x, y));
      if (!(k > 0.0f)) continue;
      composite(out[x], k, solid ? solid_colour : shader.at(centre(x, canvas.scale), py));
    }
  }
}

void fill_ring(Canvas& canvas, const RoundedBox& outer, const RoundedBox& inner, const Rgba& colour) {
  const CoverageMask m_outer = box_mask(canvas, outer);
  const PixelRange range = on_canvas(canvas, m_outer);
  if (range.empty()) return;
  const CoverageMask m_inner = box_mask(canvas, inner);
  const Rgba premultiplied = premultiply(colour);
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    Rgba* out = canvas.pixels.data() + y * canvas.width;
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
      const float k = std::max(coverage(m_outer.at(x, y)) - coverage(m_inner.at(x, y)), 0.0f);
      if (!(k > 0.0f)) continue;
      composite(out[x], k, premultiplied);
    }
  }
}

void paint_in_layer(Canvas& canvas, const std::function<void(Canvas&)>& body) {
  // The scratch canvas shares the origin too, so a body painter that places
  // itself by plate position lands where it would on the canvas itself.
  Canvas scratch(canvas.width, canvas.height, canvas.scale, canvas.origin_x, canvas.origin_y, canvas.snap);
  body(scratch);
  const std::size_t n = std::min(scratch.pixels.size(), canvas.pixels.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Rgba& s = scratch.pixels[i];
    const float a = DISABLED_OPACITY * s.a;
    if (!(a > 0.0f)) continue;
    Rgba& p = canvas.pixels[i];
    const float keep = 1.0f - a;
    p.r = DISABLED_OPACITY * s.r + keep * p.r;
    p.g = DISABLED_OPACITY * s.g + keep * p.g;
    p.b = DISABLED_OPACITY * s.b + keep * p.b;
    p.a = a + keep * p.a;
  }
}

std::vector<std::uint8_t> canvas_to_rgba8(const Canvas& canvas) {
  std::vector<std::uint8_t> out(canvas.pixels.size() * 4);
  const auto byte = [](float v) {
    // NaN fails both comparisons of the clamp and ends as 0 in the cast.
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return saturate_cast<std::uint8_t>(round_half_away(v * 255.0f));
  };
  std::size_t o = 0;
  for (const Rgba& p : canvas.pixels) {
    out[o++] = byte(p.r);
    out[o++] = byte(p.g);
    out[o++] = byte(p.b);
    out[o++] = byte(p.a);
  }
  return out;
}

}  // namespace drovmere
