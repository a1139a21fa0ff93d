#pragma once
// Stop requests from the outside: the stop signals, and a simple receiver of
// requests for hosts that need only the first reason.

#include <chrono>
#include <csignal>
#include <optional>

#include "framework/standalone/stop_ledger.hpp"
#include "framework/window/window_shell.hpp"

namespace drovmere {

// Receives requests and keeps the first reason: a host that runs a backend
// without a program's stop (the backends' tests) waits here for the audio
// side to ask for its shut-down.
class ShutdownSignal final : public StopRequests {
 public:
  ShutdownSignal();
  ~ShutdownSignal();
  ShutdownSignal(const ShutdownSignal&) = delete;
  ShutdownSignal& operator=(const ShutdownSignal&) = delete;

  // Any thread, also a signal handler: one write to a pipe, no allocation,
  // no lock. Never blocks (a full pipe already holds a wake-up).
  void request(StopReason reason) noexcept override;

  // Blocks until `request` has been called at least once since construction,
  // and returns the first reason given. One thread at a time.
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

// Routes SIGINT, SIGTERM and SIGHUP to `requests` (as `interrupted`) and,
// when given, to `window`'s request_close, for the object's lifetime; both
// must outlive it. Afterwards the earlier handlers are put back, unless
// `keep_ignoring` was called. Main thread; one at a time.
class InterruptHandler {
 public:
  explicit InterruptHandler(StopRequests& requests, WindowShell* window = nullptr);
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

  // The process is ending with a stop under way: once the object goes, the
  // signals are ignored rather than given back to their earlier handlers,
  // whose default would end the process by the signal, with another status
  // than the stop's.
  void keep_ignoring() noexcept { keep_ignoring_ = true; }

 private:
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
  struct sigaction old_hup_ {};
  bool keep_ignoring_ = false;
};

}  // namespace drovmere
