#include "plugin/face/paint/tile_canvas.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"

namespace drovmere {
namespace {

// Raised to 0 when negative (or not a number): tiles never start left of or
// above the plate.
float at_least_zero(float v) noexcept { return v > 0.0f ? v : 0.0f; }

}  // namespace

TileBounds tile_bounds(const Rect& rect, float margin) noexcept {
  TileBounds b;
  b.left = at_least_zero(2.0f * std::floor((rect.x - margin) / 2.0f));
  b.top = at_least_zero(2.0f * std::floor((rect.y - margin) / 2.0f));
  b.right = 2.0f * std::ceil((rect.x + rect.width + margin) / 2.0f);
  b.bottom = 2.0f * std::ceil((rect.y + rect.height + margin) / 2.0f);
  return b;
}

std::uint32_t tile_pixels(float length, float scale) noexcept {
  return saturate_cast<std::uint32_t>(round_half_away(length * scale));
}

PixelRegion tile_pixels_of(const Rect& rect, float margin, float scale, const Rect& area) noexcept {
  const TileBounds b = tile_bounds(rect, margin);
  const std::uint32_t width = tile_pixels(b.right - b.left, scale), height = tile_pixels(b.bottom - b.top, scale);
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
  return intersect({low(area.x, b.left, width), low(area.y, b.top, height), high(area.x + area.width, b.left, width),
                    high(area.y + area.height, b.top, height)},
                   {0, 0, width, height});
}

Canvas tile_canvas(const Rect& rect, float margin, float scale, const std::optional<PixelRegion>& part) {
  const TileBounds b = tile_bounds(rect, margin);
  const std::uint32_t width = tile_pixels(b.right - b.left, scale), height = tile_pixels(b.bottom - b.top, scale);
  return Canvas(width, height, scale, b.left, b.top, 1, part.value_or(PixelRegion{0, 0, width, height}));
}

}  // namespace drovmere
