/*
 * Reads the runner's command line into RunnerOptions with CLI11. Each option is declared with its
 * default and validator; the arguments are then rewritten so that an empty value after "=" stays a
 * value, reversed and parsed. A parse error or a help request becomes text and a status instead of
 * options. After parsing, the layout index is checked against the plug-in's layouts, a plug-in
 * without layouts is refused, and the backend name and the JACK input list are turned into their
 * option values.
 */
#include "framework/standalone/cli.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <sstream>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

namespace drovmere {
namespace {

// Whole numbers are plain decimal digits: no sign, no base prefix, no blanks
// (the command-line library would otherwise read "044100" as octal and
// "0x0" as hexadecimal). The text is rewritten without leading zeros, so
// the library's own conversion reads it as decimal too.
CLI::Validator whole_number(std::uint32_t min, std::uint32_t max) {
  // The rule is the refusal text; an unbounded maximum names no upper end, so --timesig-num (0 to
  // the uint32 maximum) says only "must be a whole number".
  std::string rule = "must be a whole number";
  if (max != std::numeric_limits<std::uint32_t>::max()) {
    rule += fmt::format(" from {} to {}", min, max);
  } else if (min > 0) {
    rule += fmt::format(" of at least {}", min);
  }
  return CLI::Validator(
      [min, max, rule](std::string& text) -> std::string {
        // Empty text, a sign, a blank or an "0x" prefix fails here, before any conversion.
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
          return c >= '0' && c <= '9';
        });
        if (!digits) return rule;
        // "044100" becomes "44100"; an all-zero text such as "000" has no other digit and becomes
        // "0".
        const auto first = text.find_first_not_of('0');
        const std::string_view significant =
            first == std::string::npos ? std::string_view("0") : std::string_view(text).substr(first);
        std::uint64_t value = 0;
        const char* end = significant.data() + significant.size();
        // A 64-bit value lets a number just past the 32-bit range reach the max check; a digit run
        // too long even for 64 bits fails with an error code and is refused too.
        const auto [ptr, ec] = std::from_chars(significant.data(), end, value);
        if (ec != std::errc() || ptr != end || value < min || value > max) return rule;
        // Only the rewritten text reaches the library's conversion, which then reads plain
        // decimal.
        text = std::string(significant);
        return {};
      },
      "", "WHOLE_NUMBER");
}

// Numbers in decimal notation (digits, an optional point and exponent) from
// `min` on, and up to `max` when one is given; never infinite.
CLI::Validator real_number(double min, std::optional<double> max = std::nullopt) {
  const std::string rule = max ? fmt::format("must be a number from {} to {}", min, *max)
                               : fmt::format("must be a finite number, {} or more", min);
  return CLI::Validator(
      [min, max, rule](std::string& text) -> std::string {
        double value = 0.0;
        const char* end = text.data() + text.size();
        // The general format takes both "0.15" and "1.5e-1"; from_chars takes no leading plus
        // sign, and "inf" or "nan" are refused by the finiteness test.
        const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
        if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) return rule;
        // Both bounds are inclusive: a DPI scale of exactly 0.5 or 3.0 passes.
        if (value < min || (max && value > *max)) return rule;
        return {};
      },
      "", "REAL_NUMBER");
}

std::string layout_text(const AudioLayout& layout) {
  // A layout with no input and two outputs reads "input: none, output: 2 channels".
  const auto channels = [](std::uint32_t n) {
    if (n == 0) return std::string("none");
    if (n == 1) return std::string("1 channel");
    return fmt::format("{} channels", n);
  };
  return fmt::format("input: {}, output: {}", channels(layout.main_input_channels),
                     channels(layout.main_output_channels));
}

std::optional<std::uint32_t> parse_layout(const std::string& text, std::size_t count) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  // No sign or blank passes, but leading zeros do: "02" reads as 2. With three layouts, "3" is out
  // of range and "2" is the last one.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value >= count) return std::nullopt;
  return value;
}

// The arguments after the program name, each "--name=" with nothing after
// the sign (for an option that takes a value) written as "--name" and an
// empty argument: the empty value, as "--name ''" gives it. CLI11 reads an
// empty text after the sign as no value, and takes the next argument as the
// value instead (another option, say) or, at the end, refuses the line.
// Arguments after "--" are not options and stay as they are.
std::vector<std::string> split_empty_values(const CLI::App& app, const std::vector<std::string>& args) {
  std::vector<std::string> split;
  split.reserve(args.size() + 2);
  bool options_end = false;
  // Index 0 is the program name, which is left out.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Once "--" is seen, it and every later argument are copied unchanged.
    options_end = options_end || arg == "--";
    // More than three characters means a name of at least one letter: "--=" is left alone.
    if (!options_end && arg.size() > 3 && arg.starts_with("--") && arg.back() == '=') {
      const std::string name = arg.substr(0, arg.size() - 1);
      // Unknown names and flags that take no value stay as they are, so CLI11 reports or reads
      // them itself.
      const CLI::Option* option = app.get_option_no_throw(name);
      if (option != nullptr && option->get_items_expected_max() > 0) {
        split.push_back(name);
        split.emplace_back();
        continue;
      }
    }
    split.push_back(arg);
  }
  return split;
}

}  // namespace

std::string describe_layouts(const PluginInfo& info) {
  std::string text = "Available audio layouts:\n";
  for (std::size_t i = 0; i < info.audio_layouts.size(); ++i) {
    text += fmt::format("  {}: {}\n", i, layout_text(info.audio_layouts[i]));
  }
  return text;
}

CommandLine parse_command_line(const PluginInfo& info, const std::vector<std::string>& args) {
  RunnerOptions o;
  std::string backend = "auto";
  std::optional<std::string> layout;
  std::string jack_inputs;

  // The help shows the plug-in's name and vendor, not the executable's name.
  CLI::App app{fmt::format("{} by {}", info.name, info.vendor), info.name};
  app.add_option("-b,--backend", backend,
                 "Audio and MIDI backend: auto tries JACK, then ALSA, then the silent dummy backend")
      ->check(CLI::IsMember({"auto", "jack", "alsa", "dummy"}))
      ->capture_default_str();
  // Optional, so an absent option keeps index 0 while an empty one still reaches parse_layout and
  // lists the layouts.
  app.add_option("-l,--audio-layout", layout,
                 "Number of the audio layout to use; an empty or invalid value lists the layouts");
  // transform rather than check, because whole_number rewrites the text that the option's
  // conversion then reads.
  app.add_option("-r,--sample-rate", o.sample_rate, "Sample rate in Hz (not used with JACK)")
      ->transform(whole_number(MIN_SAMPLE_RATE_HZ, MAX_SAMPLE_RATE_HZ))
      ->capture_default_str();
  app.add_option("-p,--period-size", o.period_size, "Period size in samples (not used with JACK)")
      ->transform(whole_number(1, MAX_PERIOD_SIZE))
      ->capture_default_str();
  app.add_option("--input-latency", o.input_latency,
                 "Latency between audio input and output in seconds; accepted and unused, as no backend "
                 "records audio")
      ->check(real_number(0.0))
      ->capture_default_str();
  app.add_option("--input-capacity", o.input_capacity,
                 "Capacity of the audio input buffer in seconds; accepted and unused, as no backend records audio")
      ->check(real_number(0.0))
      ->capture_default_str();
  app.add_option("--midi-capacity", o.midi_capacity, "Capacity of the MIDI event queues")
      ->transform(whole_number(1, MAX_MIDI_CAPACITY))
      ->capture_default_str();
  app.add_option("--input-device", o.input_device,
                 "ALSA capture device, checked when the ALSA backend starts but not recorded from; an empty or "
                 "invalid name lists the capture devices");
  app.add_option("--output-device", o.output_device,
                 "ALSA output device; an empty or invalid name lists the devices");
  app.add_option("--midi-input", o.midi_input,
                 "ALSA MIDI input device; an empty or invalid name lists the devices");
  app.add_option("--midi-output", o.midi_output,
                 "ALSA MIDI output device; an empty or invalid name lists the devices");
  app.add_option("--connect-jack-inputs", jack_inputs,
                 "JACK only: comma-separated ports to connect to the audio inputs; accepted and unused, as no "
                 "backend records audio");
  app.add_option("--connect-jack-midi-input", o.connect_jack_midi_input,
                 "JACK only: the port to connect to the MIDI input");
  app.add_option("--connect-jack-midi-output", o.connect_jack_midi_output,
                 "JACK only: the port to connect to the MIDI output");
  app.add_option("--dpi-scale", o.dpi_scale,
                 fmt::format("Scaling factor of the editor window, from {} to {}", MIN_DPI_SCALE, MAX_DPI_SCALE))
      ->check(real_number(MIN_DPI_SCALE, MAX_DPI_SCALE))
      ->capture_default_str();
  app.add_option("--tempo", o.tempo, "Tempo of the reported transport in beats per minute")
      ->check(real_number(0.0))
      ->capture_default_str();
  // A numerator of 0 is accepted; the denominator below must be at least 1.
  app.add_option("--timesig-num", o.timesig_num, "Time signature numerator of the reported transport")
      ->transform(whole_number(0, std::numeric_limits<std::uint32_t>::max()))
      ->capture_default_str();
  app.add_option("--timesig-denom", o.timesig_denom, "Time signature denominator of the reported transport")
      ->transform(whole_number(1, std::numeric_limits<std::uint32_t>::max()))
      ->capture_default_str();
  // The program's own options: taken out of the command line before it gets
  // here, so these only show in the help.
  std::string program_option_value;
  // Every program option writes into the same throwaway string, as only their help text matters
  // here.
  for (const ProgramOption& own : info.program_options) {
    app.add_option(own.names, program_option_value, own.description)
        ->type_name(own.value_name)
        ->group("Program options");
  }

  // CLI11 reads the arguments after the program name, last first.
  const std::vector<std::string> given = split_empty_values(app, args);
  std::vector<std::string> rest(given.rbegin(), given.rend());

  CommandLine result;
  try {
    app.parse(rest);
  } catch (const CLI::ParseError& e) {
    std::ostringstream out;
    std::ostringstream err;
    // exit writes the help or the error message into the streams and returns 0 for a help request,
    // so help ends with EXIT_OK and its text on standard output.
    const int code = app.exit(e, out, err);
    result.out = out.str();
    result.err = err.str();
    result.status = code == 0 ? EXIT_OK : EXIT_REFUSED;
    return result;
  }

  // This comes before the empty-layouts test, so with no layouts a given index is refused with an
  // empty list instead of the message below.
  if (layout) {
    const auto index = parse_layout(*layout, info.audio_layouts.size());
    if (!index) {
      result.status = EXIT_REFUSED;
      result.err = describe_layouts(info);
      return result;
    }
    o.audio_layout = *index;
  }
  if (info.audio_layouts.empty()) {
    result.status = EXIT_REFUSED;
    result.err = "The plug-in has no audio layout\n";
    return result;
  }

  // IsMember has already limited the text, so the last branch is only ever "auto".
  o.backend = backend == "jack"    ? BackendChoice::jack
              : backend == "alsa"  ? BackendChoice::alsa
              : backend == "dummy" ? BackendChoice::dummy
                                   : BackendChoice::automatic;
  if (!jack_inputs.empty()) {
    std::string_view list(jack_inputs);
    while (true) {
      const auto comma = list.find(',');
      const auto name = list.substr(0, comma);
      // Empty names are skipped: "a,,b," yields "a" and "b".
      if (!name.empty()) o.connect_jack_inputs.emplace_back(name);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
  }
  result.options = std::move(o);
  return result;
}

}  // namespace drovmere
