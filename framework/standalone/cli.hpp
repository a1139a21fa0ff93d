#pragma once
// The runner's command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugin.hpp"
#include "framework/standalone/exit_status.hpp"

namespace drovmere {

enum class BackendChoice : std::uint8_t { automatic, jack, alsa, dummy };

struct RunnerOptions {
  BackendChoice backend = BackendChoice::automatic;
  std::uint32_t audio_layout = 0;          // index into the plug-in's layouts
  std::uint32_t sample_rate = 48000;       // Hz; ALSA and dummy only
  std::uint32_t period_size = 512;         // samples; ALSA and dummy only
  double input_latency = 0.15;             // seconds; unused: no backend records audio
  double input_capacity = 0.4;             // seconds; unused: no backend records audio
  std::uint32_t midi_capacity = 2048;      // events per block
  std::optional<std::string> input_device;
  std::optional<std::string> output_device;
  std::optional<std::string> midi_input;
  std::optional<std::string> midi_output;
  std::vector<std::string> connect_jack_inputs;
  std::optional<std::string> connect_jack_midi_input;
  std::optional<std::string> connect_jack_midi_output;
  double dpi_scale = 1.0;                  // MIN_DPI_SCALE to MAX_DPI_SCALE
  double tempo = 120.0;                    // beats per minute of the reported transport
  std::uint32_t timesig_num = 4;
  std::uint32_t timesig_denom = 4;
};

// Limits of the numeric options. A command line outside them is refused.
// 8 kHz is the lowest rate a plug-in can be expected to run at (one that
// raised a lower rate by itself would play out of tune); 768 kHz is the
// highest rate audio interfaces offer.
inline constexpr std::uint32_t MIN_SAMPLE_RATE_HZ = 8000;
inline constexpr std::uint32_t MAX_SAMPLE_RATE_HZ = 768000;
// Larger periods would make the backends allocate gigabytes for buffers that
// no audio device uses.
inline constexpr std::uint32_t MAX_PERIOD_SIZE = 8192;
// Events per block; far more than one block of live MIDI ever brings.
inline constexpr std::uint32_t MAX_MIDI_CAPACITY = 65536;
// The editor window's display scale: from half the usual density (a
// 1260 x 900 window in 630 x 450 pixels) to three times it, which the densest
// laptop screens (about 290 dots per inch) need. Each step above costs
// memory as its square: at 3 and a zoom of 200 % one band of the plate is
// already a 186 MB canvas while it is drawn; at 20 the program took 7 GB.
inline constexpr double MIN_DPI_SCALE = 0.5;
inline constexpr double MAX_DPI_SCALE = 3.0;

// The result of reading the command line: options to run with, or the status
// to end with and the text for standard output or standard error.
struct CommandLine {
  std::optional<RunnerOptions> options;
  int status = EXIT_OK;
  std::string out;   // for standard output (help)
  std::string err;   // for standard error (refusals)
};

// Reads `args` (the program name first). The program name shown in the help
// is the plug-in's name, its author the plug-in's vendor.
[[nodiscard]] CommandLine parse_command_line(const PluginInfo& info, const std::vector<std::string>& args);

// The text that lists the plug-in's audio layouts.
[[nodiscard]] std::string describe_layouts(const PluginInfo& info);

}  // namespace drovmere
