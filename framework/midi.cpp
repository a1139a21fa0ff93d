/*
 * Converts raw MIDI channel messages to MidiEvents and back. decode_midi checks the status byte,
 * the message length for its type and that every data byte is below 0x80, then fills the event
 * according to the high nibble. encode_midi masks channel and number into range and rescales the
 * 0..1 value to 7 or 14 bits. A value of 64 decodes to 64 / 127 and encodes back to 64.
 */
#include "framework/midi.hpp"

#include <algorithm>

#include "core/base/numeric.hpp"

namespace drovmere {
namespace {

constexpr float DATA_MAX = 127.0f;        // largest 7-bit data value
constexpr float BEND_MAX = 16383.0f;      // largest 14-bit pitch-bend value

float scaled(std::uint8_t v) noexcept { return static_cast<float>(v) / DATA_MAX; }

// value x 127, rounded, limited to 0..127 (NaN gives 0).
std::uint8_t data_byte(float value) noexcept {
  // For example, 0.5 gives 63.5, which rounds away from zero to 64. The min keeps results above
  // 127 out: 1.5 gives 190.5, then 191, then 127.
  const float rounded = round_half_away(value * DATA_MAX);
  return std::min<std::uint8_t>(saturate_cast<std::uint8_t>(rounded), 127);
}

}  // namespace

std::optional<MidiEvent> decode_midi(std::span<const std::uint8_t> bytes,
                                     std::uint32_t timing) noexcept {
  if (bytes.empty()) return std::nullopt;
  const std::uint8_t status = bytes[0];
  // A status below 0x80 is a data byte with no status before it.
  if (status < 0x80 || status >= 0xF0) return std::nullopt;  // stray data or system message
  const std::uint8_t type = status & 0xF0;
  // Program change and channel pressure carry one data byte; every other channel message carries
  // two.
  const std::size_t length = (type == 0xC0 || type == 0xD0) ? 2 : 3;
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    // A message such as {0x90, 0x3C, 0x90} is refused here.
    if (bytes[i] >= 0x80) return std::nullopt;  // a status byte where data belongs
  }

  MidiEvent event;
  event.timing = timing;
  event.channel = status & 0x0F;
  switch (type) {
    case 0x80:
      event.kind = MidiEventKind::note_off;
      event.number = bytes[1];
      event.value = scaled(bytes[2]);
      break;
    case 0x90:
      event.kind = bytes[2] == 0 ? MidiEventKind::note_off : MidiEventKind::note_on;
      event.number = bytes[1];
      event.value = scaled(bytes[2]);
      break;
    case 0xA0:
      event.kind = MidiEventKind::poly_pressure;
      event.number = bytes[1];
      event.value = scaled(bytes[2]);
      break;
    case 0xB0:
      event.kind = MidiEventKind::controller;
      event.number = bytes[1];
      event.value = scaled(bytes[2]);
      break;
    case 0xC0:
      event.kind = MidiEventKind::program_change;
      event.number = bytes[1];
      break;
    case 0xD0:
      event.kind = MidiEventKind::channel_pressure;
      event.value = scaled(bytes[1]);
      break;
    default:  // 0xE0
      event.kind = MidiEventKind::pitch_bend;
      // The first data byte holds the low seven bits. The centre bytes 0x00, 0x40 give 8192 /
      // 16383, just above 0.5.
      event.value = static_cast<float>(bytes[2] * 128 + bytes[1]) / BEND_MAX;
      break;
  }
  return event;
}

MidiBytes encode_midi(const MidiEvent& event) noexcept {
  MidiBytes out;
  // The masks keep an out-of-range channel or number from changing the status nibble or setting
  // bit 7 of a data byte.
  const std::uint8_t channel = event.channel & 0x0F;
  const std::uint8_t number = event.number & 0x7F;
  switch (event.kind) {
    case MidiEventKind::note_off:
      out.data = {static_cast<std::uint8_t>(0x80 | channel), number, data_byte(event.value)};
      out.size = 3;
      break;
    case MidiEventKind::note_on:
      out.data = {static_cast<std::uint8_t>(0x90 | channel), number,
                  std::max<std::uint8_t>(data_byte(event.value), 1)};
      out.size = 3;
      break;
    case MidiEventKind::poly_pressure:
      out.data = {static_cast<std::uint8_t>(0xA0 | channel), number, data_byte(event.value)};
      out.size = 3;
      break;
    case MidiEventKind::controller:
      out.data = {static_cast<std::uint8_t>(0xB0 | channel), number, data_byte(event.value)};
      out.size = 3;
      break;
    case MidiEventKind::program_change:
      // The trailing 0 pads the array; with a size of 2, bytes() leaves it out.
      out.data = {static_cast<std::uint8_t>(0xC0 | channel), number, 0};
      out.size = 2;
      break;
    case MidiEventKind::channel_pressure:
      out.data = {static_cast<std::uint8_t>(0xD0 | channel), data_byte(event.value), 0};
      out.size = 2;
      break;
    case MidiEventKind::pitch_bend: {
      // For example, 0.5 gives 8191.5, which rounds to 8192 and goes out as 0x00, 0x40.
      const float rounded = round_half_away(event.value * BEND_MAX);
      const std::uint16_t bend = std::min<std::uint16_t>(saturate_cast<std::uint16_t>(rounded), 16383);
      out.data = {static_cast<std::uint8_t>(0xE0 | channel), static_cast<std::uint8_t>(bend & 0x7F),
                  static_cast<std::uint8_t>(bend >> 7)};
      out.size = 3;
      break;
    }
  }
  return out;
}

}  // namespace drovmere
