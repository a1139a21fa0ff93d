#pragma once
// The notes the sequencer plays, as events for MIDI out, and the fixed ring
// that holds them until the plug-in takes them.
//
// Plain data; every member function is noexcept, allocates nothing and runs
// on the audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace drovmere {

inline constexpr std::size_t NOTE_EVENT_CAPACITY = 512;

// Bit 0 of NoteEvent::flags: set for a note-on, clear for a note-off.
inline constexpr std::uint8_t NOTE_EVENT_ON = 0x01;

// A note the sequencer played, at engine sample `time`. velocity 0 for a
// note-off.
struct NoteEvent {
  std::uint64_t time = 0;
  float velocity = 0.0f;
  std::uint8_t note = 0;
  std::uint8_t flags = 0;

  friend bool operator==(const NoteEvent&, const NoteEvent&) = default;
};

[[nodiscard]] constexpr NoteEvent note_on_event(std::uint64_t time, std::uint8_t pitch, float velocity) noexcept {
  return {time, velocity, pitch, NOTE_EVENT_ON};
}

[[nodiscard]] constexpr NoteEvent note_off_event(std::uint64_t time, std::uint8_t pitch) noexcept {
  return {time, 0.0f, pitch, 0};
}

// Fixed ring of note events; the sequencer appends, the plug-in pops.
struct NoteEventRing {
  std::array<NoteEvent, NOTE_EVENT_CAPACITY> entries{};
  std::size_t read = 0;   // index of the oldest entry, 0..511
  std::size_t count = 0;  // 0..512

  // Appends at (read + count) mod 512; false (nothing written) when full.
  bool push(const NoteEvent& event) noexcept;
  // Takes the oldest entry, if any.
  std::optional<NoteEvent> pop() noexcept;
  void clear() noexcept {
    read = 0;
    count = 0;
  }
};

}  // namespace drovmere
