#include "framework/log.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "framework/text/ascii.hpp"

namespace drovmere {
namespace {

// Lines queued for the file writer thread before a logging thread waits.
constexpr std::size_t WRITER_QUEUE_LINES = 8192;

struct LogState {
  std::mutex mutex;
  bool initialised = false;
  spdlog::sink_ptr sink;
  std::shared_ptr<spdlog::details::thread_pool> writer;  // only for a file
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

LogState& state() {
  static LogState s;
  return s;
}

std::shared_ptr<spdlog::logger> make_logger(LogState& s, std::string name) {
  std::shared_ptr<spdlog::logger> logger;
  if (s.writer) {
    logger = std::make_shared<spdlog::async_logger>(std::move(name), s.sink, s.writer,
                                                     spdlog::async_overflow_policy::block);
  } else {
    logger = std::make_shared<spdlog::logger>(std::move(name), s.sink);
  }
  logger->set_level(spdlog::level::info);
  logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v");
  // Every line is flushed so that a crash or an abort loses nothing.
  logger->flush_on(spdlog::level::trace);
  return logger;
}

// Logs an exception that escaped a thread, with the thread's name, before the
// process aborts.
void log_and_abort() {
  char thread_name[32] = "unnamed";
  pthread_getname_np(pthread_self(), thread_name, sizeof thread_name);
  std::string what = "unknown exception";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  } else {
    what = "terminate called without an active exception";
  }
  get_logger("standalone")->critical("thread '{}' stopped: {}", thread_name, what);
  shutdown_logging();
  std::abort();
}

}  // namespace

std::optional<std::string> log_file_from_env(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (text.empty() || equal_ignoring_ascii_case(text, "stderr")) return std::nullopt;
  return std::string(text);
}

void init_logging() {
  init_logging_to(log_file_from_env(std::getenv(LOG_ENV_VAR)));
  std::set_terminate(log_and_abort);
}

void init_logging_to(const std::optional<std::string>& file) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.initialised) return;
  s.initialised = true;
  if (file) {
    // Opened once here only to learn the system's reason when it fails.
    const int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      const int error = errno;
      std::fprintf(stderr, "Could not open the log file '%s': %s (os error %d); logging to standard error\n",
                   file->c_str(), std::strerror(error), error);
    } else {
      ::close(fd);
      try {
        s.sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(*file, false);
        s.writer = std::make_shared<spdlog::details::thread_pool>(WRITER_QUEUE_LINES, 1);
      } catch (const spdlog::spdlog_ex& e) {
        std::fprintf(stderr, "Could not open the log file '%s': %s; logging to standard error\n",
                     file->c_str(), e.what());
        s.sink.reset();
        s.writer.reset();
      }
    }
  }
  if (!s.sink) s.sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
}

void init_logging_to_sink(spdlog::sink_ptr sink) {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  if (s.initialised) return;
  s.initialised = true;
  s.sink = std::move(sink);
}

std::shared_ptr<spdlog::logger> get_logger(std::string_view target) {
  LogState& s = state();
  {
    std::lock_guard lock(s.mutex);
    if (s.initialised) {
      auto found = s.loggers.find(target);
      if (found != s.loggers.end()) return found->second;
      auto logger = make_logger(s, std::string(target));
      s.loggers.emplace(std::string(target), logger);
      return logger;
    }
  }
  // Used before set-up (a test, a library used on its own): standard error.
  init_logging_to(std::nullopt);
  return get_logger(target);
}

void shutdown_logging() {
  LogState& s = state();
  std::lock_guard lock(s.mutex);
  for (auto& [name, logger] : s.loggers) logger->flush();
  // The writer thread drains its queue when the last reference to it goes.
  s.loggers.clear();
  s.writer.reset();
  s.sink.reset();
  s.initialised = false;
}

}  // namespace drovmere
