// The one rule of a window's scale and sizes, `fit_window`, which the window
// shell and the scripted context both run: screens, display scales, zooms
// and window managers' frames.
#include "framework/window/window_limits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framework/window/scripted_context.hpp"
#include "framework/window/tests/plate_window_request.hpp"

namespace drovmere {

void PrintTo(const PixelSize& size, std::ostream* out) { *out << size.width << " x " << size.height; }
void PrintTo(const FrameExtents& frame, std::ostream* out) {
  *out << "left " << frame.left << ", right " << frame.right << ", top " << frame.top << ", bottom " << frame.bottom;
}

namespace {

constexpr double PLATE_WIDTH_POINTS = 1260.0;
constexpr float ZOOMS[] = {1.0f, 1.5f, 2.0f};  // the editor's zoom buttons

// A screen with what a window manager takes of it.
struct Screen {
  const char* name;
  PixelSize work_area;
  FrameExtents frame;
};

// Without a window manager; under openbox's default theme (a 1-pixel border
// and a 20-pixel title bar, a 5-pixel handle at the bottom, as measured under
// Xvfb); a 20-pixel title bar with 5-pixel borders around it; a 37-pixel
// title bar beside a 27-pixel panel, which the work area leaves out.
std::vector<Screen> screens() {
  std::vector<Screen> list;
  for (const PixelSize size : {PixelSize{1920, 1080}, PixelSize{1280, 800}}) {
    list.push_back({"no window manager", size, {}});
    list.push_back({"openbox", size, {1, 1, 20, 5}});
    list.push_back({"a 20-px title bar with 5-px borders", size, {5, 5, 25, 5}});
    list.push_back({"a 37-px title bar and a 27-px panel", {size.width, size.height - 27}, {0, 0, 37, 0}});
  }
  return list;
}

// Whether a drawing area of `size` with the frame around it lies within the
// work area (in 64 bits: a frame may be as large as an int).
::testing::AssertionResult frame_within(PixelSize size, const Screen& screen) {
  const std::int64_t width = std::int64_t{size.width} + screen.frame.left + screen.frame.right;
  const std::int64_t height = std::int64_t{size.height} + screen.frame.top + screen.frame.bottom;
  if (width <= screen.work_area.width && height <= screen.work_area.height) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the frame is " << width << " x " << height << " on a work area of "
                                       << screen.work_area.width << " x " << screen.work_area.height;
}

// For every screen and frame, display scale and zoom: the frame at every
// size the rule gives (smallest, largest, first, and the plate's size asked
// on a zoom click) lies within the work area; the window is never narrower
// than the plate at its pixels per point; the display scale gives way only
// when the plate at 100 % would not fit; and the zooms offered are exactly
// those at which the plate and the frame fit the work area's width.
TEST(FitWindow, TheFrameFitsTheWorkAreaAndTheWindowThePlate) {
  const WindowRequest request = plate_window_request(true);
  for (const Screen& screen : screens()) {
    for (const double dpi_scale : {1.0, 1.5, 2.0}) {
      for (const float zoom : ZOOMS) {
        SCOPED_TRACE(::testing::Message() << screen.work_area.width << " x " << screen.work_area.height << ", "
                                          << screen.name << ", --dpi-scale " << dpi_scale << ", zoom " << zoom);
        WindowRoom room;
        room.dpi_scale = dpi_scale;
        room.work_area = screen.work_area;
        room.frame = screen.frame;
        room.zoom = zoom;
        const WindowFit fit = fit_window(request, room);
        const double room_width = screen.work_area.width - screen.frame.left - screen.frame.right;

        const bool plate_fits_at_100 = PLATE_WIDTH_POINTS * dpi_scale <= room_width;
        EXPECT_EQ(fit.dpi_scale, plate_fits_at_100 ? dpi_scale : static_cast<float>(room_width / PLATE_WIDTH_POINTS));

        const PixelSize asked = to_pixels(WindowSizeF32{1260.0f * zoom, 900.0f * zoom}, WindowSizeUnit::logical,
                                          fit.dpi_scale);
        EXPECT_TRUE(frame_within(fit.smallest, screen)) << "the smallest size";
        EXPECT_TRUE(frame_within(fit.largest, screen)) << "the largest size";
        EXPECT_TRUE(frame_within(fit.first, screen)) << "the first size";
        EXPECT_TRUE(frame_within(fit.clamp(asked), screen)) << "the size asked on a zoom click";

        const float drawn_zoom = bounded_scale(zoom, fit.largest_zoom);
        const long plate_pixels = std::lround(PLATE_WIDTH_POINTS * drawn_zoom * fit.dpi_scale);
        EXPECT_GE(fit.smallest.width, plate_pixels) << "never narrower than the plate";
        EXPECT_GE(fit.clamp({1, 1}).width, plate_pixels) << "a narrower size is taken back";

        for (const float offered : ZOOMS) {
          const double plate_width = PLATE_WIDTH_POINTS * offered * fit.dpi_scale;
          const bool fits = plate_width <= room_width * (1.0 + SCALE_ROUNDING);
          EXPECT_EQ(scale_within(offered, fit.largest_zoom), fits) << "the zoom " << offered << " is offered";
          if (fits) {
            EXPECT_LE(std::lround(plate_width) + screen.frame.left + screen.frame.right, screen.work_area.width);
          }
        }
      }
    }
  }
}

struct FitCase {
  const char* name;
  PixelSize work_area;
  FrameExtents frame;
  PixelSize drawable;
  double dpi_scale;
  ScaleFit scale_fit;
  float zoom;
  double opens_at;
  float largest_zoom;
  PixelSize smallest;
  PixelSize largest;
  PixelSize first;
};

// Each case's fit of the plate's window request, as the case says.
void expect_fits(std::span<const FitCase> cases) {
  const WindowRequest request = plate_window_request(true);
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WindowFit fit = fit_window(request, {c.dpi_scale, c.scale_fit, c.work_area, c.frame, c.drawable, c.zoom});
    EXPECT_FLOAT_EQ(static_cast<float>(fit.dpi_scale), static_cast<float>(c.opens_at));
    EXPECT_FLOAT_EQ(fit.largest_zoom, c.largest_zoom);
    EXPECT_EQ(fit.smallest, c.smallest);
    EXPECT_EQ(fit.largest, c.largest);
    EXPECT_EQ(fit.first, c.first);
  }
}

constexpr PixelSize UNLIMITED{UNLIMITED_PIXELS, UNLIMITED_PIXELS};
constexpr FrameExtents OPENBOX{1, 1, 20, 5};
constexpr ScaleFit LOWER = ScaleFit::lower_to_fit;
constexpr ScaleFit KEEP = ScaleFit::keep;

// The figures themselves, for the screens the window has been seen on.
TEST(FitWindow, GivesTheScaleTheLargestZoomAndTheSizes) {
  const FitCase cases[] = {
      {"1920 x 1080 at 1.5 without a frame: the height is the screen's", {1920, 1080}, {}, UNLIMITED, 1.5, LOWER,
       1.0f, 1.5, 1920.0f / 1260.0f / 1.5f, {1890, 1080}, {1920, 1080}, {1890, 1080}},
      {"1920 x 1080 at 1.5 under openbox: the frame ends at the screen's bottom", {1920, 1080}, OPENBOX,
       UNLIMITED, 1.5, LOWER, 1.0f, 1.5, 1918.0f / 1260.0f / 1.5f, {1890, 1055}, {1918, 1055}, {1890, 1055}},
      {"1920 x 1080 at 150 % under openbox", {1920, 1080}, OPENBOX, UNLIMITED, 1.0, KEEP, 1.5f, 1.0,
       1918.0f / 1260.0f, {1890, 900}, {1918, 1055}, {1890, 900}},
      {"1920 x 1080 at 150 % beside a panel", {1920, 1053}, {0, 0, 37, 0}, UNLIMITED, 1.0, KEEP, 1.5f, 1.0,
       1920.0f / 1260.0f, {1890, 900}, {1920, 1016}, {1890, 900}},
      {"1280 x 800 at 1 under openbox: 100 % only", {1280, 800}, OPENBOX, UNLIMITED, 1.0, LOWER, 1.0f, 1.0,
       1278.0f / 1260.0f, {1260, 775}, {1278, 775}, {1260, 775}},
      {"1280 x 800 at 1.5 under openbox: lowered to fit beside the frame", {1280, 800}, OPENBOX, UNLIMITED, 1.5,
       LOWER, 1.0f, 1278.0f / 1260.0f, 1.0f, {1278, 775}, {1278, 775}, {1278, 775}},
      {"1280 x 800 at 2 with 5-px borders: lowered to fit", {1280, 800}, {5, 5, 25, 5}, UNLIMITED, 2.0, LOWER,
       1.0f, 1270.0f / 1260.0f, 1.0f, {1270, 770}, {1270, 770}, {1270, 770}},
      {"an open window at 1.5 kept on 1280 x 800: the zoom gives way", {1280, 800}, OPENBOX, UNLIMITED, 1.5, KEEP,
       1.0f, 1.5, 1278.0f / 1260.0f / 1.5f, {1278, 775}, {1278, 775}, {1278, 775}},
      {"no monitor at 3 and 200 %: 6 pixels per point", UNLIMITED, {}, UNLIMITED, 3.0, LOWER, 2.0f, 3.0, 2.0f,
       {7560, 2700}, {7560, 5400}, {7560, 2700}},
      {"a drawable area of 4096 on a larger screen", {10000, 10000}, {}, {4096, 4096}, 3.0, LOWER, 1.0f, 3.0,
       4096.0f / 1260.0f / 3.0f, {3780, 2700}, {4096, 4096}, {3780, 2700}},
  };
  expect_fits(cases);
}

constexpr int INT_MAX_SIDE = std::numeric_limits<int>::max();

// What a frame leaves the window: each of its sides 0 or more, and the sides
// across (down) no more than half of the work area's width (height), even
// where their sum passes an int.
TEST(FrameLeavesRoom, AtMostHalfOfTheWorkAreaAcrossAndDown) {
  struct Case {
    const char* name;
    FrameExtents frame;
    PixelSize work_area;
    bool leaves_room;
  };
  const Case cases[] = {
      {"no frame on a 1-pixel work area", {}, {1, 1}, true},
      {"a 1-pixel border on a 1-pixel work area", {1, 0, 0, 0}, {1, 1}, false},
      {"no frame on no work area", {}, {0, 0}, true},
      {"openbox on 640 x 480", OPENBOX, {640, 480}, true},
      {"openbox on 16 x 16", OPENBOX, {16, 16}, false},
      {"half across", {320, 320, 0, 0}, {1280, 800}, true},
      {"a pixel more than half across", {320, 321, 0, 0}, {1280, 800}, false},
      {"half down", {0, 0, 399, 1}, {1280, 800}, true},
      {"a pixel more than half down", {0, 0, 400, 1}, {1280, 800}, false},
      {"as wide as the work area", {640, 640, 0, 0}, {1280, 800}, false},
      {"INT_MAX on every side", {INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE}, {1280, 800}, false},
      {"INT_MAX across beside openbox's title bar", {INT_MAX_SIDE, INT_MAX_SIDE, 20, 5}, {1280, 800}, false},
      {"INT_MAX on one side", {0, 0, 0, INT_MAX_SIDE}, {16384, 16384}, false},
      {"a side below 0", {-1, 0, 0, 0}, {1280, 800}, false},
      {"the most negative side", {0, std::numeric_limits<int>::min(), 0, 0}, {1280, 800}, false},
      {"openbox without monitors", OPENBOX, {UNLIMITED_PIXELS, UNLIMITED_PIXELS}, true},
      {"INT_MAX across without monitors", {INT_MAX_SIDE, INT_MAX_SIDE, 0, 0},
       {UNLIMITED_PIXELS, UNLIMITED_PIXELS}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_leaves_room(c.frame, c.work_area), c.leaves_room);
  }
}

// Frames of nothing, of the whole work area and of INT_MAX, on work areas of
// 1 to 16,384 pixels: a frame that leaves no room is fitted as no frame at
// all (it once wrapped a signed sum, and a frame as wide as the work area
// left a 1-pixel window); one that leaves room is fitted, up to exactly half
// of the work area.
TEST(FitWindow, FramesThatLeaveNoRoomAreFittedAsNone) {
  const FitCase cases[] = {
      {"1280 x 800 without a frame", {1280, 800}, {}, UNLIMITED, 1.0, LOWER, 1.0f, 1.0, 1280.0f / 1260.0f,
       {1260, 800}, {1280, 800}, {1260, 800}},
      {"1280 x 800, a frame as wide as the work area: none", {1280, 800}, {640, 640, 0, 0}, UNLIMITED, 1.0, LOWER,
       1.0f, 1.0, 1280.0f / 1260.0f, {1260, 800}, {1280, 800}, {1260, 800}},
      {"1280 x 800, a frame as tall as the work area: none", {1280, 800}, {0, 0, 780, 20}, UNLIMITED, 1.0, LOWER,
       1.0f, 1.0, 1280.0f / 1260.0f, {1260, 800}, {1280, 800}, {1260, 800}},
      {"1280 x 800, INT_MAX on every side: none", {1280, 800},
       {INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE}, UNLIMITED, 1.0, LOWER, 1.0f, 1.0,
       1280.0f / 1260.0f, {1260, 800}, {1280, 800}, {1260, 800}},
      {"1280 x 800, INT_MAX across beside openbox's title bar: none, never 1282 wide", {1280, 800},
       {INT_MAX_SIDE, INT_MAX_SIDE, 20, 5}, UNLIMITED, 1.0, KEEP, 1.0f, 1.0, 1280.0f / 1260.0f, {1260, 800},
       {1280, 800}, {1260, 800}},
      {"1280 x 800, half across: the scale lowered to 640 pixels", {1280, 800}, {320, 320, 0, 0}, UNLIMITED, 1.0,
       LOWER, 1.0f, 640.0 / 1260.0, 1.0f, {640, 457}, {640, 800}, {640, 457}},
      {"1280 x 800, half down: the window 400 high", {1280, 800}, {0, 0, 399, 1}, UNLIMITED, 1.0, LOWER, 1.0f, 1.0,
       1280.0f / 1260.0f, {1260, 400}, {1280, 400}, {1260, 400}},
      {"1 x 1 without a frame: a 1-pixel window", {1, 1}, {}, UNLIMITED, 1.0, LOWER, 1.0f, 1.0 / 1260.0, 1.0f,
       {1, 1}, {1, 1}, {1, 1}},
      {"1 x 1, a 1-pixel border: none", {1, 1}, {1, 0, 0, 0}, UNLIMITED, 1.0, LOWER, 1.0f, 1.0 / 1260.0, 1.0f,
       {1, 1}, {1, 1}, {1, 1}},
      {"1 x 1, INT_MAX on every side: none", {1, 1}, {INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE},
       UNLIMITED, 1.0, LOWER, 1.0f, 1.0 / 1260.0, 1.0f, {1, 1}, {1, 1}, {1, 1}},
      {"16384 x 16384 at 3 under openbox: 6 pixels per point", {16384, 16384}, OPENBOX, UNLIMITED, 3.0, LOWER,
       2.0f, 3.0, 2.0f, {7560, 2700}, {7560, 5400}, {7560, 2700}},
      {"16384 x 16384 at 3, INT_MAX on every side: none", {16384, 16384},
       {INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE}, UNLIMITED, 3.0, LOWER, 2.0f, 3.0, 2.0f,
       {7560, 2700}, {7560, 5400}, {7560, 2700}},
      {"16384 x 16384 at 3, half across: the zoom of 8192 pixels", {16384, 16384}, {4096, 4096, 0, 0}, UNLIMITED,
       3.0, LOWER, 1.0f, 3.0, 6.0f / 3.0f, {3780, 2700}, {7560, 5400}, {3780, 2700}},
  };
  expect_fits(cases);
}

// Every work area from 1 to 16,384 pixels across and down, against frames
// from none to INT_MAX, at display scales 1 to 3 and every zoom: the fit is
// whole (every size at least 1 pixel, the smallest within the largest, the
// scale and largest zoom finite and above 0); a frame that leaves room keeps
// the window with it within the work area and the plate within the work area
// less the frame; one that does not is fitted as no frame. (Run under the
// undefined-behaviour sanitizer by ./test, any overflow on the way fails.)
TEST(FitWindow, EveryWorkAreaAndFrameGivesAWholeFit) {
  const int sizes[] = {1, 2, 3, 16, 240, 320, 480, 600, 768, 1080, 2160, 4096, 16384};
  const WindowRequest request = plate_window_request(true);
  for (const int width : sizes) {
    for (const int height : sizes) {
      const PixelSize area{width, height};
      const std::vector<std::pair<const char*, FrameExtents>> frames = {
          {"none", {}},
          {"openbox", OPENBOX},
          {"half of the work area", {width / 4, width / 2 - width / 4, height / 2, 0}},
          {"a pixel more than half across", {width / 2 + 1, 0, 0, 0}},
          {"the whole work area", {width / 2, width - width / 2, height / 2, height - height / 2}},
          {"INT_MAX on every side", {INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE}},
          {"INT_MAX across", {INT_MAX_SIDE, INT_MAX_SIDE, 20, 5}},
          {"below 0", {-1, -1, 20, 5}},
      };
      for (const auto& [frame_name, frame] : frames) {
        for (const double dpi_scale : {1.0, 2.0, 3.0}) {
          for (const float zoom : ZOOMS) {
            SCOPED_TRACE(::testing::Message() << width << " x " << height << ", frame " << frame_name
                                              << ", --dpi-scale " << dpi_scale << ", zoom " << zoom);
            WindowRoom room;
            room.dpi_scale = dpi_scale;
            room.work_area = area;
            room.frame = frame;
            room.zoom = zoom;
            const WindowFit fit = fit_window(request, room);
            for (const PixelSize size : {fit.smallest, fit.largest, fit.first}) {
              EXPECT_GE(size.width, 1);
              EXPECT_GE(size.height, 1);
            }
            EXPECT_LE(fit.smallest.width, fit.largest.width);
            EXPECT_LE(fit.smallest.height, fit.largest.height);
            EXPECT_TRUE(std::isfinite(fit.dpi_scale) && fit.dpi_scale > 0.0);
            EXPECT_TRUE(std::isfinite(fit.largest_zoom) && fit.largest_zoom > 0.0f);

            const bool leaves_room = frame.left >= 0 && frame.right >= 0 && frame.top >= 0 && frame.bottom >= 0 &&
                                     2.0 * (double(frame.left) + frame.right) <= width &&
                                     2.0 * (double(frame.top) + frame.bottom) <= height;
            ASSERT_EQ(frame_leaves_room(frame, area), leaves_room);
            if (!leaves_room) {
              room.frame = {};
              const WindowFit bare = fit_window(request, room);
              EXPECT_EQ(fit.dpi_scale, bare.dpi_scale);
              EXPECT_EQ(fit.largest_zoom, bare.largest_zoom);
              EXPECT_EQ(fit.smallest, bare.smallest);
              EXPECT_EQ(fit.largest, bare.largest);
              EXPECT_EQ(fit.first, bare.first);
              continue;
            }
            const Screen screen{frame_name, area, frame};
            EXPECT_TRUE(frame_within(fit.largest, screen)) << "the largest size";
            EXPECT_TRUE(frame_within(fit.smallest, screen)) << "the smallest size";
            EXPECT_TRUE(frame_within(fit.first, screen)) << "the first size";
            const long plate = std::lround(PLATE_WIDTH_POINTS * fit.dpi_scale * fit.largest_zoom);
            EXPECT_LE(plate, std::max(1, width - frame.left - frame.right)) << "the plate at the largest zoom";
          }
        }
      }
    }
  }
}

// Per screen width and display scale: the display scale the window opens at
// and the largest zoom it then takes; the pixel width of the content at the
// largest zoom never passes the screen (nor 6 pixels per point). The
// scripted context opens its window by the same rule.
TEST(FitWindow, TheContentWidthFitsTheWorkArea) {
  struct Case {
    const char* name;
    int screen;        // work area width, pixels
    float dpi_scale;   // asked for
    float opens_at;    // display scale
    float largest;     // zoom
  };
  const Case cases[] = {
      {"1920 at 1: 150 % fits, 200 % not", 1920, 1.0f, 1.0f, 1920.0f / 1260.0f},
      {"1920 at 1.5: 100 % only", 1920, 1.5f, 1.5f, 1920.0f / 1260.0f / 1.5f},
      {"1920 at 2: lowered to fit", 1920, 2.0f, 1920.0f / 1260.0f, 1.0f},
      {"1920 at 3: lowered to fit", 1920, 3.0f, 1920.0f / 1260.0f, 1.0f},
      {"2520 at 1: 200 % just fits", 2520, 1.0f, 1.0f, 2.0f},
      {"2560 at 1.5: 3780 at 200 % does not", 2560, 1.5f, 1.5f, 2560.0f / 1260.0f / 1.5f},
      {"1260 at 1: 100 % just fits", 1260, 1.0f, 1.0f, 1.0f},
      {"1259 at 1: lowered by a pixel", 1259, 1.0f, 1259.0f / 1260.0f, 1.0f},
      {"800 at 0.5: 630 pixels fit", 800, 0.5f, 0.5f, 800.0f / 1260.0f / 0.5f},
      {"3840 at 3: 100 % only", 3840, 3.0f, 3.0f, 3840.0f / 1260.0f / 3.0f},
      {"10000 at 3: 6 pixels per point at most", 10000, 3.0f, 3.0f, 2.0f},
      {"no monitor at 1: 6 pixels per point at most", UNLIMITED_PIXELS, 1.0f, 1.0f, 6.0f},
  };
  constexpr int TALL = 100000;  // never limits the height
  const WindowRequest request = plate_window_request(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRoom room;
    room.dpi_scale = c.dpi_scale;
    room.work_area = {c.screen, TALL};
    const WindowFit fit = fit_window(request, room);
    EXPECT_FLOAT_EQ(static_cast<float>(fit.dpi_scale), c.opens_at);
    EXPECT_FLOAT_EQ(fit.largest_zoom, c.largest);
    EXPECT_LE(std::lround(1260.0 * fit.dpi_scale * fit.largest_zoom), std::min(c.screen, 7560)) << "the content fits";

    gui::ScriptedContext::Options options;
    options.dpi_scale = c.dpi_scale;
    options.work_area = WindowSizeF32{static_cast<float>(c.screen), static_cast<float>(TALL)};
    gui::ScriptedContext gui(options);
    EditorGlue glue;
    glue.request = request;
    gui::RecordingParamSetter setter;
    gui.open(glue, setter);
    EXPECT_EQ(gui.dpi_scale(), static_cast<float>(fit.dpi_scale));
    EXPECT_EQ(gui.input().largest_zoom_factor, fit.largest_zoom);
    EXPECT_EQ(gui.input().pixels_per_point, gui.dpi_scale()) << "at zoom 1";
    gui.close();
  }
}

// Each button factor of a plate's zoom on a 1920-pixel screen at scale 1:
// within the limit or not, with the rounding of the float quotients.
TEST(FitWindow, AScaleThatMeetsItsLimitIsWithin) {
  struct Case {
    float scale;
    float largest;
    bool within;
  };
  const Case cases[] = {
      {1.5f, 1920.0f / 1260.0f, true},      {2.0f, 1920.0f / 1260.0f, false},
      {2.0f, 2520.0f / 1260.0f, true},      {2.0f, 2519.0f / 1260.0f, false},
      {1.5f, 2835.0f / 1260.0f / 1.5f, true},  // a quotient of quotients meets 1.5
      {1.2f * 1.5f / 1.2f, 1.5f, true},      {1.5001f, 1.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.scale << " against " << c.largest);
    EXPECT_EQ(scale_within(c.scale, c.largest), c.within);
    EXPECT_EQ(bounded_scale(c.scale, c.largest), c.within ? c.scale : c.largest);
  }
}

// The smallest width follows the zoom: the content at the zoom in pixels, or
// the request's smallest width where that is wider; without a content width
// only the request's own limits hold.
TEST(FitWindow, TheSmallestWidthIsTheContentAtTheZoom) {
  struct Case {
    const char* name;
    bool content;
    double dpi_scale;
    float zoom;
    PixelSize smallest;
    PixelSize largest;
  };
  const Case cases[] = {
      {"at 100 %", true, 1.0, 1.0f, {1260, 900}, {2520, 1800}},
      {"at 150 %", true, 1.0, 1.5f, {1890, 900}, {2520, 1800}},
      {"at 200 % and scale 1.5", true, 1.5, 2.0f, {3780, 1350}, {3780, 2700}},
      {"held below 100 %", true, 1.0, 0.8f, {1260, 900}, {2520, 1800}},
      {"without a content width", false, 1.0, 2.0f, {1260, 900}, {2520, 1800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRequest request = plate_window_request(true);
    if (!c.content) request.content_width.reset();
    WindowRoom room;
    room.dpi_scale = c.dpi_scale;
    room.zoom = c.zoom;
    const WindowFit fit = fit_window(request, room);
    EXPECT_EQ(fit.smallest, c.smallest);
    EXPECT_EQ(fit.largest, c.largest);
    EXPECT_EQ(fit.clamp({700, 700}).width, c.smallest.width) << "a narrower size is taken back";
  }
}

// The scripted context keeps its window, frame and all, within the work
// area, as the shell does: at opening, on a zoom click (the plate's size at
// the zoom asked for), and when a larger size is asked for.
TEST(FitWindow, TheScriptedContextKeepsTheFrameWithinTheWorkArea) {
  struct Case {
    const char* name;
    Screen screen;
    float dpi_scale;
    float zoom;
    PixelSize opened;     // pixels
    PixelSize at_zoom;    // after the zoom click
  };
  const Case cases[] = {
      {"1920 x 1080 at 1.5 under openbox", {"openbox", {1920, 1080}, OPENBOX}, 1.5f, 1.0f, {1890, 1055}, {1890, 1055}},
      {"1920 x 1080, 150 % under openbox", {"openbox", {1920, 1080}, OPENBOX}, 1.0f, 1.5f, {1260, 900}, {1890, 1055}},
      {"1280 x 800 at 1.5 beside a panel", {"panel", {1280, 773}, {0, 0, 37, 0}}, 1.5f, 1.0f, {1280, 736},
       {1280, 736}},
      {"1280 x 800, 150 % (held at the largest zoom) with borders", {"borders", {1280, 800}, {5, 5, 25, 5}}, 1.0f,
       1.5f, {1260, 770}, {1270, 770}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui::ScriptedContext::Options options;
    options.dpi_scale = c.dpi_scale;
    options.work_area = WindowSizeF32{static_cast<float>(c.screen.work_area.width),
                                      static_cast<float>(c.screen.work_area.height)};
    options.frame_extents = c.screen.frame;
    gui::ScriptedContext gui(options);
    EditorGlue glue;
    glue.request = plate_window_request(true);
    float zoom_asked = 0.0f;
    WindowSizeF32 size_asked{};
    glue.frame = [&](gui::Context& ctx) {
      if (zoom_asked > 0.0f) ctx.set_zoom_factor(zoom_asked);
      if (size_asked.width > 0.0f) ctx.request_window_size(size_asked.width, size_asked.height);
    };
    gui::RecordingParamSetter setter;
    gui.open(glue, setter);
    EXPECT_EQ(gui.pixel_size(), c.opened);
    EXPECT_TRUE(frame_within(gui.pixel_size(), c.screen));
    zoom_asked = c.zoom;
    size_asked = {1260.0f * c.zoom, 900.0f * c.zoom};
    gui.frame({});
    zoom_asked = 0.0f;
    size_asked = {};
    gui.frame({});
    EXPECT_EQ(gui.pixel_size(), c.at_zoom);
    EXPECT_TRUE(frame_within(gui.pixel_size(), c.screen));
    size_asked = {5000.0f, 5000.0f};
    gui.frame({});
    size_asked = {};
    gui.frame({});
    EXPECT_TRUE(frame_within(gui.pixel_size(), c.screen)) << "a larger size asked for";
    gui.close();
  }
}

// One step of a window's life under a window manager: the window changes
// what it hands the window manager (its limits or size), it is fitted to a
// new room (another screen, display scale or zoom), or the window manager
// announces a frame; after it, the frame the limits are made for.
struct FrameStep {
  std::optional<FrameExtents> announced;  // none: the window or its room changed
  bool moves = false;                     // the frame the limits are made for changed
  FrameExtents fitted;
  bool new_room = false;
};

struct FollowCase {
  const char* name;
  FrameExtents first;
  std::vector<FrameStep> steps;
};

constexpr FrameExtents HANDLE{1, 1, 20, 5};     // openbox, a window it may resize
constexpr FrameExtents NO_HANDLE{1, 1, 20, 1};  // openbox, one it may not
constexpr FrameExtents BARE{};                  // openbox, told to undecorate the window
constexpr FrameExtents TALLER{1, 1, 40, 5};
// Frames larger on different sides, and the frame that covers both.
constexpr FrameExtents SIDES{4, 4, 25, 0};
constexpr FrameExtents BOTTOM{0, 0, 25, 4};
constexpr FrameExtents SIDES_AND_BOTTOM{4, 4, 25, 4};
const FrameStep WINDOW_CHANGED{};
const FrameStep ROOM_CHANGED{std::nullopt, false, {}, true};

FrameStep announce(FrameExtents frame, bool moves, FrameExtents fitted) { return {frame, moves, fitted}; }

// Which frame the limits are made for, through the frames a window manager
// announces: the first frame after a fresh start (the follower made, a new
// room, a frame the window manager announces on its own) is followed as it
// is; a smaller frame answering the window's own change too, until an
// answer takes more room across or down; from then on the limits are made
// for a frame covering every frame announced since the fresh start.
TEST(FrameFollower, FollowsTheFrameAndSettlesWhereItsOwnLimitsWouldBringItBack) {
  const FollowCase cases[] = {
      {"openbox on a screen just too small: one round, then the limits made for the handle stay",
       HANDLE,
       {WINDOW_CHANGED, announce(NO_HANDLE, true, NO_HANDLE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE),
        WINDOW_CHANGED, announce(NO_HANDLE, false, HANDLE),
        // A zoom later: openbox answers the new limits with its handle, and
        // the limits for the handle again without it.
        WINDOW_CHANGED, announce(HANDLE, false, HANDLE), WINDOW_CHANGED, announce(NO_HANDLE, false, HANDLE)}},
      {"a window manager changing its frame on its own: followed both ways",
       HANDLE,
       {announce(BARE, true, BARE), announce(HANDLE, true, HANDLE), announce(BARE, true, BARE),
        announce(HANDLE, true, HANDLE)}},
      {"another program takes the frame away and back, the window changing in between",
       HANDLE,
       {WINDOW_CHANGED, announce(BARE, true, BARE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE), WINDOW_CHANGED,
        // Just like the window manager's answer: the smaller frame waits for
        // the next frame announced on its own.
        announce(BARE, false, HANDLE), announce(HANDLE, false, HANDLE), announce(BARE, true, BARE)}},
      {"a fresh start once the window manager changes the frame on its own",
       HANDLE,
       {WINDOW_CHANGED, announce(NO_HANDLE, true, NO_HANDLE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE),
        WINDOW_CHANGED, announce(NO_HANDLE, false, HANDLE), announce(HANDLE, false, HANDLE),
        announce(NO_HANDLE, true, NO_HANDLE)}},
      {"a larger frame followed whatever was answered before",
       HANDLE,
       {WINDOW_CHANGED, announce(NO_HANDLE, true, NO_HANDLE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE),
        WINDOW_CHANGED, announce(TALLER, true, TALLER)}},
      {"after a round, any smaller frame answering the window waits for a fresh start",
       HANDLE,
       {WINDOW_CHANGED, announce(NO_HANDLE, true, NO_HANDLE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE),
        WINDOW_CHANGED, announce(BARE, false, HANDLE), WINDOW_CHANGED, announce(NO_HANDLE, false, HANDLE)}},
      {"a larger frame after a shrink the window did not answer is no answer",
       HANDLE,
       {announce(NO_HANDLE, true, NO_HANDLE), announce(HANDLE, true, HANDLE), WINDOW_CHANGED,
        announce(NO_HANDLE, true, NO_HANDLE)}},
      {"a frame announced again unchanged is no news",
       HANDLE,
       {announce(HANDLE, false, HANDLE), WINDOW_CHANGED, announce(HANDLE, false, HANDLE),
        announce(NO_HANDLE, true, NO_HANDLE), announce(NO_HANDLE, false, NO_HANDLE)}},
      {"nor does it take the answer due",
       HANDLE,
       {WINDOW_CHANGED, announce(NO_HANDLE, true, NO_HANDLE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE),
        WINDOW_CHANGED, announce(HANDLE, false, HANDLE),
        // Still the answer to the window's change, after a round: covered.
        announce(BARE, false, HANDLE), announce(BARE, false, HANDLE), announce(NO_HANDLE, true, NO_HANDLE)}},
      {"no frame at first, then the window manager's, and smaller answers until a larger one",
       BARE,
       {WINDOW_CHANGED, announce(HANDLE, true, HANDLE), WINDOW_CHANGED, announce(NO_HANDLE, true, NO_HANDLE),
        WINDOW_CHANGED, announce(BARE, true, BARE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE), WINDOW_CHANGED,
        announce(NO_HANDLE, false, HANDLE)}},
      {"a taller frame another program announces, then openbox's own again: followed back",
       HANDLE,
       {WINDOW_CHANGED, announce(TALLER, true, TALLER), WINDOW_CHANGED, announce(HANDLE, true, HANDLE)}},
      {"an answer of the same room across and down changes nothing",
       HANDLE,
       {WINDOW_CHANGED, announce(NO_HANDLE, true, NO_HANDLE), WINDOW_CHANGED, announce({2, 0, 20, 1}, false, NO_HANDLE),
        WINDOW_CHANGED, announce({0, 2, 18, 3}, false, NO_HANDLE)}},
      {"frames larger on different sides: the limits made for one covering both",
       SIDES,
       {WINDOW_CHANGED, announce(BOTTOM, true, BOTTOM), WINDOW_CHANGED, announce(SIDES, true, SIDES_AND_BOTTOM),
        WINDOW_CHANGED, announce(BOTTOM, false, SIDES_AND_BOTTOM), WINDOW_CHANGED,
        announce(SIDES, false, SIDES_AND_BOTTOM)}},
      {"a new room: the next frame followed as it is, then covered afresh",
       HANDLE,
       {WINDOW_CHANGED, announce(NO_HANDLE, true, NO_HANDLE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE),
        ROOM_CHANGED, WINDOW_CHANGED, announce(BARE, true, BARE), WINDOW_CHANGED, announce(HANDLE, true, HANDLE),
        WINDOW_CHANGED, announce(BARE, false, HANDLE)}},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameFollower follower(c.first);
    EXPECT_EQ(follower.frame(), c.first);
    int index = 0;
    for (const FrameStep& step : c.steps) {
      SCOPED_TRACE(::testing::Message() << "step " << index++);
      if (step.new_room) {
        follower.room_changed();
        continue;
      }
      if (!step.announced) {
        follower.window_changed();
        continue;
      }
      EXPECT_EQ(follower.announced(*step.announced), step.moves);
      EXPECT_EQ(follower.frame(), step.fitted);
    }
  }
}

// A window manager played by the test: the frame it announces in answer to
// the limits the window hands it on a work area (none: it announces nothing).
using WindowManager = std::function<std::optional<FrameExtents>(const WindowFit& limits, PixelSize work_area)>;

// openbox: a handle at the bottom of a window it may resize, none on a window
// whose smallest and largest sizes are equal.
std::optional<FrameExtents> openbox(const WindowFit& limits, PixelSize /*work_area*/) {
  return limits.smallest == limits.largest ? NO_HANDLE : HANDLE;
}

// A window manager that never announces a frame.
std::optional<FrameExtents> silent(const WindowFit& /*limits*/, PixelSize /*work_area*/) { return std::nullopt; }

// Whether `limits` are made for `frame`: the largest size is the work area
// less the frame (the screens below are smaller than the request's largest).
bool made_for(const WindowFit& limits, const FrameExtents& frame, PixelSize work_area) {
  return limits.largest ==
         PixelSize{work_area.width - frame.left - frame.right, work_area.height - frame.top - frame.bottom};
}

// A window manager that answers the limits made for each frame of `round`
// with the next one (the last with the first), and any other limits with
// the first.
WindowManager in_turn(std::vector<FrameExtents> round) {
  return [round](const WindowFit& limits, PixelSize work_area) -> std::optional<FrameExtents> {
    for (std::size_t i = 0; i < round.size(); ++i) {
      if (made_for(limits, round[i], work_area)) return round[(i + 1) % round.size()];
    }
    return round.front();
  };
}

// Three ever smaller frames.
constexpr FrameExtents LARGE{2, 2, 30, 8};
constexpr FrameExtents MIDDLE{1, 1, 25, 5};
constexpr FrameExtents SMALL{0, 0, 20, 2};
constexpr FrameExtents THIN{1, 1, 20, 1};

// A room the window is fitted to (a screen, display scale and zoom), the
// window manager there, and how the window's limits settle under it.
struct FitRoom {
  const char* name;
  PixelSize work_area;
  double dpi_scale;
  float zoom;
  WindowManager window_manager;
  // The frames it answers one another's limits with, each the next's.
  std::vector<FrameExtents> round;
  int changes;          // of the frame the limits are made for, until they settle
  FrameExtents winner;  // the frame they settle on
};

struct FittingCase {
  const char* name;
  FrameExtents first;  // asked of the window manager before the window is shown
  std::vector<FitRoom> rooms;
};

// The most changes of the frame the limits are made for that one room may
// bring under the window managers below (the rule's bound: one per frame of
// the round and one more, and those rounds have at most 3 frames).
constexpr int MOST_CHANGES = 4;
// Announcements after the last change that must change nothing.
constexpr int SETTLED_ANNOUNCEMENTS = 60;

// The fitting under window managers played by the test, room after room:
// each time the window hands the window manager its limits, the window
// manager answers them with a frame, and the window follows it or not. The
// limits settle within MOST_CHANGES changes (then SETTLED_ANNOUNCEMENTS more
// announcements change nothing), on the frame the table gives, and the
// window at every size they allow, with any frame announced in that room
// around it, lies within the work area. A new room starts a fresh count.
TEST(FrameFollower, TheFittingSettlesWhateverTheWindowManagerAnswers) {
  const WindowRequest request = plate_window_request(true);
  const FittingCase cases[] = {
      {"openbox's two frames",
       HANDLE,
       {{"1261 x 922: just too small for the window with the handle", {1261, 922}, 1.0, 1.0f, openbox,
         {HANDLE, NO_HANDLE}, 2, HANDLE}}},
      {"three ever smaller frames in a round, then the first again",
       LARGE,
       {{"1280 x 800", {1280, 800}, 1.0, 1.0f, in_turn({LARGE, MIDDLE, SMALL}), {LARGE, MIDDLE, SMALL}, 3, LARGE}}},
      {"three ever larger frames in a round, then the first again",
       SMALL,
       {{"1280 x 800", {1280, 800}, 1.0, 1.0f, in_turn({SMALL, MIDDLE, LARGE}), {SMALL, MIDDLE, LARGE}, 2, LARGE}}},
      {"frames larger on different sides",
       SIDES,
       {{"1280 x 800", {1280, 800}, 1.0, 1.0f, in_turn({SIDES, BOTTOM}), {SIDES, BOTTOM}, 2, SIDES_AND_BOTTOM}}},
      {"no answer at all",
       BARE,
       {{"1280 x 800", {1280, 800}, 1.0, 1.0f, silent, {}, 0, BARE},
        {"1920 x 1080 at 150 %", {1920, 1080}, 1.0, 1.5f, silent, {}, 0, BARE}}},
      {"a new screen, display scale or zoom counts afresh",
       BARE,
       {{"1280 x 800: frames larger on different sides", {1280, 800}, 1.0, 1.0f, in_turn({SIDES, BOTTOM}),
         {SIDES, BOTTOM}, 2, SIDES_AND_BOTTOM},
        {"1920 x 1080: a thinner frame, followed though the last fit covers it", {1920, 1080}, 1.0, 1.0f,
         in_turn({THIN}), {THIN}, 1, THIN},
        {"1920 x 1080 at scale 1.5: three ever larger frames in a round", {1920, 1080}, 1.5, 1.0f,
         in_turn({SMALL, MIDDLE, LARGE}), {SMALL, MIDDLE, LARGE}, 3, LARGE},
        {"1920 x 1080 at scale 1 and 150 %: openbox with room for its handle", {1920, 1080}, 1.0, 1.5f, openbox,
         {HANDLE}, 1, HANDLE}}},
  };
  for (const FittingCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameFollower follower(c.first);
    bool first_room = true;
    for (const FitRoom& room : c.rooms) {
      SCOPED_TRACE(room.name);
      const auto limits_for = [&](const FrameExtents& frame) {
        return fit_window(request, {room.dpi_scale, ScaleFit::keep, room.work_area, frame, UNLIMITED, room.zoom});
      };
      // The window manager played answers as the case says.
      for (std::size_t i = 0; i < room.round.size(); ++i) {
        const FrameExtents next = room.round[(i + 1) % room.round.size()];
        ASSERT_EQ(room.window_manager(limits_for(room.round[i]), room.work_area), next) << "answer " << i;
      }
      if (!std::exchange(first_room, false)) follower.room_changed();

      WindowFit limits = limits_for(follower.frame());
      std::vector<FrameExtents> announced;  // each frame announced in this room, once
      int changes = 0;
      int followed_of_last = 0;  // among the last SETTLED_ANNOUNCEMENTS
      int quiet = 0;             // announcements since the last change
      constexpr int STEPS = MOST_CHANGES + SETTLED_ANNOUNCEMENTS;
      for (int step = 0; step < STEPS; ++step) {
        // The window hands the window manager its limits, which answers them.
        follower.window_changed();
        const std::optional<FrameExtents> frame = room.window_manager(limits, room.work_area);
        if (frame && std::find(announced.begin(), announced.end(), *frame) == announced.end()) {
          announced.push_back(*frame);
        }
        if (frame && follower.announced(*frame)) {
          ++changes;
          quiet = 0;
          if (step >= STEPS - SETTLED_ANNOUNCEMENTS) ++followed_of_last;
          limits = limits_for(follower.frame());
        } else {
          ++quiet;
        }
      }
      EXPECT_LE(changes, MOST_CHANGES) << "followed " << changes << " of " << STEPS << " frames announced, "
                                       << followed_of_last << " of the last " << SETTLED_ANNOUNCEMENTS;
      EXPECT_GE(quiet, SETTLED_ANNOUNCEMENTS) << "the last change came after " << STEPS - quiet << " announcements";
      EXPECT_EQ(changes, room.changes);
      EXPECT_EQ(follower.frame(), room.winner);
      EXPECT_EQ(announced.empty(), room.round.empty()) << "a frame announced";

      announced.push_back(follower.frame());
      for (const FrameExtents& frame : announced) {
        SCOPED_TRACE(::testing::Message() << "under the frame " << ::testing::PrintToString(frame));
        const Screen screen{room.name, room.work_area, frame};
        EXPECT_TRUE(frame_within(limits.smallest, screen)) << "the smallest size";
        EXPECT_TRUE(frame_within(limits.largest, screen)) << "the largest size";
        EXPECT_TRUE(frame_within(limits.first, screen)) << "the first size";
      }
    }
  }
}

}  // namespace
}  // namespace drovmere
