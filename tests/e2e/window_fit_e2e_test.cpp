// The drovmere program's window under a real window manager (openbox on a
// private Xvfb): on screens too small for the plate the window's fitting to
// the work area settles within a few fits and the idle window then changes
// nothing; frame extents another program announces that would leave the
// window no room are ignored, with one line in the log. The window's opening
// end to end under each window manager it may meet, and without one. And
// the X window watch's reading of the frame extents, any 32-bit number per
// side.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "framework/tests/support/missing_tool.hpp"
#include "framework/window/x_window_watch.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/e2e/program_harness.hpp"
#include "tests/e2e/x11_harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

const std::string TITLE = "Drovmere";
constexpr double PLATE_WIDTH_POINTS = 1260.0;
// A stretch with no change at all counts as settled: longer than any pause
// between the frames of the opening, so a slow opening is not taken for a
// settled window.
constexpr auto QUIET = 2s;
// Stretches waited for the quiet one: generous, for a loaded machine; a
// window that never settles passes them all.
constexpr int MOST_STRETCHES = 15;
// The most fits, resizes or frame announcements from the window's mapping
// (when the test finds it) to its settling: openbox framing the window's
// first limits and size, and at most one round of its answers to them (its
// frame without the handle for a window it may not resize, then the handle
// back), under 5 of each; measured, at most 1 of each. A window whose fitting
// does not converge changes without end (hundreds a second).
constexpr int MOST_OPENING_CHANGES = 8;

std::string shots_dir() {
  std::filesystem::create_directories(DROVMERE_WINDOW_SHOTS_DIR);
  return DROVMERE_WINDOW_SHOTS_DIR;
}

class WindowFit : public ::testing::Test {
 protected:
  void SetUp() override {
    DROVMERE_REQUIRE_X_TOOLS();
    DROVMERE_REQUIRE_TOOL(WindowManager::available(), "openbox is not installed (package openbox)");
  }

  // Xvfb with a screen of this size, openbox on it, and the program at
  // `dpi_scale`; the window once it is mapped.
  void start_on_screen(int width, int height, const std::string& dpi_scale) {
    screen_width_ = width;
    screen_height_ = height;
    program_.reset();
    window_manager_.reset();
    xvfb_ = std::make_unique<XvfbServer>(width, height);
    ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
    window_manager_ = std::make_unique<WindowManager>(xvfb_->display());
    ASSERT_TRUE(window_manager_->ready()) << "openbox did not start";
    program_ = std::make_unique<Subprocess>(program_path(),
                                            std::vector<std::string>{"-b", "dummy", "--dpi-scale", dpi_scale},
                                            std::map<std::string, std::string>{{"DROVMERE_LOG", "stderr"},
                                                                               {"DISPLAY", xvfb_->display()}});
    const auto id = find_window(xvfb_->display(), TITLE, 30000ms);
    ASSERT_TRUE(id.has_value()) << "no window titled " << TITLE << "\n" << program_->err();
    window_ = *id;
  }

  // Waits for a stretch of QUIET in which the window changes nothing; adds
  // the changes before it to `opening`. Whether one came.
  static bool settles(WindowChangeCounter& counter, WindowChanges& opening) {
    for (int stretch = 0; stretch < MOST_STRETCHES; ++stretch) {
      const WindowChanges changes = counter.take(QUIET);
      if (changes.total() == 0) return true;
      opening += changes;
    }
    return false;
  }

  // Whether the window with its frame lies within the screen.
  ::testing::AssertionResult frame_on_screen(const ScreenBoxes& boxes) const {
    const WindowBox& f = boxes.frame;
    if (f.x >= 0 && f.y >= 0 && f.x + f.width <= screen_width_ && f.y + f.height <= screen_height_) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the frame " << f.width << " x " << f.height << " at (" << f.x << ", "
                                         << f.y << ") passes the " << screen_width_ << " x " << screen_height_
                                         << " screen";
  }

  // The pointer on the title bar, off the view, where nothing is drawn
  // under it.
  void pointer_on_title_bar(const ScreenBoxes& boxes) const {
    ASSERT_EQ(run_x_command(xvfb_->display(),
                            {"xdotool", "mousemove", std::to_string(boxes.frame.x + boxes.frame.width / 2),
                             std::to_string(boxes.frame.y + (boxes.window.y - boxes.frame.y) / 2)})
                  .status,
              0);
  }

  void stop_program() {
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait(10s), 0) << program_->err();
  }

  int screen_width_ = 0;
  int screen_height_ = 0;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<WindowManager> window_manager_;
  std::unique_ptr<Subprocess> program_;
  unsigned long window_ = 0;
};

struct ScreenCase {
  int width;
  int height;
  const char* dpi_scale;
};

// On screens narrower than the plate, under openbox, at display scales 1 and
// 2 (each lowered to fit the screen's width less the frame): the window's
// fitting settles within a few fits, resizes and frame announcements (on
// 640 x 480 the limits for openbox's frame pin the window's size, and openbox
// frames a window it may not resize without its bottom handle), then the
// idle window changes nothing at all: no fit, no resize, no frame
// announcement, not a pixel drawn. The window with its frame lies within the
// screen, as wide as the screen less the frame, and the log holds only the
// lowered scale. Screenshots of the whole screen go to the shots folder.
TEST_F(WindowFit, UnderAWindowManagerTheWindowSettlesOnSmallScreens) {
  const ScreenCase cases[] = {
      {640, 480, "1"}, {640, 480, "2"}, {800, 600, "1"}, {800, 600, "2"}, {1024, 768, "1"}, {1024, 768, "2"},
  };
  for (const ScreenCase& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "-dpi-" + c.dpi_scale;
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(start_on_screen(c.width, c.height, c.dpi_scale));
    const std::string& display = xvfb_->display();
    WindowChangeCounter counter(display, window_);
    ASSERT_EQ(counter.failure(), "");
    // The opening frame on screen (a window that has not drawn yet is one
    // flat colour) before quiet counts: on a loaded machine the first frame
    // can come later than a quiet stretch.
    ASSERT_TRUE(eventually([&] {
      const auto box = window_box(display, window_);
      if (!box) return false;
      const Screenshot shot = screenshot(display, window_, box->width, box->height);
      return !shot.empty() &&
             std::any_of(shot.rgb.begin(), shot.rgb.end(), [&](std::uint8_t b) { return b != shot.rgb[0]; });
    })) << "the window never showed the plate";
    const auto opened = screen_boxes(display, window_);
    ASSERT_TRUE(opened.has_value());
    ASSERT_NO_FATAL_FAILURE(pointer_on_title_bar(*opened));

    WindowChanges opening;
    const bool settled = settles(counter, opening);
    std::cout << name << ": " << describe(opening) << " before it settled\n";
    ASSERT_TRUE(settled) << "the window never settled: " << describe(opening);
    EXPECT_LE(opening.size_hints, MOST_OPENING_CHANGES) << "fits of its limits";
    EXPECT_LE(opening.resizes, MOST_OPENING_CHANGES);
    EXPECT_LE(opening.frame_extents, MOST_OPENING_CHANGES);

    // Idle: nothing at all, however long; the window thread's CPU figure is
    // printed for the record.
    const pid_t pid = program_->pid();
    const auto window_before = thread_cpu_seconds(pid, pid);  // the main thread runs the window
    const WindowChanges idle = counter.take(QUIET);
    const auto window_after = thread_cpu_seconds(pid, pid);
    EXPECT_EQ(idle.total(), 0) << describe(idle);
    if (window_before && window_after) {
      std::cout << name << ": idle window " << (*window_after - *window_before) / std::chrono::duration<double>(QUIET).count() * 100.0
                << " % of a core on its thread\n";
    }

    const auto boxes = screen_boxes(display, window_);
    ASSERT_TRUE(boxes.has_value());
    EXPECT_TRUE(frame_on_screen(*boxes));
    const int frame_width = boxes->frame.width - boxes->window.width;
    EXPECT_GT(boxes->frame.height, boxes->window.height) << "openbox frames the window";
    EXPECT_EQ(boxes->window.width, c.width - frame_width) << "the plate across the screen less the frame";
    EXPECT_TRUE(save_png(display, root_window(display), shots_dir() + "/window-fit-openbox-" + name + ".png"));

    stop_program();
    const double asked = std::stod(c.dpi_scale);
    char opens_at[16];
    std::snprintf(opens_at, sizeof opens_at, "%.4f", (c.width - frame_width) / PLATE_WIDTH_POINTS);
    EXPECT_EQ(log_lines(program_->err()),
              std::vector<std::string>{
                  "[warning] [framework::window] The display scale " + std::string(c.dpi_scale) +
                  " would make the window " + std::to_string(std::lround(PLATE_WIDTH_POINTS * asked)) +
                  " pixels wide, more than the " + std::to_string(c.width - frame_width) +
                  " of the screen's work area less the window's frame; it opens at the scale " + opens_at +
                  ", the largest that fits"});
  }
}

struct ExtentsCase {
  const char* name;
  std::array<std::uint32_t, 4> extents;  // left, right, top, bottom
};

// Frame extents are another program's word. Announced for the open window
// (on a 1280 x 800 screen under openbox), extents that would take more than
// half of the work area across or down change nothing: the window keeps its
// size and its limits (no new fit), and the log says so once, for the first
// of them the program reads.
// Extents that leave room are still followed after them: a taller title bar
// makes the window shorter, openbox's own frame back makes it taller again.
TEST_F(WindowFit, FrameExtentsThatLeaveNoRoomAreIgnoredWithOneLogLine) {
  constexpr std::uint32_t INT_MAX_SIDE = std::numeric_limits<int>::max();
  constexpr std::uint32_t LARGEST_SIDE = std::numeric_limits<std::uint32_t>::max();
  const ExtentsCase ignored[] = {
      {"as wide as the work area", {640, 640, 0, 0}},
      {"a pixel more than half of its height", {0, 0, 200, 201}},
      {"INT_MAX on every side", {INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE, INT_MAX_SIDE}},
      {"the largest 32-bit number on every side", {LARGEST_SIDE, LARGEST_SIDE, LARGEST_SIDE, LARGEST_SIDE}},
      {"INT_MAX across beside openbox's frame", {INT_MAX_SIDE, INT_MAX_SIDE, 20, 5}},
  };
  ASSERT_NO_FATAL_FAILURE(start_on_screen(1280, 800, "1"));
  const std::string& display = xvfb_->display();
  WindowChangeCounter counter(display, window_);
  ASSERT_EQ(counter.failure(), "");
  WindowChanges opening;
  ASSERT_TRUE(settles(counter, opening)) << "the window never settled: " << describe(opening);
  const auto opened = screen_boxes(display, window_);
  ASSERT_TRUE(opened.has_value());
  const int frame_height = opened->frame.height - opened->window.height;
  ASSERT_EQ(opened->window.width, 1260);
  ASSERT_EQ(opened->window.height, 800 - frame_height);

  // The program reads the extents when it wakes for their change, so those
  // written in a quick row may reach it as the last of them: each is given
  // time to be read on its own, and a first read late by a busy machine may
  // make another row's the logged one.
  std::vector<std::string> possible_lines;
  WindowChanges changes;
  for (const ExtentsCase& c : ignored) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(set_frame_extents(display, window_, c.extents));
    changes += counter.take(500ms);
    const auto side = [&](int i) {
      return std::to_string(std::min<std::uint32_t>(c.extents[static_cast<std::size_t>(i)], INT_MAX_SIDE));
    };
    possible_lines.push_back(
        "[warning] [framework::window] The window manager announced a frame around the window (_NET_FRAME_EXTENTS "
        "left " + side(0) + ", right " + side(1) + ", top " + side(2) + ", bottom " + side(3) +
        ") that would take more than half of the 1280 x 800 work area; it is ignored, and so are any such frames "
        "later");
  }
  // Followed once the program has taken those before it (the X server keeps
  // their order): the only fit and resize of the whole sequence.
  ASSERT_TRUE(set_frame_extents(display, window_, {1, 1, 40, 5}));
  const bool followed = eventually([&] {
    changes += counter.take(100ms);
    const auto boxes = screen_boxes(display, window_);
    return boxes && boxes->window.height == 800 - 45;
  });
  changes += counter.take(QUIET);
  std::cout << "after the frame extents: " << describe(changes) << "\n";
  EXPECT_TRUE(followed) << "a 40-pixel title bar was not followed";
  EXPECT_EQ(changes.size_hints, 1) << describe(changes);
  EXPECT_EQ(changes.resizes, 1) << describe(changes);
  const auto boxes = screen_boxes(display, window_);
  ASSERT_TRUE(boxes.has_value());
  EXPECT_EQ(boxes->window.width, 1260);

  ASSERT_TRUE(set_frame_extents(display, window_, {1, 1, 20, 5}));
  EXPECT_TRUE(eventually([&] {
    const auto back = screen_boxes(display, window_);
    return back && back->window.height == 800 - frame_height;
  })) << "openbox's own frame was not followed back";

  stop_program();
  const std::vector<std::string> log = log_lines(program_->err());
  ASSERT_EQ(log.size(), 1u) << program_->err();
  EXPECT_NE(std::find(possible_lines.begin(), possible_lines.end(), log[0]), possible_lines.end()) << log[0];
}

// The window's opening end to end, under each window manager and without
// one: shown, settled, idle, and ended by SIGTERM.

// A window manager answers the window within a few hundred milliseconds, and
// the program starts in well under a second; a loaded machine gets the rest.
constexpr auto SHOWN_WITHIN = 10s;
// A stretch with no change of the window's size, limits or frame counts as
// settled.
constexpr auto SETTLED_FOR = 1s;
// CPU time is measured over this span of an idle program, from the process's
// own times (clock ticks of 10 ms: a span of 2 s reads to half a percent).
constexpr auto IDLE_SPAN = 2s;
// An idle program wakes every 25 ms to look for work and draws nothing: about
// 1 % of a core. A program that spins (waiting on a window manager without a
// bound of its own) takes 100 %.
constexpr double MOST_IDLE_PERCENT = 15.0;
// Spans measured for an idle one: the first may still hold the last of the
// opening's frame on a loaded machine; a program that spins spins in them all.
constexpr int IDLE_TRIES = 4;

struct OpeningCase {
  const char* name;
  std::optional<WindowManagerKind> manager;  // none: no window manager
  int width;  // the screen
  int height;
  const char* dpi_scale;
};

std::string opening_name(const ::testing::TestParamInfo<OpeningCase>& info) { return info.param.name; }

class WindowOpening : public ::testing::TestWithParam<OpeningCase> {
 protected:
  void SetUp() override {
    DROVMERE_REQUIRE_X_TOOLS();
    const auto& manager = GetParam().manager;
    if (manager) {
      DROVMERE_REQUIRE_TOOL(WindowManager::available(*manager), WindowManager::missing(*manager));
    }
  }
};

// The program's CPU use over IDLE_SPAN, % of a core: the lowest of up to
// IDLE_TRIES spans, stopping at the first at most MOST_IDLE_PERCENT.
double idle_percent(pid_t pid) {
  double lowest = 100.0 * IDLE_TRIES;
  for (int i = 0; i < IDLE_TRIES && lowest > MOST_IDLE_PERCENT; ++i) {
    const auto before = cpu_seconds(pid);
    std::this_thread::sleep_for(IDLE_SPAN);
    const auto after = cpu_seconds(pid);
    if (!before || !after) break;
    lowest = std::min(lowest, (*after - *before) / std::chrono::duration<double>(IDLE_SPAN).count() * 100.0);
  }
  return lowest;
}

// On a small screen and a large one, without a window manager and under each
// window manager the program may meet (fluxbox never answers the window's
// request for its frame before the window is shown; twm announces no frame
// at all; i3 tiles the window, narrower than the plate on the small screen):
// the window is shown within a few seconds, shows the plate, settles (a
// second without a change of its size, limits or frame), the idle program
// takes next to no CPU, and SIGTERM ends it with status 0 and nothing in the
// log but the display scale lowered to the screen.
TEST_P(WindowOpening, IsShownSettlesIdlesAndEndsOnSigterm) {
  const OpeningCase& c = GetParam();
  XvfbServer xvfb(c.width, c.height);
  ASSERT_TRUE(xvfb.ready()) << "Xvfb did not start";
  const std::string& display = xvfb.display();
  std::unique_ptr<WindowManager> manager;
  if (c.manager) {
    manager = std::make_unique<WindowManager>(display, *c.manager);
    ASSERT_TRUE(manager->ready()) << window_manager_name(*c.manager) << " did not start";
  }
  Subprocess program(program_path(), {"-b", "dummy", "--dpi-scale", c.dpi_scale},
                     {{"DROVMERE_LOG", "stderr"}, {"DISPLAY", display}});
  const auto started = std::chrono::steady_clock::now();

  const auto id = find_window(display, TITLE, std::chrono::duration_cast<std::chrono::milliseconds>(SHOWN_WITHIN));
  ASSERT_TRUE(id.has_value()) << "the window was not shown within " << SHOWN_WITHIN.count() << " s; status "
                              << testing::PrintToString(program.wait(0ms)) << "\n"
                              << program.err();
  const double shown_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const unsigned long window = *id;
  // The pointer off the window where it can be (a tooltip would be drawn
  // where it rests), and the plate on screen (a window that has not drawn
  // yet is one flat colour). Read from the screen, where the window lies on
  // it: a window manager may place it partly beyond the screen's edges.
  ASSERT_EQ(run_x_command(display, {"xdotool", "mousemove", std::to_string(c.width - 1), std::to_string(c.height - 1)})
                .status,
            0);
  const unsigned long root = root_window(display);
  ASSERT_TRUE(eventually([&] {
    const auto boxes = screen_boxes(display, window);
    if (!boxes) return false;
    const WindowBox& w = boxes->window;
    const int x0 = std::max(w.x, 0), y0 = std::max(w.y, 0);
    const int x1 = std::min(w.x + w.width, c.width), y1 = std::min(w.y + w.height, c.height);
    const Screenshot shot = capture_box(display, root, x0, y0, x1 - x0, y1 - y0);
    return !shot.empty() && std::any_of(shot.rgb.begin(), shot.rgb.end(), [&](std::uint8_t b) { return b != shot.rgb[0]; });
  })) << "the window never showed the plate";

  WindowChangeCounter counter(display, window);
  ASSERT_EQ(counter.failure(), "");
  WindowChanges opening;
  bool settled = false;
  for (int stretch = 0; stretch < MOST_STRETCHES && !settled; ++stretch) {
    WindowChanges changes = counter.take(SETTLED_FOR);
    changes.draws = 0;  // drawing is no change of the fitting
    settled = changes.total() == 0;
    opening += changes;
  }
  ASSERT_TRUE(settled) << "the window never settled: " << describe(opening);

  const double idle = idle_percent(program.pid());
  const auto boxes = screen_boxes(display, window);
  ASSERT_TRUE(boxes.has_value());
  const WindowBox& box = boxes->window;
  std::cout << c.name << ": shown after " << shown_after << " s, " << box.width << " x " << box.height << " at ("
            << box.x << ", " << box.y << "), " << describe(opening) << " before it settled, idle " << idle
            << " % of a core\n";
  EXPECT_LE(idle, MOST_IDLE_PERCENT) << "the idle program keeps a core busy";

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(10s), 0) << program.err();
  for (const std::string& line : log_lines(program.err())) {
    EXPECT_TRUE(line.rfind("[warning] [framework::window] The display scale " + std::string(c.dpi_scale) +
                               " would make the window ", 0) == 0)
        << line;
  }
}

constexpr auto NO_MANAGER = std::nullopt;
constexpr auto OPENBOX = WindowManagerKind::openbox;
constexpr auto FLUXBOX = WindowManagerKind::fluxbox;
constexpr auto ICEWM = WindowManagerKind::icewm;
constexpr auto TWM = WindowManagerKind::twm;
constexpr auto I3 = WindowManagerKind::i3;

INSTANTIATE_TEST_SUITE_P(
    UnderEachWindowManager, WindowOpening,
    ::testing::Values(OpeningCase{"NoWindowManagerSmall", NO_MANAGER, 640, 480, "1"},
                      OpeningCase{"NoWindowManagerLarge", NO_MANAGER, 1920, 1080, "1.5"},
                      OpeningCase{"OpenboxSmall", OPENBOX, 640, 480, "1"},
                      OpeningCase{"OpenboxLarge", OPENBOX, 1920, 1080, "1.5"},
                      OpeningCase{"FluxboxSmall", FLUXBOX, 640, 480, "1"},
                      OpeningCase{"FluxboxLarge", FLUXBOX, 1920, 1080, "1.5"},
                      OpeningCase{"IcewmSmall", ICEWM, 640, 480, "1"},
                      OpeningCase{"IcewmLarge", ICEWM, 1920, 1080, "1.5"},
                      OpeningCase{"TwmSmall", TWM, 640, 480, "1"},
                      OpeningCase{"TwmLarge", TWM, 1920, 1080, "1.5"},
                      OpeningCase{"I3Small", I3, 640, 480, "1"},
                      OpeningCase{"I3Large", I3, 1920, 1080, "1.5"}),
    opening_name);

struct PropertyCase {
  const char* name;
  unsigned long type;  // none: the property deleted
  int format;
  std::vector<std::uint32_t> items;
  FrameExtents read;
};

// The watch reads the extents as the window manager wrote them, each side
// held at INT_MAX (the window library would turn one above it negative), and
// a property that is not four 32-bit cardinals as no frame.
TEST(XWindowWatch, ReadsTheFrameExtentsEachSideHeldAtIntMax) {
  DROVMERE_REQUIRE_X_TOOLS();
  constexpr int MOST = std::numeric_limits<int>::max();
  constexpr std::uint32_t ABOVE_INT = 0x80000000u;
  constexpr std::uint32_t LARGEST = 0xFFFFFFFFu;
  const PropertyCase cases[] = {
      {"openbox's frame", XA_CARDINAL, 32, {1, 1, 20, 5}, {1, 1, 20, 5}},
      {"none", XA_CARDINAL, 32, {0, 0, 0, 0}, {}},
      {"INT_MAX", XA_CARDINAL, 32, {MOST, MOST, MOST, MOST}, {MOST, MOST, MOST, MOST}},
      {"above INT_MAX: held at it", XA_CARDINAL, 32, {ABOVE_INT, LARGEST, 0, 7}, {MOST, MOST, 0, 7}},
      {"three sides", XA_CARDINAL, 32, {1, 1, 20}, {}},
      {"five sides", XA_CARDINAL, 32, {1, 1, 20, 5, 9}, {}},
      {"16-bit sides", XA_CARDINAL, 16, {1, 1, 20, 5}, {}},
      {"atoms, not cardinals", XA_ATOM, 32, {1, 1, 20, 5}, {}},
      {"deleted", None, 32, {}, {}},
  };
  XvfbServer xvfb(640, 480);
  ASSERT_TRUE(xvfb.ready()) << "Xvfb did not start";
  Display* x = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(x, nullptr);
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 100, 100, 0, 0, 0);
  XSync(x, False);
  {
    XWindowWatch watch;
    watch.watch(x, window, 0);
    EXPECT_EQ(watch.frame_extents(), FrameExtents{}) << "none announced yet";
    const Atom extents = XInternAtom(x, "_NET_FRAME_EXTENTS", False);
    for (const PropertyCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.type == None) {
        XDeleteProperty(x, window, extents);
      } else if (c.format == 16) {
        std::vector<short> items(c.items.begin(), c.items.end());
        XChangeProperty(x, window, extents, c.type, 16, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
      } else {
        // Xlib takes 32-bit items as longs.
        std::vector<long> items(c.items.begin(), c.items.end());
        XChangeProperty(x, window, extents, c.type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
      }
      const FrameExtents read = watch.frame_extents();
      EXPECT_EQ(read.left, c.read.left);
      EXPECT_EQ(read.right, c.read.right);
      EXPECT_EQ(read.top, c.read.top);
      EXPECT_EQ(read.bottom, c.read.bottom);
    }
  }
  XDestroyWindow(x, window);
  XCloseDisplay(x);
}

}  // namespace
}  // namespace drovmere::e2e
