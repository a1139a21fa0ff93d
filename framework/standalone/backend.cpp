#include "framework/standalone/backend.hpp"

#include "framework/log.hpp"

namespace drovmere {

void DroppedIncoming::log(std::size_t capacity) {
  const std::uint64_t dropped = count_.exchange(0, std::memory_order_relaxed);
  if (dropped == 0) return;
  get_logger("standalone")
      ->warn("Dropped {} incoming MIDI events: a period brought more than the MIDI capacity of {} (--midi-capacity)",
             dropped, capacity);
}

}  // namespace drovmere
