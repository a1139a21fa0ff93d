#include "framework/standalone/program_stop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "framework/log.hpp"

namespace drovmere {
namespace {

constexpr char WAKE = 0;  // not a reason: something changed, look again

// The longest the watch sleeps at once while a stop is under way: the clock
// it is given may move in jumps (a test's), and a jump must be seen soon. A
// hundred wake-ups a second, for the second a stop lasts at most.
constexpr std::chrono::milliseconds WATCH_SLICE{10};

}  // namespace

ProgramStop::ProgramStop(Options options) : options_(std::move(options)), ledger_(options_.limit) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  watch_ = std::thread([this] { watch(); });
}

ProgramStop::~ProgramStop() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake();
  watch_.join();
  ::close(read_fd_);
  ::close(write_fd_);
}

ProgramStop::TimePoint ProgramStop::now() const {
  return options_.now ? options_.now() : std::chrono::steady_clock::now();
}

void ProgramStop::request(StopReason reason) noexcept {
  const auto byte = static_cast<char>(reason);
  // A full pipe already holds a wake-up; the watch reads every byte, and
  // only the first request counts.
  [[maybe_unused]] const auto written = ::write(write_fd_, &byte, 1);
}

void ProgramStop::wake() noexcept {
  const char byte = WAKE;
  [[maybe_unused]] const auto written = ::write(write_fd_, &byte, 1);
}

void ProgramStop::begin(StopPart part) {
  std::lock_guard lock(mutex_);
  ledger_.begin(part);
}

void ProgramStop::at(StopPart part, const StopStep& step) {
  std::lock_guard lock(mutex_);
  ledger_.at(part, step);
}

void ProgramStop::stopping(StopPart part, std::chrono::nanoseconds bound) {
  std::lock_guard lock(mutex_);
  ledger_.stopping(part, bound);
}

void ProgramStop::end(StopPart part, PartEnd how) {
  {
    std::lock_guard lock(mutex_);
    ledger_.end(part, how, now());
  }
  changed_.notify_all();
  wake();
}

std::optional<StopReason> ProgramStop::requested() {
  std::optional<StopReason> reason;
  bool taken = false;
  {
    std::lock_guard lock(mutex_);
    // What the pipe holds counts already: a signal handled on this thread
    // has written its request before this call.
    taken = take_requests();
    reason = ledger_.request();
  }
  if (taken) {
    changed_.notify_all();
    wake();  // the watch starts the count
  }
  return reason;
}

StopReason ProgramStop::wait_request() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return ledger_.request().has_value() || ended_process_; });
  return ledger_.request().value_or(StopReason::interrupted);
}

bool ProgramStop::wait_audio_stop_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] {
    return ledger_.request().has_value() || ledger_.audio_stopped_by_itself() || ended_process_;
  });
}

bool ProgramStop::audio_stopped_by_itself() {
  std::lock_guard lock(mutex_);
  return ledger_.audio_stopped_by_itself();
}

std::chrono::steady_clock::time_point ProgramStop::wait_deadline() {
  std::lock_guard lock(mutex_);
  return ledger_.deadline().value_or(now() + options_.limit);
}

std::optional<int> ProgramStop::wait_parts_ended() {
  std::unique_lock lock(mutex_);
  std::optional<int> status;
  changed_.wait(lock, [&] {
    if (ended_process_) return true;
    const StopLedger::Verdict verdict = ledger_.verdict(now());
    if (verdict.kind != StopLedger::Verdict::Kind::in_order) return false;
    status = verdict.status;
    return true;
  });
  return status;
}

void ProgramStop::done() {
  {
    std::lock_guard lock(mutex_);
    ledger_.finish();
  }
  wake();
}

bool ProgramStop::take_requests() {
  char bytes[64];
  ssize_t count = 0;
  bool taken = false;
  while ((count = ::read(read_fd_, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < count; ++i) {
      if (bytes[i] == WAKE) continue;
      ledger_.note(static_cast<StopReason>(bytes[i]), now());
      taken = true;
    }
  }
  return taken;
}

void ProgramStop::watch() {
  pthread_setname_np(pthread_self(), "stop watch");
  for (;;) {
    StopLedger::Verdict verdict;
    int timeout_ms = -1;
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      (void)take_requests();
      verdict = ledger_.verdict(now());
      const std::optional<TimePoint> deadline = ledger_.deadline();
      const bool waiting = verdict.kind == StopLedger::Verdict::Kind::under_way ||
                           (verdict.kind == StopLedger::Verdict::Kind::in_order && !ledger_.finished());
      if (deadline && waiting) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now());
        timeout_ms = static_cast<int>(std::clamp(left, std::chrono::milliseconds(0), WATCH_SLICE).count());
      }
    }
    changed_.notify_all();  // requests taken, or the clock moved on
    if (verdict.kind == StopLedger::Verdict::Kind::end_now) {
      const auto log = get_logger("standalone");
      for (const std::string& line : verdict.lines) log->error("{}", line);
      if (!options_.end_process) {
        shutdown_logging();
        ::_exit(verdict.status);
      }
      options_.end_process(verdict.status);
      {
        std::lock_guard lock(mutex_);
        ended_process_ = true;
      }
      changed_.notify_all();
      return;
    }
    pollfd p{read_fd_, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);  // EINTR just looks again
  }
}

}  // namespace drovmere
