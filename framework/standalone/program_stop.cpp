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

constexpr char WAKE = 0;  // the pipe's one byte: something changed, look again

static_assert(std::atomic<std::uint8_t>::is_always_lock_free,
              "a signal handler sets the first reason: only a lock-free atomic is async-signal-safe");

// Sets `slot` to `reason` unless it holds one already.
void set_once(std::atomic<std::uint8_t>& slot, StopReason reason) noexcept {
  std::uint8_t none = 0;
  slot.compare_exchange_strong(none, static_cast<std::uint8_t>(reason));
}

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
  set_once(first_reason_, reason);
  if (reason != StopReason::audio_stopped) set_once(first_request_, reason);
  // After the reason is set, so that the watch, woken, finds it.
  wake();
}

void ProgramStop::wake() noexcept {
  const char byte = WAKE;
  // A full pipe already holds a wake-up.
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
    // A signal handled on this thread has set its reason before this call.
    taken = take_requests();
    reason = ledger_.request();
  }
  if (taken) changed_.notify_all();
  return reason;
}

StopReason ProgramStop::wait_request() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] {
    (void)take_requests();
    return ledger_.request().has_value() || ended_process_;
  });
  return ledger_.request().value_or(StopReason::interrupted);
}

bool ProgramStop::wait_audio_stop_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] {
    (void)take_requests();
    return ledger_.request().has_value() || ledger_.audio_stopped_by_itself() || ended_process_;
  });
}

bool ProgramStop::audio_stopped_by_itself() {
  std::lock_guard lock(mutex_);
  (void)take_requests();
  return ledger_.audio_stopped_by_itself();
}

std::chrono::steady_clock::time_point ProgramStop::wait_deadline() {
  std::lock_guard lock(mutex_);
  (void)take_requests();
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
  // In the order they came: the audio side's own stop first when it was the
  // first of all (it is the request when no window holds the run), then the
  // first other request. The ledger keeps the first that counts.
  const auto first = static_cast<StopReason>(first_reason_.load());
  const auto other = static_cast<StopReason>(first_request_.load());
  if (static_cast<std::uint8_t>(first) == 0) return false;
  const bool had_request = ledger_.request().has_value();
  const bool had_audio_stopped = ledger_.audio_stopped_by_itself();
  if (first == StopReason::audio_stopped) ledger_.note(first, now());
  if (static_cast<std::uint8_t>(other) != 0) ledger_.note(other, now());
  return ledger_.request().has_value() != had_request || ledger_.audio_stopped_by_itself() != had_audio_stopped;
}

void ProgramStop::drain_wakeups() noexcept {
  char bytes[64];
  while (::read(read_fd_, bytes, sizeof bytes) > 0) {
  }
}

void ProgramStop::watch() {
  pthread_setname_np(pthread_self(), "stop watch");
  for (;;) {
    StopLedger::Verdict verdict;
    int timeout_ms = -1;
    // Before the atomics are read: a request whose byte is drained here has
    // set its reason already.
    drain_wakeups();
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
