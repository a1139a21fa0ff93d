#pragma once
// The editor's sends to the audio side, with nothing lost to a full ring.
//
// A note-off, a pattern or the sequence settings that the editor-to-audio
// ring refuses stays pending and is sent again, oldest first, on the
// following frames and before anything new; a new send first tries the
// pending ones and queues itself behind them while they are still refused. A pending pattern or the settings goes out
// with the working copy's content at the time it is sent: the latest edit, which supersedes the refused one. A note-on
// that cannot go out at once is dropped, never played late. `working` is the editor's working copy of the sequence.
//
// After each pattern or settings send, taken or not, the link's generation
// is recorded as seen, so the editor's own changes never make the frame copy
// the shared sequence back. Window thread, with the editor's state held.

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/seq/sequence.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/link/link.hpp"

namespace drovmere {

// The editor's side of the link to the audio side.
struct EditorSends {
  explicit EditorSends(std::shared_ptr<Link> link_in) : link(std::move(link_in)) {}

  std::shared_ptr<Link> link;
  // The link generation the working copy corresponds to; the largest value
  // at first, so the first frame copies the shared sequence.
  std::uint64_t seen_generation = std::numeric_limits<std::uint64_t>::max();
  // Sends the full ring refused, oldest first, each at most once (a pattern
  // slot or the settings send the working copy's latest content). Bounded:
  // 128 pitches, 8 slots and the settings.
  std::vector<PendingSend> pending_sends;
};

// Sends the pending sends, oldest first, until the ring refuses one. True
// when none is left.
bool retry_pending_sends(EditorSends& sends, const Sequence& working);

// Sends pattern `slot` (0..7) of the working copy. True when it went out
// now; otherwise it is pending.
bool send_working_pattern(EditorSends& sends, const Sequence& working, std::uint8_t slot);

// Sends the working copy's chain, chain length and meter. True when they
// went out now; otherwise they are pending.
bool send_working_settings(EditorSends& sends, const Sequence& working);

// Sends a note-off for `pitch`. True when it went out now; otherwise it is
// pending.
bool send_note_off(EditorSends& sends, const Sequence& working, std::uint8_t pitch);

// Sends a note-on for `pitch` at `velocity` when nothing is pending and the
// ring takes it; otherwise the note is dropped (the refusal is counted in the
// status block) and false returned.
bool send_note_on(EditorSends& sends, const Sequence& working, std::uint8_t pitch, float velocity);

}  // namespace drovmere
