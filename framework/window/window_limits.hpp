#pragma once
// The scales and logical sizes a requested window may take. Shared by the
// window shell and the scripted context, so both keep a window to the same
// limits; the editor reads the same rule to tell which zooms it may offer.

#include <algorithm>
#include <limits>

#include "framework/window/editor_glue.hpp"

namespace drovmere {

// A size of `unit` in logical units (pixels / display scale).
[[nodiscard]] inline WindowSizeF32 logical_size(WindowSizeF32 size, WindowSizeUnit unit, float dpi_scale) {
  if (unit == WindowSizeUnit::logical) return size;
  return {size.width / dpi_scale, size.height / dpi_scale};
}

// The most pixels per point (display scale x zoom) a window is drawn at:
// the largest display scale the runner takes (3) at the editor's largest
// zoom (200 %). Memory grows with its square: one band of the plate drawn at
// it is a 186 MB canvas. A zoom that would go beyond is held at it.
inline constexpr float MAX_PIXELS_PER_POINT = 6.0f;

// A scale and its limit are each a quotient or product of floats, so a scale
// that meets its limit exactly may come out a rounding above it; this much
// above still counts as within: under a tenth of a pixel across the widest
// window the limit allows (7560 pixels).
inline constexpr float SCALE_ROUNDING = 1e-5f;

// Whether `scale` (a zoom, or pixels per point) keeps within `largest`.
[[nodiscard]] inline bool scale_within(float scale, float largest) noexcept {
  return scale <= largest * (1.0f + SCALE_ROUNDING);
}

// `scale` held at `largest` when it passes it.
[[nodiscard]] inline float bounded_scale(float scale, float largest) noexcept {
  return scale_within(scale, largest) ? scale : largest;
}

// The most pixels per point a window of `request` may be drawn at where
// `available_width` pixels are free across it (the work area of the monitor
// it is on, and what its OpenGL context can draw into): MAX_PIXELS_PER_POINT,
// and no more than lets the request's content width fit into those pixels.
[[nodiscard]] inline float largest_pixels_per_point(const WindowRequest& request, double available_width) noexcept {
  if (!request.content_width || !(*request.content_width > 0.0f) || !(available_width > 0.0)) {
    return MAX_PIXELS_PER_POINT;
  }
  return static_cast<float>(std::min<double>(MAX_PIXELS_PER_POINT, available_width / *request.content_width));
}

// The largest zoom factor at `dpi_scale` under that limit.
[[nodiscard]] inline float largest_zoom(float largest_pixels_per_point, float dpi_scale) noexcept {
  return largest_pixels_per_point / dpi_scale;
}

struct WindowLimits {
  WindowSizeF32 smallest{0.0f, 0.0f};
  WindowSizeF32 largest{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};

  // Within the limits; a largest size below the smallest counts as the smallest.
  [[nodiscard]] WindowSizeF32 clamp(WindowSizeF32 size) const {
    return {std::clamp(size.width, smallest.width, std::max(smallest.width, largest.width)),
            std::clamp(size.height, smallest.height, std::max(smallest.height, largest.height))};
  }
};

// The request's limits in logical units at `zoom`: never narrower than its
// content width at that zoom (points x zoom are logical units).
[[nodiscard]] inline WindowLimits window_limits(const WindowRequest& request, float dpi_scale, float zoom) {
  WindowLimits limits;
  if (request.smallest_size) limits.smallest = logical_size(*request.smallest_size, request.size_unit, dpi_scale);
  if (request.largest_size) limits.largest = logical_size(*request.largest_size, request.size_unit, dpi_scale);
  if (request.content_width) limits.smallest.width = std::max(limits.smallest.width, *request.content_width * zoom);
  return limits;
}

}  // namespace drovmere
