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

Rect tile_bounds(const Rect& rect, float margin) noexcept {
  const float left = at_least_zero(2.0f * std::floor((rect.x - margin) / 2.0f));
  const float top = at_least_zero(2.0f * std::floor((rect.y - margin) / 2.0f));
  const float right = 2.0f * std::ceil((rect.x + rect.width + margin) / 2.0f);
  const float bottom = 2.0f * std::ceil((rect.y + rect.height + margin) / 2.0f);
  return {left, top, right - left, bottom - top};
}

std::uint32_t tile_pixels(float length, float scale) noexcept {
  return saturate_cast<std::uint32_t>(round_half_away(length * scale));
}

PixelRegion tile_pixels_of(const Rect& rect, float margin, float scale, const Rect& area) noexcept {
  const Rect b = tile_bounds(rect, margin);
  const std::uint32_t width = tile_pixels(b.width, scale), height = tile_pixels(b.height, scale);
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
  return intersect({low(area.x, b.x, width), low(area.y, b.y, height), high(area.x + area.width, b.x, width),
                    high(area.y + area.height, b.y, height)},
                   {0, 0, width, height});
}

Canvas tile_canvas(const Rect& rect, float margin, float scale, const std::optional<PixelRegion>& part) {
  const Rect b = tile_bounds(rect, margin);
  const std::uint32_t width = tile_pixels(b.width, scale), height = tile_pixels(b.height, scale);
  return Canvas(width, height, scale, b.x, b.y, 1, part.value_or(PixelRegion{0, 0, width, height}));
}

}  // namespace drovmere
