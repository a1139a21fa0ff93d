#pragma once
// Keys played on a MIDI keyboard, as the audio side reports them through the
// keys ring: the editor takes them out every frame and keeps the pitches held
// and the last pitch played.
//
// Window thread, with the state held.

#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/editor/piano_keys.hpp"
#include "plugin/editor/strip_state.hpp"

namespace drovmere {

// Takes every key waiting in the keys ring out, oldest first (under the keys
// lock, held only while they are taken out; a poisoned lock skips them), and
// follows each: a key going down joins `held_midi` (once) and becomes
// `last_pitch`, and is recorded into a step while the record flag is on; a
// release leaves `held_midi`, and once neither MIDI nor computer keys are
// held, `advance_recorded_step` runs (with `focus`).
void take_played_keys(PianoKeys& piano, StripState& strip, EditorSends& sends, FaceTarget& focus);

// After the last held key is released: when the last recorded note went into
// the selected step and record and advance are both on, the selection moves
// to the next step of the selected pattern (the last step wraps to step 0),
// and a keyboard focus on a step key moves with it. The flag of a note
// recorded into the selected step is cleared in every case. Nothing is sent.
void advance_recorded_step(PianoKeys& piano, StripState& strip, FaceTarget& focus);

}  // namespace drovmere
