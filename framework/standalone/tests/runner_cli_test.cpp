#include "framework/standalone/cli.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace drovmere {
namespace {

PluginInfo test_info() {
  PluginInfo info;
  info.name = "Testsynth";
  info.vendor = "Test Works";
  info.audio_layouts = {{0, 2}, {0, 1}};
  return info;
}

struct AcceptCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const RunnerOptions&)> check;
};

TEST(RunnerCommandLine, AcceptsOptionsInEveryForm) {
  const std::vector<AcceptCase> cases = {
      {"defaults", {},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.backend, BackendChoice::automatic);
         EXPECT_EQ(o.audio_layout, 0u);
         EXPECT_EQ(o.sample_rate, 48000u);
         EXPECT_EQ(o.period_size, 512u);
         EXPECT_DOUBLE_EQ(o.input_latency, 0.15);
         EXPECT_DOUBLE_EQ(o.input_capacity, 0.4);
         EXPECT_EQ(o.midi_capacity, 2048u);
         EXPECT_FALSE(o.input_device || o.output_device || o.midi_input || o.midi_output);
         EXPECT_TRUE(o.connect_jack_inputs.empty());
         EXPECT_FALSE(o.connect_jack_midi_input || o.connect_jack_midi_output);
         EXPECT_DOUBLE_EQ(o.dpi_scale, 1.0);
         EXPECT_DOUBLE_EQ(o.tempo, 120.0);
         EXPECT_EQ(o.timesig_num, 4u);
         EXPECT_EQ(o.timesig_denom, 4u);
       }},
      {"short forms", {"-b", "dummy", "-l", "1", "-r", "44100", "-p", "256"},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.backend, BackendChoice::dummy);
         EXPECT_EQ(o.audio_layout, 1u);
         EXPECT_EQ(o.sample_rate, 44100u);
         EXPECT_EQ(o.period_size, 256u);
       }},
      {"long forms with equals", {"--backend=jack", "--audio-layout=0", "--sample-rate=96000", "--period-size=64"},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.backend, BackendChoice::jack);
         EXPECT_EQ(o.audio_layout, 0u);
         EXPECT_EQ(o.sample_rate, 96000u);
         EXPECT_EQ(o.period_size, 64u);
       }},
      {"alsa and its devices",
       {"--backend", "alsa", "--output-device", "hw:1", "--input-device", "hw:2", "--midi-input", "Keys:0",
        "--midi-output", ""},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.backend, BackendChoice::alsa);
         EXPECT_EQ(o.output_device, "hw:1");
         EXPECT_EQ(o.input_device, "hw:2");
         EXPECT_EQ(o.midi_input, "Keys:0");
         EXPECT_EQ(o.midi_output, "");
       }},
      {"jack connections",
       {"--connect-jack-inputs", "system:capture_1,,system:capture_2", "--connect-jack-midi-input", "a:out",
        "--connect-jack-midi-output", "b:in"},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.connect_jack_inputs, (std::vector<std::string>{"system:capture_1", "system:capture_2"}));
         EXPECT_EQ(o.connect_jack_midi_input, "a:out");
         EXPECT_EQ(o.connect_jack_midi_output, "b:in");
       }},
      {"numbers",
       {"--input-latency", "0.05", "--input-capacity", "1.5", "--midi-capacity", "16", "--dpi-scale", "2",
        "--tempo", "98.5", "--timesig-num", "7", "--timesig-denom", "8"},
       [](const RunnerOptions& o) {
         EXPECT_DOUBLE_EQ(o.input_latency, 0.05);
         EXPECT_DOUBLE_EQ(o.input_capacity, 1.5);
         EXPECT_EQ(o.midi_capacity, 16u);
         EXPECT_DOUBLE_EQ(o.dpi_scale, 2.0);
         EXPECT_DOUBLE_EQ(o.tempo, 98.5);
         EXPECT_EQ(o.timesig_num, 7u);
         EXPECT_EQ(o.timesig_denom, 8u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"testsynth"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandLine result = parse_command_line(test_info(), args);
    ASSERT_TRUE(result.options.has_value()) << result.err;
    EXPECT_EQ(result.status, EXIT_OK);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    c.check(*result.options);
  }
}

struct RefuseCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // exact standard-error text
};

const std::string LAYOUTS =
    "Available audio layouts:\n"
    "  0: input: none, output: 2 channels\n"
    "  1: input: none, output: 1 channel\n";

TEST(RunnerCommandLine, RefusesBadCommandLinesWithStatusTwo) {
  const std::string more = "Run with --help for more information.\n";
  const std::vector<RefuseCase> cases = {
      {"zero sample rate", {"--sample-rate", "0"}, EXIT_REFUSED, "--sample-rate: must be greater than 0\n" + more},
      {"zero period", {"-p", "0"}, EXIT_REFUSED, "--period-size: must be greater than 0\n" + more},
      {"negative sample rate", {"-r", "-5"}, EXIT_REFUSED,
       "Could not convert: --sample-rate = -5\n" + more},
      {"text period", {"--period-size", "many"}, EXIT_REFUSED,
       "Could not convert: --period-size = many\n" + more},
      {"unknown backend", {"--backend", "pulse"}, EXIT_REFUSED,
       "--backend: pulse not in {auto,jack,alsa,dummy}\n" + more},
      {"unknown option", {"--presetx", "a.json"}, EXIT_REFUSED,
       "The following arguments were not expected: a.json --presetx\n" + more},
      {"missing value", {"--backend"}, EXIT_REFUSED, "--backend: 1 required TEXT:{auto,jack,alsa,dummy} missing\n" + more},
      {"layout out of range", {"--audio-layout", "2"}, EXIT_REFUSED, LAYOUTS},
      {"empty layout", {"-l", ""}, EXIT_REFUSED, LAYOUTS},
      {"layout not a number", {"-l", "stereo"}, EXIT_REFUSED, LAYOUTS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"testsynth"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandLine result = parse_command_line(test_info(), args);
    EXPECT_FALSE(result.options.has_value());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

TEST(RunnerCommandLine, HelpEndsWithStatusZero) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const CommandLine result = parse_command_line(test_info(), {"testsynth", "-b", "dummy", flag});
    EXPECT_FALSE(result.options.has_value());
    EXPECT_EQ(result.status, EXIT_OK);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out.rfind("Testsynth by Test Works\nUsage: Testsynth [OPTIONS]", 0), 0u) << result.out;
    for (const char* option : {"-b,--backend", "-l,--audio-layout", "-r,--sample-rate", "-p,--period-size",
                               "--input-latency", "--input-capacity", "--midi-capacity", "--input-device",
                               "--output-device", "--midi-input", "--midi-output", "--connect-jack-inputs",
                               "--connect-jack-midi-input", "--connect-jack-midi-output", "--dpi-scale",
                               "--tempo", "--timesig-num", "--timesig-denom"}) {
      EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
  }
}

}  // namespace
}  // namespace drovmere
