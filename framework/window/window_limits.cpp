#include "framework/window/window_limits.hpp"

#include <cmath>

namespace drovmere {

namespace {

// `whole` less what the frame takes of it; an unlimited size stays so.
int less_frame(int whole, int frame_a, int frame_b) noexcept {
  if (whole == UNLIMITED_PIXELS) return whole;
  return std::max(1, whole - std::max(0, frame_a) - std::max(0, frame_b));
}

// The most pixels per point at which the request's content width fits
// `available_width` pixels: MAX_PIXELS_PER_POINT, or less where it must.
float largest_pixels_per_point(const WindowRequest& request, int available_width) noexcept {
  if (!request.content_width || !(*request.content_width > 0.0f) || available_width == UNLIMITED_PIXELS) {
    return MAX_PIXELS_PER_POINT;
  }
  return static_cast<float>(std::min<double>(MAX_PIXELS_PER_POINT, available_width / *request.content_width));
}

}  // namespace

int to_pixels(double size, WindowSizeUnit unit, double dpi_scale) noexcept {
  const double px = unit == WindowSizeUnit::logical ? size * dpi_scale : size;
  if (!(px < UNLIMITED_PIXELS)) return UNLIMITED_PIXELS;
  return std::max(1, static_cast<int>(std::lround(px)));
}

PixelSize to_pixels(WindowSizeF32 size, WindowSizeUnit unit, double dpi_scale) noexcept {
  return {to_pixels(size.width, unit, dpi_scale), to_pixels(size.height, unit, dpi_scale)};
}

WindowFit fit_window(const WindowRequest& request, const WindowRoom& room) noexcept {
  const PixelSize within_frame{less_frame(room.work_area.width, room.frame.left, room.frame.right),
                               less_frame(room.work_area.height, room.frame.top, room.frame.bottom)};
  const PixelSize drawable{std::max(1, room.drawable.width), std::max(1, room.drawable.height)};

  WindowFit fit;
  const float fitting = largest_pixels_per_point(request, std::min(within_frame.width, drawable.width));
  const bool may_lower = room.scale_fit == ScaleFit::lower_to_fit;
  fit.dpi_scale = may_lower && !scale_within(static_cast<float>(room.dpi_scale), fitting) ? fitting : room.dpi_scale;
  const double dpi = fit.dpi_scale;
  fit.largest_zoom = fitting / static_cast<float>(dpi);

  fit.largest = {std::min(within_frame.width, drawable.width), std::min(within_frame.height, drawable.height)};
  if (request.largest_size) {
    const PixelSize asked = to_pixels(*request.largest_size, request.size_unit, dpi);
    fit.largest = {std::min(fit.largest.width, asked.width), std::min(fit.largest.height, asked.height)};
  }
  if (request.smallest_size) fit.smallest = to_pixels(*request.smallest_size, request.size_unit, dpi);
  if (request.content_width) {
    // Points x zoom are logical units.
    const float zoom = bounded_scale(room.zoom, fit.largest_zoom);
    fit.smallest.width =
        std::max(fit.smallest.width, to_pixels(*request.content_width * zoom, WindowSizeUnit::logical, dpi));
  }
  fit.smallest = {std::min(fit.smallest.width, fit.largest.width), std::min(fit.smallest.height, fit.largest.height)};
  fit.first = fit.clamp(to_pixels({static_cast<float>(request.initial_size.width),
                                   static_cast<float>(request.initial_size.height)},
                                  request.size_unit, dpi));
  return fit;
}

}  // namespace drovmere
