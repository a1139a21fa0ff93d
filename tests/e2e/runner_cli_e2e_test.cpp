// The runner as users meet it: command lines, exit statuses, backend choice
// and where the log goes. No JACK server runs for these; JACK_DEFAULT_SERVER
// names one that does not exist.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

// Chooses where a case's log is read from: the program's standard error, or the file "run.log" in
// the case's temporary directory.
enum class LogAt { err, file };

// One command-line case: the arguments and environment going in, and the exit status, standard
// output and log text expected back. The table below fills these fields by position, in the order
// they are declared, so any new field must keep that order.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // "@DIR" in a value is the case's temporary directory
  int interrupt;                            // signal sent once running, 0 for none
  // Expected exit status. Option errors give 2 and a backend that cannot start gives 1. Cases
  // stopped by their signal give 0.
  int status;
  std::string exact_err;                    // when not empty: the whole standard error
  // Each string must appear somewhere in standard output; if the list is empty, standard output
  // must be empty.
  std::vector<std::string> out_has;
  std::vector<std::string> log_has;         // in this order
  // None of these may appear anywhere in the log, in any position.
  std::vector<std::string> log_lacks;
  LogAt log_at = LogAt::err;
};

// Replaces only the first "@DIR"; a value without one comes back unchanged. For example,
// "@DIR/run.log" with dir "/tmp/x" gives "/tmp/x/run.log".
std::string replace_dir(std::string value, const std::string& dir) {
  const auto at = value.find("@DIR");
  if (at != std::string::npos) value.replace(at, 4, dir);
  return value;
}

class RunnerCli : public testing::Test {
 protected:
  // Each test gets a new temporary directory with two ALSA configurations. In one, the default
  // device is the null plugin, so it opens. The other points at hardware card 9, which the cases
  // expect to fail to open.
  void SetUp() override {
    dir_ = make_temp_dir();
    std::ofstream(dir_ + "/alsa_ok.conf") << "pcm.!default { type null }\n";
    std::ofstream(dir_ + "/alsa_broken.conf") << "pcm.!default { type hw card 9 }\n";
  }
  std::string dir_;
};

TEST_F(RunnerCli, StatusesTextsAndBackendChoice) {
  const std::string more = "Run with --help for more information.\n";
  const std::string created = "[test_synth] created";
  const std::vector<CliCase> cases = {
      {"help", {"--help"}, {}, 0, 0, "", {"Framework Test Synth by Test Bench\n", "Usage: Framework Test Synth [OPTIONS]"}, {}, {created}},
      {"short help", {"-h"}, {}, 0, 0, "", {"-r,--sample-rate UINT=48000", "-p,--period-size UINT=512"}, {}, {created}},
      {"zero sample rate", {"--sample-rate", "0"}, {}, 0, 2, "--sample-rate: must be a whole number from 8000 to 768000\n" + more, {}, {}, {}},
      {"zero period size", {"--period-size", "0"}, {}, 0, 2, "--period-size: must be a whole number from 1 to 8192\n" + more, {}, {}, {}},
      {"unknown option", {"--presetx"}, {}, 0, 2, "The following argument was not expected: --presetx\n" + more, {}, {}, {}},
      {"bad layout lists them", {"-l", "7"}, {}, 0, 2,
       "Available audio layouts:\n  0: input: none, output: 2 channels\n  1: input: none, output: 1 channel\n", {}, {}, {}},
      {"jack chosen without a server", {"-b", "jack"}, {}, 0, 1, "", {},
       {"[error] [standalone] Could not initialize the JACK backend: could not connect to the JACK server"},
       {created}},
      {"alsa chosen with an unknown device", {"--backend", "alsa", "--output-device", "nosuch"},
       {{"ALSA_CONFIG_PATH", "@DIR/alsa_ok.conf"}}, 0, 1, "", {},
       {"[error] [standalone] Could not initialize the ALSA backend: could not open the audio device 'nosuch': "},
       {created}},
      {"auto falls back to dummy", {}, {{"ALSA_CONFIG_PATH", "@DIR/alsa_broken.conf"}}, SIGTERM, 0, "", {},
       {"[error] [standalone] Could not initialize either the JACK or the ALSA backends, falling back to the dummy "
        "audio backend: JACK: could not connect to the JACK server; ALSA: could not open the audio device "
        "'default': ",
        "[error] [standalone] Falling back to the dummy audio backend, audio and MIDI will not work", created,
        "[test_synth] params", "[test_synth] editor", "[test_synth] initialize: 48000 Hz, max block 512, 2 outputs"},
       {"Using the", "ALSA lib", "Cannot"}},
      {"auto takes alsa when jack is missing", {"-r", "44100", "-p", "256"},
       {{"ALSA_CONFIG_PATH", "@DIR/alsa_ok.conf"}}, SIGINT, 0, "", {},
       {"[info] [standalone] Use the '--midi-input' option to select a MIDI input device.",
        "[info] [standalone] Use the '--midi-output' option to select a MIDI output device.",
        "[info] [standalone] Using the ALSA backend", created,
        "[test_synth] initialize: 44100 Hz, max block 256, 2 outputs"},
       {"Using the JACK", "[error]"}},
      {"lowest rate, shortest period", {"-b", "dummy", "-r", "8000", "-p", "1"}, {}, SIGTERM, 0, "", {},
       {created, "[test_synth] initialize: 8000 Hz, max block 1, 2 outputs"}, {"[error]"}},
      {"highest rate, longest period, largest MIDI capacity",
       {"-b", "dummy", "-r", "768000", "-p", "8192", "--midi-capacity", "65536"}, {}, SIGTERM, 0, "", {},
       {created, "[test_synth] initialize: 768000 Hz, max block 8192, 2 outputs"}, {"[error]"}},
      {"leading zeros are decimal", {"-b", "dummy", "-r", "044100", "-p", "0256"}, {}, SIGHUP, 0, "", {},
       {created, "[test_synth] initialize: 44100 Hz, max block 256, 2 outputs"}, {"[error]"}},
      {"dummy with the mono layout", {"-b", "dummy", "-l", "1"}, {}, SIGTERM, 0, "", {},
       {created, "[test_synth] initialize: 48000 Hz, max block 512, 1 outputs"}, {"Using the", "[error]"}},
      {"log to a file", {"-b", "dummy"}, {{"DROVMERE_LOG", "@DIR/run.log"}}, SIGTERM, 0, "", {},
       {created, "[test_synth] initialize: 48000 Hz"}, {}, LogAt::file},
      {"log to stderr in any case", {"-b", "dummy"}, {{"DROVMERE_LOG", "StdErr"}}, SIGTERM, 0, "", {},
       {created}, {}},
      {"empty log variable", {"-b", "dummy"}, {{"DROVMERE_LOG", ""}}, SIGTERM, 0, "", {}, {created}, {}},
      {"log file that cannot be opened", {"-b", "dummy"}, {{"DROVMERE_LOG", "@DIR/missing/run.log"}}, SIGTERM, 0, "",
       {},
       {"Could not open the log file '@DIR/missing/run.log': No such file or directory (os error 2); logging to "
        "standard error\n",
        created},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from this base environment: a JACK server name containing this process's
    // id, so no server answers; the ALSA configuration that fails; and logging to standard error.
    // The case's own entries then override these.
    std::map<std::string, std::string> env = {{"JACK_DEFAULT_SERVER", "drovmere-e2e-absent-" + std::to_string(::getpid())},
                                              {"ALSA_CONFIG_PATH", dir_ + "/alsa_broken.conf"},
                                              {"DROVMERE_LOG", "stderr"}};
    for (const auto& [key, value] : c.env) env[key] = replace_dir(value, dir_);
    // The log file is removed before each run, so that text left by an earlier case cannot satisfy
    // a later case's file checks.
    const std::string log_path = dir_ + "/run.log";
    ::unlink(log_path.c_str());

    Subprocess program(c.args, env);
    // Reads the log again on every call, so the polling below sees output as it grows.
    const auto log = [&] { return c.log_at == LogAt::file ? read_file(log_path) : program.err(); };
    // A case that sends a signal expects a runner that keeps running. It waits until "initialize:"
    // is logged, checks the process is still alive, then signals it. Cases without a signal must
    // exit on their own.
    if (c.interrupt != 0) {
      ASSERT_TRUE(eventually([&] { return log().find("initialize:") != std::string::npos; })) << program.err();
      EXPECT_TRUE(program.running());
      program.signal(c.interrupt);
    }
    // wait gives back no value if the program is still running after 10 seconds.
    const auto status = program.wait(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, c.status) << program.err();

    // An empty exact_err leaves standard error to the log_has and log_lacks checks alone.
    if (!c.exact_err.empty()) {
      EXPECT_EQ(program.err(), c.exact_err);
    }
    for (const auto& text : c.out_has) EXPECT_NE(program.out().find(text), std::string::npos) << text;
    if (c.out_has.empty()) {
      EXPECT_EQ(program.out(), "");
    }
    const std::string text = log();
    std::size_t from = 0;
    // Each match moves the search start to that match, so the expected lines must appear in this
    // order. A missing line leaves the start where it was, so later lines are still checked.
    // "@DIR" in the expected text becomes the real directory, as in the message for the log file
    // that cannot be opened.
    for (const auto& expected : c.log_has) {
      const auto at = text.find(replace_dir(expected, dir_), from);
      EXPECT_NE(at, std::string::npos) << "missing or out of order: " << expected << "\nin:\n" << text;
      if (at != std::string::npos) from = at;
    }
    for (const auto& unexpected : c.log_lacks) EXPECT_EQ(text.find(unexpected), std::string::npos) << unexpected;
    // When the log goes to a file, nothing at all may be written to standard error.
    if (c.log_at == LogAt::file) {
      EXPECT_EQ(program.err(), "");
    }
  }
}

}  // namespace
}  // namespace drovmere::e2e
