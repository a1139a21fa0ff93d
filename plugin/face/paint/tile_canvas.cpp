#include "plugin/face/paint/tile_canvas.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/numeric.hpp"

namespace drovmere {
namespace {

// Raised to 0 when negative (or not a number): tiles never start left of or
// above the plate.
float at_least_zero(float v) noexcept { return v > 0.0f ? v : 0.0f; }

// The plate position of pixel edge `pixel`, the edge of plate position
// `edge`: the edge itself when it lies on that pixel edge exactly (so tiles
// whose edges fall on whole pixels keep them as their origins, bit for
// bit), else pixel / scale.
float grid_origin(float edge, std::uint32_t pixel, float scale) noexcept {
  if (!(scale > 0.0f) || static_cast<float>(pixel) == edge * scale) return edge;
  return static_cast<float>(pixel) / scale;
}

}  // namespace

Rect tile_bounds(const Rect& rect, float margin) noexcept {
  const float left = at_least_zero(2.0f * std::floor((rect.x - margin) / 2.0f));
  const float top = at_least_zero(2.0f * std::floor((rect.y - margin) / 2.0f));
  const float right = 2.0f * std::ceil((rect.x + rect.width + margin) / 2.0f);
  const float bottom = 2.0f * std::ceil((rect.y + rect.height + margin) / 2.0f);
  return {left, top, right - left, bottom - top};
}

std::int64_t plate_pixel(float p, float scale) noexcept {
  return saturate_cast<std::int64_t>(round_half_away(p * scale));
}

TileGrid tile_grid(const Rect& rect, float margin, float scale) noexcept {
  const Rect b = tile_bounds(rect, margin);
  // Tile edges lie at or right of and below the plate's corner, so only a
  // negative scale gives a negative pixel edge: it gives no pixels.
  const auto edge = [scale](float p) {
    return static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(plate_pixel(p, scale), 0, std::numeric_limits<std::uint32_t>::max()));
  };
  const PixelRegion pixels{edge(b.x), edge(b.y), edge(b.x + b.width), edge(b.y + b.height)};
  return {pixels, grid_origin(b.x, pixels.x0, scale), grid_origin(b.y, pixels.y0, scale)};
}

PixelRegion tile_pixels_of(const Rect& rect, float margin, float scale, const Rect& area) noexcept {
  const TileGrid g = tile_grid(rect, margin, scale);
  const std::uint32_t width = g.pixels.width(), height = g.pixels.height();
  constexpr float ROOM = 2.0f;  // pixels
  // A pixel index limited to 0..limit (NaN gives 0).
  const auto limited = [](float p, std::uint32_t limit) {
    return p > 0.0f ? std::min(saturate_cast<std::uint32_t>(p), limit) : 0u;
  };
  const auto low = [&](float v, float origin, std::uint32_t limit) {
    return limited(std::floor((v - origin) * scale) - ROOM, limit);
  };
  const auto high = [&](float v, float origin, std::uint32_t limit) {
    return limited(std::ceil((v - origin) * scale) + ROOM, limit);
  };
  return intersect({low(area.x, g.origin_x, width), low(area.y, g.origin_y, height),
                    high(area.x + area.width, g.origin_x, width), high(area.y + area.height, g.origin_y, height)},
                   {0, 0, width, height});
}

Canvas tile_canvas(const Rect& rect, float margin, float scale, const std::optional<PixelRegion>& part) {
  const TileGrid g = tile_grid(rect, margin, scale);
  const std::uint32_t width = g.pixels.width(), height = g.pixels.height();
  return Canvas(width, height, scale, g.origin_x, g.origin_y, 1, part.value_or(PixelRegion{0, 0, width, height}));
}

}  // namespace drovmere
