// The faceplate in the program's window under Xvfb (Mesa's software OpenGL,
// no window manager): a screenshot of the window equals, pixel for pixel,
// the offline composer's picture of the same view at the same scale, but
// for the scrollbar thumb the window paints over the plate, at rest and with
// the strip in view while the sequencer plays; and what the window costs
// while idle and while the sequencer plays at 120 BPM.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/numeric.hpp"
#include "framework/tests/support/missing_tool.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/face/paint/png_writer.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/params/synth_params.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "tests/e2e/faceplate_harness.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/e2e/program_harness.hpp"
#include "tests/e2e/x11_harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

const std::string TITLE = "Drovmere";
constexpr int WINDOW_WIDTH = 1260;
constexpr int WINDOW_HEIGHT = 900;
// The screen of the fixture's Xvfb: the window at 100 %, with room around it.
constexpr int SCREEN_WIDTH_AT_100 = 1600;
constexpr int SCREEN_HEIGHT_AT_100 = 1000;

std::string shots_dir() {
  std::filesystem::create_directories(DROVMERE_WINDOW_SHOTS_DIR);
  return DROVMERE_WINDOW_SHOTS_DIR;
}

class FaceplateWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    DROVMERE_REQUIRE_X_TOOLS();
    dir_ = make_temp_dir();
    xvfb_ = std::make_unique<XvfbServer>(SCREEN_WIDTH_AT_100, SCREEN_HEIGHT_AT_100);
    ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  std::unique_ptr<Subprocess> start(const std::vector<std::string>& args) const {
    return std::make_unique<Subprocess>(program_path(), args,
                                        std::map<std::string, std::string>{{"DROVMERE_LOG", "stderr"},
                                                                           {"DISPLAY", xvfb_->display()}});
  }

  // No control hovered, no tooltip: the pointer in the corner of a screen
  // this large, away from the window.
  void pointer_away(int screen_width = SCREEN_WIDTH_AT_100, int screen_height = SCREEN_HEIGHT_AT_100) const {
    ASSERT_TRUE(move_pointer_away(xvfb_->display(), screen_width, screen_height));
  }

  // The window once it is mapped and its picture, this many pixels large,
  // has settled (two captures half a second apart agree).
  ::testing::AssertionResult settled_window(Subprocess& program, unsigned long& window, Screenshot& shot,
                                            int width = WINDOW_WIDTH, int height = WINDOW_HEIGHT) const {
    const auto id = find_window(xvfb_->display(), TITLE, 30000ms);
    if (!id) return ::testing::AssertionFailure() << "no window titled " << TITLE << "\n" << program.err();
    window = *id;
    return settled_shot(window, width, height, shot);
  }

  // A capture of the window's picture once two captures half a second apart
  // agree: a capture taken while a frame is being copied to the window shows
  // a mixture of two pictures, which the next capture does not repeat.
  ::testing::AssertionResult settled_shot(unsigned long window, int width, int height, Screenshot& shot) const {
    Screenshot previous;
    const bool settled = eventually(
        [&] {
          std::this_thread::sleep_for(500ms);
          shot = screenshot(xvfb_->display(), window, width, height);
          const bool same = !shot.empty() && !previous.empty() && shot.rgb == previous.rgb;
          previous = shot;
          return same;
        },
        30000ms);
    if (!settled) return ::testing::AssertionFailure() << "the window's picture never settled";
    return ::testing::AssertionSuccess();
  }

  std::string dir_;
  std::unique_ptr<XvfbServer> xvfb_;
};

// The id of the program's thread with this name; 0 when it has none.
pid_t thread_id(pid_t pid, const std::string& name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return static_cast<pid_t>(std::stol(task.path().filename().string()));
  }
  return 0;
}

// Percent of one core over a stretch of time. The whole program's time comes
// in clock ticks (0.01 s; it holds the tile workers, threads that have ended
// by the time it is read), the single threads' in nanoseconds.
struct CpuUse {
  double window = -1;      // the window's thread (the program's main thread)
  double not_audio = -1;   // everything but the audio thread: the window, its tile workers, the rest
  double all = -1;         // the whole program
};

CpuUse cpu_use(pid_t pid, pid_t audio, double seconds) {
  const auto window_before = thread_cpu_seconds(pid, pid);
  const auto audio_before = thread_cpu_seconds(pid, audio);
  const auto all_before = cpu_seconds(pid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const auto window_after = thread_cpu_seconds(pid, pid);
  const auto audio_after = thread_cpu_seconds(pid, audio);
  const auto all_after = cpu_seconds(pid);
  CpuUse use;
  if (!(window_before && window_after && audio_before && audio_after && all_before && all_after)) return use;
  const auto percent = [seconds](double used) { return used / seconds * 100.0; };
  use.window = percent(*window_after - *window_before);
  use.all = percent(*all_after - *all_before);
  use.not_audio = use.all - percent(*audio_after - *audio_before);
  return use;
}

// The window shows the plate's top 900 units; the composer draws the whole
// plate from the same state (the default patch's sequence, every control at
// its default, idle readouts) at the window's pixels per point: at 100 %
// with --dpi-scale 1, 1.25 and 1.5. At 1.25 half the tiles have edges
// between pixels of the plate's grid, which every tile shares with the
// composer's picture.
TEST_F(FaceplateWindow, TheWindowShowsTheComposersPicturePixelForPixel) {
  // Room for the window at 1.5 (1890 x 1350).
  constexpr int COMPARED_SCREEN_WIDTH = 2000;
  constexpr int COMPARED_SCREEN_HEIGHT = 1400;
  xvfb_ = std::make_unique<XvfbServer>(COMPARED_SCREEN_WIDTH, COMPARED_SCREEN_HEIGHT);
  ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
  for (const float scale : {1.0f, 1.25f, 1.5f}) {
    SCOPED_TRACE(::testing::Message() << "--dpi-scale " << scale);
    const int width = static_cast<int>(std::lround(WINDOW_WIDTH * scale));
    const int height = static_cast<int>(std::lround(WINDOW_HEIGHT * scale));
    ASSERT_NO_FATAL_FAILURE(pointer_away(COMPARED_SCREEN_WIDTH, COMPARED_SCREEN_HEIGHT));
    auto program = start({"-b", "dummy", "--dpi-scale", std::to_string(scale)});
    unsigned long window = 0;
    Screenshot shot;
    ASSERT_TRUE(settled_window(*program, window, shot, width, height));
    ASSERT_EQ(shot.width, width);
    ASSERT_EQ(shot.height, height);
    const std::string name = "/faceplate-window-" + std::to_string(std::lround(scale * 100));
    EXPECT_TRUE(save_png(xvfb_->display(), window, shots_dir() + name + ".png"));

    StripState strip;
    strip.sequence = *Patch().sequence;
    const PlateLayout plate = layout_plate(strip);
    // The view the window shows: every control at its parameter's default,
    // quantised as the window hands it to its tile; the zoom at 100 %.
    const SynthParams params;
    FaceplateView view = window_view(plate, params, scale);
    view.zoom_selected = 0;
    view.zoom_disabled = disabled_zoom_on(COMPARED_SCREEN_WIDTH, scale);
    const FaceplateImage picture = compose_faceplate(plate, strip, view, scale, 4);
    ASSERT_EQ(picture.width, static_cast<std::uint32_t>(width));
    ASSERT_GE(picture.height, static_cast<std::uint32_t>(height));
    EXPECT_EQ(write_png(shots_dir() + name + "-composer.png", picture.rgba, picture.width, picture.height), "");

    // The scrollbar's thumb, painted over the plate, grown by a pixel for
    // its anti-aliased edge.
    const Rect area{0.0f, 0.0f, float(WINDOW_WIDTH), float(WINDOW_HEIGHT)};
    const Rect thumb = scrollbar(area, plate.height, 0.0f).thumb();
    const auto on_thumb = [&](int x, int y) {
      return x >= thumb.x * scale - 1 && x < thumb.right() * scale + 1 && y >= thumb.y * scale - 1 &&
             y < thumb.bottom() * scale + 1;
    };

    const PixelComparison compared = compare_pixels(shot, picture, PixelBox{0, 0, width, height}, 0, on_thumb);
    for (const std::string& line : compared.first) std::cout << line << "\n";
    const std::size_t differing = compared.differing;
    std::cout << "--dpi-scale " << scale << ": " << differing << " pixels differ (largest difference "
              << compared.largest << "); " << compared.skipped << " pixels under the scrollbar thumb not compared\n";
    if (differing > 0) {
      (void)write_png(shots_dir() + name + "-difference.png", compared.difference, width, height);
    }
    EXPECT_EQ(differing, 0u);

    ASSERT_TRUE(send_close_request(xvfb_->display(), window));
    EXPECT_EQ(program->wait(10s), 0) << program->err();
  }
}

// The strip while the sequencer plays, at 100 %, 150 % and 200 % (the zoom
// button), the plate scrolled to its bottom, where the strip lies: a chain of
// pattern A and then B, two steps of 1/16 each at 120 BPM, so that the
// pattern keys' lamps, the chain window's playing letter, the status window
// and the step keys' lamps all change as it plays. The JACK server is held
// (SIGSTOP) to catch the window at a standing position: the audio thread
// gets no more cycles, so the playing position stands still and the
// window's picture settles. That picture must equal the composer's picture
// of one of the positions the chain passes, pixel for pixel but for the
// scrollbar thumb. The server then runs on for a moment and is held again,
// until three different positions have been compared.
TEST_F(FaceplateWindow, WhileTheSequencePlaysTheStripShowsTheComposersPicture) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  constexpr int SCREEN_WIDTH = 2600;  // room for the window at 200 %
  constexpr int SCREEN_HEIGHT = 1900;
  constexpr float VIEW_HEIGHT = 900.0f;  // the window's height in points at either zoom
  constexpr std::size_t POSITIONS = 3;
  constexpr int HOLDS = 30;
  xvfb_ = std::make_unique<XvfbServer>(SCREEN_WIDTH, SCREEN_HEIGHT);
  ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
  JackServer server(48000, 256);
  ASSERT_TRUE(server.ready()) << server.failure();
  // Lets the server run again however the test ends.
  struct Release {
    pid_t pid;
    ~Release() { ::kill(pid, SIGCONT); }
  } release{server.pid()};

  Patch patch;
  patch.sequencer = 1;
  Sequence& sequence = *patch.sequence;
  sequence.chain[0] = 0;
  sequence.chain[1] = 1;
  sequence.chain_length = 2;
  sequence.patterns[0].length = 2;
  sequence.patterns[1].length = 2;
  const std::string file = dir_ + "/patch.json";
  std::ofstream(file) << write_patch_json(patch);

  StripState strip;
  strip.sequence = sequence;
  const PlateLayout plate = layout_plate(strip);
  SynthParams params;
  params.sequencer().set_plain(1.0f);
  // Every position the chain passes: step | pattern << 8 | chain index << 16.
  std::vector<std::int64_t> positions;
  for (std::uint64_t c = 0; c < sequence.chain_length; ++c) {
    const std::uint64_t pattern = sequence.chain[c];
    for (std::uint64_t step = 0; step < sequence.patterns[pattern].length; ++step) {
      positions.push_back(static_cast<std::int64_t>(step | pattern << 8 | c << 16));
    }
  }
  // The plate's bottom in view: the offset in whole points, as the window
  // holds it.
  const float scroll = round_half_away(largest_scroll(plate.height, VIEW_HEIGHT));

  struct Zoom {
    const char* name;
    std::size_t button;
    float scale;
  };
  // At 150 % the offset at the plate's bottom is odd, half a pixel of the
  // plate's grid: the window shows the plate from the offset's pixel edge.
  for (const Zoom& zoom : {Zoom{"100 %", 0, 1.0f}, Zoom{"150 %", 1, 1.5f}, Zoom{"200 %", 2, 2.0f}}) {
    SCOPED_TRACE(zoom.name);
    const int width = static_cast<int>(std::lround(WINDOW_WIDTH * zoom.scale));
    const int height = static_cast<int>(std::lround(VIEW_HEIGHT * zoom.scale));
    ASSERT_NO_FATAL_FAILURE(pointer_away(SCREEN_WIDTH, SCREEN_HEIGHT));
    auto program = std::make_unique<Subprocess>(
        program_path(), std::vector<std::string>{"-b", "jack", "--preset", file},
        std::map<std::string, std::string>{{"DROVMERE_LOG", "stderr"}, {"DISPLAY", xvfb_->display()}});
    ASSERT_TRUE(program_is_playing(*program));
    const auto id = find_window(xvfb_->display(), TITLE, 30000ms);
    ASSERT_TRUE(id.has_value()) << program->err();
    const unsigned long window = *id;
    const std::string w = std::to_string(window);
    std::this_thread::sleep_for(1s);  // the opening's frames
    if (zoom.button != 0) {
      const Rect button = plate.zoom_buttons[zoom.button];
      ASSERT_EQ(run_x_command(xvfb_->display(),
                              {"xdotool", "mousemove", "--window", w,
                               std::to_string(std::lround(button.x + button.width / 2)),
                               std::to_string(std::lround(button.y + button.height / 2)), "click", "1"})
                    .status,
                0);
    }
    ASSERT_TRUE(eventually([&] {
      const auto box = window_box(xvfb_->display(), window);
      return box && box->width == width && box->height == height;
    })) << "the window is not " << width << " x " << height;
    // The wheel down to the plate's bottom.
    ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "mousemove", "--window", w, "600", "450"}).status, 0);
    ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "click", "--repeat", "200", "--delay", "2", "5"}).status, 0);
    ASSERT_NO_FATAL_FAILURE(pointer_away(SCREEN_WIDTH, SCREEN_HEIGHT));

    FaceplateView view = window_view(plate, params, zoom.scale);
    view.zoom_disabled = disabled_zoom_on(SCREEN_WIDTH);
    const int offset = static_cast<int>(plate_pixel(scroll, zoom.scale));
    const Rect area{0.0f, 0.0f, float(WINDOW_WIDTH), VIEW_HEIGHT};
    const Rect thumb = scrollbar(area, plate.height, scroll).thumb();
    const auto on_thumb = [&](int x, int y) {
      return x >= thumb.x * zoom.scale - 1 && x < thumb.right() * zoom.scale + 1 && y >= thumb.y * zoom.scale - 1 &&
             y < thumb.bottom() * zoom.scale + 1;
    };
    const std::string shots = shots_dir() + "/faceplate-strip-playing-" + std::to_string(std::lround(zoom.scale * 100));
    std::map<std::int64_t, FaceplateImage> pictures;  // composed as positions are seen
    std::vector<std::int64_t> seen;
    for (int hold = 0; hold < HOLDS && seen.size() < POSITIONS; ++hold) {
      SCOPED_TRACE(::testing::Message() << "hold " << hold);
      ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
      // The position the settled picture shows; none when it shows none of
      // them (`closest` then holds the comparison with the fewest
      // differences).
      PixelComparison closest;
      const auto position_shown = [&](const Screenshot& shot) -> std::optional<std::int64_t> {
        closest.differing = std::numeric_limits<std::size_t>::max();
        for (const std::int64_t position : positions) {
          auto picture = pictures.find(position);
          if (picture == pictures.end()) {
            StripState playing = strip;
            playing.playing = position;
            picture = pictures.emplace(position, compose_faceplate(plate, playing, view, zoom.scale, 8)).first;
          }
          const FaceplateImage& made = picture->second;
          if (made.width != static_cast<std::uint32_t>(width) || static_cast<int>(made.height) - offset <= height / 2) {
            ADD_FAILURE() << "the composer's picture is " << made.width << " x " << made.height;
            return std::nullopt;
          }
          const PixelBox box{0, 0, width, std::min(height, static_cast<int>(made.height) - offset)};
          PixelComparison compared = compare_pixels(shot, made, box, offset, on_thumb);
          if (compared.differing == 0) return position;
          if (compared.differing < closest.differing) closest = std::move(compared);
        }
        return std::nullopt;
      };
      // A picture that settled before the window caught up with what came
      // before the hold (the scroll, the last position) on a loaded machine
      // is followed by the right one: the window has until the limit.
      std::optional<std::int64_t> shown;
      const bool matched = eventually(
          [&] {
            Screenshot shot;
            if (!settled_shot(window, width, height, shot) || shot.width != width || shot.height != height) {
              return false;
            }
            shown = position_shown(shot);
            return shown.has_value();
          },
          30000ms);
      if (!matched) {
        (void)write_png(shots + "-difference.png", closest.difference, width, height);
        EXPECT_TRUE(save_png(xvfb_->display(), window, shots + "-window.png"));
        for (const std::string& line : closest.first) std::cout << line << "\n";
        FAIL() << "the window shows none of the chain's positions; the closest differs in " << closest.differing
               << " pixels (largest difference " << closest.largest << ")";
      }
      if (std::find(seen.begin(), seen.end(), *shown) == seen.end()) seen.push_back(*shown);
      // On for about one, two or three steps in turn (a step lasts 125 ms),
      // so that the holds do not fall on the same positions again and again.
      ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);
      std::this_thread::sleep_for(170ms + 125ms * (hold % 3));
    }
    EXPECT_GE(seen.size(), POSITIONS) << "the window stood at too few positions";
    // The positions seen are told apart by their pictures.
    for (std::size_t a = 0; a < seen.size(); ++a) {
      for (std::size_t b = a + 1; b < seen.size(); ++b) {
        EXPECT_NE(pictures.at(seen[a]).rgba, pictures.at(seen[b]).rgba) << seen[a] << " and " << seen[b];
      }
    }
    EXPECT_TRUE(save_png(xvfb_->display(), window, shots + ".png"));
    std::cout << zoom.name << ": the window equals the composer at " << seen.size() << " positions\n";
    ASSERT_TRUE(program->running()) << program->err();
    ASSERT_TRUE(send_close_request(xvfb_->display(), window));
    EXPECT_EQ(program->wait(10s), 0) << program->err();
  }
}

// A measurement, not a test of the suite (CPU figures depend on the
// machine's load): bench/run-window-cpu runs it. Idle (the sequencer
// stopped, nothing moving) and with the sequencer playing the default
// patch's patterns at 120 BPM, first with the plate's top in view (nothing
// in view moves), then scrolled down to the strip, whose head and step keys
// follow the playing step. Measured is everything but the audio thread: the
// window's thread, its tile workers and the software OpenGL's threads that
// draw the window; the goals are printed beside the figures.
TEST_F(FaceplateWindow, DISABLED_WhatTheWindowCostsIdleAndWhileTheSequencerPlays) {
  struct Case {
    const char* name;
    bool sequencer;
    bool strip_in_view;
    double goal_percent;
    // Measured over this long: the times are read in clock ticks of 10 ms,
    // and an idle window takes a tick or two in 5 s, so it is measured six
    // times as long, to a thirtieth of a percent.
    double seconds;
  };
  const Case cases[] = {
      {"idle", false, false, 1.0, 30.0},
      {"sequencer at 120 BPM, the plate's top in view", true, false, 10.0, 5.0},
      {"sequencer at 120 BPM, the strip in view", true, true, 10.0, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Patch patch;
    patch.sequencer = c.sequencer ? 1 : 0;
    patch.sequence->tempo = 120000;
    const std::string file = dir_ + "/patch.json";
    std::ofstream(file) << write_patch_json(patch);
    ASSERT_NO_FATAL_FAILURE(pointer_away());
    auto program = start({"-b", "dummy", "--preset", file});
    unsigned long window = 0;
    const auto id = find_window(xvfb_->display(), TITLE, 30000ms);
    ASSERT_TRUE(id.has_value()) << program->err();
    window = *id;
    std::this_thread::sleep_for(2s);  // the opening's frames are over
    if (c.strip_in_view) {
      // The wheel down to the plate's bottom, where the strip lies.
      const std::string w = std::to_string(window);
      ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "mousemove", "--window", w, "600", "450"}).status, 0);
      ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "click", "--repeat", "200", "--delay", "2", "5"}).status,
                0);
      ASSERT_NO_FATAL_FAILURE(pointer_away());
      std::this_thread::sleep_for(2s);
    }
    pid_t audio = 0;
    ASSERT_TRUE(eventually([&] { return (audio = thread_id(program->pid(), "dummy audio")) != 0; }));
    const CpuUse use = cpu_use(program->pid(), audio, c.seconds);
    ASSERT_GE(use.window, 0.0) << "the CPU times could not be read";
    std::cout << c.name << ": the window's thread " << use.window << " %, everything but the audio thread "
              << use.not_audio << " %, the whole program " << use.all << " % of a core (goal: under "
              << c.goal_percent << " % but the audio thread)\n";
    RecordProperty(std::string(c.name), std::to_string(use.not_audio));
    if (c.strip_in_view) {
      EXPECT_TRUE(save_png(xvfb_->display(), window, shots_dir() + "/faceplate-playing.png"));
    }
    ASSERT_TRUE(send_close_request(xvfb_->display(), window));
    EXPECT_EQ(program->wait(10s), 0) << program->err();
  }
}

}  // namespace
}  // namespace drovmere::e2e
