#pragma once
// An audio and MIDI backend of the standalone runner.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/midi_out_room.hpp"
#include "framework/plugin.hpp"
#include "framework/standalone/plugin_host.hpp"

namespace drovmere {

// The longest a backend's own audio thread waits before it looks for a stop
// request again, so that a stop never waits for a long period to end: well
// under the 0.2 s a stop may take, and longer than common periods, which
// still wait only once.
inline constexpr std::chrono::milliseconds STOP_CHECK_INTERVAL{20};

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

  // Main thread, after `host.request_stop()`: ends the audio side and waits
  // until no block runs any more.
  virtual void stop() = 0;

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
