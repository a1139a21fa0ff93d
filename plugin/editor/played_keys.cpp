#include "plugin/editor/played_keys.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "core/seq/clock.hpp"
#include "plugin/editor/note_recording.hpp"
#include "plugin/editor/strip_keys.hpp"
#include "plugin/link/played_key.hpp"

namespace drovmere {

void take_played_keys(PianoKeys& piano, StripState& strip, EditorSends& sends, FaceTarget& focus) {
  // Taken out into a local list first, so the keys lock is held only for the
  // copy; the ring never holds more than its slots.
  std::array<PlayedKey, KEYS_RING_SLOTS> keys;
  std::size_t count = 0;
  {
    std::optional<Link::KeysAccess> access = sends.link->try_lock_keys();
    if (!access) return;
    while (count < keys.size() && (*access)->try_pop(keys[count])) ++count;
  }

  std::vector<std::uint8_t>& held = piano.held_midi;
  for (std::size_t i = 0; i < count; ++i) {
    const PlayedKey& key = keys[i];
    if (key.velocity > 0.0f) {
      if (std::find(held.begin(), held.end(), key.note) == held.end()) held.push_back(key.note);
      piano.last_pitch = key.note;
      record_played_note(piano, strip, sends, key.note, key.velocity);
      continue;
    }
    const auto it = std::find(held.begin(), held.end(), key.note);
    if (it != held.end()) held.erase(it);
    // Also a release of a pitch that was never reported held, once nothing
    // is held any more.
    if (held.empty() && piano.held_keys.empty()) advance_recorded_step(piano, strip, focus);
  }
}

void advance_recorded_step(PianoKeys& piano, StripState& strip, FaceTarget& focus) {
  if (piano.recorded_into_selected && strip.record && strip.advance) {
    const Pattern& pattern = strip.sequence.patterns[selected_pattern_slot(strip.selected_pattern)];
    const std::uint64_t length = clamp_pattern_length(pattern.length);
    strip.selected_step = (strip.selected_step + 1) % length;
    focus_follows_step(focus, strip.selected_step);
  }
  piano.recorded_into_selected = false;
}

}  // namespace drovmere
