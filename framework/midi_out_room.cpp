#include "framework/midi_out_room.hpp"

#include <algorithm>
#include <utility>

#include "core/base/check.hpp"

namespace drovmere {

std::uint16_t MidiOutRoom::key_of(const MidiEvent& event) noexcept {
  return static_cast<std::uint16_t>((event.channel & 0x0F) * 128 + (event.number & 0x7F));
}

bool MidiOutRoom::admit(const MidiEvent& event, bool fits) noexcept {
  const std::uint16_t key = key_of(event);
  if (event.kind == MidiEventKind::note_off) {
    if (!would_sound_[key]) {
      // It would end nothing even if all before it went out: the note never
      // started, has ended, or its note-off waits already.
      ++block_dropped_;
      return false;
    }
    would_sound_[key] = false;
    if (fits) return true;
    // Settled when the block ends, as the port took the note or not. Once
    // per key: the pitch would sound again only by a note-on in the list,
    // which is full.
    DROVMERE_CHECK(late_count_ < KEYS);
    late_offs_[late_count_++] = key;
    return false;
  }
  if (!fits) {
    ++block_dropped_;  // a note-on that never goes out leaves its pitch as it was
    return false;
  }
  if (event.kind == MidiEventKind::note_on) would_sound_[key] = true;
  return true;
}

void MidiOutRoom::settle_refused(MidiEventKind kind, std::uint16_t key) noexcept {
  if (kind == MidiEventKind::note_off && sounding_[key]) {
    // A note-on of this key goes out only behind its carried note-off, so the
    // key is not in the ring yet.
    DROVMERE_CHECK(carried_count_ < KEYS);
    carried_[(carried_head_ + carried_count_) % KEYS] = key;
    ++carried_count_;
    sounding_[key] = false;
    return;
  }
  // A note-on that does not go out leaves the pitch as it was; a note-off
  // whose pitch no longer sounds would end nothing.
  ++block_dropped_;
}

void MidiOutRoom::end_block(std::span<const MidiEvent> block, std::size_t written) noexcept {
  // The carried note-offs lead the list: those written leave the ring, the
  // others stay at its front, oldest first.
  const std::size_t carried_written = std::min(written, in_flight_);
  carried_head_ = (carried_head_ + carried_written) % KEYS;
  carried_count_ -= carried_written;
  for (std::size_t i = in_flight_; i < written; ++i) {
    const MidiEvent& event = block[i];
    if (event.kind == MidiEventKind::note_on) sounding_[key_of(event)] = true;
    if (event.kind == MidiEventKind::note_off) sounding_[key_of(event)] = false;
  }
  // Then the rest of the list, which the port refused, then what the list
  // refused.
  for (std::size_t i = std::max(written, in_flight_); i < block.size(); ++i) {
    settle_refused(block[i].kind, key_of(block[i]));
  }
  for (std::size_t i = 0; i < late_count_; ++i) settle_refused(MidiEventKind::note_off, late_offs_[i]);
  late_count_ = 0;
  would_sound_ = sounding_;
  in_flight_ = 0;
  block_open_ = false;
  if (block_dropped_ > 0) dropped_.fetch_add(std::exchange(block_dropped_, 0), std::memory_order_relaxed);
}

}  // namespace drovmere
