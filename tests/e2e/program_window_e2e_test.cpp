// The drovmere program with its editor window, against a private Xvfb (Mesa's
// software OpenGL, no window manager): the window it opens, closing it as a
// user does, the stop signals, what an idle window costs, running on without
// a window, and - against a private JACK server - the audio stopping with the
// window, the server going away under an open window, and a --preset file's
// sound with and without the window.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/params/param_table.hpp"
#include "core/seq/sequence.hpp"
#include "framework/tests/support/missing_tool.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/e2e/program_harness.hpp"
#include "tests/e2e/x11_harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

const char* const NO_JACK = "jackd is not installed (Debian package jackd2); the JACK end-to-end tests need it";
const std::string TITLE = "Drovmere";
constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;
constexpr std::uint32_t RATE = 48000;
constexpr std::uint64_t PERIOD = 256;

std::uint64_t seconds(double s) { return static_cast<std::uint64_t>(s * RATE); }

std::string shots_dir() {
  std::filesystem::create_directories(DROVMERE_WINDOW_SHOTS_DIR);
  return DROVMERE_WINDOW_SHOTS_DIR;
}

// A patch that sounds unlike the default one: a plain sine (the default is a
// filtered sawtooth with a second oscillator and a sub-oscillator), with no
// filter movement and no effects.
Patch sine_patch() {
  Patch patch;
  patch.name = "Sine";
  const auto set = [&](std::string_view id, float value) {
    const std::size_t index = param_index(id);
    if (index >= PARAM_COUNT) throw std::logic_error("no parameter " + std::string(id));
    patch.values[index] = value;
  };
  set("osc1_wave", 0.0f);  // sine
  set("osc2_level", 0.0f);
  set("sub_level", 0.0f);
  set("noise_level", 0.0f);
  set("cutoff", 20000.0f);
  set("filter_env_amount", 0.0f);
  set("reverb_mix", 0.0f);
  set("delay_mix", 0.0f);
  return patch;
}

class ProgramWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    DROVMERE_REQUIRE_TOOL(XvfbServer::available(), "Xvfb is not installed (package xvfb)");
    dir_ = make_temp_dir();
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // Starts Xvfb, with `extra` on its command line.
  void start_xvfb(const std::vector<std::string>& extra = {}) {
    xvfb_ = std::make_unique<XvfbServer>(SCREEN_WIDTH, SCREEN_HEIGHT, extra);
    ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
  }

  // The program on the display (none: without one), logging to standard error.
  [[nodiscard]] std::unique_ptr<Subprocess> start(const std::vector<std::string>& args, bool on_display = true) const {
    std::map<std::string, std::string> env = {{"DROVMERE_LOG", "stderr"}};
    if (on_display) env["DISPLAY"] = xvfb_->display();
    return std::make_unique<Subprocess>(program_path(), args, env);
  }

  // The program's window, once it is mapped.
  ::testing::AssertionResult find_program_window(Subprocess& program, unsigned long& window) const {
    const auto id = find_window(xvfb_->display(), TITLE, 30000ms);
    if (!id) {
      return ::testing::AssertionFailure() << "no window titled " << TITLE << "; status "
                                           << testing::PrintToString(program.wait(0ms)) << "\n"
                                           << program.err();
    }
    window = *id;
    return ::testing::AssertionSuccess();
  }

  std::string dir_;
  std::unique_ptr<XvfbServer> xvfb_;
};

bool has_thread(pid_t pid, const std::string& name) {
  const auto threads = thread_names(pid);
  return std::find(threads.begin(), threads.end(), name) != threads.end();
}

// The window of the plate at 100 %, titled "Drovmere", opens while the audio
// plays; an idle window costs next to nothing; closing it as a user does ends
// the program with status 0 and not a word in the log.
TEST_F(ProgramWindow, OpensThePlatesWindowAndClosingItEndsTheRun) {
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  auto program = start({"-b", "dummy"});
  unsigned long window = 0;
  ASSERT_TRUE(find_program_window(*program, window));
  EXPECT_EQ(window_title(xvfb_->display(), window), TITLE);
  const auto box = window_box(xvfb_->display(), window);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->width, 1260);
  EXPECT_EQ(box->height, 900);
  EXPECT_TRUE(eventually([&] { return has_thread(program->pid(), "dummy audio"); })) << "the audio does not run";

  // Idle: once the frames of the opening are over, nothing moves and the
  // window draws nothing (its wake-ups find nothing to change). Counted as
  // the X server's damage reports rather than CPU time, so a loaded
  // machine's slow opening frames are not mistaken for idle drawing; the
  // window thread's CPU figure is printed for the record (bench/run-window-cpu
  // measures it).
  // The pointer goes off the window first (a tooltip would be drawn where
  // it rests), and the opening frame must be on screen (a window that has
  // not drawn yet is one flat colour) before the quiet second counts: on a
  // loaded machine the first frame can take longer than that second.
  const pid_t pid = program->pid();
  EXPECT_EQ(run_x_command(xvfb_->display(), {"xdotool", "mousemove", std::to_string(SCREEN_WIDTH - 10),
                                             std::to_string(SCREEN_HEIGHT - 10)})
                .status,
            0);
  EXPECT_TRUE(eventually([&] {
    const Screenshot shot = screenshot(xvfb_->display(), window, box->width, box->height);
    return !shot.empty() && std::any_of(shot.rgb.begin(), shot.rgb.end(), [&](std::uint8_t b) { return b != shot.rgb[0]; });
  })) << "the window never showed the plate";
  EXPECT_TRUE(eventually([&] { return count_window_draws(xvfb_->display(), window, 1s) == 0; }))
      << "the window never stopped drawing after opening";
  constexpr auto IDLE = 3s;
  const auto window_before = thread_cpu_seconds(pid, pid);  // the main thread runs the window
  const auto idle_draws = count_window_draws(xvfb_->display(), window, IDLE);
  const auto window_after = thread_cpu_seconds(pid, pid);
  ASSERT_TRUE(idle_draws.has_value()) << "the X server reports no damage";
  EXPECT_EQ(*idle_draws, 0) << "the idle window keeps drawing";
  ASSERT_TRUE(window_before && window_after);
  const double window_percent = (*window_after - *window_before) / std::chrono::duration<double>(IDLE).count() * 100.0;
  std::cout << "idle editor window: " << window_percent << " % of a core on its thread\n";
  RecordProperty("idle_window_cpu_percent", std::to_string(window_percent));

  // The count sees drawing: the octave key shows its readout message.
  const std::string id = std::to_string(window);
  auto drawn = std::async(std::launch::async, [&] { return count_window_draws(xvfb_->display(), window, 2s); });
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(run_x_command(xvfb_->display(), {"xdotool", "windowfocus", "--sync", id}).status, 0);
  EXPECT_EQ(run_x_command(xvfb_->display(), {"xdotool", "key", "--window", id, "x"}).status, 0);
  EXPECT_GT(drawn.get().value_or(0), 0) << "the octave key drew nothing either";

  EXPECT_TRUE(save_png(xvfb_->display(), window, shots_dir() + "/program-window.png"));
  ASSERT_TRUE(send_close_request(xvfb_->display(), window));
  EXPECT_EQ(program->wait(10s), 0) << program->err();
  EXPECT_EQ(log_lines(program->err()), std::vector<std::string>{});
  EXPECT_EQ(program->out(), "");
}

// Ctrl-C, SIGTERM and SIGHUP close the open window and end the program with
// status 0.
TEST_F(ProgramWindow, StopSignalsCloseTheWindowWithStatusZero) {
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    auto program = start({"-b", "dummy"});
    unsigned long window = 0;
    ASSERT_TRUE(find_program_window(*program, window));
    ASSERT_TRUE(catches_signals(program->pid(), {SIGINT, SIGTERM, SIGHUP}));
    program->signal(sig);
    EXPECT_EQ(program->wait(10s), 0) << program->err();
    EXPECT_EQ(log_lines(program->err()), std::vector<std::string>{});
    EXPECT_FALSE(find_window(xvfb_->display(), TITLE, 0ms).has_value()) << "the window is still there";
  }
}

struct HeadlessCase {
  const char* name;
  bool on_display;                   // with a display, but one without OpenGL
  std::string window_line_starts;   // the first log line starts with this
};

// With no window (no display, or a display without OpenGL), the program says
// why, loads the --preset patch once as the window would have, with its
// verdict in the log, and plays on until SIGTERM: status 0.
TEST_F(ProgramWindow, WithoutAWindowThePresetLoadsAndTheAudioPlaysOn) {
  const std::string patch_file = dir_ + "/sine.json";
  std::ofstream(patch_file) << write_patch_json(sine_patch());
  const std::vector<HeadlessCase> cases = {
      {"no display", false, NO_DISPLAY_LINE},
      {"a display without OpenGL", true,
       "[warning] [standalone] No editor window: no OpenGL 3.2 core context for the editor window ("},
  };
  ASSERT_NO_FATAL_FAILURE(start_xvfb({"-extension", "GLX"}));
  for (const HeadlessCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = start({"-b", "dummy", "--preset", patch_file}, c.on_display);
    const std::string loaded = "[info] [drovmere_plugin::editor] Drovmere: start-up patch " + patch_file + ": LOADED";
    ASSERT_TRUE(eventually([&] { return program->err().find(loaded) != std::string::npos; })) << program->err();
    EXPECT_TRUE(has_thread(program->pid(), "dummy audio"));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(program->running()) << "it plays on";
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait(10s), 0) << program->err();
    const auto lines = log_lines(program->err());
    ASSERT_EQ(lines.size(), 2u) << program->err();
    EXPECT_EQ(lines[0].rfind(c.window_line_starts, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("; playing on without it until Ctrl-C or SIGTERM"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], loaded);
  }
}

// Closing the window stops the audio: the program's JACK client leaves the
// server, and the program ends with status 0.
TEST_F(ProgramWindow, ClosingTheWindowStopsTheAudio) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), NO_JACK);
  JackServer server(RATE, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  auto program = start({"-b", "jack"});
  ASSERT_TRUE(program_is_playing(*program));
  unsigned long window = 0;
  ASSERT_TRUE(find_program_window(*program, window));
  JackTestClient observer("e2e_observer", false, 0, false);
  ASSERT_TRUE(observer.ok());
  ASSERT_FALSE(port_names(observer.client(), "^" + PROGRAM_CLIENT + ":.*").empty());
  ASSERT_TRUE(send_close_request(xvfb_->display(), window));
  EXPECT_EQ(program->wait(10s), 0) << program->err();
  EXPECT_TRUE(eventually([&] { return port_names(observer.client(), "^" + PROGRAM_CLIENT + ":.*").empty(); }))
      << "the program's client is still there";
  EXPECT_EQ(log_lines(program->err()), std::vector<std::string>{});
}

// The JACK server going away while the window is open: the log says so at
// once, the audio stops, and the window stays until the user closes it - the
// patch can still be saved (Ctrl+S) - then the program ends with status 1.
TEST_F(ProgramWindow, TheServerGoingAwayLeavesTheWindowOpenUntilItIsClosed) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), NO_JACK);
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  const std::string stopped = "[error] [standalone] the JACK server stopped: ";
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(::strsignal(sig));
    const std::string patch_file = dir_ + "/saved-" + std::to_string(sig) + ".json";
    JackServer server(RATE, PERIOD);
    ASSERT_TRUE(server.ready()) << server.failure();
    auto program = start({"-b", "jack", "--preset", patch_file});
    ASSERT_TRUE(program_is_playing(*program));
    unsigned long window = 0;
    ASSERT_TRUE(find_program_window(*program, window));
    ASSERT_EQ(::kill(server.pid(), sig), 0);
    EXPECT_TRUE(eventually([&] { return program->err().find(stopped) != std::string::npos; }, 5000ms))
        << "not logged while the window is open\n" << program->err();
    server.stop(sig);  // reaps jackd, and clears what a killed one left behind
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(program->running()) << "the program ended without the window being closed";
    EXPECT_TRUE(find_window(xvfb_->display(), TITLE, 0ms).has_value()) << "the window went away";
    const std::string id = std::to_string(window);
    EXPECT_EQ(run_x_command(xvfb_->display(), {"xdotool", "windowfocus", "--sync", id}).status, 0);
    EXPECT_EQ(run_x_command(xvfb_->display(), {"xdotool", "key", "--window", id, "ctrl+s"}).status, 0);
    EXPECT_TRUE(eventually([&] { return read_file(patch_file).find("\"drovmere-patch\"") != std::string::npos; },
                           10000ms))
        << "the patch was not saved";
    ASSERT_TRUE(send_close_request(xvfb_->display(), window));
    EXPECT_EQ(program->wait(10s), 1) << program->err();
    const auto lines = log_lines(program->err());
    ASSERT_EQ(lines.size(), 1u) << program->err();
    EXPECT_EQ(lines[0].rfind(stopped, 0), 0u) << lines[0];
  }
}

struct StuckCase {
  const char* name;
  bool silent_server;  // a listener that never answers, else an Xvfb stopped with SIGSTOP
  int signal;
};

// A stop request ends the program within a second, with status 0, whatever
// the X server does: one that never answers holds the window library in its
// start-up, one that was stopped holds it in its teardown. The audio is
// stopped in order and the log says the window was left behind.
TEST_F(ProgramWindow, StopRequestsEndTheRunWithinASecondWhenTheXServerDoesNotAnswer) {
  const std::vector<StuckCase> cases = {
      {"a server that never answers, Ctrl-C", true, SIGINT},
      {"a server that never answers, SIGTERM", true, SIGTERM},
      {"a server that never answers, SIGHUP", true, SIGHUP},
      {"a stopped server, SIGTERM", false, SIGTERM},
  };
  const std::string left_behind =
      "[warning] [standalone] The editor window did not close within 500 ms of the stop request (the X server "
      "does not answer); ending without it";
  for (const StuckCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<long long> times_ms;
    const auto took = shortest_stop(
        [&] {
          SilentXServer silent;
          std::unique_ptr<XvfbServer> xvfb;
          std::map<std::string, std::string> env = {{"DROVMERE_LOG", "stderr"}};
          if (c.silent_server) {
            EXPECT_TRUE(silent.ready()) << "no free port for the silent server";
            env["DISPLAY"] = silent.display();
          } else {
            xvfb = std::make_unique<XvfbServer>(SCREEN_WIDTH, SCREEN_HEIGHT);
            EXPECT_TRUE(xvfb->ready());
            env["DISPLAY"] = xvfb->display();
          }
          Subprocess program(program_path(), {"-b", "dummy"}, env);
          EXPECT_TRUE(eventually([&] {
            return has_thread(program.pid(), "dummy audio") && catches_signals(program.pid(), {SIGINT, SIGTERM, SIGHUP});
          })) << program.err();
          if (c.silent_server) {
            std::this_thread::sleep_for(300ms);  // well into the window library's start
          } else {
            EXPECT_TRUE(find_window(xvfb->display(), TITLE, 30000ms).has_value()) << program.err();
            std::this_thread::sleep_for(300ms);  // the opening's frames
            ::kill(xvfb->pid(), SIGSTOP);
          }
          const auto start = std::chrono::steady_clock::now();
          program.signal(c.signal);
          const auto status = program.wait(10s);
          const auto stop_took = std::chrono::steady_clock::now() - start;
          if (xvfb) ::kill(xvfb->pid(), SIGCONT);
          EXPECT_EQ(status, 0) << program.err();
          EXPECT_EQ(log_lines(program.err()), std::vector<std::string>{left_behind});
          return std::chrono::duration_cast<std::chrono::nanoseconds>(stop_took);
        },
        1s, times_ms);
    std::cout << c.name << ": stops took " << testing::PrintToString(times_ms) << " ms\n";
    EXPECT_LE(took, 1s);
  }
}

// An X server that goes away under the open window: the program says so,
// stops its audio and ends with status 1 (not through Xlib's own exit, with
// its line and no stop of ours).
TEST_F(ProgramWindow, LosingTheXServerIsLoggedAndEndsTheRunWithStatusOne) {
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  auto program = start({"-b", "dummy"});
  unsigned long window = 0;
  ASSERT_TRUE(find_program_window(*program, window));
  const std::string display = xvfb_->display();
  ASSERT_EQ(::kill(xvfb_->pid(), SIGKILL), 0);
  EXPECT_EQ(program->wait(10s), 1) << program->err();
  EXPECT_EQ(log_lines(program->err()),
            std::vector<std::string>{"[error] [standalone] Lost the connection to the X server \"" + display +
                                     "\"; stopping the audio"});
}

const std::string DESTROYED_LINE =
    "[warning] [framework::window] The editor window was destroyed by another program; stopping as when it is "
    "closed";

// Plays a few piano keys in the window, which draws them (and the readout of
// the octave key) in the frames that follow.
void play_keys(const std::string& display, unsigned long window) {
  const std::string id = std::to_string(window);
  EXPECT_EQ(run_x_command(display, {"xdotool", "windowfocus", "--sync", id}).status, 0);
  EXPECT_EQ(run_x_command(display, {"xdotool", "key", "--window", id, "a", "s", "d", "x"}).status, 0);
}

struct DestroyedCase {
  const char* name;
  bool keys;  // keys played just before, so that frames are being drawn
};

// Another program destroys the window (xdotool's windowclose: XDestroyWindow
// from its own connection): the program takes it as a close - one line in
// the log, the audio stopped, status 0 - whether the window was idle or
// drawing, and Xlib's own report of the requests that then fail on the
// window ("X Error of failed request", which ends the process) never comes.
TEST_F(ProgramWindow, AWindowDestroyedByAnotherProgramIsAClose) {
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  const std::vector<DestroyedCase> cases = {
      {"an idle window", false},
      {"keys played just before", true},
  };
  for (const DestroyedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto program = start({"-b", "dummy"});
    unsigned long window = 0;
    ASSERT_TRUE(find_program_window(*program, window));
    EXPECT_TRUE(eventually([&] { return has_thread(program->pid(), "dummy audio"); })) << "the audio does not run";
    if (c.keys) {
      play_keys(xvfb_->display(), window);
    } else {
      // Off the window, so that no tooltip is drawn, and the opening's
      // frames over.
      EXPECT_EQ(run_x_command(xvfb_->display(), {"xdotool", "mousemove", std::to_string(SCREEN_WIDTH - 10),
                                                 std::to_string(SCREEN_HEIGHT - 10)})
                    .status,
                0);
      EXPECT_TRUE(eventually([&] { return count_window_draws(xvfb_->display(), window, 500ms) == 0; }))
          << "the window never stopped drawing";
    }
    ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "windowclose", std::to_string(window)}).status, 0);
    EXPECT_EQ(program->wait(10s), 0) << "the program did not end by itself\n" << program->err();
    EXPECT_EQ(log_lines(program->err()), std::vector<std::string>{DESTROYED_LINE});
    EXPECT_EQ(program->err().find("X Error"), std::string::npos) << program->err();
  }
}

struct DestroyedJackCase {
  const char* name;
  bool server_gone;  // the JACK server killed before
  int status;
};

// The same against a JACK server, with keys played first: the audio is
// stopped in order (the program's client leaves the server) and the program
// ends with status 0; when the server had gone away before, the log says so
// first, and the program ends with status 1, as after the user's close.
TEST_F(ProgramWindow, AWindowDestroyedByAnotherProgramStopsTheAudioAsAClose) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), NO_JACK);
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  const std::string stopped = "[error] [standalone] the JACK server stopped: ";
  const std::vector<DestroyedJackCase> cases = {
      {"the server running", false, 0},
      {"the server gone", true, 1},
  };
  for (const DestroyedJackCase& c : cases) {
    SCOPED_TRACE(c.name);
    JackServer server(RATE, PERIOD);
    ASSERT_TRUE(server.ready()) << server.failure();
    auto program = start({"-b", "jack"});
    ASSERT_TRUE(program_is_playing(*program));
    unsigned long window = 0;
    ASSERT_TRUE(find_program_window(*program, window));
    std::optional<JackTestClient> observer;
    if (c.server_gone) {
      ASSERT_EQ(::kill(server.pid(), SIGKILL), 0);
      EXPECT_TRUE(eventually([&] { return program->err().find(stopped) != std::string::npos; }, 5000ms))
          << program->err();
      server.stop(SIGKILL);  // reaps jackd, and clears what it left behind
    } else {
      observer.emplace("e2e_observer", false, 0, false);
      ASSERT_TRUE(observer->ok());
    }
    play_keys(xvfb_->display(), window);
    ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "windowclose", std::to_string(window)}).status, 0);
    EXPECT_EQ(program->wait(10s), c.status) << "the program did not end by itself\n" << program->err();
    if (observer) {
      EXPECT_TRUE(port_names(observer->client(), "^" + PROGRAM_CLIENT + ":.*").empty())
          << "the program's client is still there";
    }
    const auto lines = log_lines(program->err());
    if (c.server_gone) {
      ASSERT_EQ(lines.size(), 2u) << program->err();
      EXPECT_EQ(lines[0].rfind(stopped, 0), 0u) << lines[0];
      EXPECT_EQ(lines[1], DESTROYED_LINE);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{DESTROYED_LINE});
    }
    EXPECT_EQ(program->err().find("X Error"), std::string::npos) << program->err();
  }
}

// Another program (there is no window manager to keep to the limits) makes
// the window 32767 pixels square: the window takes back the largest size
// the screen shows, and nothing is drawn at the size asked, which the
// software OpenGL could not hold.
TEST_F(ProgramWindow, ASizeBeyondTheScreenIsTakenBack) {
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  auto program = start({"-b", "dummy"});
  unsigned long window = 0;
  ASSERT_TRUE(find_program_window(*program, window));
  const std::string id = std::to_string(window);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "windowsize", id, "32767", "32767"}).status, 0);
    EXPECT_TRUE(eventually([&] {
      const auto box = window_box(xvfb_->display(), window);
      return box && box->width == SCREEN_WIDTH && box->height == SCREEN_HEIGHT;
    })) << "the window did not come back within the screen";
  }
  std::this_thread::sleep_for(1s);  // frames at the size taken back
  ASSERT_TRUE(program->running()) << program->err();
  EXPECT_TRUE(save_png(xvfb_->display(), window, shots_dir() + "/program-window-taken-back.png"));
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(10s), 0) << program->err();
}

// A zoom click asks the window for the plate's size at the new zoom (at
// --dpi-scale 1.5 and 200 %: 3780 x 2700 pixels), limited to the work area
// of the screen it is on.
TEST_F(ProgramWindow, AZoomClickAsksNoMoreThanTheScreenHolds) {
  constexpr int WIDE = 2560;
  constexpr int TALL = 1900;
  xvfb_ = std::make_unique<XvfbServer>(WIDE, TALL);
  ASSERT_TRUE(xvfb_->ready());
  auto program = start({"-b", "dummy", "--dpi-scale", "1.5"});
  unsigned long window = 0;
  ASSERT_TRUE(find_program_window(*program, window));
  const auto first = window_box(xvfb_->display(), window);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->width, 1890);
  EXPECT_EQ(first->height, 1350);
  std::this_thread::sleep_for(300ms);  // the opening's frames

  const Sequence sequence;
  const Rect button = layout_plate(StripView{sequence}).zoom_buttons[2];  // "200%"
  const auto pixel = [](float units) { return std::to_string(static_cast<int>(std::lround(units * 1.5f))); };
  const std::string id = std::to_string(window);
  ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "mousemove", "--window", id, pixel(button.x + button.width / 2),
                                             pixel(button.y + button.height / 2), "click", "1"})
                .status,
            0);
  EXPECT_TRUE(eventually([&] {
    const auto box = window_box(xvfb_->display(), window);
    return box && box->width == WIDE && box->height == TALL;
  })) << "the window is " << testing::PrintToString(window_box(xvfb_->display(), window).value_or(WindowBox{}).width)
      << " wide";
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(10s), 0) << program->err();
}

// What a held note sounds like: the second harmonic against the
// fundamental (a sine has next to none, a filtered sawtooth much), and the
// level.
struct Sound {
  double second_harmonic = 0.0;  // relative to the fundamental
  double level = 0.0;            // root mean square
};

struct PresetCase {
  const char* name;
  bool preset;      // started with --preset and the sine patch
  bool on_display;  // with the window
};

// A --preset file's sound reaches the JACK output, whether the window opens
// (the load happens at its opening) or not (the load happens instead of it):
// a held note sounds like the sine patch, unlike the default patch's note.
TEST_F(ProgramWindow, APresetFilesSoundReachesTheOutputWithAndWithoutTheWindow) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), NO_JACK);
  JackServer server(RATE, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  std::string error;
  const JackApi* api = load_jack(error);
  ASSERT_NE(api, nullptr) << error;
  const std::string patch_file = dir_ + "/sine.json";
  std::ofstream(patch_file) << write_patch_json(sine_patch());
  const std::string loaded = "[info] [drovmere_plugin::editor] Drovmere: start-up patch " + patch_file + ": LOADED";

  constexpr int NOTE = 57;  // A3, 220 Hz
  const double f1 = note_hz(NOTE);
  const std::vector<PresetCase> cases = {
      {"default patch, with the window", false, true},
      {"preset, with the window", true, true},
      {"preset, without a window", true, false},
  };
  std::map<std::string, Sound> heard;
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::deque<Anchor> anchors;  // outlive the clients that use them
    JackTestClient sender("e2e_sender", true, 0, false);
    JackTestClient recorder("e2e_recorder", false, 1, false);
    ASSERT_TRUE(sender.ok() && recorder.ok());
    std::vector<std::string> args = {"-b", "jack", "-l", "1", "--connect-jack-midi-input", sender.port("midi_out")};
    if (c.preset) args.insert(args.end(), {"--preset", patch_file});
    auto program = start(args, c.on_display);
    ASSERT_TRUE(program_is_playing(*program));
    ASSERT_TRUE(eventually([&] {
      return ports_connected(sender.client(), sender.port("midi_out"), PROGRAM_CLIENT + ":midi_input");
    }));
    ASSERT_EQ(api->connect(recorder.client(), (PROGRAM_CLIENT + ":output_1").c_str(), recorder.port("in_1").c_str()),
              0);
    unsigned long window = 0;
    if (c.on_display) {
      ASSERT_TRUE(find_program_window(*program, window));
    } else {
      ASSERT_TRUE(eventually([&] { return program->err().find(loaded) != std::string::npos; })) << program->err();
    }

    // A held note, 0.3 s into it for 0.5 s. The load at the window's opening
    // may still be settling when the window appears: a few notes are played
    // until the sound is the patch's.
    const auto play = [&] {
      Anchor& from = anchors.emplace_back(4 * PERIOD);
      recorder.record_after(from, 0, seconds(0.8));
      sender.schedule_after(from, 0, {0x90, NOTE, 100});
      sender.schedule_after(from, seconds(0.8), {0x80, NOTE, 0});
      EXPECT_TRUE(eventually([&] { return recorder.recording_done(); }));
      const std::vector<float>& audio = recorder.audio(0);
      const std::uint64_t from_frame = seconds(0.3);
      const std::uint64_t to_frame = seconds(0.8);
      Sound sound;
      const double fundamental = tone_level(audio, from_frame, to_frame, f1, RATE);
      sound.second_harmonic = fundamental > 0.0 ? tone_level(audio, from_frame, to_frame, 2 * f1, RATE) / fundamental
                                                : 1.0;
      sound.level = rms(audio, from_frame, to_frame);
      std::this_thread::sleep_for(700ms);  // the release
      return sound;
    };
    Sound sound = play();
    for (int attempt = 1; c.preset && attempt < 5 && sound.second_harmonic > 0.05; ++attempt) sound = play();
    heard[c.name] = sound;
    std::cout << c.name << ": second harmonic " << sound.second_harmonic << " of the fundamental, level "
              << sound.level << "\n";

    if (c.on_display) {
      ASSERT_TRUE(send_close_request(xvfb_->display(), window));
    } else {
      program->signal(SIGTERM);
    }
    EXPECT_EQ(program->wait(10s), 0) << program->err();
    const std::vector<std::string> log =
        c.on_display ? std::vector<std::string>{} : std::vector<std::string>{NO_DISPLAY_LINE, loaded};
    EXPECT_EQ(log_lines(program->err()), log);
  }

  const Sound& plain = heard["default patch, with the window"];
  EXPECT_GT(plain.level, 1e-3) << "the default patch's note is silent";
  EXPECT_GT(plain.second_harmonic, 0.2) << "the default patch's sawtooth has a strong second harmonic";
  for (const char* name : {"preset, with the window", "preset, without a window"}) {
    SCOPED_TRACE(name);
    const Sound& sine = heard[name];
    EXPECT_GT(sine.level, 1e-3) << "the patch's note is silent";
    EXPECT_LT(sine.second_harmonic, 0.05) << "not the sine patch's sound";
  }
}

}  // namespace
}  // namespace drovmere::e2e
