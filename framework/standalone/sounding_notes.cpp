#include "framework/standalone/sounding_notes.hpp"

namespace drovmere {

void SoundingNotes::sent(const MidiEvent& event) noexcept {
  if (event.kind != MidiEventKind::note_on && event.kind != MidiEventKind::note_off) return;
  // The encoder keeps only the low bits, as it puts them on the wire.
  const std::uint8_t channel = event.channel & 0x0F;
  const std::uint8_t pitch = event.number & 0x7F;
  const std::uint64_t bit = std::uint64_t{1} << (pitch % 64);
  std::uint64_t& word = sounding_[channel][pitch / 64];
  if (event.kind == MidiEventKind::note_on) word |= bit;
  else word &= ~bit;
}

}  // namespace drovmere
