// The runner with an editor window, in-process, on the dummy backend and a
// scripted window shell: the window runs while the audio plays and its end
// stops the run; Ctrl-C and the other stop signals close it; when no window
// can open, the editor does without it and the audio plays on until a
// signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/log.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_set.hpp"
#include "framework/standalone/runner.hpp"
#include "framework/window/editor_glue.hpp"
#include "framework/window/window_shell.hpp"

namespace drovmere {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls `condition` every millisecond for up to 10 s.
template <typename F>
bool eventually(F condition) {
  const auto end = Clock::now() + 10s;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

// What the plug-in, its editor and the shell saw, shared with the test.
struct Seen {
  std::atomic<int> blocks{0};
  std::atomic<float> gain{-1.0f};  // the gain in the latest block
  std::atomic<int> without_window{0};
  std::atomic<int> runs{0};
  std::atomic<int> close_requests{0};
  std::atomic<int> blocks_at_window_end{-1};
  double dpi_scale = 0.0;
  std::string title;
};

class Gain final : public ParamSet {
 public:
  std::vector<ParamListEntry> param_list() override { return {{"gain", &gain, ""}}; }
  void save_persisted_fields(PersistedFields&) const override {}
  void load_persisted_fields(const PersistedFields&) override {}
  FloatParam gain{"Gain", 0.0f, ParamRange::linear(0.0f, 1.0f)};
};

class WindowedEditor final : public Editor {
 public:
  WindowedEditor(Seen& seen, Gain& params) {
    glue_.request.title = "Runner test";
    // Without a window the editor sets the gain, as a patch load would.
    glue_.without_window = [&seen, &params](std::shared_ptr<GuiContextHandle> gui) {
      ParamSetter& setter = gui->param_setter();
      setter.begin_set(params.gain);
      setter.set_normalised(params.gain, 0.75f);
      setter.end_set(params.gain);
      ++seen.without_window;
    };
  }
  const EditorGlue* glue() const noexcept override { return &glue_; }

 private:
  EditorGlue glue_;
};

class Synth final : public Plugin {
 public:
  Synth(Seen& seen, bool windowed) : seen_(seen), windowed_(windowed), params_(std::make_shared<Gain>()) {}
  std::shared_ptr<ParamSet> params() const override { return params_; }
  std::unique_ptr<Editor> editor(TaskHandle) override {
    if (!windowed_) return nullptr;
    return std::make_unique<WindowedEditor>(seen_, *params_);
  }
  bool initialize(const AudioLayout&, const BufferConfig&) override { return true; }
  void reset() noexcept override {}
  void process(AudioBuffer&, ProcessContext&) noexcept override {
    seen_.gain.store(params_->gain.plain());
    seen_.blocks.fetch_add(1);
  }

 private:
  Seen& seen_;
  bool windowed_;
  std::shared_ptr<Gain> params_;
};

// The window as the test scripts it.
enum class Window {
  user_closes,   // closed by the user once the audio has run a few blocks
  stays_open,    // open until a stop is requested
  cannot_open,   // no display
  stuck,         // never comes back: a window system that does not answer
  display_lost,  // the connection to the display goes away once the audio runs
};

class ScriptedShell final : public WindowShell {
 public:
  ScriptedShell(Seen& seen, Window window) : seen_(seen), window_(window) {}

  WindowRunResult run(const EditorGlue& glue, ParamSetter&, const WindowOptions& options) override {
    ++seen_.runs;
    seen_.dpi_scale = options.dpi_scale;
    seen_.title = glue.request.title;
    const int at_open = seen_.blocks.load();
    WindowRunResult result;
    switch (window_) {
      case Window::user_closes:
        // The audio plays while the window is open.
        EXPECT_TRUE(eventually([&] { return seen_.blocks.load() >= at_open + 5; }));
        result = {WindowEnd::closed, {}};
        break;
      case Window::stays_open:
        EXPECT_TRUE(eventually([&] { return close_.load(); })) << "no stop request came";
        result = {WindowEnd::stop_requested, {}};
        break;
      case Window::cannot_open:
        return {WindowEnd::failed, "no display for the test"};
      case Window::stuck:
        for (;;) std::this_thread::sleep_for(1s);
      case Window::display_lost:
        EXPECT_TRUE(eventually([&] { return seen_.blocks.load() >= at_open + 5; }));
        options.display_lost("Lost the connection to the X server \":99\"");
        ADD_FAILURE() << "the display's loss came back";
        return {WindowEnd::closed, {}};
    }
    seen_.blocks_at_window_end.store(seen_.blocks.load());
    return result;
  }
  void request_close() noexcept override {
    close_.store(true);
    ++seen_.close_requests;
  }
 private:
  Seen& seen_;
  Window window_;
  std::atomic<bool> close_{false};
};

struct Case {
  const char* name;
  bool windowed;          // the plug-in's editor has a window
  bool shell;             // the program hands the runner a window shell
  Window window;
  int stop_signal;        // sent once the run is where the case says; 0: none
  std::vector<std::string> log;
  int without_window;     // calls of the editor's without_window
  float gain;             // the gain the audio side ends with
};

TEST(RunnerWindow, TheWindowRunsWhileTheAudioPlaysAndItsEndStopsTheRun) {
  const std::string playing_on = "; playing on without it until Ctrl-C or SIGTERM";
  const std::string no_display = "[warning] [standalone] No editor window: no display for the test" + playing_on;
  const std::string no_shell = "[warning] [standalone] No editor window: this program has no window shell" + playing_on;
  const std::vector<Case> cases = {
      {"the user closes the window", true, true, Window::user_closes, 0, {}, 0, 0.0f},
      {"SIGTERM closes the window", true, true, Window::stays_open, SIGTERM, {}, 0, 0.0f},
      {"Ctrl-C closes the window", true, true, Window::stays_open, SIGINT, {}, 0, 0.0f},
      {"SIGHUP closes the window", true, true, Window::stays_open, SIGHUP, {}, 0, 0.0f},
      {"no window can open: headless until SIGTERM", true, true, Window::cannot_open, SIGTERM, {no_display}, 1,
       0.75f},
      {"no window shell: headless until Ctrl-C", true, false, Window::cannot_open, SIGINT, {no_shell}, 1, 0.75f},
      {"an editor without a window: a plain wait", false, true, Window::stays_open, SIGTERM, {}, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    ScriptedShell shell(seen, c.window);
    PluginFactory factory;
    factory.info.name = "Runner test";
    factory.info.audio_layouts = {{0, 2}};
    factory.create = [&seen, &c] { return std::make_unique<Synth>(seen, c.windowed); };

    std::ostringstream log;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(log);
    init_logging_to_sink(sink);

    // The stop signal goes out once the run has reached the point of the case:
    // the audio playing and the window open, or the editor done without it.
    std::thread stopper([&] {
      if (c.stop_signal == 0) return;
      const bool ready = eventually([&] {
        if (c.window == Window::cannot_open || !c.shell) return seen.gain.load() == 0.75f;
        return seen.blocks.load() > 0 && (!c.windowed || seen.runs.load() > 0);
      });
      ASSERT_TRUE(ready) << "the run never got there; no signal sent";
      ::kill(::getpid(), c.stop_signal);
    });
    const std::vector<std::string> args_text = {"runner_test", "-b", "dummy", "-p", "64", "--dpi-scale", "1.5"};
    std::vector<const char*> args;
    for (const std::string& a : args_text) args.push_back(a.c_str());
    const int status = run_standalone(factory, static_cast<int>(args.size()), args.data(), c.shell ? &shell : nullptr);
    stopper.join();

    EXPECT_EQ(status, 0);
    std::vector<std::string> lines;
    std::istringstream in(log.str());
    for (std::string line; std::getline(in, line);) {
      // Without its time stamp: "[yyyy-mm-dd hh:mm:ss.mmm] " is 26 characters.
      lines.push_back(line.size() > 26 && line[0] == '[' ? line.substr(26) : line);
    }
    EXPECT_EQ(lines, c.log);
    EXPECT_EQ(seen.without_window.load(), c.without_window);
    EXPECT_EQ(seen.gain.load(), c.gain);
    EXPECT_GT(seen.blocks.load(), 0);
    const bool window_ran = c.windowed && c.shell;
    EXPECT_EQ(seen.runs.load(), window_ran ? 1 : 0);
    if (window_ran) {
      EXPECT_EQ(seen.dpi_scale, 1.5);
      EXPECT_EQ(seen.title, "Runner test");
    }
    // The stop signals ask the window to close, whether one is open or not.
    EXPECT_EQ(seen.close_requests.load(), c.shell && c.stop_signal != 0 ? 1 : 0);
    if (c.window != Window::cannot_open && window_ran) {
      EXPECT_GE(seen.blocks_at_window_end.load(), 0) << "the window did not end by itself";
    }
  }
}

// A plug-in that raises a stop signal while the runner makes or initialises
// it, before the audio starts.
class SignalledSynth final : public Plugin {
 public:
  SignalledSynth(Seen& seen, bool at_initialize) : synth_(seen, true), at_initialize_(at_initialize) {
    if (!at_initialize_) ::raise(SIGTERM);
  }
  std::shared_ptr<ParamSet> params() const override { return synth_.params(); }
  std::unique_ptr<Editor> editor(TaskHandle tasks) override { return synth_.editor(tasks); }
  bool initialize(const AudioLayout& layout, const BufferConfig& config) override {
    if (at_initialize_) ::raise(SIGTERM);
    return synth_.initialize(layout, config);
  }
  void reset() noexcept override {}
  void process(AudioBuffer& buffer, ProcessContext& context) noexcept override { synth_.process(buffer, context); }

 private:
  Synth synth_;
  bool at_initialize_;
};

// A stop requested before the audio starts: the audio never starts, no
// window opens, and the run ends in order.
TEST(RunnerWindow, AStopBeforeTheAudioStartsEndsTheRunInOrder) {
  for (const bool at_initialize : {false, true}) {
    SCOPED_TRACE(at_initialize ? "while the plug-in is initialised" : "while the plug-in is made");
    Seen seen;
    ScriptedShell shell(seen, Window::stays_open);
    PluginFactory factory;
    factory.info.name = "Runner test";
    factory.info.audio_layouts = {{0, 2}};
    factory.create = [&seen, at_initialize] { return std::make_unique<SignalledSynth>(seen, at_initialize); };
    const char* args[] = {"runner_test", "-b", "dummy", "-p", "64"};
    EXPECT_EQ(run_standalone(factory, 5, args, &shell), 0);
    EXPECT_EQ(seen.blocks.load(), 0) << "the audio started";
    EXPECT_EQ(seen.runs.load(), 0) << "the window opened";
    EXPECT_EQ(seen.close_requests.load(), 1);
  }
}

// Runs the runner with a window shell scripted as `window`, on the dummy
// backend, sending `stop_signal` (0: none) once the audio and the window run.
int run_with_window(Window window, int stop_signal) {
  Seen seen;
  ScriptedShell shell(seen, window);
  PluginFactory factory;
  factory.info.name = "Runner test";
  factory.info.audio_layouts = {{0, 2}};
  factory.create = [&seen] { return std::make_unique<Synth>(seen, true); };
  std::thread stopper([&] {
    if (stop_signal == 0) return;
    if (eventually([&] { return seen.blocks.load() > 0 && seen.runs.load() > 0; })) ::kill(::getpid(), stop_signal);
  });
  stopper.detach();  // the run ends the process
  const char* args[] = {"runner_test", "-b", "dummy", "-p", "64"};
  return run_standalone(factory, 5, args, &shell);
}

// Stop signals keep coming after the stop's last step, as a burst from a
// script or a user pressing Ctrl-C again while the program ends: none of
// them may end the process by the signal, which would hide the stop's
// status. The signals here come at known points: a burst while the run
// stops, then one of each kind after the runner has returned, when only the
// process's own end is left.
TEST(RunnerWindowDeathTest, SignalsAfterTheStopsLastStepLeaveItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto run = [] {
    Seen seen;
    ScriptedShell shell(seen, Window::stays_open);
    PluginFactory factory;
    factory.info.name = "Runner test";
    factory.info.audio_layouts = {{0, 2}};
    factory.create = [&seen] { return std::make_unique<Synth>(seen, true); };
    std::thread burst([&] {
      if (!eventually([&] { return seen.blocks.load() > 0 && seen.runs.load() > 0; })) std::_Exit(3);
      for (int i = 0;; ++i) {  // until the process ends
        ::kill(::getpid(), i % 3 == 0 ? SIGTERM : i % 3 == 1 ? SIGINT : SIGHUP);
        std::this_thread::sleep_for(500us);
      }
    });
    burst.detach();
    const char* args[] = {"runner_test", "-b", "dummy", "-p", "64"};
    const int status = run_standalone(factory, 5, args, &shell);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::raise(signal);
    std::exit(status);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

// A window that does not come back after a stop request (the X server does
// not answer, or is only slow) is left behind at the stop's deadline: the
// audio is stopped in order, the log says what did not end, and the process
// ends with status 1.
TEST(RunnerWindowDeathTest, AWindowThatNeverComesBackIsLeftBehindAtTheDeadline) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_with_window(Window::stuck, SIGTERM), testing::ExitedWithCode(1),
              "\\[error\\] \\[standalone\\] The editor window did not close within 900 ms of the stop request; "
              "ending without it");
}

// The display going away under the window: logged, the audio stopped, status 1.
TEST(RunnerWindowDeathTest, ALostDisplayStopsTheAudioAndEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(run_with_window(Window::display_lost, 0), testing::ExitedWithCode(1),
              "\\[error\\] \\[standalone\\] Lost the connection to the X server \":99\"; stopping the audio");
}

}  // namespace
}  // namespace drovmere
