#pragma once
// The rule of the program's stop, apart from threads and clocks, so that its
// verdicts depend only on the times it is given (tests give their own).
//
// A stop has one deadline, counted from its first request, whatever the phase
// (the audio starting, the window opening, playing, a save, the close). The
// parts of the program that must end before the process may end in order
// (the audio side, the editor's window) report when they begin, what they
// wait for, and how they ended. The ledger says, at any time, whether the
// stop is still under way, has ended in order (with the status the process
// ends with), or must end the process now: a part gave up or cannot come
// back, or the deadline passed with a part, or the program's own end, still
// under way. Then it also gives the log's lines, one for each part that had
// not ended, naming what it waited for.
//
// Requests after the first change nothing. The audio side stopping by itself
// is a request only while no window holds the run: with the window open, the
// user may still want to save the patch, and the window's close is the
// request; without one, nothing else would end the run.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace drovmere {

// How long a stop may take, from the first request to the end of the process.
inline constexpr std::chrono::milliseconds STOP_LIMIT{1000};
// What the end needs after a stop's last wait: the log line, writing out the
// log and ending the process (measured: 8 to 30 ms from the deadline to the
// end, with the window and the X server stopped), with room for a busy
// machine that is slow to run the thread that ends it.
inline constexpr std::chrono::milliseconds END_ALLOWANCE{100};
// The stop's deadline, from its first request: how long its parts may wait.
inline constexpr std::chrono::milliseconds STOP_WAIT_LIMIT = STOP_LIMIT - END_ALLOWANCE;

// Why a stop was asked for.
enum class StopReason : std::uint8_t {
  interrupted = 1,    // Ctrl-C, SIGTERM or SIGHUP: the user ends the program
  audio_stopped = 2,  // the audio side stopped by itself: a failure, or the JACK server went away
  window_closed = 3,  // the user closed the editor window, or another program destroyed it
  display_lost = 4,   // the connection to the X server went away under the window
};

// Where requests to stop go.
class StopRequests {
 public:
  // Any thread, also a signal handler or the audio thread: async-signal-safe,
  // lock-free, never blocks.
  virtual void request(StopReason reason) noexcept = 0;

 protected:
  ~StopRequests() = default;
};

// The parts of the program a stop waits for.
enum class StopPart : std::uint8_t { audio, window };
inline constexpr std::size_t STOP_PARTS = 2;

// How a part ended.
enum class PartEnd : std::uint8_t {
  in_order,   // as it should
  failed,     // in order, but its run failed (the audio stopped by itself): the process ends with status 1
  abandoned,  // it gave up, as what it waits for did not answer: the process ends now, without it
  lost,       // it cannot come back (the window's display went away); the part logged why
};

// What a part waits for, in words for the log should the stop end without
// it: "<did_not> within <ms> ms of the stop request (<detail>); ending
// without it". Static texts: parts report them by address.
struct StopStep {
  const char* did_not;           // "The JACK server did not answer"
  const char* detail = nullptr;  // "it ran no period to send the note-offs", or none
};

// The steps every part is at until it says otherwise.
inline constexpr StopStep AUDIO_STOPPING{"The audio side did not stop"};
inline constexpr StopStep WINDOW_CLOSING{"The editor window did not close"};

class StopLedger {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  explicit StopLedger(std::chrono::milliseconds limit = STOP_WAIT_LIMIT) : limit_(limit) {}

  // A request, or the audio side stopping by itself (`audio_stopped`), at
  // `now`. The first request starts the count.
  void note(StopReason reason, TimePoint now);
  // The part has begun: the stop now waits for its end. At its default step.
  void begin(StopPart part);
  // The part now waits for `step` (static; see StopStep).
  void at(StopPart part, const StopStep& step);
  // The longest the part's stop takes while what it waits for answers; named
  // in its line when that is past the limit.
  void stopping(StopPart part, std::chrono::nanoseconds bound);
  // The part ended, at `now`; a window that ends lets the audio side's
  // earlier stop by itself count as the request.
  void end(StopPart part, PartEnd how, TimePoint now);
  // The program has finished its end: nothing is left to wait for.
  void finish() { done_ = true; }
  [[nodiscard]] bool finished() const { return done_; }

  // The first request's reason, if any came.
  [[nodiscard]] std::optional<StopReason> request() const;
  // Whether the audio side stopped by itself before any request.
  [[nodiscard]] bool audio_stopped_by_itself() const { return audio_stopped_by_itself_; }
  // The deadline of the stop: the first request's time plus the limit.
  [[nodiscard]] std::optional<TimePoint> deadline() const;
  // Whether the part has begun and not yet ended.
  [[nodiscard]] bool running(StopPart part) const;

  struct Verdict {
    enum class Kind : std::uint8_t {
      under_way,  // no request yet, or parts still ending before the deadline
      in_order,   // every part that began has ended in order (the program's own end may still run)
      end_now,    // the process must end now, without what had not ended
    };
    Kind kind = Kind::under_way;
    int status = 0;                  // for in_order and end_now
    std::vector<std::string> lines;  // for end_now: what had not ended, one line each
  };
  [[nodiscard]] Verdict verdict(TimePoint now) const;

 private:
  struct Part {
    bool begun = false;
    std::optional<PartEnd> ended;
    TimePoint ended_at{};
    const StopStep* step = nullptr;
    std::chrono::nanoseconds bound{0};
  };
  [[nodiscard]] const StopStep& default_step(StopPart part) const;
  // "<did_not> within <ms> ms of the stop request (<detail>); ending without it".
  [[nodiscard]] std::string unfinished_line(const Part& part, StopPart which, std::chrono::milliseconds waited) const;

  const std::chrono::milliseconds limit_;
  std::optional<StopReason> reason_;
  TimePoint requested_at_{};
  bool audio_stopped_by_itself_ = false;
  bool done_ = false;
  std::array<Part, STOP_PARTS> parts_{};
};

}  // namespace drovmere
