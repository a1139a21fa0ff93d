#pragma once
// The runner's wake-up: one thread sleeps in `wait` until Ctrl-C, SIGTERM or
// SIGHUP, until the audio side stops on its own, or until the user closes
// the editor window.

#include <chrono>
#include <csignal>
#include <cstdint>
#include <optional>

#include "framework/standalone/stop_deadline.hpp"
#include "framework/window/window_shell.hpp"

namespace drovmere {

// Why the wait ended.
enum class StopReason : std::uint8_t {
  interrupted = 1,    // Ctrl-C, SIGTERM or SIGHUP: the user ends the program
  audio_stopped = 2,  // the audio side stopped by itself: a failure, or the JACK server went away
  window_closed = 3,  // the user closed the editor window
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

  // Blocks until `notify` has been called at least once since construction,
  // and returns the first reason given. One thread at a time (with
  // `notified`): the runner's main thread, or the thread that waits for it
  // while the main thread runs the editor window.
  StopReason wait() noexcept;

  // As `wait`, but gives up after `limit`: the first reason, or none yet.
  std::optional<StopReason> wait_for(std::chrono::milliseconds limit) noexcept;

  // The first reason given so far, without blocking. As `wait`.
  [[nodiscard]] std::optional<StopReason> notified() noexcept;

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;
  std::optional<StopReason> first_;
};

// Routes SIGINT, SIGTERM and SIGHUP to `signal` (as `interrupted`) and, when
// given, to `window`'s request_close and to `deadline` (armed), for the
// object's lifetime, and puts the earlier handlers back afterwards. All must
// outlive the object. Main thread; one at a time.
class InterruptHandler {
 public:
  explicit InterruptHandler(ShutdownSignal& signal, WindowShell* window = nullptr,
                            StopDeadline* deadline = nullptr);
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  struct sigaction old_hup_ {};
};

}  // namespace drovmere
