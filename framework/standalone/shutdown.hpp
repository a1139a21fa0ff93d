#pragma once
// The runner's wake-up: the main thread sleeps in `wait` until Ctrl-C,
// SIGTERM or the audio side asks it to shut down.

#include <csignal>

namespace drovmere {

class ShutdownSignal {
 public:
  ShutdownSignal();
  ~ShutdownSignal();
  ShutdownSignal(const ShutdownSignal&) = delete;
  ShutdownSignal& operator=(const ShutdownSignal&) = delete;

  // Any thread, also a signal handler: one write to a pipe, no allocation,
  // no lock. Never blocks (a full pipe already holds a wake-up).
  void notify() noexcept;

  // Main thread: blocks until `notify` has been called at least once since
  // construction.
  void wait() noexcept;

  // Main thread: whether `notify` was called, without blocking.
  [[nodiscard]] bool notified() noexcept;

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  bool seen_ = false;
};

// Routes SIGINT and SIGTERM to `signal` for the object's lifetime and puts
// the earlier handlers back afterwards. Main thread; one at a time.
class InterruptHandler {
 public:
  explicit InterruptHandler(ShutdownSignal& signal);
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
};

}  // namespace drovmere
