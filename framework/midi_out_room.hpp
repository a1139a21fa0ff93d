#pragma once
// What MIDI out does with the plug-in's events, so that a receiver never
// holds a note for ever and never gets a note-off for a note it was not sent.
//
// A receiver holds at most one note per channel and pitch (told apart as the
// encoder puts them on the wire, by the low four and seven bits): a note-on
// starts it, or starts it again when it sounds, and a note-off ends it. The
// room holds any stream the plug-in pushes to that rule, by one test: a
// note-off goes out only while its channel and pitch sound on the wire with
// no note-off of theirs already on the way; any other note-off is not sent.
// Then a block without room for its events never leaves a note hanging:
// - a note-off that does not fit goes out first in the following block, at
//   its first frame;
// - a note-on that does not fit is dropped, and so its note-off too unless
//   the pitch was already sounding (that note-off still ends that note);
// - any other event that does not fit is dropped.
// Every event the plug-in pushed and that is not sent counts as dropped.
//
// A block's events can find no room twice: in the list the plug-in fills
// (OutputEvents, as long as the MIDI capacity), then in the port that takes
// the list (a full JACK buffer, a full queue to the ALSA output thread). Once
// either refuses an event, every later event of the block is refused too, so
// that nothing overtakes an event that waits: the list refuses the block's
// last pushes and the port the list's last events, so a block is a part that
// went out followed by a part refused, which the rule settles in order when
// the block ends. While the list fills, the room assumes its events will go
// out: a note-off that would then end nothing takes no room.
//
//   each block   OutputEvents::begin_block   carried note-offs first
//                plug-in's pushes             `admit` each
//                `send`                       to the port, in order
//
// A block whose list is not handed to `send` counts as refused whole by the
// port (OutputEvents sends it so). A pitch's note-off waits only while the
// pitch sounds, and the pitch sounds again only once it has gone out: at most
// 16 x 128 note-offs ever wait. All the room is in the object, made with it,
// and the audio thread allocates nothing.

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
  // Audio thread, at the start of a block, once the block before was handed
  // to `send`: hands `place` (which returns false when the block has no more
  // room) a note-off at timing 0 for every carried note, oldest first, until
  // it takes no more; the rest wait for a later block. noexcept when `place`
  // is; allocates nothing.
  template <typename Place>
  void begin_block(Place&& place) noexcept;

  // Audio thread, for each event the plug-in pushes while it fills the
  // block; `fits` when the list has room for it. True when it goes in the
  // list; false when it must not go out (a note-off that would end nothing,
  // counted as dropped) or does not fit (then it follows the rule).
  // noexcept; allocates nothing.
  [[nodiscard]] bool admit(const MidiEvent& event, bool fits) noexcept;

  // Audio thread, after the plug-in filled the block: hands the block's
  // events to `write` in order (it returns false when the port refuses one);
  // from the first refusal on, the rest are refused too and follow the rule.
  // Ends the block. noexcept when `write` is; allocates nothing.
  template <typename Write>
  void send(std::span<const MidiEvent> block, Write&& write) noexcept;

  // Whether a block has begun and not been handed to `send`. The thread that
  // runs the blocks.
  [[nodiscard]] bool block_open() const noexcept { return block_open_; }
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

  // The rule for one refused event of the block that ends, in the block's
  // order.
  void settle_refused(MidiEventKind kind, std::uint16_t key) noexcept;
  // Ends the open block, whose first `written` events went out.
  void end_block(std::span<const MidiEvent> block, std::size_t written) noexcept;

  // Keys that sound on the wire with no note-off of theirs waiting, as the
  // blocks that ended left them.
  KeySet sounding_;
  // The same if every event of the open block's list so far goes out.
  KeySet would_sound_;

  // Note-offs that wait, oldest first: a ring of keys, each at most once.
  std::array<std::uint16_t, KEYS> carried_{};
  std::size_t carried_head_ = 0;
  std::size_t carried_count_ = 0;
  // How many of the oldest carried note-offs lead the open block's list.
  std::size_t in_flight_ = 0;
  bool block_open_ = false;

  // Note-offs the list refused in the open block, in order, each key at most
  // once. They come after all of the list's events, so they are settled
  // after them: carried when their pitch still sounds, else dropped.
  std::array<std::uint16_t, KEYS> late_offs_{};
  std::size_t late_count_ = 0;

  std::uint64_t block_dropped_ = 0;  // counted in the open block
  std::atomic<std::uint64_t> dropped_{0};
};

template <typename Place>
void MidiOutRoom::begin_block(Place&& place) noexcept {
  block_open_ = true;
  while (in_flight_ < carried_count_) {
    const std::uint16_t key = carried_[(carried_head_ + in_flight_) % KEYS];
    const MidiEvent note_off{0, MidiEventKind::note_off, static_cast<std::uint8_t>(key / 128),
                             static_cast<std::uint8_t>(key % 128), 0.0f};
    if (!place(note_off)) break;
    ++in_flight_;
  }
}

template <typename Write>
void MidiOutRoom::send(std::span<const MidiEvent> block, Write&& write) noexcept {
  std::size_t written = 0;
  while (written < block.size() && write(block[written])) ++written;
  end_block(block, written);
}

}  // namespace drovmere
