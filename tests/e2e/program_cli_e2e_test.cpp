// The drovmere program as users start it, with no JACK server, and ALSA's
// default device either unusable or playing into nothing: its own --preset
// option, the runner's command line, exit statuses, the choice of backend and
// the fall-back to the silent one, stopping on Ctrl-C and SIGTERM, and where
// the log goes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "tests/e2e/harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

std::string program_path() { return DROVMERE_PROGRAM_PATH; }

std::string replace_dir(std::string value, const std::string& dir) {
  const auto at = value.find("@DIR");
  if (at != std::string::npos) value.replace(at, 4, dir);
  return value;
}

class ProgramCli : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    // A default audio device on a card that cannot exist, so that ALSA fails
    // the same way whatever sound hardware the machine has.
    std::ofstream(dir_ + "/no_card.conf") << "pcm.!default { type hw card drovmere_absent_card }\n";
    // A default device that plays into nothing, for the ALSA path.
    std::ofstream(dir_ + "/null.conf") << "pcm.!default { type null }\n";
    // Named devices that play into and record from nothing, listed as the
    // devices there are, whatever the machine has.
    std::ofstream(dir_ + "/devices.conf")
        << "pcm.null { type null hint { show on description \"Nothing\" } }\n"
        << "pcm.desk { type null hint { show on description \"A desk\" } }\n";
    // A log target that no one reads: opening it for writing would block.
    ASSERT_EQ(::mkfifo((dir_ + "/fifo").c_str(), 0600), 0);
    // A --preset link to a file that is not there.
    ASSERT_EQ(::symlink("gone.json", (dir_ + "/dangling.json").c_str()), 0);
  }

  // No JACK server under this name, no usable ALSA device, log to standard
  // error; `extra` adds or replaces variables ("@DIR" is the temporary
  // directory).
  std::map<std::string, std::string> environment(const std::map<std::string, std::string>& extra) const {
    std::map<std::string, std::string> env = {
        {"JACK_DEFAULT_SERVER", "drovmere-e2e-absent-" + std::to_string(::getpid())},
        {"ALSA_CONFIG_PATH", dir_ + "/no_card.conf"},
        {"DROVMERE_LOG", "stderr"}};
    for (const auto& [key, value] : extra) env[key] = replace_dir(value, dir_);
    return env;
  }

  std::string dir_;
};

const std::string MORE = "Run with --help for more information.\n";
const std::string PRESET_MISSING = "--preset needs a file name\n";
const std::string PRESET_EMPTY = "--preset needs a file name, and the one given is empty\n";
const std::string RATE = "--sample-rate: must be a whole number from 8000 to 768000\n" + MORE;
const std::string PERIOD = "--period-size: must be a whole number from 1 to 8192\n" + MORE;
const std::string CAPACITY = "--midi-capacity: must be a whole number from 1 to 65536\n" + MORE;
const std::string LAYOUTS =
    "Available audio layouts:\n  0: input: none, output: 2 channels\n  1: input: none, output: 1 channel\n";

struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out_starts;  // standard output starts with this ("" : is empty)
  std::string err;         // the whole standard error
};

// Command lines that end the program at once: refused ones with status 2 and
// their exact message, help with status 0. Nothing else is printed.
TEST_F(ProgramCli, CommandLinesThatEndAtOnce) {
  const std::string help_head = "Drovmere by Brenholt Advancements\nUsage: Drovmere [OPTIONS]\n";
  const std::vector<CommandLineCase> cases = {
      {"preset as the only argument", {"--preset"}, 2, "", PRESET_MISSING},
      {"preset last after a path", {"--preset", "a.json", "--preset"}, 2, "", PRESET_MISSING},
      {"preset last after runner options", {"-b", "dummy", "--preset"}, 2, "", PRESET_MISSING},
      {"preset last beside a help request", {"--help", "--preset"}, 2, "", PRESET_MISSING},
      {"empty preset", {"--preset", ""}, 2, "", PRESET_EMPTY},
      {"empty preset, equals form", {"--preset="}, 2, "", PRESET_EMPTY},
      {"empty preset before runner options", {"--preset=", "-b", "dummy"}, 2, "", PRESET_EMPTY},
      {"empty preset after a path", {"--preset", "a.json", "--preset", ""}, 2, "", PRESET_EMPTY},
      {"empty preset beside a help request", {"--help", "--preset="}, 2, "", PRESET_EMPTY},
      {"preset takes the next option as its path", {"--preset", "--backend", "dummy"}, 2, "",
       "The following argument was not expected: dummy\n" + MORE},
      {"look-alike of preset", {"--presetx"}, 2, "", "The following argument was not expected: --presetx\n" + MORE},
      {"unknown option", {"--bogus"}, 2, "", "The following argument was not expected: --bogus\n" + MORE},
      {"unknown backend", {"-b", "pulse"}, 2, "", "--backend: pulse not in {auto,jack,alsa,dummy}\n" + MORE},
      {"zero period size", {"-p", "0"}, 2, "", PERIOD},
      {"zero sample rate", {"--sample-rate", "0"}, 2, "", RATE},
      {"layout out of range lists the layouts", {"-l", "2"}, 2, "", LAYOUTS},
      {"empty layout lists the layouts", {"--audio-layout", ""}, 2, "", LAYOUTS},
      {"help", {"--help"}, 0, help_head, ""},
      {"short help after a preset", {"--preset=a.json", "-h"}, 0, help_head, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Subprocess program(program_path(), c.args, environment({}));
    const auto status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(program.err(), c.err);
    if (c.out_starts.empty()) {
      EXPECT_EQ(program.out(), "");
    } else {
      EXPECT_EQ(program.out().substr(0, c.out_starts.size()), c.out_starts) << program.out();
    }
  }
  // The help names every option of the runner with its short form and
  // default where it has them.
  Subprocess help(program_path(), {"-h"}, environment({}));
  ASSERT_EQ(help.wait(10s), 0);
  for (const char* option :
       {"-b,--backend TEXT:{auto,jack,alsa,dummy}=auto", "-l,--audio-layout", "-r,--sample-rate UINT=48000",
        "-p,--period-size UINT=512", "--input-latency FLOAT=0.15", "--input-capacity FLOAT=0.4",
        "--midi-capacity UINT=2048", "--input-device", "--output-device", "--midi-input", "--midi-output",
        "--connect-jack-inputs", "--connect-jack-midi-input", "--connect-jack-midi-output", "--dpi-scale FLOAT=1",
        "--tempo FLOAT=120", "--timesig-num UINT=4", "--timesig-denom UINT=4", "Program options:\n  --preset FILE",
        "--preset=FILE"}) {
    EXPECT_NE(help.out().find(option), std::string::npos) << option;
  }
}

// A help that cannot be written (standard output on a full device) is no
// success: status 1, and standard error says why.
TEST_F(ProgramCli, AHelpThatCannotBeWrittenEndsWithStatusOne) {
  Subprocess program("/bin/sh", {"-c", "exec \"$0\" --help >/dev/full", program_path()}, environment({}));
  const auto status = program.wait(10s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(program.err(), "Could not write the help to standard output: No space left on device (os error 28)\n");
}

// Standard error on a pipe whose reader has gone: the log's writes fail, and
// the program plays on and stops as usual instead of being killed by SIGPIPE.
TEST_F(ProgramCli, AStandardErrorWhoseReaderHasGoneDoesNotEndTheRun) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);  // the reader is gone before the program writes
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], 2);
    // No display: the program logs that at once, then plays on.
    char log[] = "DROVMERE_LOG=stderr";
    char* env[] = {log, nullptr};
    ::execle(program_path().c_str(), program_path().c_str(), "-b", "dummy", static_cast<char*>(nullptr), env);
    ::_exit(127);
  }
  ::close(fds[1]);
  std::this_thread::sleep_for(1s);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "it ended: "
                                                 << (WIFSIGNALED(status) ? ::strsignal(WTERMSIG(status)) : "by itself");
  ASSERT_TRUE(eventually([&] { return catches_signals(pid, {SIGTERM}); }));
  ::kill(pid, SIGTERM);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << (WIFSIGNALED(status) ? ::strsignal(WTERMSIG(status)) : "");
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

struct NumberCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;  // refused: the whole standard error (status 2); "" : accepted, runs until SIGTERM
};

// Every numeric option takes decimal numbers within its limits and nothing
// else: each refused value ends the program at once with status 2 and the
// option's rule; the values at the limits run.
TEST_F(ProgramCli, NumbersOutsideTheirLimitsAreRefusedAndTheEdgesRun) {
  const std::string tempo = "--tempo: must be a finite number, 0 or more\n" + MORE;
  const std::string dpi = "--dpi-scale: must be a number from 0.5 to 3\n" + MORE;
  const std::vector<NumberCase> cases = {
      {"hexadecimal zero rate", {"-r", "0x0"}, RATE},
      {"double zero period", {"-p", "00"}, PERIOD},
      {"hexadecimal period", {"-p", "0x100"}, PERIOD},
      {"signed period", {"-p", "+256"}, PERIOD},
      {"hexadecimal MIDI capacity", {"--midi-capacity", "0x10"}, CAPACITY},
      {"hexadecimal numerator", {"--timesig-num", "0x3"}, "--timesig-num: must be a whole number\n" + MORE},
      {"rate far above the range", {"-r", "10000000"}, RATE},
      {"rate just above the range", {"-r", "768001"}, RATE},
      {"rate just below the range", {"-r", "7999"}, RATE},
      {"rate an octave below the range", {"-r", "4000"}, RATE},
      {"empty rate", {"-r", ""}, RATE},
      {"period just above the range", {"-p", "8193"}, PERIOD},
      {"MIDI capacity just above the range", {"--midi-capacity", "65537"}, CAPACITY},
      {"MIDI capacity of 32 bits", {"--midi-capacity", "4294967295"}, CAPACITY},
      {"zero MIDI capacity", {"--midi-capacity", "0"}, CAPACITY},
      {"empty input latency", {"--input-latency", ""},
       "--input-latency: must be a finite number, 0 or more\n" + MORE},
      {"infinite tempo", {"--tempo", "inf"}, tempo},
      {"tempo not a number", {"--tempo", "nan"}, tempo},
      {"negative tempo", {"--tempo", "-90"}, tempo},
      {"zero denominator", {"--timesig-denom", "0"}, "--timesig-denom: must be a whole number of at least 1\n" + MORE},
      {"zero dpi scale", {"--dpi-scale", "0"}, dpi},
      {"negative dpi scale", {"--dpi-scale", "-1.5"}, dpi},
      {"infinite dpi scale", {"--dpi-scale", "inf"}, dpi},
      {"dpi scale not a number", {"--dpi-scale", "nan"}, dpi},
      {"empty dpi scale", {"--dpi-scale", ""}, dpi},
      {"dpi scale far too small", {"--dpi-scale", "1e-9"}, dpi},
      {"dpi scale just below half", {"--dpi-scale", "0.49"}, dpi},
      {"dpi scale just above 3", {"--dpi-scale", "3.01"}, dpi},
      {"dpi scale of 20", {"--dpi-scale", "20"}, dpi},
      {"dpi scale of 100", {"--dpi-scale", "100"}, dpi},
      {"lowest rate, shortest period, smallest MIDI capacity", {"-r", "8000", "-p", "1", "--midi-capacity", "1"}, ""},
      {"highest rate, longest period, largest MIDI capacity",
       {"-r", "768000", "-p", "8192", "--midi-capacity", "65536"}, ""},
      {"leading zeros, zero tempo, smallest dpi scale and denominator",
       {"-r", "044100", "-p", "00064", "--tempo", "0", "--dpi-scale", "0.5", "--timesig-denom", "1"}, ""},
      {"largest dpi scale", {"--dpi-scale", "3"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-b", "dummy"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Subprocess program(program_path(), args, environment({}));
    if (c.err.empty()) {
      // Accepted: the audio thread runs (without a window: no display), and
      // SIGTERM ends the run cleanly.
      ASSERT_TRUE(eventually([&] {
        const auto threads = thread_names(program.pid());
        return std::find(threads.begin(), threads.end(), "dummy audio") != threads.end() &&
               catches_signals(program.pid(), {SIGTERM}) &&
               program.err().find(NO_DISPLAY_LINE) != std::string::npos;
      })) << "not running; status " << testing::PrintToString(program.wait(0ms)) << "\n" << program.err();
      program.signal(SIGTERM);
    }
    const auto status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.err.empty() ? 0 : 2);
    if (c.err.empty()) {
      EXPECT_EQ(log_lines(program.err()), std::vector<std::string>{NO_DISPLAY_LINE});
    } else {
      EXPECT_EQ(program.err(), c.err);
    }
    EXPECT_EQ(program.out(), "");
  }
}

enum class LogTo { err, file };

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // "@DIR" in a value is the temporary directory
  int stop_signal;                         // sent once running; 0: the program ends by itself
  int status;
  std::vector<std::string> log;            // every line of the log, time stamps removed
  LogTo log_to = LogTo::err;
  std::string err = "";                    // standard error when the log goes to a file
};

const std::string JACK_FAILED =
    "[error] [standalone] Could not initialize the JACK backend: could not connect to the JACK server";
const std::string ALSA_FAILED =
    "[error] [standalone] Could not initialize the ALSA backend: could not open the audio device 'default': No "
    "such device";
const std::string NO_MIDI_IN = "[info] [standalone] Use the '--midi-input' option to select a MIDI input device.";
const std::string NO_MIDI_OUT =
    "[info] [standalone] Use the '--midi-output' option to select a MIDI output device.";
const std::string USING_ALSA = "[info] [standalone] Using the ALSA backend";
const std::string FALLBACK_1 =
    "[error] [standalone] Could not initialize either the JACK or the ALSA backends, falling back to the dummy "
    "audio backend: JACK: could not connect to the JACK server; ALSA: could not open the audio device 'default': "
    "No such device";
// The start-up line for a --preset file that is not there yet.
std::string PRESET_NEW(const std::string& path) {
  return "[info] [drovmere_plugin] Drovmere: the --preset file " + path + " doesn't exist yet; Ctrl+S will create it";
}
const std::string FALLBACK_2 =
    "[error] [standalone] Falling back to the dummy audio backend, audio and MIDI will not work";

// Runs that choose a backend: an explicit backend that cannot start ends
// with status 1 after its one error line; "auto" falls back to the silent
// backend after exactly two error lines, or takes a working ALSA device, and
// runs until Ctrl-C or SIGTERM, then ends with status 0; the dummy backend
// runs without a word of its own. With no display, each run that plays says
// so once and plays on without the editor window. A run that plays with a
// --preset where there is no file says first, once, what Ctrl+S will do
// there.
TEST_F(ProgramCli, BackendChoiceAndStopping) {
  const std::vector<RunCase> cases = {
      {"jack chosen without a server", {"--backend", "jack"}, {}, 0, 1, {JACK_FAILED}},
      {"jack chosen with a preset", {"--preset", "a.json", "-b", "jack"}, {}, 0, 1, {JACK_FAILED}},
      {"alsa chosen without a sound card", {"-b", "alsa"}, {}, 0, 1, {ALSA_FAILED}},
      {"auto falls back, then Ctrl-C", {}, {}, SIGINT, 0, {FALLBACK_1, FALLBACK_2, NO_DISPLAY_LINE}},
      {"auto falls back, then SIGTERM", {}, {}, SIGTERM, 0, {FALLBACK_1, FALLBACK_2, NO_DISPLAY_LINE}},
      {"auto with a missing preset file", {"--preset", "@DIR/none.json"}, {}, SIGTERM, 0,
       {FALLBACK_1, FALLBACK_2, PRESET_NEW("@DIR/none.json"), NO_DISPLAY_LINE}},
      {"auto logging to a file", {}, {{"DROVMERE_LOG", "@DIR/run.log"}}, SIGINT, 0,
       {FALLBACK_1, FALLBACK_2, NO_DISPLAY_LINE}, LogTo::file, ""},
      {"jack failure logged to a file", {"-b", "jack"}, {{"DROVMERE_LOG", "@DIR/run.log"}}, 0, 1, {JACK_FAILED},
       LogTo::file, ""},
      {"log file that cannot be opened", {}, {{"DROVMERE_LOG", "@DIR/missing/run.log"}}, SIGTERM, 0,
       {"Could not open the log file '@DIR/missing/run.log': No such file or directory (os error 2); logging to "
        "standard error",
        FALLBACK_1, FALLBACK_2, NO_DISPLAY_LINE}},
      {"log variable in any letter case", {}, {{"DROVMERE_LOG", "StdErr"}}, SIGTERM, 0,
       {FALLBACK_1, FALLBACK_2, NO_DISPLAY_LINE}},
      {"log file whose writes fail", {"-b", "jack"}, {{"DROVMERE_LOG", "/dev/full"}}, 0, 1,
       {"Could not write to the log file '/dev/full': No space left on device (os error 28); logging to standard "
        "error",
        JACK_FAILED}},
      {"log FIFO with no reader", {"-b", "jack"}, {{"DROVMERE_LOG", "@DIR/fifo"}}, 0, 1,
       {"Could not use the log file '@DIR/fifo': it is neither a regular file nor a character device; logging to "
        "standard error",
        JACK_FAILED}},
      {"log directory", {"-b", "jack"}, {{"DROVMERE_LOG", "@DIR"}}, 0, 1,
       {"Could not use the log file '@DIR': it is neither a regular file nor a character device; logging to "
        "standard error",
        JACK_FAILED}},
      {"auto takes ALSA when JACK is missing", {}, {{"ALSA_CONFIG_PATH", "@DIR/null.conf"}}, SIGINT, 0,
       {NO_MIDI_IN, NO_MIDI_OUT, USING_ALSA, NO_DISPLAY_LINE}},
      {"alsa chosen, mono, other rate and period", {"-b", "alsa", "-l", "1", "-r", "44100", "-p", "128"},
       {{"ALSA_CONFIG_PATH", "@DIR/null.conf"}}, SIGTERM, 0, {NO_MIDI_IN, NO_MIDI_OUT, NO_DISPLAY_LINE}},
      {"alsa with an empty input device lists the capture devices",
       {"-b", "alsa", "--output-device", "null", "--input-device", ""}, {{"ALSA_CONFIG_PATH", "@DIR/devices.conf"}}, 0,
       1,
       {"[error] [standalone] Could not initialize the ALSA backend: no input device was named; the available "
        "input devices are:",
        "  null", "  desk"}},
      {"alsa with an unknown input device lists the capture devices",
       {"-b", "alsa", "--output-device", "null", "--input-device", "nosuch"},
       {{"ALSA_CONFIG_PATH", "@DIR/devices.conf"}}, 0, 1,
       {"[error] [standalone] Could not initialize the ALSA backend: could not open the input device 'nosuch': No "
        "such file or directory; the available input devices are:",
        "  null", "  desk"}},
      {"alsa with an empty output device lists the playback devices", {"-b", "alsa", "--output-device", ""},
       {{"ALSA_CONFIG_PATH", "@DIR/devices.conf"}}, 0, 1,
       {"[error] [standalone] Could not initialize the ALSA backend: no output device was named; the available "
        "output devices are:",
        "  null", "  desk"}},
      {"alsa with devices that open", {"-b", "alsa", "--output-device", "null", "--input-device", "desk"},
       {{"ALSA_CONFIG_PATH", "@DIR/devices.conf"}}, SIGTERM, 0, {NO_MIDI_IN, NO_MIDI_OUT, NO_DISPLAY_LINE}},
      {"dummy with a missing preset file", {"--preset", "a.json", "--backend", "dummy"}, {}, SIGTERM, 0,
       {PRESET_NEW("a.json"), NO_DISPLAY_LINE}},
      {"dummy with a preset in a missing folder", {"--preset=@DIR/none/a.json", "-b", "dummy"}, {}, SIGINT, 0,
       {"[info] [drovmere_plugin] Drovmere: the --preset file @DIR/none/a.json doesn't exist, nor does its folder; "
        "Ctrl+S can't save it until the folder is made",
        NO_DISPLAY_LINE}},
      {"dummy with a dangling link as preset", {"--preset", "@DIR/dangling.json", "-b", "dummy"}, {}, SIGTERM, 0,
       {"[info] [drovmere_plugin] Drovmere: the --preset file @DIR/dangling.json is a link to gone.json, where there "
        "is no file; Ctrl+S will replace the link with a regular file",
        NO_DISPLAY_LINE}},
      {"dummy, mono, other rate and period", {"-b", "dummy", "-l", "1", "-r", "44100", "-p", "64"}, {}, SIGINT, 0,
       {NO_DISPLAY_LINE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log_path = dir_ + "/run.log";
    ::unlink(log_path.c_str());
    std::vector<std::string> args;
    for (const auto& a : c.args) args.push_back(replace_dir(a, dir_));
    Subprocess program(program_path(), args, environment(c.env));
    const auto log = [&] { return c.log_to == LogTo::file ? read_file(log_path) : program.err(); };

    if (c.stop_signal != 0) {
      if (!c.log.empty()) {
        ASSERT_TRUE(eventually([&] { return log().find(c.log.back()) != std::string::npos; })) << log();
      }
      // The handler is installed after the backend is chosen; a signal that
      // came earlier would simply kill the program.
      ASSERT_TRUE(eventually([&] { return catches_signals(program.pid(), {SIGINT, SIGTERM}); }))
          << "no handler for Ctrl-C and SIGTERM; status " << testing::PrintToString(program.wait(0ms));
      EXPECT_TRUE(program.running());
      program.signal(c.stop_signal);
    }
    const auto status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.status) << program.err();

    std::vector<std::string> expected;
    for (const auto& line : c.log) expected.push_back(replace_dir(line, dir_));
    EXPECT_EQ(log_lines(log()), expected);
    if (c.log_to == LogTo::file) {
      EXPECT_EQ(program.err(), c.err);
    }
    EXPECT_EQ(program.out(), "");
  }
}

}  // namespace
}  // namespace drovmere::e2e

namespace drovmere::e2e {
namespace {

// A help request is answered at once even when the log names a FIFO that no
// one reads; the log says why it uses standard error instead.
TEST_F(ProgramCli, HelpIsNotHeldUpByALogFifo) {
  Subprocess program(program_path(), {"--help"}, environment({{"DROVMERE_LOG", "@DIR/fifo"}}));
  const auto status = program.wait(10s);
  ASSERT_TRUE(status.has_value()) << "still running: opening the log blocked";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(program.out().rfind("Drovmere by ", 0), 0u) << program.out();
  EXPECT_EQ(program.err(), "Could not use the log file '" + dir_ +
                               "/fifo': it is neither a regular file nor a character device; logging to standard "
                               "error\n");
}

struct StopCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  const char* audio_thread;  // the backend's own thread, running once the audio has started
  int signal;
};

// The longest a stop may take, from the signal to the end of the process.
constexpr auto STOP_LIMIT = 200ms;

// Ctrl-C, SIGTERM and SIGHUP end the program within 0.2 s and with status 0,
// also when a period lasts more than a second. The time counts from the
// signal, sent a while after the audio started (so well inside a period), to
// the moment the process has ended; start-up is not part of it. A stop that
// a busy machine held up is measured again with a new run.
TEST_F(ProgramCli, StopSignalsEndTheProgramWithinAFifthOfASecond) {
  const std::vector<std::string> long_period = {"-r", "8000", "-p", "8192"};  // 1.024 s
  const std::map<std::string, std::string> alsa = {{"ALSA_CONFIG_PATH", "@DIR/null.conf"}};
  const std::vector<StopCase> cases = {
      {"dummy, Ctrl-C", {"-b", "dummy"}, {}, "dummy audio", SIGINT},
      {"dummy, SIGTERM", {"-b", "dummy"}, {}, "dummy audio", SIGTERM},
      {"dummy, SIGHUP", {"-b", "dummy"}, {}, "dummy audio", SIGHUP},
      {"alsa, Ctrl-C", {"-b", "alsa"}, alsa, "alsa stream", SIGINT},
      {"alsa, SIGHUP", {"-b", "alsa"}, alsa, "alsa stream", SIGHUP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), long_period.begin(), long_period.end());
    const auto stop_once = [&]() -> std::chrono::nanoseconds {
      Subprocess program(program_path(), args, environment(c.env));
      const bool started = eventually([&] {
        const auto threads = thread_names(program.pid());
        return std::find(threads.begin(), threads.end(), c.audio_thread) != threads.end();
      });
      EXPECT_TRUE(started) << "the audio did not start; status " << testing::PrintToString(program.wait(0ms))
                           << "\n"
                           << program.err();
      EXPECT_TRUE(catches_signals(program.pid(), {SIGINT, SIGTERM, SIGHUP}));
      std::this_thread::sleep_for(300ms);  // into the first period
      const auto sent = std::chrono::steady_clock::now();
      program.signal(c.signal);
      const auto status = program.wait(10s);
      const auto took = std::chrono::steady_clock::now() - sent;
      EXPECT_EQ(status, 0) << program.err();
      return took;
    };
    std::vector<long long> times_ms;
    EXPECT_LE(shortest_stop(stop_once, STOP_LIMIT, times_ms), STOP_LIMIT)
        << "stops took " << testing::PrintToString(times_ms) << " ms";
  }
}

}  // namespace
}  // namespace drovmere::e2e
