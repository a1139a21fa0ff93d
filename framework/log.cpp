#include "framework/log.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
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

// Writes all of `size` bytes to `fd`; 0, or the errno of the write that
// failed.
int write_all(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// The log file: lines written to an open descriptor by the writer thread.
// When a write fails (a full disk, /dev/full, a device that went away), one
// line on standard error says so, and that line and every later one go to
// standard error instead, so nothing is lost.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  LogFileSink(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  ~LogFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    spdlog::memory_buf_t line;
    formatter_->format(message, line);
    if (fd_ >= 0) {
      const int error = write_all(fd_, line.data(), line.size());
      if (error == 0) return;
      ::close(fd_);
      fd_ = -1;
      const std::string notice =
          fmt::format("Could not write to the log file '{}': {} (os error {}); logging to standard error\n", path_,
                      std::strerror(error), error);
      (void)write_all(STDERR_FILENO, notice.data(), notice.size());
    }
    (void)write_all(STDERR_FILENO, line.data(), line.size());
  }
  void flush_() override {}  // every line is written at once

 private:
  int fd_;  // -1 once writing to it failed
  std::string path_;
};

// Opens `path` for appending without ever blocking (a FIFO with no reader
// would otherwise hold up the program before it even reads its command
// line), and only when it is a regular file or a character device. Returns
// the descriptor, in blocking mode again, or -1 and the sentence that says
// why not.
int open_log_file(const std::string& path, std::string& why_not) {
  const auto usable = [](const struct stat& s) { return S_ISREG(s.st_mode) || S_ISCHR(s.st_mode); };
  const std::string not_usable =
      fmt::format("Could not use the log file '{}': it is neither a regular file nor a character device", path);
  struct stat before {};
  if (::stat(path.c_str(), &before) == 0 && !usable(before)) {
    why_not = not_usable;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int error = errno;
    why_not = fmt::format("Could not open the log file '{}': {} (os error {})", path, std::strerror(error), error);
    return -1;
  }
  // The path may have been replaced between the look and the open.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !usable(opened)) {
    ::close(fd);
    why_not = not_usable;
    return -1;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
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
    std::string why_not;
    const int fd = open_log_file(*file, why_not);
    if (fd < 0) {
      std::fprintf(stderr, "%s; logging to standard error\n", why_not.c_str());
    } else {
      s.sink = std::make_shared<LogFileSink>(fd, *file);
      s.writer = std::make_shared<spdlog::details::thread_pool>(WRITER_QUEUE_LINES, 1);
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
