#include <cstdio>
#include <string>
#include <vector>

#include "framework/standalone/runner.hpp"
#include "framework/window/editor_window.hpp"
#include "plugin/standalone.hpp"
#include "plugin/synth_plugin.hpp"

namespace drovmere {

int standalone_main(int argc, char** argv) {
  // First of all, before any other thread exists: the sequencer runs on its
  // own clock in this program.
  STANDALONE_MODE.store(true, std::memory_order_relaxed);

  const std::vector<std::string> args(argv, argv + argc);
  PresetOption preset = take_preset_option(args);
  if (preset.missing_file_name) {
    std::fputs("--preset needs a file name\n", stderr);
    return 2;
  }
  // An empty name is no file: every save would fail with the system's
  // "No such file or directory" and nothing to show which file.
  if (preset.empty_file_name) {
    std::fputs("--preset needs a file name, and the one given is empty\n", stderr);
    return 2;
  }
  if (preset.path) STARTUP_PRESET_PATH.set(std::move(*preset.path));

  std::vector<const char*> runner_argv;
  runner_argv.reserve(preset.runner_args.size());
  for (const std::string& arg : preset.runner_args) runner_argv.push_back(arg.c_str());
  // The editor's window, made before the runner installs the signal
  // handlers that close it.
  EditorWindow window;
  // The runner lists --preset in its help, though it never sees it.
  PluginFactory factory = synth_plugin_factory();
  factory.info.program_options = {
      {"--preset", "FILE",
       "Patch file, also given as --preset=FILE (the first one counts): loaded when the editor window opens, if "
       "it exists; Ctrl+S saves to it and Ctrl+O loads it again"}};
  // The runner's status is the process's: 1 when the chosen backend cannot
  // start, the audio stopped by itself or the X server went away, 2 for a
  // refused command line, 0 otherwise.
  return run_standalone(factory, static_cast<int>(runner_argv.size()), runner_argv.data(), &window);
}

}  // namespace drovmere
