#include "framework/log.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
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
