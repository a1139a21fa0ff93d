// A played key: a note, or, while the sequencer runs, a transposition, a
// restart or nothing, as the MIDI-in mode says. Kept apart from voice
// allocation because it reaches into the sequencer's transport.

#include <algorithm>

#include "core/engine/engine.hpp"

namespace drovmere {

void Engine::play_key(std::uint8_t note, float velocity) noexcept {
  if (!seq.running) {
    note_on(note, velocity);
    return;
  }
  switch (seq.midi_in_mode) {
    case 0:
      seq.transpose = static_cast<std::int16_t>(std::min<int>(note, 127) - 60);
      break;
    case 1:
      restart_transport();
      break;
    default:
      break;  // ignore
  }
}

}  // namespace drovmere
