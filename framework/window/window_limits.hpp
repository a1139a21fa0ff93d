#pragma once
// The logical sizes a requested window may take. Shared by the window shell
// and the scripted context, so both keep a size request to the same limits.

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

// `zoom` held so that `dpi_scale` x zoom stays within MAX_PIXELS_PER_POINT.
[[nodiscard]] inline float bounded_zoom(float zoom, float dpi_scale) {
  return std::min(zoom, MAX_PIXELS_PER_POINT / dpi_scale);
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

[[nodiscard]] inline WindowLimits window_limits(const WindowRequest& request, float dpi_scale) {
  WindowLimits limits;
  if (request.smallest_size) limits.smallest = logical_size(*request.smallest_size, request.size_unit, dpi_scale);
  if (request.largest_size) limits.largest = logical_size(*request.largest_size, request.size_unit, dpi_scale);
  return limits;
}

}  // namespace drovmere
