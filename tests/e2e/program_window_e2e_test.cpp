// The drovmere program with its editor window, against a private Xvfb (Mesa's
// software OpenGL, no window manager): the window it opens, closing it as a
// user does, the stop signals, what an idle window costs, the zoom and the
// display scale kept to what the screen holds, running on without a window,
// and - against a private JACK server - the audio stopping with the window,
// the server going away under an open window, and a --preset file's sound
// with and without the window.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/params/param_table.hpp"
#include "core/seq/sequence.hpp"
#include "framework/tests/support/missing_tool.hpp"
#include "plugin/editor/scrolling.hpp"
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
    DROVMERE_REQUIRE_X_TOOLS();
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
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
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
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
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
    ASSERT_EQ(lines.size(), 2u) << program->err();
    EXPECT_EQ(lines[0], "[info] [drovmere_plugin] Drovmere: the --preset file " + patch_file +
                            " doesn't exist yet; Ctrl+S will create it");
    EXPECT_EQ(lines[1].rfind(stopped, 0), 0u) << lines[1];
  }
}

struct FrozenJackCase {
  const char* name;
  bool window;
  std::vector<std::string> first_lines;  // the log before the stop
};

// A JACK server that stops answering (SIGSTOP) while the program plays
// leaves no stop waiting for it: SIGTERM ends the program within a second (a
// stop that a busy machine held up is measured again with a new run), with
// or without the window, with status 1 and a line saying the server ran no
// period to end the notes by the stop's deadline; nothing more is asked of
// it. The server, continued, takes clients again and ends on SIGTERM.
TEST_F(ProgramWindow, AFrozenJackServerDoesNotHoldUpAStop) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  const std::vector<FrozenJackCase> cases = {
      {"without a window", false, {NO_DISPLAY_LINE}},
      {"with the window open", true, {}},
  };
  for (const FrozenJackCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_stops_within_a_second(c.name, [&] {
      JackServer server(RATE, PERIOD, "dummy", FROZEN_SERVER_TIMEOUT);
      EXPECT_TRUE(server.ready()) << server.failure();
      auto program = start({"-b", "jack"}, c.window);
      EXPECT_TRUE(program_is_playing(*program));
      unsigned long window = 0;
      if (c.window) {
        EXPECT_TRUE(find_program_window(*program, window));
      } else {
        EXPECT_TRUE(eventually([&] { return program->err().find(NO_DISPLAY_LINE) != std::string::npos; }))
            << program->err();
      }
      EXPECT_TRUE(catches_signals(program->pid(), {SIGTERM}));
      std::optional<int> status;
      std::chrono::nanoseconds stop_took{};
      {
        StoppedProcess frozen(server.pid());
        EXPECT_TRUE(frozen.stopped());
        const auto start = std::chrono::steady_clock::now();
        program->signal(SIGTERM);
        status = program->wait(10s);
        stop_took = std::chrono::steady_clock::now() - start;
      }
      std::vector<std::string> lines = log_lines(program->err());
      // A busy machine can hold the window's close past the deadline too,
      // while the X server answers; the window is then left behind, as
      // the line after the JACK server's says.
      const bool window_left = c.window && !lines.empty() && lines.back() == WINDOW_LEFT_BEHIND;
      EXPECT_TRUE(ended_as(Outcome::abandoned, window_left, status, lines, c.first_lines,
                           jack_did_not_answer(NO_NOTE_OFF_PERIOD)))
          << program->err();
      EXPECT_TRUE(recovers_and_ends(server));
      return stop_took;
    });
  }
}

struct WindowPhaseCase {
  const char* name;
  const char* pause_at;  // where the program is held for the freeze and the signal; null: the window is open
  bool save;             // Ctrl+S pressed just before the signal
};

// A stop in the window's phases while the JACK server is frozen: as the
// window is about to open (the program held there, DROVMERE_PAUSE_AT, while
// the server is frozen and the signal sent), and during a save (Ctrl+S
// pressed in the open window just before the signal). Each ends within a
// second of the request (a stop a busy machine held up is measured again),
// with status 1 and the line of the JACK server that ran no period for the
// note-offs.
TEST_F(ProgramWindow, AStopWhileTheWindowOpensOrSavesEndsWithinASecondWithAFrozenJackServer) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  const std::string patch_file = dir_ + "/mine.json";
  std::ofstream(patch_file) << write_patch_json(Patch{});
  const std::vector<WindowPhaseCase> cases = {
      {"as the window is about to open", "window", false},
      {"during a save", nullptr, true},
  };
  for (const WindowPhaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_stops_within_a_second(c.name, [&] {
      JackServer server(RATE, PERIOD, "dummy", FROZEN_SERVER_TIMEOUT);
      EXPECT_TRUE(server.ready()) << server.failure();
      std::map<std::string, std::string> env = {{"DROVMERE_LOG", "stderr"}, {"DISPLAY", xvfb_->display()}};
      if (c.pause_at != nullptr) env["DROVMERE_PAUSE_AT"] = c.pause_at;
      Subprocess program(program_path(), {"-b", "jack", "--preset", patch_file}, env);
      EXPECT_TRUE(program_is_playing(program));
      if (c.pause_at != nullptr) {
        EXPECT_TRUE(eventually([&] { return is_stopped(program.pid()) || !program.running(); }))
            << "the program was not held";
      } else {
        unsigned long window = 0;
        EXPECT_TRUE(find_program_window(program, window));
        EXPECT_EQ(run_x_command(xvfb_->display(), {"xdotool", "windowfocus", "--sync", std::to_string(window)})
                      .status,
                  0);
      }
      std::optional<int> status;
      std::chrono::nanoseconds stop_took{};
      {
        StoppedProcess frozen(server.pid());
        EXPECT_TRUE(frozen.stopped());
        if (c.save) {
          EXPECT_EQ(run_x_command(xvfb_->display(), {"xdotool", "key", "ctrl+s"}).status, 0);
        }
        const auto start = std::chrono::steady_clock::now();
        program.signal(SIGTERM);
        if (c.pause_at != nullptr) ::kill(program.pid(), SIGCONT);
        status = program.wait(10s);
        stop_took = std::chrono::steady_clock::now() - start;
      }
      const std::vector<std::string> lines = log_lines(program.err());
      const bool window_left = !lines.empty() && lines.back() == WINDOW_LEFT_BEHIND;  // a busy machine
      // A program held while its client's cycle was under way finishes
      // that cycle when it goes on: the note-offs may go out in it, in a
      // period that ran at the server's pace or, held before it read the
      // server's clock, one that did not.
      const std::string what = c.pause_at != nullptr
                                   ? NO_NOTE_OFF_PERIOD + "|" + NO_PACED_PERIOD + "|" + NOT_DEACTIVATED
                                   : NO_NOTE_OFF_PERIOD;
      EXPECT_TRUE(ended_as(Outcome::abandoned, window_left, status, lines, {}, jack_did_not_answer(what)))
          << program.err();
      EXPECT_TRUE(recovers_and_ends(server));
      return stop_took;
    });
  }
}

struct StuckCase {
  const char* name;
  bool silent_server;  // a listener that never answers, else an Xvfb stopped with SIGSTOP
  int signal;
  std::uint32_t jack_period;  // 0: the dummy backend; else a private JACK server's period and rate
  std::uint32_t jack_rate;
  bool jack_frozen;  // the JACK server stopped too (SIGSTOP), before the signal
  Outcome outcome;
  std::string jack_line;  // the line of an abandoned stop (a regular expression)
};

// A stop request ends the program within a second, whatever the X server
// does: one that never answers holds the window library in its start-up, one
// that was stopped holds it in its teardown. The window is left behind at the
// stop's deadline, the log says so, and the program ends with status 1. The
// audio's stop runs beside the window's close and ends in order where it can
// within the deadline (the dummy backend; JACK at every period up to 8192
// frames at 48 kHz); a line before the window's names what the JACK server
// did not answer where it did not: a stopped JACK server, and 8192 frames at
// 8 kHz, the lowest rate, whose period alone is 1.024 s (at 22.05 kHz it
// depends on the phase of the server's cycle).
TEST_F(ProgramWindow, StopRequestsEndTheRunWithinASecondWhenTheXServerDoesNotAnswer) {
  const std::vector<StuckCase> cases = {
      {"a server that never answers, Ctrl-C", true, SIGINT, 0, 0, false, Outcome::in_order, ""},
      {"a server that never answers, SIGTERM", true, SIGTERM, 0, 0, false, Outcome::in_order, ""},
      {"a server that never answers, SIGHUP", true, SIGHUP, 0, 0, false, Outcome::in_order, ""},
      {"a stopped server, SIGTERM", false, SIGTERM, 0, 0, false, Outcome::in_order, ""},
      {"a stopped server, JACK at 256 frames and 48 kHz", false, SIGTERM, 256, 48000, false, Outcome::in_order, ""},
      {"a stopped server, JACK at 2048 frames and 44.1 kHz", false, SIGTERM, 2048, 44100, false, Outcome::in_order,
       ""},
      {"a stopped server, JACK at 8192 frames and 48 kHz", false, SIGTERM, 8192, 48000, false, Outcome::in_order, ""},
      {"a stopped server, JACK at 8192 frames and 22.05 kHz", false, SIGTERM, 8192, 22050, false, Outcome::either,
       jack_did_not_answer(NOT_DEACTIVATED + "|" + NOT_CLOSED, ", as a stop takes up to 1.16 s at this period and rate")},
      {"a stopped server, JACK at 8192 frames and 8 kHz", false, SIGTERM, 8192, 8000, false, Outcome::abandoned,
       jack_did_not_answer(NO_NOTE_OFF_PERIOD + "|" + NOT_DEACTIVATED,
                           ", as a stop takes up to 3.12 s at this period and rate")},
      {"a stopped server and a stopped JACK server", false, SIGTERM, 256, 48000, true, Outcome::abandoned,
       jack_did_not_answer(NO_NOTE_OFF_PERIOD)},
  };
  for (const StuckCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.jack_period != 0) {
      DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
    }
    expect_stops_within_a_second(c.name, [&] {
      std::unique_ptr<JackServer> jack;
      if (c.jack_period != 0) {
        jack = std::make_unique<JackServer>(c.jack_rate, c.jack_period, "dummy",
                                            c.jack_frozen ? FROZEN_SERVER_TIMEOUT : JACK_CLIENT_TIMEOUT);
        EXPECT_TRUE(jack->ready()) << jack->failure();
      }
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
      Subprocess program(program_path(), {"-b", jack ? "jack" : "dummy"}, env);
      if (jack) {
        EXPECT_TRUE(program_is_playing(program));
      } else {
        EXPECT_TRUE(eventually([&] { return has_thread(program.pid(), "dummy audio"); })) << program.err();
      }
      EXPECT_TRUE(eventually([&] { return catches_signals(program.pid(), {SIGINT, SIGTERM, SIGHUP}); }));
      std::optional<StoppedProcess> stopped_x;
      std::optional<StoppedProcess> stopped_jack;
      if (c.silent_server) {
        std::this_thread::sleep_for(300ms);  // well into the window library's start
      } else {
        EXPECT_TRUE(find_window(xvfb->display(), TITLE, 30000ms).has_value()) << program.err();
        std::this_thread::sleep_for(300ms);  // the opening's frames
        EXPECT_TRUE(stopped_x.emplace(xvfb->pid()).stopped());
      }
      if (c.jack_frozen) {
        EXPECT_TRUE(stopped_jack.emplace(jack->pid()).stopped());
      }
      const auto start = std::chrono::steady_clock::now();
      program.signal(c.signal);
      const auto status = program.wait(10s);
      const auto stop_took = std::chrono::steady_clock::now() - start;
      stopped_x.reset();
      stopped_jack.reset();
      EXPECT_TRUE(ended_as(c.outcome, true, status, log_lines(program.err()), {}, c.jack_line))
          << program.err();
      if (c.jack_frozen) {
        EXPECT_TRUE(recovers_and_ends(*jack));
      }
      return std::chrono::duration_cast<std::chrono::nanoseconds>(stop_took);
    });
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
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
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

// The most pixels X allows a window across and down.
constexpr int ASKED_SIDE = 32767;
// A drawing area of that size is 32767 x 32767 x 4 bytes, 4.29 GB: the
// software OpenGL holds the window's back buffer in the program's memory
// while the window has it, and its buffer swap sends it to the X server
// whole. Below this much growth of the program's peak of virtual memory,
// no such buffer was ever made.
constexpr std::uint64_t LEAST_ASKED_BUFFER_BYTES = 2ull << 30;
// A size the window allows (no smaller than the plate at 100 %, 1260 x 900
// pixels, and within the screen), which it keeps.
constexpr int WITHIN_WIDTH = 1400;
constexpr int WITHIN_HEIGHT = 950;
// The second resize follows the first after 0, 0.25, ... 24.75 ms: longer
// than the window takes to draw a frame at the allowed size and its next
// one (at most 64 frames a second), so that it lands on every step of them;
// four times over, as the moment of each step moves a little from one time
// to the next.
constexpr int SWEEP_STEPS = 100;
constexpr auto SWEEP_STEP = std::chrono::microseconds(250);
constexpr int SWEEPS = 4;

// Another program (there is no window manager to keep to the window's
// limits) makes the window 32767 pixels square, again and again, each time
// just after a size the window allows (1400 x 950), at which the window
// draws and swaps its buffers, after which the OpenGL takes the window's
// size anew: 12 times in a row with no wait, then 400 times, each once the
// window has come back, the second resize a quarter of a millisecond later
// after the first each time (to 24.75 ms, then again from 0). The window takes back the largest size the
// screen shows every time, nothing is drawn or swapped at the size asked
// (the program's memory never held a drawing area of that size, and the
// software OpenGL's swap of one, over 4 GB to the X server, would end the
// program), and the program runs on, with nothing in its log, until SIGTERM
// ends it with status 0.
TEST_F(ProgramWindow, ASizeBeyondTheScreenIsTakenBackEveryTimeAndNeverDrawn) {
  ASSERT_NO_FATAL_FAILURE(start_xvfb());
  auto program = start({"-b", "dummy"});
  unsigned long window = 0;
  ASSERT_TRUE(find_program_window(*program, window));
  const std::string& display = xvfb_->display();
  WindowResizer resizer(display, window);
  ASSERT_EQ(resizer.failure(), "");
  const auto ask = [&](std::chrono::microseconds after) {
    const bool within = resizer.resize(WITHIN_WIDTH, WITHIN_HEIGHT);
    std::this_thread::sleep_for(after);
    return within && resizer.resize(ASKED_SIDE, ASKED_SIDE);
  };
  const auto taken_back = [&]() -> ::testing::AssertionResult {
    const std::array<int, 2> screen{SCREEN_WIDTH, SCREEN_HEIGHT};
    // Asked every millisecond: the window comes back within a few, and each
    // round of the sweep starts once it has.
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (resizer.size() != screen && program->running() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(1ms);
    }
    if (resizer.size() == screen && program->running()) return ::testing::AssertionSuccess();
    const auto size = resizer.size();
    return ::testing::AssertionFailure() << "the window did not come back within the screen: it is "
                                         << (size ? std::to_string((*size)[0]) + " x " + std::to_string((*size)[1])
                                                  : std::string("gone"))
                                         << "; status "
                                         << testing::PrintToString(program->wait(0ms)) << "\n"
                                         << program->err();
  };
  // The opening's frames drawn: the peak is the window's own from then on.
  ASSERT_TRUE(eventually([&] {
    const Screenshot shot = screenshot(display, window, 1260, 900);
    return !shot.empty() && std::any_of(shot.rgb.begin(), shot.rgb.end(), [&](std::uint8_t b) { return b != shot.rgb[0]; });
  })) << "the window never showed the plate";
  const auto peak_before = peak_virtual_bytes(program->pid());
  ASSERT_TRUE(peak_before.has_value());
  WindowChangeCounter counter(display, window);
  ASSERT_EQ(counter.failure(), "");

  constexpr int IN_A_ROW = 12;
  for (int i = 0; i < IN_A_ROW; ++i) ASSERT_TRUE(ask(0us)) << "resize " << i;
  EXPECT_TRUE(taken_back()) << "after the resizes in a row";
  for (int i = 0; i < SWEEPS * SWEEP_STEPS; ++i) {
    SCOPED_TRACE("resize " + std::to_string(i) + " after a wait");
    ASSERT_TRUE(ask((i % SWEEP_STEPS) * SWEEP_STEP));
    ASSERT_TRUE(taken_back());
  }
  // Each round changed the window's size at least twice (to the allowed size,
  // then beyond the limits): the resizes did happen.
  const WindowChanges changes = counter.take(1s);  // and frames at the size taken back
  std::cout << "during the resizes: " << describe(changes) << "\n";
  EXPECT_GE(changes.resizes, 2 * (IN_A_ROW + SWEEPS * SWEEP_STEPS)) << describe(changes);
  ASSERT_TRUE(program->running()) << "status " << testing::PrintToString(program->wait(0ms)) << "\n" << program->err();
  const auto peak_after = peak_virtual_bytes(program->pid());
  ASSERT_TRUE(peak_after.has_value());
  EXPECT_LT(*peak_after - *peak_before, LEAST_ASKED_BUFFER_BYTES)
      << "the program's peak of virtual memory grew from " << *peak_before << " to " << *peak_after << " bytes";
  EXPECT_TRUE(save_png(display, window, shots_dir() + "/program-window-taken-back.png"));
  program->signal(SIGTERM);
  EXPECT_EQ(program->wait(10s), 0) << program->err();
  EXPECT_EQ(log_lines(program->err()), std::vector<std::string>{});
}

// The zoom buttons of the default sequence's plate, plate units.
std::array<Rect, 3> zoom_buttons() {
  const Sequence sequence;
  return layout_plate(StripView{sequence}).zoom_buttons;
}

// Whether the window lies within the screen with every zoom button on it
// (the window drawn at `scale` pixels per point).
::testing::AssertionResult zoom_buttons_on_screen(const std::string& display, unsigned long window, float scale,
                                                  int screen_width, int screen_height) {
  const auto box = window_box(display, window);
  if (!box) return ::testing::AssertionFailure() << "the window has no box";
  const Rect last = zoom_buttons()[2];
  const long right = box->x + std::lround((last.x + last.width) * scale);
  if (box->x < 0 || box->y < 0 || box->x + box->width > screen_width || box->y + box->height > screen_height ||
      right > box->x + box->width) {
    return ::testing::AssertionFailure() << "the window " << box->width << " x " << box->height << " at (" << box->x
                                         << ", " << box->y << ") with the zoom buttons ending at x " << right
                                         << " on a " << screen_width << " x " << screen_height << " screen";
  }
  return ::testing::AssertionSuccess();
}

class ZoomWindow : public ProgramWindow {
 protected:
  // Starts Xvfb with a screen of this size (and openbox on it, when asked)
  // and the program on it, and waits until the window shows the plate (a
  // window that has not drawn yet is one flat colour): a click before the
  // first frame would find no layout.
  void start_on_screen(int width, int height, const std::vector<std::string>& args, bool window_manager = false) {
    screen_width_ = width;
    screen_height_ = height;
    window_manager_.reset();
    xvfb_ = std::make_unique<XvfbServer>(width, height);
    ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
    if (window_manager) {
      window_manager_ = std::make_unique<WindowManager>(xvfb_->display());
      ASSERT_TRUE(window_manager_->ready()) << "openbox did not start";
    }
    program_ = start(args);
    ASSERT_TRUE(find_program_window(*program_, window_));
    ASSERT_TRUE(eventually([&] {
      const auto box = window_box(xvfb_->display(), window_);
      if (!box) return false;
      const Screenshot shot = screenshot(xvfb_->display(), window_, box->width, box->height);
      return !shot.empty() && std::any_of(shot.rgb.begin(), shot.rgb.end(), [&](std::uint8_t b) { return b != shot.rgb[0]; });
    })) << "the window never showed the plate";
  }
  // Clicks zoom button `k` of the window drawn at `scale` pixels per point.
  void click_zoom(std::size_t k, float scale) const {
    const Rect b = zoom_buttons()[k];
    const auto pixel = [scale](float units) { return std::to_string(std::lround(units * scale)); };
    ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "mousemove", "--window", std::to_string(window_),
                                               pixel(b.x + b.width / 2), pixel(b.y + b.height / 2), "click", "1"})
                  .status,
              0);
  }
  // Whether the window comes to this size and keeps it for a second (what a
  // click or another program would change changes well within that), its
  // frame never passing the screen meanwhile. When not `on_screen`, only the
  // frame's size is held to the screen, and only once the window has this
  // size: where the frame lies is then the window manager's, as is a frame
  // it made taller before the window could follow.
  ::testing::AssertionResult comes_to(int width, int height, bool on_screen = true) const {
    std::optional<std::chrono::steady_clock::time_point> since;
    bool outside = false;
    const bool held = eventually([&] {
      const auto boxes = screen_boxes(xvfb_->display(), window_);
      if (!boxes) return false;
      const WindowBox& frame = boxes->frame;
      const bool at_size = boxes->window.width == width && boxes->window.height == height;
      if (on_screen) {
        outside = outside || frame.x < 0 || frame.y < 0 || frame.x + frame.width > screen_width_ ||
                  frame.y + frame.height > screen_height_;
      } else if (at_size) {
        outside = outside || frame.width > screen_width_ || frame.height > screen_height_;
      }
      if (!at_size) {
        since.reset();
        return false;
      }
      const auto now = std::chrono::steady_clock::now();
      if (!since) since = now;
      return now - *since >= 1s;
    });
    if (held && !outside) return ::testing::AssertionSuccess();
    const WindowBox last = screen_boxes(xvfb_->display(), window_).value_or(ScreenBoxes{}).window;
    return ::testing::AssertionFailure() << "the window is " << last.width << " x " << last.height << ", not "
                                         << width << " x " << height << (outside ? "; it went past the screen" : "");
  }
  void stop_program() {
    program_->signal(SIGTERM);
    EXPECT_EQ(program_->wait(10s), 0) << program_->err();
  }

  int screen_width_ = 0;
  int screen_height_ = 0;
  std::unique_ptr<WindowManager> window_manager_;
  std::unique_ptr<Subprocess> program_;
  unsigned long window_ = 0;
};

// On a 1920 x 1080 screen the plate at 200 % (2520 pixels) would not fit:
// its button is drawn disabled, and a click on it changes nothing, at 100 %
// as at 150 %. The window never passes the screen, and the zoom buttons stay
// on screen and work: 150 %, and back to 100 %.
TEST_F(ZoomWindow, AZoomThePlateWouldNotFitIsDisabled) {
  ASSERT_NO_FATAL_FAILURE(start_on_screen(1920, 1080, {"-b", "dummy"}));
  ASSERT_TRUE(comes_to(1260, 900));
  struct Step {
    const char* name;
    std::size_t button;
    float scale;  // at the click
    int width;    // the window's size after it
    int height;
  };
  const Step steps[] = {
      {"200 % at 100 % changes nothing", 2, 1.0f, 1260, 900},
      {"150 %", 1, 1.0f, 1890, 1080},
      {"200 % at 150 % changes nothing", 2, 1.5f, 1890, 1080},
      {"back to 100 %", 0, 1.5f, 1260, 900},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_NO_FATAL_FAILURE(click_zoom(step.button, step.scale));
    EXPECT_TRUE(comes_to(step.width, step.height));
    EXPECT_TRUE(zoom_buttons_on_screen(xvfb_->display(), window_, static_cast<float>(step.width) / 1260.0f, 1920,
                                       1080));
    if (step.button == 2 && step.scale == 1.0f) {
      // The pointer rests on the disabled 200 % button, which it does not
      // light: the buttons look as the composer draws them disabled.
      const Sequence sequence = *Patch().sequence;
      const StripView strip{sequence};
      const PlateLayout plate = layout_plate(strip);
      const SynthParams params;
      FaceplateView view = window_view(plate, params);
      view.zoom_disabled = 0b100;
      view.zoom_hover_on = 1;
      view.zoom_hovered = 2;
      const FaceplateImage picture = compose_faceplate(plate, strip, view, 1.0f, 2);
      const Rect first = plate.zoom_buttons[0], last = plate.zoom_buttons[2];
      const PixelBox box = window_pixels({first.x - 4, first.y - 4, last.x + last.width - first.x + 8, 32}, 0);
      EXPECT_TRUE(eventually([&] {
        const Screenshot shot = screenshot(xvfb_->display(), window_, 1260, 900);
        return !shot.empty() && compare_pixels(shot, picture, box, 0).differing == 0;
      })) << "the window does not show 200 % disabled";
      EXPECT_TRUE(save_png(xvfb_->display(), window_, shots_dir() + "/program-window-200-disabled.png"));
    }
  }
  stop_program();
  EXPECT_EQ(log_lines(program_->err()), std::vector<std::string>{});
}

// A window made narrower than the plate by another program (there is no
// window manager to keep to the window's smallest size) takes back the
// plate's width at its zoom, and its zoom buttons stay on screen and work.
TEST_F(ZoomWindow, AWindowMadeNarrowerThanThePlateIsTakenBack) {
  ASSERT_NO_FATAL_FAILURE(start_on_screen(1920, 1080, {"-b", "dummy"}));
  const std::string id = std::to_string(window_);
  struct Step {
    const char* name;
    std::optional<std::size_t> button;  // none: the window made 700 wide
    float scale;                        // the zoom's pixels per point
    int width;
    int height;
  };
  const Step steps[] = {
      {"700 wide at 100 %", std::nullopt, 1.0f, 1260, 900},
      {"150 % then", 1, 1.0f, 1890, 1080},
      {"700 wide at 150 %", std::nullopt, 1.5f, 1890, 1080},
      {"100 % then", 0, 1.5f, 1260, 900},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.button) {
      ASSERT_NO_FATAL_FAILURE(click_zoom(*step.button, step.scale));
    } else {
      ASSERT_EQ(run_x_command(xvfb_->display(), {"xdotool", "windowsize", id, "700", std::to_string(step.height)})
                    .status,
                0);
    }
    EXPECT_TRUE(comes_to(step.width, step.height));
    EXPECT_TRUE(zoom_buttons_on_screen(xvfb_->display(), window_, static_cast<float>(step.width) / 1260.0f, 1920,
                                       1080));
  }
  stop_program();
  EXPECT_EQ(log_lines(program_->err()), std::vector<std::string>{});
}

// A display scale at which the plate would pass the screen, at 200 % or
// even at 100 %: the zooms that would not fit are disabled (a click changes
// nothing) and a scale whose 100 % would not fit opens at the largest scale
// that fits, with a line in the log.
TEST_F(ZoomWindow, TheDisplayScaleAndTheZoomKeepThePlateWithinTheScreen) {
  struct Case {
    const char* name;
    int screen_width;
    int screen_height;
    const char* dpi_scale;
    int width;  // the window's size at opening, and after a click on `button`
    int height;
    std::size_t button;  // a disabled zoom button
    float scale;         // the display scale the window opens at
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"--dpi-scale 1.5 on 2560 x 1900: 200 % would be 3780 wide", 2560, 1900, "1.5", 1890, 1350, 2, 1.5f, {}},
      {"--dpi-scale 1.5 on 2560 x 1900: 150 % would be 2835 wide", 2560, 1900, "1.5", 1890, 1350, 1, 1.5f, {}},
      {"--dpi-scale 3 on 1920 x 1080: 100 % would be 3780 wide", 1920, 1080, "3", 1920, 1080, 1,
       1920.0f / 1260.0f,
       {"[warning] [framework::window] The display scale 3 would make the window 3780 pixels wide, more than the "
        "1920 of the screen's work area; it opens at the scale 1.5238, the largest that fits"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start_on_screen(c.screen_width, c.screen_height, {"-b", "dummy", "--dpi-scale", c.dpi_scale}));
    ASSERT_TRUE(comes_to(c.width, c.height));
    ASSERT_NO_FATAL_FAILURE(click_zoom(c.button, c.scale));
    EXPECT_TRUE(comes_to(c.width, c.height)) << "a click on a disabled zoom button";
    EXPECT_TRUE(zoom_buttons_on_screen(xvfb_->display(), window_, c.scale, c.screen_width, c.screen_height));
    stop_program();
    EXPECT_EQ(log_lines(program_->err()), c.log);
  }
}

struct FramedCase {
  const char* name;  // also the screenshots' name
  int screen_width;
  int screen_height;
  const char* dpi_scale;
  bool zoom_150;  // the 150 % button clicked once the window shows
  bool lowered;   // the display scale gives way to the screen's width less the frame
};

// Under a window manager (openbox, whose frame puts a title bar over the
// window and borders around it), at --dpi-scale 1.5 and at 150 % - where the
// plate is taller than the screen - and on a smaller screen: the window
// takes the plate's width at its pixels per point and the screen's height
// less the frame, the frame lies within the screen, and scrolled to its end
// the plate shows on screen down to its last row, pixel for pixel as the
// offline composer draws it. Screenshots of the whole screen, scrolled to
// the top and to the end, go to the shots folder.
TEST_F(ZoomWindow, UnderAWindowManagerTheFrameFitsTheScreenAndThePlatesEndIsOnIt) {
  DROVMERE_REQUIRE_TOOL(WindowManager::available(), "openbox is not installed (package openbox)");
  const FramedCase cases[] = {
      {"1920x1080-dpi-1.5", 1920, 1080, "1.5", false, false},
      {"1920x1080-zoom-150", 1920, 1080, "1", true, false},
      {"1280x800-dpi-1.5", 1280, 800, "1.5", false, true},
      {"1280x800-zoom-100", 1280, 800, "1", false, false},
  };
  const Sequence sequence = *Patch().sequence;
  const StripView strip{sequence};
  const PlateLayout plate = layout_plate(strip);
  for (const FramedCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(start_on_screen(c.screen_width, c.screen_height, {"-b", "dummy", "--dpi-scale", c.dpi_scale},
                                            true));
    const std::string& display = xvfb_->display();
    // The frame's width beside the window and height around it.
    const auto opened = screen_boxes(display, window_);
    ASSERT_TRUE(opened.has_value());
    const int frame_width = opened->frame.width - opened->window.width;
    const int frame_height = opened->frame.height - opened->window.height;
    EXPECT_GT(frame_height, 0) << "openbox frames the window";
    const float asked_scale = std::stof(c.dpi_scale);
    const float dpi_scale =
        c.lowered ? static_cast<float>((c.screen_width - frame_width) / 1260.0) : asked_scale;
    if (c.zoom_150) {
      ASSERT_NO_FATAL_FAILURE(click_zoom(1, dpi_scale));
    }
    const float scale = dpi_scale * (c.zoom_150 ? 1.5f : 1.0f);
    const int width = static_cast<int>(std::lround(1260.0f * scale));
    const int height = c.screen_height - frame_height;  // the plate is taller than that
    ASSERT_TRUE(comes_to(width, height));

    // comes_to saw the frame within the screen.
    const auto boxes = screen_boxes(display, window_);
    ASSERT_TRUE(boxes.has_value());
    const WindowBox& framed = boxes->frame;
    const WindowBox& box = boxes->window;

    // The pointer on the title bar, off the view, so that nothing in it is
    // hovered.
    const auto pointer_off_view = [&] {
      ASSERT_EQ(run_x_command(display, {"xdotool", "mousemove", std::to_string(framed.x + framed.width / 2),
                                        std::to_string(framed.y + (box.y - framed.y) / 2)})
                    .status,
                0);
    };
    const unsigned long root = root_window(display);
    const std::string shots = shots_dir() + "/program-window-openbox-" + c.name;
    ASSERT_NO_FATAL_FAILURE(pointer_off_view());
    std::this_thread::sleep_for(500ms);  // the last frames of the opening
    EXPECT_TRUE(save_png(display, root, shots + "-top.png"));

    // The wheel down to the plate's end.
    const std::string id = std::to_string(window_);
    ASSERT_EQ(run_x_command(display, {"xdotool", "mousemove", "--window", id, "600", "450"}).status, 0);
    ASSERT_EQ(run_x_command(display, {"xdotool", "click", "--repeat", "200", "--delay", "2", "5"}).status, 0);
    ASSERT_NO_FATAL_FAILURE(pointer_off_view());

    // The composer's picture of the whole plate at the window's pixels per
    // point, seen from the largest scroll offset the window holds (whole
    // points) in a view of the window's height.
    FaceplateView view = window_view(plate, SynthParams(), scale);
    view.zoom_selected = c.zoom_150 ? 1 : 0;
    view.zoom_disabled = disabled_zoom_on(c.screen_width, dpi_scale, frame_width);
    const FaceplateImage picture = compose_faceplate(plate, strip, view, scale, 4);
    const float view_height = static_cast<float>(height) / scale;
    const float scroll = round_half_away(largest_scroll(plate.height, view_height));
    const int offset = static_cast<int>(plate_pixel(scroll, scale));
    const int plate_rows = static_cast<int>(picture.height) - offset;
    EXPECT_LE(plate_rows, height) << "the plate's last row is in the view";
    const Rect thumb =
        scrollbar({0.0f, 0.0f, static_cast<float>(width) / scale, view_height}, plate.height, scroll).thumb();
    const auto on_thumb = [&](int x, int y) {
      return x >= thumb.x * scale - 1 && x < thumb.right() * scale + 1 && y >= thumb.y * scale - 1 &&
             y < thumb.bottom() * scale + 1;
    };
    // What the screen shows where the window is: the plate's rows down to
    // its last one. The window's tiles hold the composer's bytes, but where
    // a tile with partly transparent pixels lies over another the software
    // OpenGL blends them with a shortcut for the division by 255 that comes
    // out one level below exact rounding for a few byte pairs (at the
    // lowered scale, 1278/1260 pixels per point, a step key's shadow over
    // its neighbour meets one); a plate out of place or drawn from another
    // state differs by far more along every edge.
    constexpr int tolerance = 1;
    PixelComparison compared;
    const bool shown = eventually(
        [&] {
          const Screenshot on_screen = capture_box(display, root, box.x, box.y, width, height);
          if (on_screen.empty()) return false;
          compared = compare_pixels(on_screen, picture, {0, 0, width, std::min(height, plate_rows)}, offset, on_thumb);
          return compared.largest <= tolerance;
        },
        30000ms);
    EXPECT_TRUE(save_png(display, root, shots + "-end.png"));
    for (const std::string& line : compared.first) std::cout << line << "\n";
    EXPECT_TRUE(shown) << "the screen does not show the plate's end: " << compared.differing
                       << " pixels differ (largest difference " << compared.largest << ")";

    stop_program();
    std::vector<std::string> log;
    if (c.lowered) {
      char opens_at[16];
      std::snprintf(opens_at, sizeof opens_at, "%.4f", dpi_scale);
      log.push_back("[warning] [framework::window] The display scale " + std::string(c.dpi_scale) +
                    " would make the window " + std::to_string(std::lround(1260.0f * asked_scale)) +
                    " pixels wide, more than the " + std::to_string(c.screen_width - frame_width) +
                    " of the screen's work area less the window's frame; it opens at the scale " + opens_at +
                    ", the largest that fits");
    }
    EXPECT_EQ(log_lines(program_->err()), log);
  }
}

// The window manager changes the frame while the window is open (openbox
// takes its title bar and handle away and puts them back): the window
// follows, taking the screen's height less the new frame each time.
// Openbox keeps the window where it was when it puts the title bar back,
// so the frame then passes the screen's top edge; where the window lies is
// the window manager's, its size the window's.
TEST_F(ZoomWindow, UnderAWindowManagerTheWindowFollowsItsFrame) {
  DROVMERE_REQUIRE_TOOL(WindowManager::available(), "openbox is not installed (package openbox)");
  ASSERT_NO_FATAL_FAILURE(start_on_screen(1920, 1080, {"-b", "dummy", "--dpi-scale", "1.5"}, true));
  const std::string& display = xvfb_->display();
  // The frame's height around the window once it has changed from `before`.
  const auto frame_height_after = [&](int before) {
    int height = before;
    EXPECT_TRUE(eventually([&] {
      const auto boxes = screen_boxes(display, window_);
      if (boxes) height = boxes->frame.height - boxes->window.height;
      return height != before;
    })) << "the frame stayed " << before << " pixels high";
    return height;
  };
  const int decorated = frame_height_after(0);
  ASSERT_TRUE(comes_to(1890, 1080 - decorated));
  ASSERT_TRUE(send_window_state(display, window_, "_OB_WM_STATE_UNDECORATED", true));
  const int bare = frame_height_after(decorated);
  EXPECT_TRUE(comes_to(1890, 1080 - bare));
  ASSERT_TRUE(send_window_state(display, window_, "_OB_WM_STATE_UNDECORATED", false));
  EXPECT_EQ(frame_height_after(bare), decorated);
  EXPECT_TRUE(comes_to(1890, 1080 - decorated, false));
  stop_program();
  EXPECT_EQ(log_lines(program_->err()), std::vector<std::string>{});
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
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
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
