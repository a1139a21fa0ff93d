#pragma once
// What the host hands the plug-in for one block: the output channels, the
// transport, the incoming MIDI events and a fixed-capacity outgoing list.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/midi.hpp"

namespace drovmere {

// The host's transport as seen at the block's first sample.
struct Transport {
  bool playing = false;
  float sample_rate = 0.0f;                        // Hz
  std::optional<double> tempo;                     // beats per minute
  std::optional<std::int32_t> time_sig_numerator;
  std::optional<std::int32_t> time_sig_denominator;
  std::optional<std::int64_t> pos_samples;         // samples since the transport's start
  std::optional<double> pos_seconds;
  std::optional<double> pos_beats;                 // quarter-note beats
};

// The block's output channels. Each channel holds at least `samples` floats
// and is silent on entry.
struct AudioBuffer {
  std::uint32_t samples = 0;
  std::span<const std::span<float>> channels;
};

// Outgoing MIDI of one block. Its room is reserved before the audio starts and
// never grows: `push` drops the event and returns false when the list is full.
class OutputEvents {
 public:
  OutputEvents() = default;
  // Main thread, before the audio starts: reserves room for `capacity` events.
  explicit OutputEvents(std::size_t capacity) { events_.reserve(capacity); }

  // Audio thread; noexcept, never allocates.
  bool push(const MidiEvent& event) noexcept {
    if (events_.size() >= events_.capacity()) return false;
    events_.push_back(event);  // within the reserved capacity: no allocation
    return true;
  }
  // Audio thread; noexcept.
  void clear() noexcept { events_.clear(); }

  [[nodiscard]] std::span<const MidiEvent> events() const noexcept { return events_; }
  [[nodiscard]] std::size_t size() const noexcept { return events_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return events_.capacity(); }

 private:
  std::vector<MidiEvent> events_;
};

// Everything besides the audio that one block receives.
struct ProcessContext {
  Transport transport;
  std::span<const MidiEvent> input;   // in delivery order; timings within the block
  OutputEvents* output = nullptr;     // never null while a block runs
};

}  // namespace drovmere
