#pragma once
// The runner's wake-up: the main thread sleeps in `wait` until Ctrl-C,
// SIGTERM or SIGHUP, or until the audio side stops on its own.

#include <csignal>
#include <cstdint>
#include <optional>

namespace drovmere {

// Why the main thread's wait ended.
enum class StopReason : std::uint8_t {
  interrupted = 1,    // Ctrl-C, SIGTERM or SIGHUP: the user ends the program
  audio_stopped = 2,  // the audio side stopped by itself: a failure, or the JACK server went away
};

class ShutdownSignal {
 public:
  ShutdownSignal();
  ~ShutdownSignal();
  ShutdownSignal(const ShutdownSignal&) = delete;
  ShutdownSignal& operator=(const ShutdownSignal&) = delete;

  // Any thread, also a signal handler: one write to a pipe, no allocation,
  // no lock. Never blocks (a full pipe already holds a wake-up).
  void notify(StopReason reason) noexcept;

  // Main thread: blocks until `notify` has been called at least once since
  // construction, and returns the first reason given.
  StopReason wait() noexcept;

  // Main thread: the first reason given so far, without blocking.
  [[nodiscard]] std::optional<StopReason> notified() noexcept;

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::optional<StopReason> first_;
};

// Routes SIGINT, SIGTERM and SIGHUP to `signal` for the object's lifetime and
// puts the earlier handlers back afterwards. Main thread; one at a time.
class InterruptHandler {
 public:
  explicit InterruptHandler(ShutdownSignal& signal);
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  struct sigaction old_hup_ {};
};

}  // namespace drovmere
