#include "framework/standalone/runner.hpp"

#include <pthread.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/log.hpp"
#include "framework/standalone/alsa_backend.hpp"
#include "framework/standalone/cli.hpp"
#include "framework/standalone/dummy_backend.hpp"
#include "framework/standalone/jack_backend.hpp"
#include "framework/standalone/plugin_host.hpp"
#include "framework/standalone/shutdown.hpp"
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

// While the audio runs: the editor's window on this (the main) thread, and
// the wait for the reason to stop. Returns the first reason given.
//
// The wait happens on a thread of its own meanwhile: a failure of the audio
// side (the JACK server gone, say) is logged the moment it comes and the
// audio is told to stop, while the window stays open until the user closes
// it, so the patch can still be saved. Ctrl-C, SIGTERM and SIGHUP close the
// window through the signal handler. When no window can open, the editor does
// without it what the window would have done at opening, and the audio plays
// on until one of those signals (or a failure).
StopReason run_editor_window(WindowShell* window, const EditorGlue& glue, QueuedParamSetter& setter,
                             const RunnerOptions& options, ShutdownSignal& shutdown, Backend& backend,
                             PluginHost& host, bool& failure_logged) {
  auto log = get_logger("standalone");
  StopReason reason = StopReason::interrupted;
  std::thread waiter([&] {
    pthread_setname_np(pthread_self(), "runner wait");
    reason = shutdown.wait();
    if (reason != StopReason::audio_stopped) return;
    host.request_stop();
    if (const std::optional<std::string> failure = backend.failure()) log->error("{}", *failure);
    failure_logged = true;
  });

  const WindowRunResult result = window != nullptr ? window->run(glue, setter, WindowOptions{options.dpi_scale})
                                                   : WindowRunResult{WindowEnd::failed, "this program has no window shell"};
  switch (result.end) {
    case WindowEnd::closed:
      shutdown.notify(StopReason::window_closed);
      break;
    case WindowEnd::stop_requested:
      // The signal handler gave its reason before it asked the window to
      // close; this one only counts should nothing else have.
      shutdown.notify(StopReason::interrupted);
      break;
    case WindowEnd::failed:
      log->warn("No editor window: {}; playing on without it until Ctrl-C or SIGTERM", result.error);
      if (glue.without_window) glue.without_window(std::make_shared<GuiContextHandle>(setter));
      break;
  }
  waiter.join();
  return reason;
}

}  // namespace

int run_standalone(const PluginFactory& factory, int argc, const char* const* argv, WindowShell* window) {
  init_logging();
  const PluginInfo& info = factory.info;

  std::vector<std::string> args(argv, argv + argc);
  CommandLine command_line = parse_command_line(info, args);
  if (!command_line.out.empty()) std::fputs(command_line.out.c_str(), stdout);
  if (!command_line.err.empty()) std::fputs(command_line.err.c_str(), stderr);
  std::fflush(stdout);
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
    InterruptHandler interrupts(shutdown, window);
    BackgroundWorker worker;

    std::unique_ptr<Plugin> plugin = factory.create();
    const std::shared_ptr<ParamSet> params = plugin->params();
    std::vector<Param*> param_objects;
    if (params) {
      for (const ParamListEntry& entry : params->param_list()) param_objects.push_back(entry.param);
    }
    QueuedParamSetter setter(std::move(param_objects));
    std::unique_ptr<Editor> editor = plugin->editor(TaskHandle(&worker));
    PluginHost host(std::move(plugin), layout, shutdown, params, &setter);

    if (!host.initialize(backend->buffer_config())) {
      log->error("The plug-in could not be initialized");
      status = EXIT_CANNOT_START;
    } else if (auto error = backend->start(host)) {
      log->error("Could not start the audio: {}", *error);
      host.request_stop();
      backend->stop();
      status = EXIT_CANNOT_START;
    } else {
      // While the audio runs the main thread waits for the reason to stop:
      // the user ending the program (Ctrl-C, SIGTERM, SIGHUP, or closing the
      // editor window) or the audio side stopping by itself (a failure, the
      // JACK server gone). With an editor it runs the editor's window
      // meanwhile.
      const EditorGlue* glue = editor ? editor->glue() : nullptr;
      bool failure_logged = false;
      const StopReason reason =
          glue != nullptr ? run_editor_window(window, *glue, setter, options, shutdown, *backend, host, failure_logged)
                          : shutdown.wait();
      host.request_stop();
      backend->stop();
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
