/*
 * Pushes write count slots after the oldest entry and pops advance the oldest index, both modulo
 * 512.
 */
#include "core/seq/note_events.hpp"

#include "core/base/check.hpp"

namespace drovmere {

bool NoteEventRing::push(const NoteEvent& event) noexcept {
  if (count >= NOTE_EVENT_CAPACITY) return false;
  entries[(read + count) % NOTE_EVENT_CAPACITY] = event;
  ++count;
  return true;
}

std::optional<NoteEvent> NoteEventRing::pop() noexcept {
  if (count == 0) return std::nullopt;
  DROVMERE_CHECK(read < NOTE_EVENT_CAPACITY);
  const NoteEvent event = entries[read];
  read = (read + 1) % NOTE_EVENT_CAPACITY;
  --count;
  return event;
}

}  // namespace drovmere
