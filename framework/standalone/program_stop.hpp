#pragma once
// The owner of the program's stop, from the program's start to its end.
//
// It takes every request (a signal, the window's close, a lost X server, the
// audio side stopping by itself), counts one deadline from the first
// (StopLedger holds the rule), and keeps what the parts of the program
// report: when they begin, what they wait for, how they ended. The parts
// report to it; it never calls into them. A thread of its own, the watch,
// ends the process when the stop cannot end in order: at the deadline with a
// part still under way, when a part gave up, or when one cannot come back.
// It then logs what had not ended and ends the process with status 1,
// running no destructor (after an abandoned stop one would call into an
// audio server's library again). A stop that ends in order lets the main
// thread finish the program's end and return its status.
//
//   ProgramStop stop;                       // first thing: the watch runs
//   InterruptHandler signals(stop, window); // signals are requests
//   stop.begin(StopPart::audio); ...        // each part: begin, at, end
//   stop.wait_request(); ...                // the parts are asked to end
//   std::optional<int> status = stop.wait_parts_ended();
//   ... the program's own end ...
//   stop.done();

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/standalone/stop_ledger.hpp"

namespace drovmere {

class ProgramStop final : public StopRequests {
 public:
  using TimePoint = StopLedger::TimePoint;

  struct Options {
    std::chrono::milliseconds limit = STOP_WAIT_LIMIT;
    // The clock the deadline counts on; the steady clock when empty. Called
    // on any thread that reports, with the owner's lock held.
    std::function<TimePoint()> now;
    // Ends the process with `status`, once the lines saying why are logged;
    // on the watch's thread. When empty: writes out the log and ends the
    // process at once (_exit). One that returns (a test's) leaves the owner
    // ended: it acts no more.
    std::function<void(int status)> end_process;
  };

  // Starts the watch.
  explicit ProgramStop(Options options);
  ProgramStop() : ProgramStop(Options{}) {}
  // Ends the watch. Main thread, after `done` (or with no stop requested).
  ~ProgramStop();
  ProgramStop(const ProgramStop&) = delete;
  ProgramStop& operator=(const ProgramStop&) = delete;

  // A request, or the audio side saying it stopped by itself
  // (`StopReason::audio_stopped`). Any thread, also a signal handler or the
  // audio thread: the reason goes into a lock-free atomic set once, then one
  // byte into a pipe wakes the watch; no lock, no allocation.
  void request(StopReason reason) noexcept override;

  // What the parts report (see StopLedger). Any thread but the audio thread
  // and signal handlers. `step` is static.
  void begin(StopPart part);
  void at(StopPart part, const StopStep& step);
  void stopping(StopPart part, std::chrono::nanoseconds bound);
  void end(StopPart part, PartEnd how);

  // The first request's reason so far: every request made before the call,
  // on any thread. Reads what `request` set, drains nothing: the pipe's
  // bytes are the watch's alone, so a caller here never takes its wake-up.
  // Any thread.
  [[nodiscard]] std::optional<StopReason> requested();
  // Blocks until a request has come (or the owner ended the process). Any
  // thread.
  StopReason wait_request();
  // Blocks until the audio side must stop (a request came, or it stopped by
  // itself), or `limit` of real time passes, or the owner ended the process;
  // whether it must stop. Any thread.
  [[nodiscard]] bool wait_audio_stop_for(std::chrono::milliseconds limit);
  // Whether the audio side stopped by itself before any request.
  [[nodiscard]] bool audio_stopped_by_itself();
  // How long a part's stop may wait, on the steady clock: the deadline of the
  // request, or, before any (the audio side stopped by itself while the
  // window is open), the limit from now.
  [[nodiscard]] std::chrono::steady_clock::time_point wait_deadline();

  // Blocks until every part that began has ended. Their status when they
  // ended in order (EXIT_OK, or EXIT_AUDIO_FAILED after the audio side
  // failed); none when the process is being ended without them: the caller
  // must then touch nothing more. Main thread.
  [[nodiscard]] std::optional<int> wait_parts_ended();
  // The program's own end is over: nothing more is waited for. Main thread.
  void done();

 private:
  [[nodiscard]] TimePoint now() const;
  // Wakes the watch to look again.
  void wake() noexcept;
  // The watch's thread: takes the requests, follows the deadline.
  void watch();
  // Notes in the ledger what `request` has set; whether the ledger changed
  // (a request, or the audio side's word that it stopped). Under the lock.
  bool take_requests();
  // Empties the pipe. The watch's thread only.
  void drain_wakeups() noexcept;

  Options options_;
  // The pipe only wakes the watch: `request` writes a byte after it has set
  // the atomics below, and only the watch reads the pipe, so a request is
  // never taken without the watch waking to count its deadline.
  int read_fd_ = -1;
  int write_fd_ = -1;
  // What `request` sets, once each (0: not yet), for every thread to read
  // without a lock: the first reason of all, and the first other than the
  // audio side's own stop (which is no request while the window holds the
  // run, so a later one must still count).
  std::atomic<std::uint8_t> first_reason_{0};
  std::atomic<std::uint8_t> first_request_{0};

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  StopLedger ledger_;
  bool ended_process_ = false;  // the watch ended the process (a test's end returned)
  bool quit_ = false;

  std::thread watch_;
};

// Tells the owner what one part waits for. A default-made one tells nobody
// (a backend run without an owner, in its tests).
class StopSteps {
 public:
  StopSteps() = default;
  StopSteps(ProgramStop& stop, StopPart part) : stop_(&stop), part_(part) {}
  // Any thread but the audio thread; `step` is static.
  void at(const StopStep& step) const {
    if (stop_ != nullptr) stop_->at(part_, step);
  }

 private:
  ProgramStop* stop_ = nullptr;
  StopPart part_ = StopPart::audio;
};

}  // namespace drovmere
