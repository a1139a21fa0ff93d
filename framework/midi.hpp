#pragma once
// MIDI channel messages as the plug-in sees them, and their byte codec.
//
// Incoming bytes become `MidiEvent`s (data values scaled to 0..1), outgoing
// events become bytes again. The same codec serves every backend, so a note
// looks the same whether it came through JACK or the ALSA sequencer.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace drovmere {

enum class MidiEventKind : std::uint8_t {
  note_off,
  note_on,
  poly_pressure,
  controller,
  program_change,
  channel_pressure,
  pitch_bend,
};

// One channel message at a sample offset within the block.
struct MidiEvent {
  std::uint32_t timing = 0;   // sample offset from the block's first sample
  MidiEventKind kind = MidiEventKind::note_on;
  std::uint8_t channel = 0;   // 0..15 (MIDI channel 1 is 0)
  std::uint8_t number = 0;    // note number, controller number or program number
  float value = 0.0f;         // velocity, pressure or controller value 0..1; pitch bend 0..1 with 0.5 centred
};

// At most three bytes: every channel message fits.
struct MidiBytes {
  std::array<std::uint8_t, 3> data{};
  std::uint8_t size = 0;

  [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return {data.data(), size}; }
};

// Decodes one message. A note-on with velocity 0 becomes a note-off with
// velocity 0. System messages, incomplete messages and stray data bytes give
// nothing. Any thread; noexcept, allocates nothing.
[[nodiscard]] std::optional<MidiEvent> decode_midi(std::span<const std::uint8_t> bytes,
                                                   std::uint32_t timing) noexcept;

// Encodes one event. Values are scaled by 127 (16383 for pitch bend), rounded
// half away from zero and limited to the data range; a note-on never goes out
// with velocity 0, which receivers would read as a note-off. Any thread;
// noexcept, allocates nothing.
[[nodiscard]] MidiBytes encode_midi(const MidiEvent& event) noexcept;

}  // namespace drovmere
