/*
 * Tests for the standalone runner's command-line parser, which turns the plug-in's details and the
 * full argument vector into a CommandLine holding the parsed options, an exit status and the text
 * for standard output and standard error. Each test builds argument lists, passes them through
 * parse_command_line and checks one of three outcomes: accepted with options and no text, refused
 * with a status and an exact error text, or help with status zero and text only on standard
 * output. The table-driven helpers keep every case to the same full check, so a parser change that
 * moves any of the four fields fails here.
 */
#include "framework/standalone/cli.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace drovmere {
namespace {

// Two layouts, so indexes 0 and 1 are valid and 2 is the first out-of-range one; the name and
// vendor appear in the help's first line.
PluginInfo test_info() {
  PluginInfo info;
  info.name = "Testsynth";
  info.vendor = "Test Works";
  info.audio_layouts = {{0, 2}, {0, 1}};
  return info;
}

// A case that should parse; the check runs only on options the parser actually returned.
struct AcceptCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const RunnerOptions&)> check;
};

// The parser takes the whole argument vector with the program's name first, as the help tests pass
// it directly; this puts that name in front of a case's arguments.
std::vector<std::string> with_program_name(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"testsynth"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// An accepted line must give options, status EXIT_OK and no text on either stream.
void expect_accepted(const std::vector<AcceptCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine result = parse_command_line(test_info(), with_program_name(c.args));
    // The parser's error text is streamed so a failed case shows why it was refused. Being an
    // ASSERT inside a helper, a failure returns from the helper and skips the cases after it.
    ASSERT_TRUE(result.options.has_value()) << result.err;
    EXPECT_EQ(result.status, EXIT_OK);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    c.check(*result.options);
  }
}

TEST(RunnerCommandLine, AcceptsOptionsInEveryForm) {
  const std::vector<AcceptCase> cases = {
      {"defaults", {},
       [](const RunnerOptions& o) {
         // With no arguments every option takes its default: layout 0, 48000 Hz, a 512-frame
         // period, and so on.
         EXPECT_EQ(o.backend, BackendChoice::automatic);
         EXPECT_EQ(o.audio_layout, 0u);
         EXPECT_EQ(o.sample_rate, 48000u);
         EXPECT_EQ(o.period_size, 512u);
         EXPECT_DOUBLE_EQ(o.input_latency, 0.15);
         EXPECT_DOUBLE_EQ(o.input_capacity, 0.4);
         EXPECT_EQ(o.midi_capacity, 2048u);
         // The name options stay unset by default, which differs from being set to the empty
         // string.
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
         // An empty value is kept as the empty string rather than treated as no value.
         EXPECT_EQ(o.midi_output, "");
       }},
      {"jack connections",
       {"--connect-jack-inputs", "system:capture_1,,system:capture_2", "--connect-jack-midi-input", "a:out",
        "--connect-jack-midi-output", "b:in"},
       [](const RunnerOptions& o) {
         // Empty items between commas are dropped: "system:capture_1,,system:capture_2" gives two
         // names, not three.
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
  expect_accepted(cases);
}

// A case that should be refused, with its exit status and the full standard-error text.
struct RefuseCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string err;  // exact standard-error text
};

// A refused line must give no options, the expected status, exactly the expected error text and
// nothing on standard output.
void expect_refused(const std::vector<RefuseCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine result = parse_command_line(test_info(), with_program_name(c.args));
    EXPECT_FALSE(result.options.has_value());
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

// A bad layout prints the list of layouts built from test_info instead of a rule line, and no
// pointer to --help follows it.
const std::string LAYOUTS =
    "Available audio layouts:\n"
    "  0: input: none, output: 2 channels\n"
    "  1: input: none, output: 1 channel\n";

const std::string MORE = "Run with --help for more information.\n";
// Each number rule ends with the same pointer to --help, so the refusal strings are built from
// MORE.
const std::string RATE = "--sample-rate: must be a whole number from 8000 to 768000\n" + MORE;
const std::string PERIOD = "--period-size: must be a whole number from 1 to 8192\n" + MORE;
const std::string CAPACITY = "--midi-capacity: must be a whole number from 1 to 65536\n" + MORE;

TEST(RunnerCommandLine, RefusesBadCommandLinesWithStatusTwo) {
  // A short alias for MORE, used where a case adds its own first line.
  const std::string& more = MORE;
  const std::vector<RefuseCase> cases = {
      {"zero sample rate", {"--sample-rate", "0"}, EXIT_REFUSED, RATE},
      {"zero period", {"-p", "0"}, EXIT_REFUSED, PERIOD},
      {"negative sample rate", {"-r", "-5"}, EXIT_REFUSED, RATE},
      {"text period", {"--period-size", "many"}, EXIT_REFUSED, PERIOD},
      {"unknown backend", {"--backend", "pulse"}, EXIT_REFUSED,
       "--backend: pulse not in {auto,jack,alsa,dummy}\n" + more},
      {"unknown option", {"--presetx", "a.json"}, EXIT_REFUSED,
       "The following arguments were not expected: a.json --presetx\n" + more},
      {"missing value", {"--backend"}, EXIT_REFUSED, "--backend: 1 required TEXT:{auto,jack,alsa,dummy} missing\n" + more},
      {"layout out of range", {"--audio-layout", "2"}, EXIT_REFUSED, LAYOUTS},
      {"empty layout", {"-l", ""}, EXIT_REFUSED, LAYOUTS},
      {"layout not a number", {"-l", "stereo"}, EXIT_REFUSED, LAYOUTS},
  };
  expect_refused(cases);
}

// Numbers are decimal and within their limits; anything else is refused
// with the option's rule, before the runner starts anything.
TEST(RunnerCommandLine, RefusesNumbersOutsideTheirRules) {
  // Rules that only the cases below use; the input-capacity case spells out the same latency-style
  // rule inline.
  const std::string latency = "--input-latency: must be a finite number, 0 or more\n" + MORE;
  const std::string tempo = "--tempo: must be a finite number, 0 or more\n" + MORE;
  const std::string dpi = "--dpi-scale: must be a number from 0.5 to 3\n" + MORE;
  const std::string denom = "--timesig-denom: must be a whole number of at least 1\n" + MORE;
  const std::string num = "--timesig-num: must be a whole number\n" + MORE;
  // Only plain decimal digits are read: "0x1F40" would be 8000 in base 16, which is in range, yet
  // it is refused, so a base prefix is never honoured. A value beyond 64 bits is refused with the
  // rule rather than wrapping.
  const std::vector<RefuseCase> cases = {
      {"hexadecimal 8000", {"-r", "0x1F40"}, EXIT_REFUSED, RATE},
      {"hexadecimal zero rate", {"-r", "0x0"}, EXIT_REFUSED, RATE},
      {"rate with a plus sign", {"-r", "+48000"}, EXIT_REFUSED, RATE},
      {"rate with a blank", {"-r", " 48000"}, EXIT_REFUSED, RATE},
      {"rate with a point", {"-r", "48000.0"}, EXIT_REFUSED, RATE},
      {"rate below 8000", {"-r", "7999"}, EXIT_REFUSED, RATE},
      {"rate above 768000", {"-r", "768001"}, EXIT_REFUSED, RATE},
      {"rate far too high", {"-r", "10000000"}, EXIT_REFUSED, RATE},
      {"rate beyond 64 bits", {"-r", "184467440737095516160"}, EXIT_REFUSED, RATE},
      {"empty rate", {"-r", ""}, EXIT_REFUSED, RATE},
      {"double zero period", {"-p", "00"}, EXIT_REFUSED, PERIOD},
      {"octal period", {"-p", "0o7"}, EXIT_REFUSED, PERIOD},
      {"period above 8192", {"-p", "8193"}, EXIT_REFUSED, PERIOD},
      {"empty period", {"--period-size", ""}, EXIT_REFUSED, PERIOD},
      {"period with an equals sign and nothing after it", {"--period-size="}, EXIT_REFUSED, PERIOD},
      {"zero capacity", {"--midi-capacity", "0"}, EXIT_REFUSED, CAPACITY},
      {"capacity above 65536", {"--midi-capacity", "65537"}, EXIT_REFUSED, CAPACITY},
      {"capacity of 32 bits", {"--midi-capacity", "4294967295"}, EXIT_REFUSED, CAPACITY},
      {"empty latency", {"--input-latency", ""}, EXIT_REFUSED, latency},
      {"negative latency", {"--input-latency", "-0.1"}, EXIT_REFUSED, latency},
      {"empty capacity in seconds", {"--input-capacity", ""}, EXIT_REFUSED,
       "--input-capacity: must be a finite number, 0 or more\n" + MORE},
      {"infinite tempo", {"--tempo", "inf"}, EXIT_REFUSED, tempo},
      {"tempo not a number", {"--tempo", "nan"}, EXIT_REFUSED, tempo},
      {"negative tempo", {"--tempo", "-120"}, EXIT_REFUSED, tempo},
      {"tempo beyond double", {"--tempo", "1e400"}, EXIT_REFUSED, tempo},
      {"hexadecimal tempo", {"--tempo", "0x78"}, EXIT_REFUSED, tempo},
      {"empty tempo", {"--tempo", ""}, EXIT_REFUSED, tempo},
      {"zero denominator", {"--timesig-denom", "0"}, EXIT_REFUSED, denom},
      {"hexadecimal numerator", {"--timesig-num", "0x4"}, EXIT_REFUSED, num},
      {"numerator beyond 32 bits", {"--timesig-num", "4294967296"}, EXIT_REFUSED, num},
      {"zero dpi scale", {"--dpi-scale", "0"}, EXIT_REFUSED, dpi},
      {"negative dpi scale", {"--dpi-scale", "-1"}, EXIT_REFUSED, dpi},
      {"infinite dpi scale", {"--dpi-scale", "inf"}, EXIT_REFUSED, dpi},
      {"dpi scale not a number", {"--dpi-scale", "nan"}, EXIT_REFUSED, dpi},
      {"empty dpi scale", {"--dpi-scale", ""}, EXIT_REFUSED, dpi},
      {"dpi scale far too small", {"--dpi-scale", "1e-9"}, EXIT_REFUSED, dpi},
      {"dpi scale just below half", {"--dpi-scale", "0.499"}, EXIT_REFUSED, dpi},
      {"dpi scale just above 3", {"--dpi-scale", "3.001"}, EXIT_REFUSED, dpi},
      {"dpi scale of 20", {"--dpi-scale", "20"}, EXIT_REFUSED, dpi},
      {"dpi scale of 100", {"--dpi-scale", "100"}, EXIT_REFUSED, dpi},
      {"hexadecimal layout", {"-l", "0x1"}, EXIT_REFUSED, LAYOUTS},
  };
  expect_refused(cases);
}

// A name option written "--name=" with nothing after the sign has the empty
// name, exactly as "--name ''" has (which lists the devices where the backend
// starts), and the next argument stays an argument of its own.
TEST(RunnerCommandLine, EmptyNameAfterAnEqualsSignIsTheEmptyName) {
  // Each name option paired with the field it fills, so one loop covers all six.
  struct NameCase {
    const char* option;
    std::function<std::optional<std::string>(const RunnerOptions&)> value;
  };
  const std::vector<NameCase> cases = {
      {"--input-device", [](const RunnerOptions& o) { return o.input_device; }},
      {"--output-device", [](const RunnerOptions& o) { return o.output_device; }},
      {"--midi-input", [](const RunnerOptions& o) { return o.midi_input; }},
      {"--midi-output", [](const RunnerOptions& o) { return o.midi_output; }},
      {"--connect-jack-midi-input", [](const RunnerOptions& o) { return o.connect_jack_midi_input; }},
      {"--connect-jack-midi-output", [](const RunnerOptions& o) { return o.connect_jack_midi_output; }},
  };
  for (const NameCase& c : cases) {
    const std::string option = c.option;
    // Five forms of the empty name: with the equals sign or as a separate empty argument, alone,
    // before "-b dummy" and after it. The forms with an equals sign must not take "-b" as their
    // value.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {option + "="},
             {option, ""},
             {option + "=", "-b", "dummy"},
             {option, "", "-b", "dummy"},
             {"-b", "dummy", option + "="},
         }) {
      std::string form;
      // Brackets make each argument visible in the trace, including the empty one.
      for (const std::string& arg : args) form += "[" + arg + "]";
      SCOPED_TRACE(form);
      const CommandLine result = parse_command_line(test_info(), with_program_name(args));
      ASSERT_TRUE(result.options.has_value()) << result.err;
      EXPECT_EQ(result.status, EXIT_OK);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(c.value(*result.options), std::optional<std::string>(""));
      // Only the forms that carry "-b dummy" have more than two arguments (sizes 3, 4 and 3
      // against 1 and 2), so the size tells which backend to expect and shows the next argument
      // was not consumed.
      EXPECT_EQ(result.options->backend, args.size() > 2 ? BackendChoice::dummy : BackendChoice::automatic);
    }
  }
}

// For every option that takes a value, "--name=" reads as "--name ''": the
// same options, or the same refusal with the option's own rule.
TEST(RunnerCommandLine, EmptyValueAfterAnEqualsSignIsTheEmptyValue) {
  // Every option that takes a value; each is parsed once as "--name=" and once as "--name"
  // followed by an empty argument.
  for (const char* option :
       {"--backend", "--audio-layout", "--sample-rate", "--period-size", "--input-latency", "--input-capacity",
        "--midi-capacity", "--input-device", "--output-device", "--midi-input", "--midi-output",
        "--connect-jack-inputs", "--connect-jack-midi-input", "--connect-jack-midi-output", "--dpi-scale",
        "--tempo", "--timesig-num", "--timesig-denom"}) {
    SCOPED_TRACE(option);
    const CommandLine joined = parse_command_line(test_info(), with_program_name({std::string(option) + "="}));
    const CommandLine apart = parse_command_line(test_info(), with_program_name({option, ""}));
    // Both forms must agree on all four fields, whether they are accepted or refused.
    EXPECT_EQ(joined.options.has_value(), apart.options.has_value());
    EXPECT_EQ(joined.status, apart.status);
    EXPECT_EQ(joined.err, apart.err);
    EXPECT_EQ(joined.out, apart.out);
    // "--name=" must never be read as a missing value, which gives the "required ... missing" text
    // seen in the "missing value" refusal.
    EXPECT_EQ(joined.err.find("required"), std::string::npos) << joined.err;
  }
}

// The edges of every limit are accepted, and leading zeros leave a number
// decimal.
TEST(RunnerCommandLine, AcceptsTheEdgesOfTheLimits) {
  // The exact ends of each range must be accepted, mirroring the refusals one step beyond them.
  const std::vector<AcceptCase> cases = {
      {"lowest rate, shortest period, smallest capacity", {"-r", "8000", "-p", "1", "--midi-capacity", "1"},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.sample_rate, 8000u);
         EXPECT_EQ(o.period_size, 1u);
         EXPECT_EQ(o.midi_capacity, 1u);
       }},
      {"highest rate, longest period, largest capacity",
       {"-r", "768000", "-p", "8192", "--midi-capacity", "65536"},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.sample_rate, 768000u);
         EXPECT_EQ(o.period_size, 8192u);
         EXPECT_EQ(o.midi_capacity, 65536u);
       }},
      {"leading zeros are decimal", {"-r", "044100", "-p", "0064", "--timesig-denom", "08"},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.sample_rate, 44100u);
         EXPECT_EQ(o.period_size, 64u);
         EXPECT_EQ(o.timesig_denom, 8u);
       }},
      {"zero where zero is allowed", {"--tempo", "0", "--input-latency", "0", "--input-capacity", "0.0",
                                      "--timesig-num", "0"},
       [](const RunnerOptions& o) {
         EXPECT_EQ(o.tempo, 0.0);
         EXPECT_EQ(o.input_latency, 0.0);
         EXPECT_EQ(o.input_capacity, 0.0);
         EXPECT_EQ(o.timesig_num, 0u);
       }},
      {"largest 32-bit meter", {"--timesig-num", "4294967295", "--timesig-denom", "4294967295"},
       [](const RunnerOptions& o) {
         // The largest 32-bit value is accepted for both meter fields; one more, 4294967296, is
         // refused above.
         EXPECT_EQ(o.timesig_num, 4294967295u);
         EXPECT_EQ(o.timesig_denom, 4294967295u);
       }},
      {"exponents and the smallest scale", {"--tempo", "1.2e2", "--dpi-scale", "5e-1", "--input-latency", "5e-3"},
       [](const RunnerOptions& o) {
         // Exponent notation is accepted for the decimal options, and 5e-1 is exactly the lowest
         // allowed scale.
         EXPECT_EQ(o.tempo, 120.0);
         EXPECT_EQ(o.dpi_scale, 0.5);
         EXPECT_EQ(o.input_latency, 0.005);
       }},
      {"the largest scale", {"--dpi-scale", "3"}, [](const RunnerOptions& o) { EXPECT_EQ(o.dpi_scale, 3.0); }},
  };
  expect_accepted(cases);
}

TEST(RunnerCommandLine, HelpEndsWithStatusZero) {
  PluginInfo info = test_info();
  info.program_options = {{"--preset", "FILE", "A file the program reads"}};
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    // The help flag comes after another option, and help still wins: no options, status EXIT_OK.
    const CommandLine result = parse_command_line(info, {"testsynth", "-b", "dummy", flag});
    EXPECT_FALSE(result.options.has_value());
    EXPECT_EQ(result.status, EXIT_OK);
    EXPECT_EQ(result.err, "");
    // rfind with a start position of 0 matches only at the beginning, so this checks that the text
    // starts with the name, vendor and usage line.
    EXPECT_EQ(result.out.rfind("Testsynth by Test Works\nUsage: Testsynth [OPTIONS]", 0), 0u) << result.out;
    for (const char* option : {"-b,--backend", "-l,--audio-layout", "-r,--sample-rate", "-p,--period-size",
                               "--input-latency", "--input-capacity", "--midi-capacity", "--input-device",
                               "--output-device", "--midi-input", "--midi-output", "--connect-jack-inputs",
                               "--connect-jack-midi-input", "--connect-jack-midi-output", "--dpi-scale",
                               "--tempo", "--timesig-num", "--timesig-denom"}) {
      // Every runner option must appear in the help, with its short form where it has one.
      EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    // The program's own options in a section of their own, with their value.
    const auto section = result.out.find("Program options:\n");
    ASSERT_NE(section, std::string::npos) << result.out;
    // The search starts at the section header, so the program's option must come after it, and its
    // text must come after the option.
    const auto preset = result.out.find("--preset FILE", section);
    ASSERT_NE(preset, std::string::npos) << result.out;
    EXPECT_NE(result.out.find("A file the program reads", preset), std::string::npos) << result.out;
  }
}

// Options whose help says what they do: the audio-input ones are accepted
// and unused, since no backend records audio.
TEST(RunnerCommandLine, HelpSaysWhichOptionsAreUnused) {
  const CommandLine result = parse_command_line(test_info(), {"testsynth", "--help"});
  for (const char* option : {"--input-latency", "--input-capacity", "--connect-jack-inputs"}) {
    SCOPED_TRACE(option);
    // The two leading spaces match the option's own entry rather than a mention of it elsewhere in
    // the help.
    const auto at = result.out.find(std::string("  ") + option);
    ASSERT_NE(at, std::string::npos) << result.out;
    // The entry runs until the next line that starts an option, so wrapped description lines count
    // as part of it; with no later option, substr takes the rest of the text.
    const auto line_end = result.out.find("\n  -", at + 1);
    EXPECT_NE(result.out.substr(at, line_end - at).find("accepted and unused"), std::string::npos)
        << result.out.substr(at, line_end - at);
  }
}

}  // namespace
}  // namespace drovmere
