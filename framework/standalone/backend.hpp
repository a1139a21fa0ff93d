#pragma once
// An audio and MIDI backend of the standalone runner.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/midi_out_room.hpp"
#include "framework/plugin.hpp"
#include "framework/standalone/plugin_host.hpp"

namespace drovmere {

// The longest a backend's own audio thread waits before it looks for a stop
// request again, so that a stop never waits for a long period to end: a
// small part of the second a whole stop may take, and longer than common
// periods, which still wait only once.
inline constexpr std::chrono::milliseconds STOP_CHECK_INTERVAL{20};

// One period's duration: the period size divided by the sample rate in single
// precision, rounded to whole nanoseconds.
[[nodiscard]] inline std::chrono::nanoseconds period_duration(std::uint32_t period_size,
                                                              std::uint32_t sample_rate) noexcept {
  const float seconds = static_cast<float>(period_size) / static_cast<float>(sample_rate);
  return std::chrono::nanoseconds(std::llround(static_cast<double>(seconds) * 1e9));
}

// The longest a backend's own audio thread takes to see a stop request: it
// looks at the start of every period and every STOP_CHECK_INTERVAL within a
// longer one. A block that runs at the request ends first; that is the
// plug-in's own time, a part of a period for a plug-in that keeps up.
[[nodiscard]] inline std::chrono::nanoseconds stop_check_wait(std::uint32_t period_size,
                                                              std::uint32_t sample_rate) noexcept {
  return std::min<std::chrono::nanoseconds>(period_duration(period_size, sample_rate), STOP_CHECK_INTERVAL);
}

// Incoming MIDI events that found no room in their period: every backend
// gives a period room for the MIDI capacity (--midi-capacity) and drops what
// comes beyond it. Counted on the audio thread, which never logs; logged from
// another thread.
class DroppedIncoming {
 public:
  // Audio thread; noexcept, lock-free.
  void add(std::uint64_t count) noexcept {
    if (count > 0) count_.fetch_add(count, std::memory_order_relaxed);
  }
  // Any thread but the audio thread: logs how many were dropped since the
  // last call, when any were.
  void log(std::size_t capacity);

 private:
  std::atomic<std::uint64_t> count_{0};
};

// Logs how many outgoing MIDI events `room` dropped since the last call, when
// any were: a block sent more than the MIDI capacity (`capacity`) or its port
// took. Counted on the audio thread, which never logs; any other thread.
void log_dropped_outgoing(MidiOutRoom& room, std::size_t capacity);

class Backend {
 public:
  virtual ~Backend() = default;

  // The sample rate and largest block the plug-in will be initialised with.
  [[nodiscard]] virtual BufferConfig buffer_config() const = 0;

  // Main thread: starts driving `host`, which outlives the backend's run.
  // Returns the failure's description when the audio cannot start.
  [[nodiscard]] virtual std::optional<std::string> start(PluginHost& host) = 0;

  // The longest `stop` takes while the audio server (if any) answers at once,
  // from the backend's period and rate (the period it runs now). A bound
  // beyond the stop's deadline (STOP_WAIT_LIMIT) means that a stop at this
  // period and rate can be abandoned even though the server answers. Any
  // thread; asks no server.
  [[nodiscard]] virtual std::chrono::nanoseconds stop_bound() const = 0;

  // After `host.request_stop()`, on one thread (the audio's stop): ends the
  // audio side and waits until no block runs any more and the connection to
  // the audio server (if any) is closed. True when it did so in order, or
  // when the server had gone, when nothing is attempted (`failure` then says
  // why); false when it gave up because its server did not answer by
  // `deadline`: the backend must then be left as it is, neither stopped
  // again nor destroyed, and the process ended. A server that stalls is
  // waited for until `deadline`; a call into the server's library may still
  // block past it, and the stop's owner ends the process then.
  [[nodiscard]] virtual bool stop(std::chrono::steady_clock::time_point deadline) = 0;

  // Why the audio side asked the runner to shut down, when it did so because
  // of a failure. Any thread, once the audio side has asked (the failure is
  // stored before it asks), or after `stop`.
  [[nodiscard]] virtual std::optional<std::string> failure() const { return std::nullopt; }

  // Logs what the audio side had to drop since the last call (incoming MIDI
  // beyond what a period has room for, outgoing MIDI beyond what a block has
  // room for), counted on the audio thread, which never logs. Any thread but
  // the audio thread.
  virtual void log_dropped_events() {}
};

}  // namespace drovmere
