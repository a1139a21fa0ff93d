#include "framework/log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <pthread.h>

namespace drovmere {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string temp_dir() {
  std::string pattern = "/tmp/drovmere-log-XXXXXX";
  EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
  return pattern;
}

TEST(LogDestination, StandardErrorUnlessAFileIsNamed) {
  struct Row {
    const char* name;
    const char* value;
    std::optional<std::string> file;
  };
  const Row rows[] = {
      {"unset", nullptr, std::nullopt},
      {"empty", "", std::nullopt},
      {"lower case", "stderr", std::nullopt},
      {"upper case", "STDERR", std::nullopt},
      {"mixed case", "StdErr", std::nullopt},
      {"longer word", "stderr2", "stderr2"},
      {"leading blank", " stderr", " stderr"},
      {"path", "/tmp/run.log", "/tmp/run.log"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(log_file_from_env(r.value), r.file);
  }
}

class LogFile : public testing::Test {
 protected:
  void TearDown() override { shutdown_logging(); }
};

// Lines of every target reach the file, appended after what it held, through
// the writer thread; shutting down writes out everything queued.
TEST_F(LogFile, AppendsLinesOfEveryTarget) {
  const std::string path = temp_dir() + "/run.log";
  std::ofstream(path) << "earlier line\n";
  testing::internal::CaptureStderr();
  init_logging_to(path);
  get_logger("drovmere_plugin")->info("Drovmere: first {}", 1);
  get_logger("drovmere_plugin::editor")->error("second");
  get_logger("drovmere_plugin")->debug("below the default level");
  shutdown_logging();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const std::string text = read_all(path);
  EXPECT_EQ(text.rfind("earlier line\n", 0), 0u);
  const auto first = text.find("[info] [drovmere_plugin] Drovmere: first 1\n");
  const auto second = text.find("[error] [drovmere_plugin::editor] second\n");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_EQ(text.find("below the default level"), std::string::npos);
}

TEST_F(LogFile, UnopenableFileFallsBackToStandardError) {
  const std::string path = temp_dir() + "/missing/run.log";
  testing::internal::CaptureStderr();
  init_logging_to(path);
  get_logger("drovmere_plugin")->warn("still logged");
  shutdown_logging();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Could not open the log file '" + path +
                          "': No such file or directory (os error 2); logging to standard error\n",
                      0),
            0u)
      << err;
  EXPECT_NE(err.find("[warning] [drovmere_plugin] still logged\n"), std::string::npos) << err;
}

// A file whose writing fails switches the log to standard error with one
// line that says so; the line that failed and all later ones are kept there.
TEST_F(LogFile, FailingWritesSwitchToStandardErrorOnce) {
  testing::internal::CaptureStderr();
  init_logging_to(std::string("/dev/full"));
  get_logger("drovmere_plugin")->info("first");
  get_logger("drovmere_plugin::editor")->error("second");
  get_logger("drovmere_plugin")->warn("third");
  shutdown_logging();
  const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    std::istringstream in(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[0],
            "Could not write to the log file '/dev/full': No space left on device (os error 28); logging to "
            "standard error");
  EXPECT_NE(lines[1].find("[info] [drovmere_plugin] first"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("[error] [drovmere_plugin::editor] second"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("[warning] [drovmere_plugin] third"), std::string::npos) << lines[3];
}

// A character device is a fine log: nothing is said about it.
TEST_F(LogFile, CharacterDeviceIsUsed) {
  testing::internal::CaptureStderr();
  init_logging_to(std::string("/dev/null"));
  get_logger("drovmere_plugin")->error("into nothing");
  shutdown_logging();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

struct UnusableCase {
  const char* name;
  std::function<std::string(const std::string& dir)> make;  // returns the path
};

// Only a regular file or a character device is used, and looking at the
// path never blocks: a FIFO without a reader would hold up the program. The
// child process is stopped by an alarm if it hangs.
TEST(LogFileDeathTest, OnlyRegularFilesAndCharacterDevicesAreUsed) {
  const std::vector<UnusableCase> cases = {
      {"FIFO with no reader",
       [](const std::string& dir) {
         const std::string path = dir + "/fifo";
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         return path;
       }},
      {"FIFO with a reader",
       [](const std::string& dir) {
         const std::string path = dir + "/fifo";
         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
         EXPECT_GE(::open(path.c_str(), O_RDONLY | O_NONBLOCK), 0);  // kept open by the child
         return path;
       }},
      {"directory", [](const std::string& dir) { return dir; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = temp_dir();
    EXPECT_EXIT(
        {
          const std::string path = c.make(dir);
          ::alarm(10);
          shutdown_logging();
          init_logging_to(path);
          get_logger("drovmere_plugin")->error("kept on standard error");
          shutdown_logging();
          std::_Exit(0);
        },
        testing::ExitedWithCode(0),
        "Could not use the log file '/tmp/drovmere-log-[A-Za-z0-9]+(/fifo)?': it is neither a regular file nor a "
        "character device; logging to standard error\n.*\\[error\\] \\[drovmere_plugin\\] kept on standard error");
  }
}

TEST_F(LogFile, SameTargetGivesTheSameLogger) {
  init_logging_to(std::nullopt);
  EXPECT_EQ(get_logger("drovmere_plugin"), get_logger("drovmere_plugin"));
  EXPECT_NE(get_logger("drovmere_plugin"), get_logger("drovmere_plugin::editor"));
  EXPECT_EQ(get_logger("drovmere_plugin::editor")->name(), "drovmere_plugin::editor");
}

}  // namespace
}  // namespace drovmere

namespace drovmere {
namespace {

// An exception that escapes a thread is logged with the thread's name before
// the process aborts.
TEST(LogDeathTest, EscapingExceptionIsLoggedWithTheThreadName) {
  EXPECT_DEATH(
      {
        shutdown_logging();
        ::setenv(LOG_ENV_VAR, "stderr", 1);
        init_logging();
        std::thread([] {
          pthread_setname_np(pthread_self(), "boom thread");
          throw std::runtime_error("bad thing");
        }).join();
      },
      "\\[critical\\] \\[standalone\\] thread 'boom thread' stopped: bad thing");
}

}  // namespace
}  // namespace drovmere
