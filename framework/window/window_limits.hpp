#pragma once
// The one rule for the scale and the sizes a requested window may take,
// `fit_window`: the window shell runs it for its window and the scripted
// context for its own, so both keep a window to the same limits; the editor
// reads its largest zoom to tell which zooms it may offer.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "framework/window/editor_glue.hpp"

namespace drovmere {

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

// A count of pixels the window system takes as no limit (its sizes are ints).
inline constexpr int UNLIMITED_PIXELS = std::numeric_limits<int>::max();

// A size in whole pixels, as the window system counts them.
struct PixelSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A size of the request's `unit` in whole pixels at `dpi_scale`, at least 1.
[[nodiscard]] int to_pixels(double size, WindowSizeUnit unit, double dpi_scale) noexcept;
[[nodiscard]] PixelSize to_pixels(WindowSizeF32 size, WindowSizeUnit unit, double dpi_scale) noexcept;

// What a window manager draws around the window (title bar, borders) on each
// side, in pixels, as it announces it; all 0 without a window manager.
struct FrameExtents {
  int left = 0;
  int right = 0;
  int top = 0;
  int bottom = 0;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// Whether the display scale may still give way to the screen: at opening it
// may (a scale at which the content would not fit even at zoom 1 is lowered
// to the largest that fits); an open window keeps the scale it opened at,
// and its zoom gives way instead, below 1 if need be.
enum class ScaleFit : std::uint8_t { lower_to_fit, keep };

// Where the window is to fit, beside its request.
struct WindowRoom {
  double dpi_scale = 1.0;  // asked for (lower_to_fit), or the open window's (keep)
  ScaleFit scale_fit = ScaleFit::lower_to_fit;
  // The work area of the monitor the window is on, pixels; unlimited
  // without monitors.
  PixelSize work_area{UNLIMITED_PIXELS, UNLIMITED_PIXELS};
  FrameExtents frame;
  // The largest drawing area the window's OpenGL context can draw into,
  // pixels (a window of 32767 x 32767 pixels crashed the software OpenGL);
  // unlimited before the context exists.
  PixelSize drawable{UNLIMITED_PIXELS, UNLIMITED_PIXELS};
  float zoom = 1.0f;  // the zoom the sizes are for
};

// The scale and the sizes of the window's drawing area (without the frame),
// in pixels.
struct WindowFit {
  double dpi_scale = 1.0;  // the display scale the window runs at
  // The largest zoom: the content's width at it, with the frame beside it,
  // fits the work area and the drawable width; MAX_PIXELS_PER_POINT at most.
  float largest_zoom = 1.0f;
  PixelSize smallest{1, 1};
  PixelSize largest{UNLIMITED_PIXELS, UNLIMITED_PIXELS};
  PixelSize first{1, 1};  // the request's first size within the limits

  [[nodiscard]] PixelSize clamp(PixelSize size) const noexcept {
    return {std::clamp(size.width, smallest.width, largest.width),
            std::clamp(size.height, smallest.height, largest.height)};
  }
  [[nodiscard]] bool holds(PixelSize size) const noexcept {
    return size.width <= largest.width && size.height <= largest.height;
  }
  [[nodiscard]] bool below(PixelSize size) const noexcept {
    return size.width < smallest.width || size.height < smallest.height;
  }
};

// The limits of a window of `request` in `room`. Its frame (the drawing area
// and the extents around it) never passes the work area: the largest size is
// the work area less the frame extents, also no more than the drawable area
// and the request's largest size. Pixels per point are held so that the
// request's content width fits the work area less the frame and the drawable
// width (the display scale or the zoom gives way). The smallest size is the
// request's, never narrower than the content at the zoom (held at the
// largest zoom); where it would pass the largest size it gives way to it.
[[nodiscard]] WindowFit fit_window(const WindowRequest& request, const WindowRoom& room) noexcept;

}  // namespace drovmere
