#pragma once
// What the host hands the plug-in for one block: the output channels, the
// transport, the incoming MIDI events and a fixed-capacity outgoing list.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "framework/midi.hpp"
#include "framework/midi_out_room.hpp"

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
// never grows: `push` returns false when the event is not in the list, which
// happens when the list is full. With a MidiOutRoom, a note-off that would end
// no sounding note is not sent, and what does not fit follows its rule (a
// note-off goes out in the next block, a note-on is dropped with its
// note-off); each block starts with the note-offs carried to it.
class OutputEvents {
 public:
  OutputEvents() = default;
  // Main thread, before the audio starts: reserves room for `capacity`
  // events. `room`, when given, must outlive the list.
  explicit OutputEvents(std::size_t capacity, MidiOutRoom* room = nullptr) : room_(room) {
    events_.reserve(capacity);
  }

  // Audio thread; noexcept, never allocates. Also false for a note-off the
  // room does not send, as it would end no sounding note (that of a note
  // whose note-on the room dropped, say).
  bool push(const MidiEvent& event) noexcept {
    if (room_ == nullptr) return append(event);
    return room_->admit(event, !full()) && append(event);
  }
  // Audio thread, before each block: empties the list, then puts in it the
  // note-offs the room carried to this block, as many as fit. A block before
  // whose list no port took counts as refused whole by the port: its
  // note-offs wait, its note-ons are dropped with theirs. noexcept.
  void begin_block() noexcept {
    if (room_ != nullptr && room_->block_open()) {
      room_->send(events_, [](const MidiEvent&) noexcept { return false; });
    }
    events_.clear();
    if (room_ != nullptr) room_->begin_block([this](const MidiEvent& event) noexcept { return append(event); });
  }

  [[nodiscard]] std::span<const MidiEvent> events() const noexcept { return events_; }
  [[nodiscard]] std::size_t size() const noexcept { return events_.size(); }
  [[nodiscard]] std::size_t capacity() const noexcept { return events_.capacity(); }

 private:
  [[nodiscard]] bool full() const noexcept { return events_.size() >= events_.capacity(); }
  bool append(const MidiEvent& event) noexcept {
    if (full()) return false;
    events_.push_back(event);  // within the reserved capacity: no allocation
    return true;
  }

  std::vector<MidiEvent> events_;
  MidiOutRoom* room_ = nullptr;
};

// Everything besides the audio that one block receives.
struct ProcessContext {
  Transport transport;
  std::span<const MidiEvent> input;   // in delivery order; timings within the block
  OutputEvents* output = nullptr;     // never null while a block runs
};

}  // namespace drovmere
