#pragma once
// Step recording: a note played on the computer keyboard or on a MIDI
// keyboard is written into a step while the strip's record flag is on - the
// selected step while the sequencer is stopped, the step it plays while it
// runs - and the changed pattern is sent at once.
//
// Window thread, inside the frame, with the state held.

#include <cstdint>

#include "core/seq/sequence.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/piano_keys.hpp"
#include "plugin/editor/strip_state.hpp"

namespace drovmere {

// The velocity a computer-keyboard key plays with.
inline constexpr float COMPUTER_KEY_VELOCITY = 0.75f;

// The note a played key records: the velocity to hundredths (half away from
// zero), one step long, gate 500 thousandths, accent and slide off.
[[nodiscard]] StepNote recorded_note(std::uint8_t pitch, float velocity) noexcept;

// Records a played note when the record flag is on: into the selected step
// of the selected pattern while the sequencer is stopped, else into the
// playing step of the playing pattern (pattern held to 7, step to 63). The
// note joins the step in pitch order; a step that is full or already holds
// the pitch takes nothing, and then nothing is sent and the flag of a note
// recorded into the selected step keeps its value. Otherwise that flag says
// whether the sequencer was stopped, and the pattern is sent. True when a
// note was recorded.
bool record_played_note(PianoKeys& piano, StripState& strip, EditorSends& sends, std::uint8_t pitch, float velocity);

// A note played on the computer keyboard: it becomes the last pitch played,
// and is recorded as record_played_note does.
void record_note(PianoKeys& piano, StripState& strip, EditorSends& sends, std::uint8_t pitch, float velocity);

}  // namespace drovmere
