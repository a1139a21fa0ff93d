#include "framework/standalone/runner.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/log.hpp"
#include "framework/standalone/alsa_backend.hpp"
#include "framework/standalone/audio_run.hpp"
#include "framework/standalone/cli.hpp"
#include "framework/standalone/dummy_backend.hpp"
#include "framework/standalone/jack_backend.hpp"
#include "framework/standalone/pause_point.hpp"
#include "framework/standalone/plugin_host.hpp"
#include "framework/standalone/program_stop.hpp"
#include "framework/standalone/shutdown.hpp"
#include "framework/tasks.hpp"
#include "framework/window/editor_glue.hpp"
#include "framework/window/window_shell.hpp"

namespace drovmere {
namespace {

// What the audio part waits for between the backend's opening and the
// audio's start: the plug-in's making and initialisation, the backend's start.
constexpr StopStep AUDIO_STARTING{"The audio side did not start"};

std::unique_ptr<Backend> choose_backend(const PluginInfo& info, const AudioLayout& layout,
                                        const RunnerOptions& options, LoopClock& clock, StopSteps steps) {
  auto log = get_logger("standalone");
  std::string error;
  switch (options.backend) {
    case BackendChoice::automatic: {
      if (auto jack = JackBackend::open(info, layout, options, error, steps)) {
        log->info("Using the JACK backend");
        return jack;
      }
      const std::string jack_error = std::exchange(error, {});
      if (auto alsa = open_alsa_backend(info, layout, options, error)) {
        log->info("Using the ALSA backend");
        return alsa;
      }
      log->error("Could not initialize either the JACK or the ALSA backends, falling back to the dummy audio "
                 "backend: JACK: {}; ALSA: {}",
                 jack_error, error);
      log->error("Falling back to the dummy audio backend, audio and MIDI will not work");
      return std::make_unique<DummyBackend>(options, layout, clock);
    }
    case BackendChoice::jack:
      if (auto jack = JackBackend::open(info, layout, options, error, steps)) return jack;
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

// The main thread, when the process is being ended on another thread (the
// stop's owner) and it must touch nothing more.
[[noreturn]] void park() {
  for (;;) ::pause();
}

// While the audio runs, until the stop is requested: the editor's window on
// this (the main) thread, which ends the window part; or, for an editor
// without a window, a wait.
//
// Ctrl-C, SIGTERM and SIGHUP close the window through the signal handler.
// When the audio side stops by itself, the window stays open until the user
// closes it, so that the patch can still be saved (the audio's part tells the
// editor). A lost X server is logged and ends the window part, which can
// never come back; the stop's owner ends the process once the audio has
// stopped. When no window can open, the editor does without it what the
// window would have done at opening, and the audio plays on until a signal
// (or a failure).
void play(WindowShell* window, const RunnerOptions& options, const EditorGlue* glue, QueuedParamSetter& setter,
          ProgramStop& stop) {
  if (glue == nullptr) {
    stop.wait_request();
    return;
  }
  // From here on the window holds the run: the audio side stopping by itself
  // leaves it open, so that the patch can still be saved.
  stop.begin(StopPart::window);
  auto log = get_logger("standalone");
  WindowOptions window_options;
  window_options.dpi_scale = options.dpi_scale;
  window_options.display_lost = [&stop, log](const std::string& why) {
    log->error("{}; stopping the audio", why);
    stop.end(StopPart::window, PartEnd::lost);
    stop.request(StopReason::display_lost);
    park();
  };
  pause_point("window");
  WindowRunResult result;
  if (stop.requested()) {
    result = {WindowEnd::stop_requested, {}};
  } else if (window == nullptr) {
    result = {WindowEnd::failed, "this program has no window shell"};
  } else {
    result = window->run(*glue, setter, window_options);
  }
  switch (result.end) {
    case WindowEnd::closed:
      stop.request(StopReason::window_closed);
      break;
    case WindowEnd::stop_requested:
      break;  // the signal handler gave its reason before it asked the window to close
    case WindowEnd::failed:
      log->warn("No editor window: {}; playing on without it until Ctrl-C or SIGTERM", result.error);
      if (glue->without_window) glue->without_window(std::make_shared<GuiContextHandle>(setter));
      break;
  }
  stop.end(StopPart::window, PartEnd::in_order);
  stop.wait_request();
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

// The run once the command line is read: the backend, the plug-in, the
// audio, the window or the wait, the stop. Returns the exit status.
int run_with_options(const PluginFactory& factory, const RunnerOptions& options, WindowShell* window,
                     ProgramStop& stop) {
  auto log = get_logger("standalone");
  const PluginInfo& info = factory.info;
  const AudioLayout layout = info.audio_layouts[options.audio_layout];

  if (stop.requested()) return EXIT_OK;  // stopped before anything started
  SteadyLoopClock clock;
  stop.begin(StopPart::audio);
  std::unique_ptr<Backend> backend = choose_backend(info, layout, options, clock, StopSteps(stop, StopPart::audio));
  if (!backend) {
    stop.end(StopPart::audio, PartEnd::in_order);
    return EXIT_CANNOT_START;
  }
  stop.at(StopPart::audio, AUDIO_STARTING);

  int status = EXIT_OK;
  BackgroundWorker worker;
  std::unique_ptr<Plugin> plugin = factory.create();
  const std::shared_ptr<ParamSet> params = plugin->params();
  std::vector<Param*> param_objects;
  if (params) {
    for (const ParamListEntry& entry : params->param_list()) param_objects.push_back(entry.param);
  }
  QueuedParamSetter setter(std::move(param_objects));
  std::unique_ptr<Editor> editor = plugin->editor(TaskHandle(&worker));
  const EditorGlue* glue = editor ? editor->glue() : nullptr;
  PluginHost host(std::move(plugin), layout, stop, &setter);

  std::optional<AudioRun> audio;
  if (!host.initialize(backend->buffer_config())) {
    log->error("The plug-in could not be initialized");
    status = EXIT_CANNOT_START;
  } else if (!stop.requested()) {
    if (auto error = backend->start(host)) {
      log->error("Could not start the audio: {}", *error);
      status = EXIT_CANNOT_START;
    } else {
      audio.emplace(stop, host, *backend, [&setter, glue] {
        // From now on the editor's parameter changes reach the parameters at
        // once, and the editor sends nothing more to the audio side.
        setter.apply_at_once();
        if (glue != nullptr && glue->audio_stopped) glue->audio_stopped();
      });
    }
  }

  if (audio) {
    play(window, options, glue, setter, stop);
    const std::optional<int> ended = stop.wait_parts_ended();
    if (!ended) park();
    status = *ended;
    audio.reset();
    backend.reset();
  } else {
    // Stopped, or failed, before the audio ran: what was opened is closed.
    backend.reset();
    stop.end(StopPart::audio, PartEnd::in_order);
  }
  editor.reset();
  return status;
}

}  // namespace

int run_standalone(const PluginFactory& factory, int argc, const char* const* argv, WindowShell* window) {
  // The stop's owner first: from here on a stop signal is a request, whatever
  // the phase, and every stop ends within its deadline.
  ProgramStop stop;
  InterruptHandler signals(stop, window);
  init_logging();

  std::vector<std::string> args(argv, argv + argc);
  CommandLine command_line = parse_command_line(factory.info, args);
  if (!command_line.out.empty() && !write_standard_output(command_line.out)) command_line.status = EXIT_CANNOT_START;
  if (!command_line.err.empty()) std::fputs(command_line.err.c_str(), stderr);
  const int status = command_line.options ? run_with_options(factory, *command_line.options, window, stop)
                                          : command_line.status;
  stop.done();
  // Signals after the stop's request change nothing, up to the process's end.
  if (stop.requested()) signals.keep_ignoring();
  shutdown_logging();
  return status;
}

}  // namespace drovmere
