#pragma once
// A limit on how long a stop request may wait for the main thread to come
// back from the window system. An X server that does not answer (stopped,
// or a listener that never replies) blocks the thread inside the window
// library, at start-up, at every call and at teardown; without a limit the
// program would ignore Ctrl-C for ever while its audio played on.
//
// The main thread marks the stretch in which it talks to the window system
// (`enter` ... `leave`); a stop request `arm`s the deadline. When it is armed
// inside that stretch, the main thread has not left it a fifth of the limit
// later, and the window system then does not answer within the rest of the
// limit (asked through `answers`), `expire` runs on the deadline's own thread,
// once; it is meant to end the process. A window system that answers is only
// slow, on a busy machine: it is asked again every four fifths of the limit,
// and waited for up to `latest` after the request.

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace drovmere {

class StopDeadline {
 public:
  // Whether the window system answers within the time given (false when
  // unknown). Called on the deadline's thread, with nothing locked.
  using Answers = std::function<bool(std::chrono::milliseconds)>;
  // Called with whether the window system still answered (the main thread
  // did not come back within `latest`) or not (within `limit`).
  using Expire = std::function<void(bool window_system_answers)>;

  // Starts the deadline's thread; `expire` and `answers` (which may be
  // empty: never answers) must outlive the object. `latest` is at least
  // `limit`.
  StopDeadline(std::chrono::milliseconds limit, std::chrono::milliseconds latest, Expire expire,
               Answers answers = {});
  // Ends the thread (it waits for a running `expire` or `answers`). Main thread.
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
  using Clock = std::chrono::steady_clock;

  void run();
  // Starts the count from now (armed and inside). Under the mutex.
  void start_count(Clock::time_point now);

  const std::chrono::milliseconds limit_;
  const std::chrono::milliseconds latest_limit_;
  const std::chrono::milliseconds ask_;  // how long the window system has to answer
  const Expire expire_;
  const Answers answers_;
  int read_fd_ = -1;
  int write_fd_ = -1;

  std::mutex mutex_;  // guards everything below
  bool inside_ = false;
  bool armed_ = false;
  bool expired_ = false;
  bool answered_ = false;  // the last time the window system was asked
  bool quit_ = false;
  Clock::time_point next_ask_;  // when to ask the window system next
  Clock::time_point latest_;    // when it expires, answers or not

  std::thread thread_;
};

}  // namespace drovmere
