#include "framework/standalone/runner.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/log.hpp"
#include "framework/standalone/alsa_backend.hpp"
#include "framework/standalone/audio_stop.hpp"
#include "framework/standalone/cli.hpp"
#include "framework/standalone/dummy_backend.hpp"
#include "framework/standalone/jack_backend.hpp"
#include "framework/standalone/plugin_host.hpp"
#include "framework/standalone/shutdown.hpp"
#include "framework/standalone/stop_deadline.hpp"
#include "framework/tasks.hpp"
#include "framework/window/editor_glue.hpp"
#include "framework/window/window_shell.hpp"

namespace drovmere {
namespace {

std::unique_ptr<Backend> choose_backend(const PluginInfo& info, const AudioLayout& layout,
                                        const RunnerOptions& options, LoopClock& clock) {
  auto log = get_logger("standalone");
  std::string error;
  switch (options.backend) {
    case BackendChoice::automatic: {
      if (auto jack = JackBackend::open(info, layout, options, error)) {
        log->info("Using the JACK backend");
        return jack;
      }
      error.clear();
      if (auto alsa = open_alsa_backend(info, layout, options, error)) {
        log->info("Using the ALSA backend");
        return alsa;
      }
      log->error("Could not initialize either the JACK or the ALSA backends, falling back to the dummy audio "
                 "backend: {}",
                 error);
      log->error("Falling back to the dummy audio backend, audio and MIDI will not work");
      return std::make_unique<DummyBackend>(options, layout, clock);
    }
    case BackendChoice::jack:
      if (auto jack = JackBackend::open(info, layout, options, error)) return jack;
      log->error("Could not initialize the JACK backend: {}", error);
      return nullptr;
    case BackendChoice::alsa:
      if (auto alsa = open_alsa_backend(info, layout, options, error)) return alsa;
      log->error("Could not initialize the ALSA backend: {}", error);
      return nullptr;
    case BackendChoice::dummy:
      return std::make_unique<DummyBackend>(options, layout, clock);
  }
  return nullptr;
}

// How long a stop request waits for the main thread to come back from the
// window system before the program ends without it, when that system does
// not answer (see StopDeadline). The audio's own stop runs beside the
// window's close from the request on; a window system that answers is waited
// for until the whole stop's limit.
constexpr std::chrono::milliseconds WINDOW_STOP_LIMIT{500};
// How often the waiting thread logs what the audio side had to drop.
constexpr std::chrono::milliseconds REPORT_INTERVAL{1000};

// Ends the process when the main thread cannot come back from the window
// system (it does not answer a stop, or its connection is gone) or when the
// audio's stop is abandoned: the audio is stopped in order where it can be,
// the log written out, and the process ends with the status given, or 1
// when the audio's stop was abandoned. No destructor runs: after an abandoned
// stop they would call into the audio server's library again. The first
// caller acts; any other waits for the end.
class ProcessEnd {
 public:
  // Main thread, before the audio starts.
  void attach(AudioStop& audio) { audio_ = &audio; }

  [[noreturn]] void now(int status) {
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = !std::exchange(ending_, true);
    }
    if (!first) park();
    if (audio_ != nullptr && !audio_->finish()) status = EXIT_CANNOT_START;
    shutdown_logging();
    ::_exit(status);
  }

  // The main thread, back from a window whose stop came too late: the
  // process is being ended on another thread.
  [[noreturn]] static void park() {
    for (;;) ::pause();
  }

 private:
  std::mutex mutex_;
  bool ending_ = false;
  AudioStop* audio_ = nullptr;
};

// Waits for the first reason to stop, logging now and then what the audio
// side had to drop meanwhile.
StopReason wait_reporting(ShutdownSignal& shutdown, Backend& backend) {
  for (;;) {
    if (const auto reason = shutdown.wait_for(REPORT_INTERVAL)) return *reason;
    backend.log_dropped_events();
  }
}

// What a run with an editor window needs besides the window itself.
struct WindowRun {
  const EditorGlue& glue;
  QueuedParamSetter& setter;
  ShutdownSignal& shutdown;
  Backend& backend;
  AudioStop& audio;
  StopDeadline& deadline;
  ProcessEnd& end;
  std::atomic<bool>& audio_stopped_by_itself;
  bool failure_logged = false;
};

// While the audio runs: the editor's window on this (the main) thread, and
// the wait for the reason to stop. Returns the first reason given.
//
// The wait happens on a thread of its own meanwhile, which starts the
// audio's stop the moment a reason comes, so that it runs beside the window's
// close. When the audio side stops by itself (a failure, the JACK server
// gone) the failure is logged the moment it comes and the audio is stopped,
// while the window stays open until the user closes it, so the patch can
// still be saved: from then on the editor sends nothing to the audio side,
// and its parameter changes reach the parameters at once. Ctrl-C, SIGTERM and
// SIGHUP close the window through the signal handler; when the window system
// does not let the main thread come back within WINDOW_STOP_LIMIT (or, while
// it answers, within STOP_WAIT_LIMIT), the deadline ends the process without
// it. When no window can open, the editor does without it what the window
// would have done at opening, and the audio plays on until one of those
// signals (or a failure).
StopReason run_editor_window(WindowShell* window, const RunnerOptions& options, WindowRun& run) {
  auto log = get_logger("standalone");
  StopReason reason = StopReason::interrupted;
  std::thread waiter([&] {
    pthread_setname_np(pthread_self(), "runner wait");
    reason = wait_reporting(run.shutdown, run.backend);
    run.audio.begin();
    if (reason != StopReason::audio_stopped) return;
    if (!run.audio.finish()) run.end.now(EXIT_CANNOT_START);
    if (const std::optional<std::string> failure = run.backend.failure()) log->error("{}", *failure);
    run.failure_logged = true;
    run.audio_stopped_by_itself.store(true);
    run.setter.apply_at_once();
    if (run.glue.audio_stopped) run.glue.audio_stopped();
  });

  WindowOptions window_options;
  window_options.dpi_scale = options.dpi_scale;
  window_options.display_lost = [&run, log](const std::string& why) {
    log->error("{}; stopping the audio", why);
    run.end.now(EXIT_CANNOT_START);
  };
  run.deadline.enter();
  const WindowRunResult result = window != nullptr ? window->run(run.glue, run.setter, window_options)
                                                   : WindowRunResult{WindowEnd::failed, "this program has no window shell"};
  if (!run.deadline.leave()) ProcessEnd::park();
  switch (result.end) {
    case WindowEnd::closed:
      run.shutdown.notify(StopReason::window_closed);
      break;
    case WindowEnd::stop_requested:
      // The signal handler gave its reason before it asked the window to
      // close; this one only counts should nothing else have.
      run.shutdown.notify(StopReason::interrupted);
      break;
    case WindowEnd::failed:
      log->warn("No editor window: {}; playing on without it until Ctrl-C or SIGTERM", result.error);
      if (run.glue.without_window) run.glue.without_window(std::make_shared<GuiContextHandle>(run.setter));
      break;
  }
  waiter.join();
  return reason;
}

// Writes `text` (the help) to standard output. When that fails (a full
// disk, /dev/full, a pipe whose reader has gone), says so on standard error,
// where possible, and returns false.
bool write_standard_output(const std::string& text) {
  const bool written = std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
  if (written) return true;
  const int error = errno;
  std::clearerr(stdout);
  std::fprintf(stderr, "Could not write the help to standard output: %s (os error %d)\n", std::strerror(error), error);
  return false;
}

}  // namespace

int run_standalone(const PluginFactory& factory, int argc, const char* const* argv, WindowShell* window) {
  init_logging();
  const PluginInfo& info = factory.info;

  std::vector<std::string> args(argv, argv + argc);
  CommandLine command_line = parse_command_line(info, args);
  if (!command_line.out.empty() && !write_standard_output(command_line.out)) command_line.status = EXIT_CANNOT_START;
  if (!command_line.err.empty()) std::fputs(command_line.err.c_str(), stderr);
  if (!command_line.options) {
    shutdown_logging();
    return command_line.status;
  }
  const RunnerOptions& options = *command_line.options;
  const AudioLayout layout = info.audio_layouts[options.audio_layout];

  SteadyLoopClock clock;
  std::unique_ptr<Backend> backend = choose_backend(info, layout, options, clock);
  if (!backend) {
    shutdown_logging();
    return EXIT_CANNOT_START;
  }

  auto log = get_logger("standalone");
  int status = EXIT_OK;
  {
    ShutdownSignal shutdown;
    std::atomic<bool> audio_stopped_by_itself{false};
    ProcessEnd end;
    StopDeadline deadline(WINDOW_STOP_LIMIT, STOP_WAIT_LIMIT, [&](bool window_system_answers) {
      if (window_system_answers) {
        log->warn("The editor window did not close within {} ms of the stop request; ending without it",
                  STOP_WAIT_LIMIT.count());
      } else {
        log->warn("The editor window did not close within {} ms of the stop request (the X server does not "
                  "answer); ending without it",
                  WINDOW_STOP_LIMIT.count());
      }
      end.now(audio_stopped_by_itself.load() ? EXIT_CANNOT_START : EXIT_OK);
    }, [window](std::chrono::milliseconds limit) { return window != nullptr && window->window_system_answers(limit); });
    InterruptHandler interrupts(shutdown, window, &deadline);
    BackgroundWorker worker;

    std::unique_ptr<Plugin> plugin = factory.create();
    const std::shared_ptr<ParamSet> params = plugin->params();
    std::vector<Param*> param_objects;
    if (params) {
      for (const ParamListEntry& entry : params->param_list()) param_objects.push_back(entry.param);
    }
    QueuedParamSetter setter(std::move(param_objects));
    std::unique_ptr<Editor> editor = plugin->editor(TaskHandle(&worker));
    PluginHost host(std::move(plugin), layout, shutdown, &setter);
    AudioStop audio(host, *backend);
    end.attach(audio);

    if (!host.initialize(backend->buffer_config())) {
      log->error("The plug-in could not be initialized");
      status = EXIT_CANNOT_START;
    } else if (auto error = backend->start(host)) {
      log->error("Could not start the audio: {}", *error);
      if (!audio.finish()) end.now(EXIT_CANNOT_START);
      status = EXIT_CANNOT_START;
    } else {
      // While the audio runs the main thread waits for the reason to stop:
      // the user ending the program (Ctrl-C, SIGTERM, SIGHUP, or closing the
      // editor window) or the audio side stopping by itself (a failure, the
      // JACK server gone). With an editor it runs the editor's window
      // meanwhile.
      const EditorGlue* glue = editor ? editor->glue() : nullptr;
      bool failure_logged = false;
      StopReason reason = StopReason::interrupted;
      if (glue != nullptr) {
        WindowRun run{*glue, setter, shutdown, *backend, audio, deadline, end, audio_stopped_by_itself};
        reason = run_editor_window(window, options, run);
        failure_logged = run.failure_logged;
      } else {
        reason = wait_reporting(shutdown, *backend);
      }
      if (!audio.finish()) end.now(EXIT_CANNOT_START);
      const std::optional<std::string> failure = backend->failure();
      if (failure && !failure_logged) log->error("{}", *failure);
      if (failure || reason == StopReason::audio_stopped) status = EXIT_CANNOT_START;
    }
    backend.reset();
    editor.reset();
  }
  shutdown_logging();
  return status;
}

}  // namespace drovmere
