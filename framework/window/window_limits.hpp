#pragma once
// The one rule for the scale and the sizes a requested window may take,
// `fit_window`: the window shell runs it for its window and the scripted
// context for its own, so both keep a window to the same limits; the editor
// reads its largest zoom to tell which zooms it may offer.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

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

// The frame extents are another program's word (any 32-bit number per side):
// a real frame (a title bar and borders) takes a few dozen pixels, openbox's
// 2 across and 25 down, a tenth of the height of a 320 x 240 screen. Extents
// that would take more than a half of the work area across or down leave the
// window no sensible room (a frame as wide as the work area would leave it
// 1 pixel, and the plate a 1260th of a pixel per point) and are not a frame
// to fit: the frame may take at most the work area / FRAME_SHARE_DIVISOR.
inline constexpr int FRAME_SHARE_DIVISOR = 2;

// Whether `frame` is one to fit the window into `work_area` with: no side
// below 0, and the sides across and down each taking no more than the work
// area / FRAME_SHARE_DIVISOR. Any ints; nothing overflows.
[[nodiscard]] bool frame_leaves_room(const FrameExtents& frame, PixelSize work_area) noexcept;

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
  FrameExtents frame;  // counted only where it leaves room (frame_leaves_room)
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
// the work area less the frame extents (no frame where they leave no room:
// frame_leaves_room), also no more than the drawable area and the request's
// largest size. Pixels per point are held so that the
// request's content width fits the work area less the frame and the drawable
// width (the display scale or the zoom gives way). The smallest size is the
// request's, never narrower than the content at the zoom (held at the
// largest zoom); where it would pass the largest size it gives way to it.
[[nodiscard]] WindowFit fit_window(const WindowRequest& request, const WindowRoom& room) noexcept;

// Which frame extents the window's limits are made for, from the frames the
// window manager announces and the changes the window makes to what it hands
// the window manager (its limits, its size).
//
// A window manager may draw its frame by what the window hands it: openbox
// draws no handle along the bottom (4 pixels) of a window whose smallest and
// largest sizes are equal, which it may not resize. On a work area just too
// small for the window's smallest height, the limits made for the frame with
// the handle pin the window's size, the handle goes, the limits made for the
// frame without it free the size again, and the handle comes back: followed
// each time, the window would be resized for ever, and half the time its
// frame would pass the work area. So:
//
// - A frame larger on some side than the one the limits are made for is
//   always followed: the window with its frame must keep within the work area.
// - A smaller frame is followed too, unless it is the window manager's answer
//   to the window's own change (the first frame announced since the window
//   changed its limits or size) and the last time the window followed this
//   same smaller frame, the window manager answered the limits made for it
//   with the larger frame the limits are made for now. It would answer so
//   again; the limits made for the larger frame keep the window within the
//   work area under the smaller one too, so they stay.
// - A frame the window manager announces on its own (no change of the
//   window's since the last announcement) forgets such an answer: the window
//   manager has changed its frame for its own reasons (its theme, a user's
//   request), and its answers may have changed with it.
//
// A frame announced again unchanged is no news. So the window follows at
// most one round of such answers (the smaller frame, then the larger one
// back) before its limits settle. What it costs: when another program takes
// the frame away and gives it back (a user undecorating the window and
// decorating it again) while the window follows, the next time it takes the
// frame away looks like such an answer: the window keeps the limits for the
// larger frame (and a little room it could take) as long as that smaller
// frame lasts. The window manager's next frame announced on its own forgets
// the answer.
//
// Main thread only (the window's). No allocation.
class FrameFollower {
 public:
  explicit FrameFollower(FrameExtents first = {}) noexcept : fitted_(first), announced_(first) {}

  // The window handed the window manager other limits or asked it for another
  // size: the next frame announced may be its answer.
  void window_changed() noexcept { answer_due_ = true; }

  // The window manager announced `frame` (one that leaves room); whether the
  // frame the limits are made for changed.
  bool announced(const FrameExtents& frame) noexcept;

  // The frame the window's limits are to be made for.
  [[nodiscard]] const FrameExtents& frame() const noexcept { return fitted_; }

 private:
  // The window manager answered the limits made for `smaller` with `larger`.
  struct Answer {
    FrameExtents smaller;
    FrameExtents larger;
  };

  FrameExtents fitted_;     // the frame the limits are made for
  FrameExtents announced_;  // the frame last announced
  bool answer_due_ = false;  // the window changed since the last announcement
  // The last announcement was a smaller frame the window followed.
  bool followed_down_ = false;
  std::optional<Answer> answer_;
};

}  // namespace drovmere
