// The framework's window shell against a real X server: a private Xvfb with
// Mesa's software OpenGL, no window manager, driven with xdotool, captured
// with ImageMagick's import. The program under test is the window probe
// (window_probe_main.cpp), and the X window watch on a connection of the
// test's own.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/tests/support/missing_tool.hpp"
#include "framework/window/x_window_watch.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/e2e/window_probe_scene.hpp"
#include "tests/e2e/x11_harness.hpp"

// Last, and its min and max taken back at once (Xlib's extension header, for
// the event conversions).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

namespace drovmere::e2e {
namespace {

namespace scene = probe_scene;
using namespace std::chrono_literals;

// Large enough for the window at zoom 200 % (2520 x 1800).
constexpr int SCREEN_WIDTH = 2560;
constexpr int SCREEN_HEIGHT = 1920;
constexpr const char* FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool has_line(const Subprocess& probe, const std::string& line) {
  for (const std::string& l : lines_of(probe.out())) {
    if (l == line) return true;
  }
  return false;
}

// The first line starting with `prefix` after line `from`; empty when none.
std::string line_starting(const Subprocess& probe, const std::string& prefix, std::size_t from = 0) {
  const auto lines = lines_of(probe.out());
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return lines[i];
  }
  return {};
}

std::string shots_dir() {
  std::filesystem::create_directories(DROVMERE_WINDOW_SHOTS_DIR);
  return DROVMERE_WINDOW_SHOTS_DIR;
}

class WindowShell : public ::testing::Test {
 protected:
  void SetUp() override {
    DROVMERE_REQUIRE_X_TOOLS();
  }

  // Starts Xvfb (with `xvfb_extra` on its command line) and the probe.
  void start(const std::vector<std::string>& probe_args, const std::vector<std::string>& xvfb_extra = {}) {
    xvfb_ = std::make_unique<XvfbServer>(SCREEN_WIDTH, SCREEN_HEIGHT, xvfb_extra);
    ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
    std::vector<std::string> args = {"--title", title_};
    args.insert(args.end(), probe_args.begin(), probe_args.end());
    probe_ = std::make_unique<Subprocess>(DROVMERE_WINDOW_PROBE_PATH, args,
                                          std::map<std::string, std::string>{{"DISPLAY", display()}});
  }

  // Starts it all and waits until the window shows its first frame.
  void open(const std::vector<std::string>& probe_args = {}) {
    ASSERT_NO_FATAL_FAILURE(start(probe_args));
    ASSERT_TRUE(eventually([&] { return has_line(*probe_, "frame 1"); }, 20000ms)) << probe_->out() << probe_->err();
    auto id = find_window(display(), title_);
    ASSERT_TRUE(id.has_value()) << "no window titled " << title_;
    window_ = *id;
  }

  [[nodiscard]] const std::string& display() const { return xvfb_->display(); }

  void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    ASSERT_EQ(run_x_command(display(), command).status, 0) << "xdotool " << args.front();
  }

  void focus() {
    ASSERT_NO_FATAL_FAILURE(xdotool({"windowfocus", std::to_string(window_)}));
    ASSERT_TRUE(eventually([&] { return has_line(*probe_, "focus 1"); })) << probe_->out();
  }

  // Waits until the probe has printed `count` lines.
  bool wait_lines(std::size_t count) {
    return eventually([&] { return lines_of(probe_->out()).size() >= count; });
  }

  // Lets the frames that follow the opening (the font at a new size) run.
  static void settle() { std::this_thread::sleep_for(500ms); }

  Screenshot shot(int width, int height, const std::string& png_name) {
    EXPECT_TRUE(save_png(display(), window_, shots_dir() + "/" + png_name));
    return screenshot(display(), window_, width, height);
  }

  std::string title_ = "Window Probe e2e";
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<Subprocess> probe_;
  unsigned long window_ = 0;
};

// A pixel of the screenshot against an expected colour, each channel within
// `tolerance`.
::testing::AssertionResult pixel_is(const Screenshot& s, int x, int y, scene::Rgb want, int tolerance) {
  const auto got = s.at(x, y);
  const double w[3] = {want.r, want.g, want.b};
  for (int c = 0; c < 3; ++c) {
    if (std::fabs(got[c] - w[c]) > tolerance) {
      return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got[0] << ", " << got[1]
                                           << ", " << got[2] << "), expected (" << w[0] << ", " << w[1] << ", "
                                           << w[2] << ") within " << tolerance;
    }
  }
  return ::testing::AssertionSuccess();
}

scene::Rgb rgb(gui::Rgba8 c) { return {double(c.r), double(c.g), double(c.b)}; }

// Every texel of the nearest-filtered texture, painted `scale` pixels per
// point: the four corner pixels of its block hold the texel over the
// background (the foreground square covers part of it).
void expect_nearest_texture(const Screenshot& s, float scale) {
  const float block = scene::NEAREST_RECT.width * scale / scene::TEXTURE_SIZE;
  for (std::uint32_t ty = 0; ty < scene::TEXTURE_SIZE; ++ty) {
    for (std::uint32_t tx = 0; tx < scene::TEXTURE_SIZE; ++tx) {
      const int x0 = static_cast<int>(scene::NEAREST_RECT.x * scale + tx * block);
      const int y0 = static_cast<int>(scene::NEAREST_RECT.y * scale + ty * block);
      const int last = static_cast<int>(block) - 1;
      for (const auto& [dx, dy] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
        const int x = x0 + dx;
        const int y = y0 + dy;
        const bool covered = x >= scene::FOREGROUND_RECT.x * scale && y >= scene::FOREGROUND_RECT.y * scale;
        if (covered) continue;
        SCOPED_TRACE("texel " + std::to_string(tx) + "," + std::to_string(ty));
        // Opaque texels must come through exactly; blending may round.
        const int tolerance = scene::texel_alpha(ty) == 255 ? 0 : 1;
        EXPECT_TRUE(pixel_is(s, x, y, scene::over(scene::texel(tx, ty), scene::BACKGROUND), tolerance));
      }
    }
  }
}

TEST_F(WindowShell, OpensTitledAndSizedAndPaintsTheSceneExactly) {
  const bool font = std::filesystem::exists(FONT);
  ASSERT_NO_FATAL_FAILURE(open(font ? std::vector<std::string>{"--font", FONT} : std::vector<std::string>{}));
  EXPECT_EQ(window_title(display(), window_), title_);
  const auto box = window_box(display(), window_);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->width, 1260);
  EXPECT_EQ(box->height, 900);
  if (font) {
    EXPECT_TRUE(has_line(*probe_, "font installed")) << probe_->out();
  }
  settle();
  const Screenshot s = shot(1260, 900, "scene.png");
  ASSERT_FALSE(s.empty()) << "no screenshot";

  const scene::Rgb background = rgb(scene::BACKGROUND);
  EXPECT_TRUE(pixel_is(s, 50, 50, background, 0));
  EXPECT_TRUE(pixel_is(s, 1259, 899, background, 0));
  expect_nearest_texture(s, 1.0f);

  // Linear filtering, clamped at the edges: every pixel of the block row
  // across the texture's middle against a reference sampler.
  for (int x = 200; x < 264; ++x) {
    SCOPED_TRACE("linear x " + std::to_string(x));
    EXPECT_TRUE(pixel_is(s, x, 131, scene::linear_sample(scene::LINEAR_RECT, 1.0f, x, 131), 2));
  }
  EXPECT_FALSE(pixel_is(s, 207, 103, rgb(scene::texel(0, 0)), 4)) << "linear is not nearest at a texel border";

  // The foreground square lies over the texture painted after it.
  EXPECT_TRUE(pixel_is(s, 155, 155, rgb(scene::FOREGROUND), 0));
  EXPECT_TRUE(pixel_is(s, 185, 185, rgb(scene::FOREGROUND), 0));

  // Rounded rectangles: inside, outside the rounded corner, across the edge.
  EXPECT_TRUE(pixel_is(s, 400, 150, rgb(scene::OPAQUE), 0));
  EXPECT_TRUE(pixel_is(s, 302, 150, rgb(scene::OPAQUE), 0));
  EXPECT_TRUE(pixel_is(s, 297, 150, background, 0));
  EXPECT_TRUE(pixel_is(s, 301, 101, background, 0)) << "the corner is round";
  EXPECT_TRUE(pixel_is(s, 312, 112, rgb(scene::OPAQUE), 0)) << "inside the corner's arc";
  EXPECT_TRUE(pixel_is(s, 400, 300, scene::over(scene::TRANSLUCENT, scene::BACKGROUND), 1));
  EXPECT_TRUE(pixel_is(s, 650, 150, rgb(scene::OPAQUE), 0));
  EXPECT_TRUE(pixel_is(s, 550, 150, rgb(scene::OUTLINE), 0)) << "the outline on the edge";
  EXPECT_TRUE(pixel_is(s, 650, 100, rgb(scene::OUTLINE), 0));
  EXPECT_TRUE(pixel_is(s, 545, 150, background, 0));

  // The clip keeps the top-left quarter of the texture painted across it.
  EXPECT_TRUE(pixel_is(s, 110, 310, scene::over(scene::texel(1, 1), scene::BACKGROUND), 0));
  EXPECT_TRUE(pixel_is(s, 131, 331, scene::over(scene::texel(3, 3), scene::BACKGROUND), 0));
  EXPECT_TRUE(pixel_is(s, 140, 310, background, 0));
  EXPECT_TRUE(pixel_is(s, 110, 340, background, 0));

  // Text in the installed font: white ink in its line box, nothing beside it.
  int ink = 0;
  int full = 0;
  for (int y = 100; y < 140; ++y) {
    for (int x = 800; x < 880; ++x) {
      const auto p = s.at(x, y);
      if (p[0] != scene::BACKGROUND.r || p[1] != scene::BACKGROUND.g || p[2] != scene::BACKGROUND.b) ++ink;
      if (p[0] >= 250 && p[1] >= 250 && p[2] >= 250) ++full;
    }
  }
  EXPECT_GT(full, 100) << "solid glyph stems";
  EXPECT_GT(ink, full) << "anti-aliased edges";
  EXPECT_TRUE(pixel_is(s, 795, 120, background, 0));

  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0) << probe_->out() << probe_->err();
  EXPECT_TRUE(has_line(*probe_, "end closed")) << probe_->out();
}

TEST_F(WindowShell, KeysTextAndClicksArriveInTheEventList) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(focus());
  const std::size_t start = lines_of(probe_->out()).size();
  const std::string w = std::to_string(window_);
  ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "ctrl", "key", "s", "keyup", "ctrl"}));
  ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "20", "a1"}));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "shift+Tab"}));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "KP_Enter"}));
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "F5"}));  // not reported
  ASSERT_NO_FATAL_FAILURE(xdotool({"mousemove", "--window", w, "400", "300"}));
  ASSERT_NO_FATAL_FAILURE(xdotool({"click", "1"}));
  std::this_thread::sleep_for(600ms);  // the next press starts a new series
  ASSERT_NO_FATAL_FAILURE(xdotool({"click", "--repeat", "2", "--delay", "100", "1"}));
  std::this_thread::sleep_for(600ms);
  ASSERT_NO_FATAL_FAILURE(xdotool({"click", "3"}));
  ASSERT_NO_FATAL_FAILURE(xdotool({"click", "4"}));
  ASSERT_NO_FATAL_FAILURE(xdotool({"click", "5"}));
  const std::vector<std::string> expected = {
      "key S down ctrl", "key S up ctrl",
      "key A down", "text a", "key A up", "key 1 down", "text 1", "key 1 up",
      // xdotool's "key shift+Tab" lets go of Shift before Tab.
      "key Tab down shift", "key Tab up",
      "key Enter down", "key Enter up",
      "button primary down 400 300 clicks 1", "button primary up 400 300 clicks 1",
      "button primary down 400 300 clicks 1", "button primary up 400 300 clicks 1",
      "button primary down 400 300 clicks 2", "button primary up 400 300 clicks 2",
      "button secondary down 400 300 clicks 1", "button secondary up 400 300 clicks 1",
      "wheel 0 1", "wheel 0 -1",
  };
  ASSERT_TRUE(wait_lines(start + expected.size())) << probe_->out();
  std::this_thread::sleep_for(200ms);  // nothing more may come
  const auto lines = lines_of(probe_->out());
  const std::vector<std::string> got(lines.begin() + static_cast<long>(start), lines.end());
  EXPECT_EQ(got, expected);

  // A held key repeats until it is released.
  const std::size_t before_hold = lines.size();
  ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "x"}));
  std::this_thread::sleep_for(1200ms);
  ASSERT_NO_FATAL_FAILURE(xdotool({"keyup", "x"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "key X up", before_hold).empty(); })) << probe_->out();
  const auto held = lines_of(probe_->out());
  ASSERT_GE(held.size(), before_hold + 3);
  EXPECT_EQ(held[before_hold], "key X down");
  EXPECT_EQ(held.back(), "key X up");
  for (std::size_t i = before_hold + 1; i + 1 < held.size(); ++i) {
    // Each automatic repeat types the letter again.
    EXPECT_TRUE(held[i] == "key X repeat" || held[i] == "text x") << held[i];
  }
  EXPECT_NE(std::find(held.begin(), held.end(), "key X repeat"), held.end()) << "no repeat in 1.2 s";

  // Losing the focus lets go of a held key at once.
  const std::size_t before_loss = held.size();
  ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "a"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "key A down", before_loss).empty(); }));
  ASSERT_NO_FATAL_FAILURE(xdotool({"windowfocus", std::to_string(root_window(display()))}));
  ASSERT_TRUE(eventually([&] { return has_line(*probe_, "focus 0"); })) << probe_->out();
  EXPECT_TRUE(eventually([&] { return !line_starting(*probe_, "key A up", before_loss).empty(); }, 2000ms))
      << "released with the focus: " << probe_->out();
  ASSERT_NO_FATAL_FAILURE(xdotool({"keyup", "a"}));

  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0);
}

TEST_F(WindowShell, StopRequestsEndTheLoopFromAnotherThreadAndFromASignalHandler) {
  struct Case {
    const char* name;
    int signal;
  };
  for (const Case c : {Case{"another thread (SIGUSR1 taken by sigwait)", SIGUSR1}, Case{"SIGTERM handler", SIGTERM}}) {
    SCOPED_TRACE(c.name);
    probe_.reset();
    xvfb_.reset();
    ASSERT_NO_FATAL_FAILURE(open());
    probe_->signal(c.signal);
    EXPECT_EQ(probe_->wait(10s), 0) << probe_->out() << probe_->err();
    EXPECT_TRUE(has_line(*probe_, "end stop_requested")) << probe_->out();
  }
}

TEST_F(WindowShell, AnIdleWindowRunsNoFramesAndSleeps) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(focus());
  settle();
  // Press and release apart, so each runs a frame of its own.
  const std::size_t before = lines_of(probe_->out()).size();
  ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "f", "sleep", "0.1", "keyup", "f"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "frames ", before).empty(); }));
  const std::string first = line_starting(*probe_, "frames ", before);
  std::this_thread::sleep_for(300ms);
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "q"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "polls ", before).empty(); }));
  const long polls_before = std::stol(line_starting(*probe_, "polls ", before).substr(6));

  constexpr double IDLE_SECONDS = 3.0;
  const auto cpu_before = cpu_seconds(probe_->pid());
  std::this_thread::sleep_for(std::chrono::duration<double>(IDLE_SECONDS));
  const auto cpu_after = cpu_seconds(probe_->pid());
  ASSERT_TRUE(cpu_before && cpu_after);
  const double used = *cpu_after - *cpu_before;
  std::cout << "idle window: " << used * 1000.0 << " ms of CPU in " << IDLE_SECONDS << " s ("
            << used / IDLE_SECONDS * 100.0 << " %); " << *cpu_after * 1000.0 << " ms since it started\n";
  RecordProperty("idle_cpu_ms_per_3s", std::to_string(used * 1000.0));

  const std::size_t middle = lines_of(probe_->out()).size();
  ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "f", "sleep", "0.1", "keyup", "f"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "frames ", middle).empty(); }));
  const std::string second = line_starting(*probe_, "frames ", middle);
  const long n1 = std::stol(first.substr(7));
  const long n2 = std::stol(second.substr(7));
  // The Q key's press and release ran frames of their own, or one together.
  EXPECT_GE(n2 - n1, 3) << "only the keys ran frames";
  EXPECT_LE(n2 - n1, 4) << "only the first F's release, Q and the second F's press ran frames";

  // Meanwhile the editor's poll ran at its pace (every 0.02 s), drawing nothing.
  const std::size_t last = lines_of(probe_->out()).size();
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "q"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "polls ", last).empty(); }));
  const long polls = std::stol(line_starting(*probe_, "polls ", last).substr(6)) - polls_before;
  std::cout << "idle window: " << polls << " polls in about " << IDLE_SECONDS << " s\n";
  EXPECT_GE(polls, 30) << "the poll keeps its pace while idle (about 150 expected; a busy machine delays some)";
  EXPECT_LE(polls, 200) << "polled faster than its interval";

  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0);
}

// Frames that come at a steady pace a little slower than the poll's take
// the polls' places: each counts as a poll, and the poll due a little before
// it waits for it, so the thread wakes once per frame.
TEST_F(WindowShell, FramesAtASteadyPaceTakeThePollsPlaces) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(focus());
  settle();
  const std::size_t before = lines_of(probe_->out()).size();
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "w"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "steady ", before).empty(); }, 5000ms));
  std::istringstream line(line_starting(*probe_, "steady ", before).substr(7));
  long frames = 0, polls = 0;
  std::string word;
  line >> frames >> word >> polls;
  std::cout << "steady pace: " << frames << " frames and " << polls << " polls\n";
  // 1 s at 0.025 s: 40 frames; a poll of its own every 0.02 s would add 50.
  EXPECT_GE(frames, 10) << "the frames kept their pace";
  EXPECT_LE(polls, 10) << "the polls did not wait for the frames";
  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0);
}

// A poll that answers yes brings one frame, with no input, at the poll's
// pace; before that moment the polls bring nothing.
TEST_F(WindowShell, APollThatAsksForAFrameBringsOneWithoutInput) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(focus());
  settle();
  const std::size_t before = lines_of(probe_->out()).size();
  const auto pressed = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "p"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "polled frame", before).empty(); }, 5000ms))
      << probe_->out();
  EXPECT_GE(std::chrono::steady_clock::now() - pressed, 300ms) << "not before the poll said yes";
  std::this_thread::sleep_for(300ms);
  const auto lines = lines_of(probe_->out());
  EXPECT_EQ(std::count(lines.begin() + static_cast<long>(before), lines.end(), "polled frame"), 1);
  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0);
}

TEST_F(WindowShell, ADelayedRepaintComesWithoutInput) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(focus());
  settle();
  const std::size_t before = lines_of(probe_->out()).size();
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "r"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "delayed ", before).empty(); }, 5000ms))
      << probe_->out();
  const double delay = std::stod(line_starting(*probe_, "delayed ", before).substr(8));
  EXPECT_GE(delay, scene::DELAY_SECONDS) << "not served early";
  std::cout << "delayed repaint after " << delay << " s (asked: " << scene::DELAY_SECONDS << " s)\n";
  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0);
}

TEST_F(WindowShell, ZoomScalesPixelsPerPointAndTheWindowFollows) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(focus());
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "z"}));
  ASSERT_TRUE(eventually([&] { return has_line(*probe_, "zoom 2"); })) << probe_->out();
  ASSERT_TRUE(eventually([&] {
    const auto box = window_box(display(), window_);
    return box && box->width == 2520 && box->height == 1800;
  })) << "the window takes the size asked for";
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "g"}));
  EXPECT_TRUE(eventually([&] { return has_line(*probe_, "geometry 2520 1800 1 open"); })) << probe_->out();
  settle();
  const Screenshot s = shot(2520, 1800, "zoom-200.png");
  ASSERT_FALSE(s.empty());
  expect_nearest_texture(s, 2.0f);
  EXPECT_TRUE(pixel_is(s, 800, 300, rgb(scene::OPAQUE), 0)) << "the rounded rectangle's middle, doubled";
  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0);
}

TEST_F(WindowShell, TheDisplayScaleMultipliesTheWindowAndThePoints) {
  ASSERT_NO_FATAL_FAILURE(open({"--dpi-scale", "1.5"}));
  const auto box = window_box(display(), window_);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->width, 1890);
  EXPECT_EQ(box->height, 1350);
  ASSERT_NO_FATAL_FAILURE(focus());
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "g"}));
  EXPECT_TRUE(eventually([&] { return has_line(*probe_, "geometry 1260 900 1.5 open"); })) << probe_->out();
  settle();
  const Screenshot s = shot(1890, 1350, "dpi-150.png");
  ASSERT_FALSE(s.empty());
  expect_nearest_texture(s, 1.5f);
  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0);
}

// Requests the X server refuses while the window runs are logged - the
// request, the error and the resource - and the window goes on; Xlib's own
// handler would have ended the process on the first.
TEST_F(WindowShell, RefusedXRequestsAreLoggedAndTheWindowGoesOn) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_NO_FATAL_FAILURE(focus());
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "e"}));
  ASSERT_TRUE(eventually([&] { return !line_starting(*probe_, "refused ").empty() || !probe_->running(); }))
      << probe_->out() << probe_->err();
  const std::string refused_line = line_starting(*probe_, "refused ");
  ASSERT_FALSE(refused_line.empty()) << "the probe ended: " << probe_->out() << probe_->err();
  std::istringstream refused(refused_line.substr(8));
  std::string window, damage, major;
  refused >> window >> damage >> major;
  ASSERT_FALSE(major.empty()) << refused_line;
  const std::string prefix = "[warning] [framework::window] The X server refused a request: ";
  EXPECT_EQ(log_lines(probe_->err()),
            (std::vector<std::string>{
                prefix + "X_DestroyWindow (major 4): BadWindow (invalid Window parameter), resource " + window,
                prefix + "DAMAGE XDamageDestroy (major " + major + ", minor 2): BadDamage (invalid Damage parameter), "
                         "resource " + damage}));

  const std::size_t before = lines_of(probe_->out()).size();
  ASSERT_NO_FATAL_FAILURE(xdotool({"key", "f"}));
  EXPECT_TRUE(eventually([&] { return !line_starting(*probe_, "frames ", before).empty(); }))
      << "the window stopped: " << probe_->out() << probe_->err();
  ASSERT_TRUE(send_close_request(display(), window_));
  EXPECT_EQ(probe_->wait(10s), 0) << probe_->out() << probe_->err();
  EXPECT_TRUE(has_line(*probe_, "end closed")) << probe_->out();
}

// Xlib's conversion of events of `type` from their wire form on `x`, read by
// putting it straight back.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
WireToEvent conversion_of(Display* x, int type) {
  const WireToEvent current = XESetWireToEvent(x, type, nullptr);
  XESetWireToEvent(x, type, current);
  return current;
}

// Takes every event the server has for `x` off the connection.
void take_events(Display* x) {
  XSync(x, False);
  while (XPending(x) > 0) {
    XEvent event;
    XNextEvent(x, &event);
  }
}

int test_error_handler(Display*, XErrorEvent*) { return 0; }

// The X window watch on a connection of the test's own, with another
// connection acting as a window manager and as a program that destroys the
// window: it sees the frame extents set (and no other property) and the
// destruction, whichever call reads them off the connection; at its end
// Xlib's event conversions and the error handler it found are back.
TEST_F(WindowShell, TheXWatchSeesTheFrameExtentsAndPutsXlibsHandlersBack) {
  xvfb_ = std::make_unique<XvfbServer>(640, 480);
  ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
  Display* x = XOpenDisplay(display().c_str());
  Display* other = XOpenDisplay(display().c_str());
  ASSERT_TRUE(x != nullptr && other != nullptr);
  const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 100, 100, 0, 0, 0);
  XSelectInput(x, window, PropertyChangeMask | StructureNotifyMask);
  XSync(x, False);
  const WireToEvent xlib_destroy_notify = conversion_of(x, DestroyNotify);
  const WireToEvent xlib_property_notify = conversion_of(x, PropertyNotify);
  XSetErrorHandler(test_error_handler);
  {
    XWindowWatch watch;
    watch.watch(x, window, 0);
    EXPECT_NE(conversion_of(x, DestroyNotify), xlib_destroy_notify);
    EXPECT_NE(conversion_of(x, PropertyNotify), xlib_property_notify);

    const char title[] = "framed";
    XChangeProperty(other, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), sizeof title - 1);
    XSync(other, False);
    take_events(x);
    EXPECT_FALSE(watch.take_frame_extents_changed()) << "another property";

    const long extents[4] = {1, 1, 20, 5};
    XChangeProperty(other, window, XInternAtom(other, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
    XSync(other, False);
    take_events(x);
    EXPECT_TRUE(watch.take_frame_extents_changed());
    EXPECT_FALSE(watch.take_frame_extents_changed()) << "taken once";

    EXPECT_FALSE(watch.destroyed());
    XDestroyWindow(other, window);
    XSync(other, False);
    take_events(x);
    EXPECT_TRUE(watch.destroyed());
  }
  EXPECT_EQ(conversion_of(x, DestroyNotify), xlib_destroy_notify);
  EXPECT_EQ(conversion_of(x, PropertyNotify), xlib_property_notify);
  EXPECT_EQ(XSetErrorHandler(nullptr), test_error_handler);
  XCloseDisplay(other);
  XCloseDisplay(x);
}

TEST_F(WindowShell, WithoutOpenGlTheRunFailsWithAReason) {
  ASSERT_NO_FATAL_FAILURE(start({}, {"-extension", "GLX"}));
  EXPECT_EQ(probe_->wait(20s), 3) << probe_->out() << probe_->err();
  const std::string end = line_starting(*probe_, "end ");
  EXPECT_EQ(end.rfind("end failed: no OpenGL 3.2 core context", 0), 0u) << end;
  EXPECT_FALSE(has_line(*probe_, "open")) << "nothing of the editor ran";
}

}  // namespace
}  // namespace drovmere::e2e
