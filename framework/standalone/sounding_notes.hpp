#pragma once
// The notes a backend has sent on its MIDI output and not ended yet, so that
// a stop can end each of them before the output closes: a synthesiser
// listening to the output would otherwise hold the note for ever.

#include <array>
#include <bit>
#include <cstdint>

#include "framework/midi.hpp"

namespace drovmere {

class SoundingNotes {
 public:
  // Notes `event` as sent: a note-on starts its note (also one with velocity
  // 0, which the encoder sends as velocity 1), a note-off ends it; other
  // kinds change nothing. A second note-on of a sounding note keeps it one
  // note: one note-off ends it. The thread that sends; noexcept, allocates
  // nothing.
  void sent(const MidiEvent& event) noexcept;

  // Hands `send` a note-off (velocity 0, timing 0) for every sounding note,
  // channel by channel and pitch by pitch from the lowest, and keeps them
  // sounding: a stop that repeats its note-offs in every period until the
  // output closes sends the same ones each time. The thread that sends;
  // noexcept when `send` is, allocates nothing itself.
  template <typename Send>
  void each_note_off(Send&& send) const {
    for (std::uint8_t channel = 0; channel < CHANNELS; ++channel) {
      for (std::uint8_t word = 0; word < WORDS_PER_CHANNEL; ++word) {
        for (std::uint64_t bits = sounding_[channel][word]; bits != 0; bits &= bits - 1) {
          const auto pitch = static_cast<std::uint8_t>(word * 64 + std::countr_zero(bits));
          send(MidiEvent{0, MidiEventKind::note_off, channel, pitch, 0.0f});
        }
      }
    }
  }

  // As each_note_off, then forgets them all, whether or not they could be
  // sent: nothing is left to try. The thread that sends; noexcept when
  // `send` is, allocates nothing itself.
  template <typename Send>
  void end_all(Send&& send) {
    each_note_off(send);
    sounding_ = {};
  }

 private:
  static constexpr std::uint8_t CHANNELS = 16;
  static constexpr std::uint8_t WORDS_PER_CHANNEL = 2;  // 128 pitches, one bit each
  std::array<std::array<std::uint64_t, WORDS_PER_CHANNEL>, CHANNELS> sounding_{};
};

}  // namespace drovmere
