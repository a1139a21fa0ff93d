#include "framework/window/window_limits.hpp"

#include <cmath>
#include <utility>

namespace drovmere {

namespace {

// `whole` less what the frame takes of it, at least 1; an unlimited size
// stays so. In 64 bits: two sides of INT_MAX would overflow an int.
int less_frame(int whole, int frame_a, int frame_b) noexcept {
  if (whole == UNLIMITED_PIXELS) return whole;
  const std::int64_t left = std::int64_t{whole} - std::max(0, frame_a) - std::max(0, frame_b);
  return static_cast<int>(std::max<std::int64_t>(1, left));
}

// Whether the two sides of a frame across (or down) take no more than `whole`
// / FRAME_SHARE_DIVISOR. In 64 bits, as above.
bool sides_leave_room(int whole, int side_a, int side_b) noexcept {
  if (side_a < 0 || side_b < 0) return false;
  return (std::int64_t{side_a} + side_b) * FRAME_SHARE_DIVISOR <= std::max(0, whole);
}

// What a frame takes across (left and right) and down (top and bottom), in
// 64 bits: two sides of INT_MAX would overflow an int.
std::int64_t across(const FrameExtents& frame) noexcept { return std::int64_t{frame.left} + frame.right; }
std::int64_t down(const FrameExtents& frame) noexcept { return std::int64_t{frame.top} + frame.bottom; }

// Whether `outer` takes at least the room `inner` takes across and down.
bool covers(const FrameExtents& outer, const FrameExtents& inner) noexcept {
  return across(inner) <= across(outer) && down(inner) <= down(outer);
}

// A frame that covers `a` and `b`: the sides across of the one that takes
// more across, and those down of the one that takes more down (`a`'s where
// they take as much).
FrameExtents covering(const FrameExtents& a, const FrameExtents& b) noexcept {
  FrameExtents both = a;
  if (across(b) > across(a)) {
    both.left = b.left;
    both.right = b.right;
  }
  if (down(b) > down(a)) {
    both.top = b.top;
    both.bottom = b.bottom;
  }
  return both;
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

bool frame_leaves_room(const FrameExtents& frame, PixelSize work_area) noexcept {
  return sides_leave_room(work_area.width, frame.left, frame.right) &&
         sides_leave_room(work_area.height, frame.top, frame.bottom);
}

int to_pixels(double size, WindowSizeUnit unit, double dpi_scale) noexcept {
  const double px = unit == WindowSizeUnit::logical ? size * dpi_scale : size;
  if (!(px < UNLIMITED_PIXELS)) return UNLIMITED_PIXELS;
  return std::max(1, static_cast<int>(std::lround(px)));
}

PixelSize to_pixels(WindowSizeF32 size, WindowSizeUnit unit, double dpi_scale) noexcept {
  return {to_pixels(size.width, unit, dpi_scale), to_pixels(size.height, unit, dpi_scale)};
}

WindowFit fit_window(const WindowRequest& request, const WindowRoom& room) noexcept {
  const FrameExtents frame = frame_leaves_room(room.frame, room.work_area) ? room.frame : FrameExtents{};
  const PixelSize within_frame{less_frame(room.work_area.width, frame.left, frame.right),
                               less_frame(room.work_area.height, frame.top, frame.bottom)};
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

bool FrameFollower::announced(const FrameExtents& frame) noexcept {
  if (frame == announced_) return false;
  announced_ = frame;
  const bool answer = std::exchange(answer_due_, false);
  const bool fresh = std::exchange(fresh_, false);
  FrameExtents next = fitted_;
  if (!answer || fresh) {
    covering_ = frame;
    following_smaller_ = true;
    next = frame;
  } else {
    covering_ = covering(covering_, frame);
    if (!covers(fitted_, frame)) {
      following_smaller_ = false;
      next = covering_;
    } else if (following_smaller_ && !covers(frame, fitted_)) {
      next = frame;
    }
  }
  if (next == fitted_) return false;
  fitted_ = next;
  return true;
}

}  // namespace drovmere
