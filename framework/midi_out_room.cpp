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
  drop_or_carry(event.kind, key_of(event), dropped_on_, true);
}

void MidiOutRoom::refused_by_port(const MidiEvent& event, bool was_carried) noexcept {
  if (was_carried) {
    waiting_[key_of(event)] = true;  // it stays in the queue, where it was
    return;
  }
  drop_or_carry(event.kind, key_of(event), port_dropped_on_, false);
}

void MidiOutRoom::drop_or_carry(MidiEventKind kind, std::uint16_t key, KeySet& dropped_on, bool by_list) noexcept {
  if (kind == MidiEventKind::note_on) {
    dropped_on[key] = true;
    ++block_dropped_;
  } else if (kind != MidiEventKind::note_off) {
    ++block_dropped_;
  } else if (dropped_on[key]) {
    dropped_on[key] = false;  // the note never started
    ++block_dropped_;
  } else if (waiting_[key] || (by_list && late_keys_[key])) {
    ++block_dropped_;  // that note already has a note-off waiting
  } else if (by_list) {
    late_[late_count_++] = key;
    late_keys_[key] = true;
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
  // The list refused these after everything the port refused.
  for (std::size_t i = 0; i < late_count_; ++i) {
    late_keys_[late_[i]] = false;
    drop_or_carry(MidiEventKind::note_off, late_[i], port_dropped_on_, false);
  }
  late_count_ = 0;
  dropped_on_ |= port_dropped_on_;
  port_dropped_on_.reset();
  if (block_dropped_ > 0) dropped_.fetch_add(std::exchange(block_dropped_, 0), std::memory_order_relaxed);
  block_open_ = false;
}

}  // namespace drovmere
