#include "framework/standalone/runner.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "framework/log.hpp"
#include "framework/standalone/alsa_backend.hpp"
#include "framework/standalone/cli.hpp"
#include "framework/standalone/dummy_backend.hpp"
#include "framework/standalone/jack_backend.hpp"
#include "framework/standalone/plugin_host.hpp"
#include "framework/standalone/shutdown.hpp"
#include "framework/tasks.hpp"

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

}  // namespace

int run_standalone(const PluginFactory& factory, int argc, const char* const* argv) {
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
    InterruptHandler interrupts(shutdown);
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
      // The main thread's one wait while the audio runs, for the reason to
      // stop: the user ending the program (Ctrl-C, SIGTERM, SIGHUP) or the
      // audio side stopping by itself (a failure, the JACK server gone). The
      // editor window will run here; then an interruption closes it, while
      // after the audio stopped it stays until the user closes it.
      const StopReason reason = shutdown.wait();
      host.request_stop();
      backend->stop();
      const std::optional<std::string> failure = backend->failure();
      if (failure) log->error("{}", *failure);
      if (failure || reason == StopReason::audio_stopped) status = EXIT_CANNOT_START;
    }
    backend.reset();
    editor.reset();
  }
  shutdown_logging();
  return status;
}

}  // namespace drovmere
