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
// A window manager may draw its frame by what the window hands it, and so
// answer the limits made for one frame with another. openbox draws no handle
// along the bottom (4 pixels) of a window whose smallest and largest sizes
// are equal, which it may not resize: on a work area just too small for the
// window's smallest height, the limits made for the frame with the handle
// pin the window's size, the handle goes, the limits made for the frame
// without it free the size again, and the handle comes back. Another could
// answer in a longer round (three ever smaller frames, then the first again)
// or with frames larger on different sides. Followed each time, the window
// would be resized for ever, and part of the time its frame would pass the
// work area. So:
//
// - A frame the window manager announces on its own (no change of the
//   window's since the last announcement: a new theme, a user's request) is
//   followed as it is, larger or smaller, and so is the first frame
//   announced after the follower is made (for the frame first asked of the
//   window manager, or none) or the window gets a new room (room_changed:
//   another screen, display scale or zoom). Each is a fresh start.
// - A frame that answers the window's own change and takes less room across
//   (left and right) or down (top and bottom), and no more the other way,
//   is followed as it is too, but only until the first answer that takes
//   more: the limits made for a frame followed brought a larger one back,
//   as openbox's handle comes back, and would again. From that answer to
//   the next fresh start the limits are made for the frame that covers
//   every frame announced since the fresh start (the most any of them takes
//   across, with its left and right, and the most down, with its top and
//   bottom), and a smaller answer changes nothing.
// - An answer that takes the same room across and down changes nothing: the
//   limits depend on nothing else. A frame announced again unchanged is no
//   news.
//
// So the window keeps within the work area under the frame announced last,
// and after the first larger answer under every frame announced since the
// fresh start (where each of them leaves room, frame_leaves_room, so does
// the frame covering them).
//
// The bound. From a fresh start, the frames followed as they are take ever
// less room (each covered by the one before and not the same room), and
// after the first larger answer each change takes in a frame the frame
// fitted does not cover, which it covers from then on. So each room (across
// and down) announced changes the limits at most once, and the first larger
// answer once more: a round of k frames, however often the window manager
// plays it, at most k + 1 changes (openbox's two frames: 2; three ever
// smaller frames: 3; frames larger on different sides: 2). Whatever the
// window manager answers, each change but the first and that answer's makes
// the frame at least a pixel narrower or shorter while it shrinks, then
// wider or taller while it grows, within half of the work area each way: at
// most 2 + width + height changes. The count holds from one fresh start to
// the next: a window manager that answered one change with two different
// frames would have the second followed as one announced on its own.
//
// What it costs: after a larger answer, the window keeps the room of the
// largest frame answered until the next fresh start (under openbox on a
// work area just too small, the handle's 4 pixels, which it does not draw).
// A frame the window manager changes on its own while an answer is due (the
// window changed, and the window manager announced nothing new since) counts
// as that answer.
//
// Main thread only (the window's). No allocation.
class FrameFollower {
 public:
  explicit FrameFollower(FrameExtents first = {}) noexcept : fitted_(first), announced_(first), covering_(first) {}

  // The window handed the window manager other limits or asked it for another
  // size: the next frame announced may be its answer.
  void window_changed() noexcept { answer_due_ = true; }

  // The window is fitted to a new room for a reason of its own: the work
  // area of another monitor, another display scale, a zoom the user asked
  // for. The window manager's answers may differ there: the next frame
  // announced starts afresh. Not for a change the fitting itself brings (a
  // zoom held down to the largest that a larger frame leaves): each fresh
  // start may change the limits again.
  void room_changed() noexcept { fresh_ = true; }

  // The window manager announced `frame` (one that leaves room); whether the
  // frame the limits are made for changed.
  bool announced(const FrameExtents& frame) noexcept;

  // The frame the window's limits are to be made for.
  [[nodiscard]] const FrameExtents& frame() const noexcept { return fitted_; }

 private:
  FrameExtents fitted_;     // the frame the limits are made for
  FrameExtents announced_;  // the frame last announced
  // The frame that covers every frame announced since the fresh start.
  FrameExtents covering_;
  bool answer_due_ = false;  // the window changed since the last announcement
  bool fresh_ = true;        // no frame announced since the last fresh start
  // A smaller answer is followed as it is: no larger one since the fresh start.
  bool following_smaller_ = true;
};

}  // namespace drovmere
