// The drovmere program for the JACK load run, with one addition: the
// sequencer switch, which only the editor can change in the program, is
// turned on a given number of seconds after start-up, so the run can hold
// voices first and then keep the sequencer running over them (while the
// sequencer runs, incoming keys transpose it instead of starting voices).
//
//   drovmere_load_host --sequencer-after SECONDS [runner options]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/standalone/runner.hpp"
#include "plugin/standalone.hpp"
#include "plugin/synth_plugin.hpp"

int main(int argc, char** argv) {
  drovmere::STANDALONE_MODE.store(true);
  std::vector<const char*> args{argv[0]};
  double sequencer_after = -1.0;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--sequencer-after" && i + 1 < argc) {
      sequencer_after = std::atof(argv[++i]);
    } else {
      args.push_back(argv[i]);
    }
  }

  drovmere::PluginFactory factory = drovmere::synth_plugin_factory();
  factory.create = [sequencer_after]() -> std::unique_ptr<drovmere::Plugin> {
    auto plugin = std::make_unique<drovmere::SynthPlugin>();
    if (sequencer_after >= 0.0) {
      // The switch is an atomic plain value that the audio thread reads at
      // each block, as when the editor sets it.
      std::thread([params = plugin->synth_params(), sequencer_after] {
        std::this_thread::sleep_for(std::chrono::duration<double>(sequencer_after));
        params->sequencer().set_plain(1.0f);
        std::fputs("load host: sequencer switched on\n", stderr);
      }).detach();
    }
    return plugin;
  };
  return drovmere::run_standalone(factory, static_cast<int>(args.size()), args.data());
}
