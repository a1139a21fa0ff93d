#pragma once
// What MIDI out does with the events a block has no room for, so that a
// receiver never holds a note for ever: a note-off that does not fit goes out
// first in the following block, at its first frame; a note-on that does not
// fit is dropped together with its note-off (which is then not sent); any
// other event that does not fit is dropped. Every event dropped is counted.
//
// A block's events can find no room twice: in the list the plug-in fills
// (OutputEvents, as long as the MIDI capacity), then in the port that takes
// the list (a full JACK buffer, a full queue to the ALSA output thread). Both
// follow the rule through one object per MIDI output:
//
//   each block   OutputEvents::begin_block   carried note-offs first
//                plug-in's pushes             `admit` or `refuse` each
//                `send`                       to the port, in order
//
// Once the port refuses an event, every later event of the block counts as
// refused too, so that nothing overtakes an event that waits. Events are
// told apart by channel and pitch as the encoder puts them on the wire (the
// low four and seven bits), so at most 16 x 128 note-offs ever wait: all the
// room is in the object, made with it, and the audio thread allocates
// nothing.

#include <array>
#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>

#include "framework/midi.hpp"

namespace drovmere {

class MidiOutRoom {
 public:
  // Audio thread, at the start of a block: hands `place` (which returns false
  // when the block has no more room) a note-off at timing 0 for every carried
  // note, oldest first, until it takes no more; the rest wait for a later
  // block. A block not handed to `send` counts as sent whole. noexcept when
  // `place` is; allocates nothing.
  template <typename Place>
  void begin_block(Place&& place) noexcept;

  // Audio thread, while the plug-in fills the block: `event` fits. False when
  // it must not go out: the note-off of a note whose note-on was dropped
  // (counted as dropped). noexcept.
  [[nodiscard]] bool admit(const MidiEvent& event) noexcept;
  // Audio thread: `event` does not fit; it is carried or dropped by the rule.
  // noexcept.
  void refuse(const MidiEvent& event) noexcept;

  // Audio thread, after the plug-in filled the block: hands the block's
  // events to `write` in order (it returns false when the port refuses one);
  // from the first refusal on, the rest are refused too and follow the rule.
  // Ends the block. noexcept when `write` is; allocates nothing.
  template <typename Write>
  void send(std::span<const MidiEvent> block, Write&& write) noexcept;

  // How many events were dropped since the last call; counted at the end of
  // each block. Any thread; lock-free.
  [[nodiscard]] std::uint64_t take_dropped() noexcept {
    return dropped_.exchange(0, std::memory_order_relaxed);
  }
  // How many note-offs wait for a later block. The thread that runs the
  // blocks, between them.
  [[nodiscard]] std::size_t carried() const noexcept { return carried_count_; }

 private:
  // A channel and pitch as one index: channel * 128 + pitch.
  static constexpr std::size_t KEYS = 16 * 128;
  using KeySet = std::bitset<KEYS>;
  [[nodiscard]] static std::uint16_t key_of(const MidiEvent& event) noexcept;

  // One event the port refused; `was_carried` when it was a carried note-off
  // placed by begin_block.
  void refused_by_port(const MidiEvent& event, bool was_carried) noexcept;
  // The rule for one event without room. `dropped_on` is the set its drops
  // land in; `by_list` when the list refused it (its note-off then waits
  // until the block ends) rather than the port.
  void drop_or_carry(MidiEventKind kind, std::uint16_t key, KeySet& dropped_on, bool by_list) noexcept;
  void carry(std::uint16_t key) noexcept;
  // The block is over: the carried note-offs that were written leave the
  // queue, this block's late note-offs join it, the count is published.
  void end_block(std::size_t carried_written) noexcept;

  // Note-offs that wait, oldest first: a ring of keys, each at most once.
  std::array<std::uint16_t, KEYS> carried_{};
  std::size_t carried_head_ = 0;
  std::size_t carried_count_ = 0;
  // How many of the oldest carried note-offs lead the open block's list.
  std::size_t in_flight_ = 0;
  bool block_open_ = false;
  // Keys carried and not in flight: a second note-off for one of them is
  // redundant.
  KeySet waiting_;
  // Note-offs the list refused in the open block. They join the queue only
  // at the block's end, behind those the port refused, which came before
  // them in the block.
  std::array<std::uint16_t, KEYS> late_{};
  std::size_t late_count_ = 0;
  KeySet late_keys_;
  // Keys whose latest note-on was dropped while its note-off has not come:
  // that note-off is dropped too. The list's drops land in `dropped_on_` at
  // once; the port's drops of the open block in `port_dropped_on_`, as they
  // came before everything the list refused in it.
  KeySet dropped_on_;
  KeySet port_dropped_on_;

  std::uint64_t block_dropped_ = 0;  // counted in the open block
  std::atomic<std::uint64_t> dropped_{0};
};

template <typename Place>
void MidiOutRoom::begin_block(Place&& place) noexcept {
  if (block_open_) end_block(in_flight_);
  block_open_ = true;
  while (in_flight_ < carried_count_) {
    const std::uint16_t key = carried_[(carried_head_ + in_flight_) % KEYS];
    const MidiEvent note_off{0, MidiEventKind::note_off, static_cast<std::uint8_t>(key / 128),
                             static_cast<std::uint8_t>(key % 128), 0.0f};
    if (!place(note_off)) break;
    waiting_[key] = false;
    ++in_flight_;
  }
}

template <typename Write>
void MidiOutRoom::send(std::span<const MidiEvent> block, Write&& write) noexcept {
  std::size_t written = 0;
  while (written < block.size() && write(block[written])) ++written;
  // Written carried note-offs leave first, so the queue never holds a key
  // twice, even for a moment.
  const std::size_t carried_written = written < in_flight_ ? written : in_flight_;
  carried_head_ = (carried_head_ + carried_written) % KEYS;
  carried_count_ -= carried_written;
  in_flight_ -= carried_written;
  for (std::size_t i = written; i < block.size(); ++i) refused_by_port(block[i], i < written + in_flight_);
  end_block(0);  // the carried note-offs the port refused stay at the front
}

}  // namespace drovmere
