#pragma once
// What the sequencer strip's keys and fields do to the editor's working
// copy of the sequence, and what each change sends to the audio side.
//
// Every change is sent at once: a pattern with send_working_pattern, the
// chain and meter with send_working_settings; a send the full ring refuses
// stays pending and goes out on a later frame, and the edit stays in the
// working copy either way. Selection and the record and advance flags are
// the editor's own and send nothing.
//
// Window thread, inside the frame, with the state held. Nothing here reads
// input events: the pointer and the keyboard decide when these run.

#include <cstdint>
#include <optional>
#include <string_view>

#include "plugin/editor/editor_action.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/piano_keys.hpp"
#include "plugin/editor/strip_state.hpp"

namespace drovmere {

// The fields whose value is typed as a number: pattern length, swing, meter
// beats, step chance and hits, and a note's velocity, length and gate.
[[nodiscard]] constexpr bool is_typed_field(EditorAction::Code code) noexcept {
  switch (code) {
    case EditorAction::pattern_length:
    case EditorAction::swing:
    case EditorAction::meter_beats:
    case EditorAction::step_probability:
    case EditorAction::step_ratchets:
    case EditorAction::note_velocity:
    case EditorAction::note_length:
    case EditorAction::note_gate:
      return true;
    default:
      return false;
  }
}

// The fields whose value is picked from a list: division and meter unit.
[[nodiscard]] constexpr bool is_choice_field(EditorAction::Code code) noexcept {
  return code == EditorAction::division || code == EditorAction::meter_unit;
}

// Carries out a key of the strip (every code that is neither a typed nor a
// choice field: patterns, pages, record, advance, steps, the chain, clearing,
// random hits, accent, slide, deleting a note). Other codes do nothing.
void apply_action(StripState& strip, EditorSends& sends, const PianoKeys& piano, EditorAction::Code code,
                  std::uint64_t index);

// Applies a typed number to the typed field of `code` (of note `index` for
// the note fields): rounded as the field stores it, limited to its range,
// then sent. A text that reads as no number changes and sends nothing;
// other codes do nothing.
void edit_value(StripState& strip, EditorSends& sends, EditorAction::Code code, std::uint64_t index,
                std::string_view text);

// Makes the selected step the empty step and sends the pattern.
void clear_step(StripState& strip, EditorSends& sends);

// The row of the division choices that holds the selected pattern's
// division; none for a division the list lacks (a patch file may set any
// divisor of 3840 up to 256).
[[nodiscard]] std::optional<std::uint64_t> division_choice_index(const StripState& strip);

// Steps a typed field by one unit (direction -1 or +1; anything else is a
// programming fault): one step, percent or beat, a tenth of a percent for
// swing and gate, a hundredth for velocity. An open entry is committed
// first; the new value goes through edit_value, so at a limit the value
// stays and is sent again. Other codes only commit.
void step_field(StripState& strip, EditorSends& sends, EditorAction::Code code, std::uint64_t index,
                int direction);

}  // namespace drovmere
