#pragma once
// A limit on how long a stop request may wait for the main thread to come
// back from the window system. An X server that does not answer (stopped,
// or a listener that never replies) blocks the thread inside the window
// library, at start-up, at every call and at teardown; without a limit the
// program would ignore Ctrl-C for ever while its audio played on.
//
// The main thread marks the stretch in which it talks to the window system
// (`enter` ... `leave`); a stop request `arm`s the deadline. When it is armed
// inside that stretch and the main thread has not left it `limit` later,
// `expire` runs on the deadline's own thread, once; it is meant to end the
// process.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace drovmere {

class StopDeadline {
 public:
  // Starts the deadline's thread; `expire` must outlive the object.
  StopDeadline(std::chrono::milliseconds limit, std::function<void()> expire);
  // Ends the thread (it waits for a running `expire`). Main thread.
  ~StopDeadline();
  StopDeadline(const StopDeadline&) = delete;
  StopDeadline& operator=(const StopDeadline&) = delete;

  // A stop was requested. Any thread, also a signal handler: one write to a
  // pipe, no lock, no allocation.
  void arm() noexcept;

  // Main thread: it starts talking to the window system.
  void enter();
  // Main thread: it is back. False when the deadline expired before: the
  // process is being ended, and the caller must touch nothing more.
  [[nodiscard]] bool leave();

 private:
  void run();

  const std::chrono::milliseconds limit_;
  const std::function<void()> expire_;
  int read_fd_ = -1;
  int write_fd_ = -1;

  std::mutex mutex_;  // guards the four below
  bool inside_ = false;
  bool armed_ = false;
  bool expired_ = false;
  bool quit_ = false;
  std::chrono::steady_clock::time_point deadline_;

  std::thread thread_;
};

}  // namespace drovmere
