/*
 * Turns the drop counts gathered on the audio thread into warnings; each count is read and cleared
 * here, so it is logged once.
 */
#include "framework/standalone/backend.hpp"

#include "framework/log.hpp"

namespace drovmere {

void DroppedIncoming::log(std::size_t capacity) {
  // Exchanging with zero reads and clears in one step: events added meanwhile go to the next call.
  const std::uint64_t dropped = count_.exchange(0, std::memory_order_relaxed);
  if (dropped == 0) return;
  get_logger("standalone")
      ->warn("Dropped {} incoming MIDI events: a period brought more than the MIDI capacity of {} (--midi-capacity)",
             dropped, capacity);
}

void log_dropped_outgoing(MidiOutRoom& room, std::size_t capacity) {
  const std::uint64_t dropped = room.take_dropped();
  if (dropped == 0) return;
  get_logger("standalone")
      ->warn("Dropped {} outgoing MIDI events: a block sent more than the MIDI capacity of {} (--midi-capacity) "
             "or the MIDI port took",
             dropped, capacity);
}

}  // namespace drovmere
