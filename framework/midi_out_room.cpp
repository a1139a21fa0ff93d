#include "framework/midi_out_room.hpp"

#include <utility>

namespace drovmere {

std::uint16_t MidiOutRoom::key_of(const MidiEvent& event) noexcept {
  return static_cast<std::uint16_t>((event.channel & 0x0F) * 128 + (event.number & 0x7F));
}

bool MidiOutRoom::admit(const MidiEvent& event) noexcept {
  const std::uint16_t key = key_of(event);
  switch (event.kind) {
    case MidiEventKind::note_on:
      dropped_on_[key] = false;  // this note goes out; its note-off must too
      return true;
    case MidiEventKind::note_off:
      if (!dropped_on_[key]) return true;
      dropped_on_[key] = false;
      ++block_dropped_;
      return false;
    default:
      return true;
  }
}

void MidiOutRoom::refuse(const MidiEvent& event) noexcept {
  const std::uint16_t key = key_of(event);
  if (event.kind == MidiEventKind::note_on) {
    dropped_on_[key] = true;
    ++block_dropped_;
  } else if (event.kind != MidiEventKind::note_off) {
    ++block_dropped_;
  } else if (dropped_on_[key]) {
    dropped_on_[key] = false;
    ++block_dropped_;
  } else if (waiting_[key] || late_keys_[key]) {
    ++block_dropped_;  // that note already has a note-off waiting
  } else {
    late_[late_count_++] = key;
    late_keys_[key] = true;
  }
}

void MidiOutRoom::refused_by_port(const MidiEvent& event, bool was_carried) noexcept {
  const std::uint16_t key = key_of(event);
  if (was_carried) {
    waiting_[key] = true;  // it stays in the queue, where it was
  } else if (event.kind == MidiEventKind::note_on) {
    port_dropped_on_[key] = true;
    ++block_dropped_;
  } else if (event.kind != MidiEventKind::note_off) {
    ++block_dropped_;
  } else if (port_dropped_on_[key]) {
    port_dropped_on_[key] = false;
    ++block_dropped_;
  } else if (waiting_[key]) {
    ++block_dropped_;
  } else {
    carry(key);
  }
}

void MidiOutRoom::carry(std::uint16_t key) noexcept {
  // Never full: a key is queued only when it is not queued already.
  carried_[(carried_head_ + carried_count_) % KEYS] = key;
  ++carried_count_;
  waiting_[key] = true;
}

void MidiOutRoom::end_block(std::size_t carried_written) noexcept {
  carried_head_ = (carried_head_ + carried_written) % KEYS;
  carried_count_ -= carried_written;
  in_flight_ = 0;
  for (std::size_t i = 0; i < late_count_; ++i) {
    const std::uint16_t key = late_[i];
    late_keys_[key] = false;
    if (port_dropped_on_[key]) {
      // The port dropped this note's note-on, earlier in the block.
      port_dropped_on_[key] = false;
      ++block_dropped_;
    } else if (waiting_[key]) {
      ++block_dropped_;
    } else {
      carry(key);
    }
  }
  late_count_ = 0;
  dropped_on_ |= port_dropped_on_;
  port_dropped_on_.reset();
  if (block_dropped_ > 0) dropped_.fetch_add(std::exchange(block_dropped_, 0), std::memory_order_relaxed);
  block_open_ = false;
}

}  // namespace drovmere
