#pragma once
// What the end-to-end tests that compare the program's window with the
// offline composer share: the view the window shows for a set of host
// parameter values, the pointer moved off the window, and a pixel-by-pixel
// comparison of a screenshot with a composed picture over a box of pixels.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugin/editor/control_values.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "tests/e2e/x11_harness.hpp"

namespace drovmere::e2e {

// The faceplate at rest (every readout idle, nothing hovered, the zoom
// button of `scale` selected: 100 % unless it is 1.5 or 2) with
// each control at the value the window hands its tile for these host
// parameter values: quantised to 1/4096 of its travel, as the editor keys and
// draws control tiles (a picture of the exact values would differ from the
// window in a few edge pixels of the knobs' pointers).
[[nodiscard]] FaceplateView window_view(const PlateLayout& plate, const SynthParams& params, float scale = 1.0f);

// The zoom buttons the window draws disabled (bit k for button k) on a
// screen `screen_width` pixels wide at the display scale `dpi_scale`, with a
// window manager's frame `frame_width` pixels wide beside the window: those
// whose zoom would make the plate and the frame wider than the screen.
[[nodiscard]] std::uint8_t disabled_zoom_on(int screen_width, float dpi_scale = 1.0f, int frame_width = 0);

// Moves the pointer to the screen's bottom-right corner, off the window (on
// a screen larger than it), so that no control is hovered and no tooltip
// shows; whether xdotool succeeded.
[[nodiscard]] bool move_pointer_away(const std::string& display, int screen_width, int screen_height);

// A box of window pixels, [left, right) x [top, bottom).
struct PixelBox {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The pixels of a plate rectangle (plate units at scale 1) in a window
// scrolled down by `scroll` whole units: the rectangle grown outward to
// whole pixels.
[[nodiscard]] PixelBox window_pixels(const Rect& rect, int scroll);

struct PixelComparison {
  std::size_t differing = 0;
  std::size_t skipped = 0;
  int largest = 0;                      // the largest difference of one channel
  std::vector<std::string> first;       // the first few differing pixels, for a person
  std::vector<std::uint8_t> difference; // RGBA of the screenshot's size: red where pixels differ
};

// Compares the screenshot's RGB with the picture's over `box` (window
// pixels); window pixel (x, y) shows picture pixel (x, y + picture_offset_y).
// Pixels for which `skip` answers true are not compared. The box must lie in
// both images.
[[nodiscard]] PixelComparison compare_pixels(const Screenshot& shot, const FaceplateImage& picture,
                                             const PixelBox& box, int picture_offset_y,
                                             const std::function<bool(int, int)>& skip = {});

}  // namespace drovmere::e2e
