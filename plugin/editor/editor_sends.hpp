#pragma once
// The editor's sends to the audio side, with nothing lost to a full ring.
//
// A note-off, a pattern or the sequence settings that the editor-to-audio
// ring refuses stays pending in the state and is sent again, oldest first,
// on the following frames and before anything new; a new send first tries
// the pending ones and queues itself behind them while they are still
// refused. A pending pattern or the settings goes out with the working
// copy's content at the time it is sent: the latest edit, which supersedes
// the refused one. A note-on that cannot go out at once is dropped, never
// played late.
//
// After each pattern or settings send, taken or not, the state records the
// link's generation as seen, so the editor's own changes never make the
// frame copy the shared sequence back. Window thread, with the state held.

#include <cstdint>

#include "plugin/editor/editor_state.hpp"

namespace drovmere {

// Sends the pending sends, oldest first, until the ring refuses one. True
// when none is left.
bool retry_pending_sends(EditorState& state);

// Sends pattern `slot` (0..7) of the working copy. True when it went out
// now; otherwise it is pending.
bool send_working_pattern(EditorState& state, std::uint8_t slot);

// Sends the working copy's chain, chain length and meter. True when they
// went out now; otherwise they are pending.
bool send_working_settings(EditorState& state);

// Sends a note-off for `pitch`. True when it went out now; otherwise it is
// pending.
bool send_note_off(EditorState& state, std::uint8_t pitch);

// Sends a note-on for `pitch` at `velocity` when nothing is pending and the
// ring takes it; otherwise the note is dropped (the refusal is counted in the
// status block) and false returned.
bool send_note_on(EditorState& state, std::uint8_t pitch, float velocity);

}  // namespace drovmere
