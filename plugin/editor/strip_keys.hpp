#pragma once
// Keys on a focused strip region: they move an open choice list's highlight
// and pick from it, type into and step a typed field, open and step a choice
// field, walk the step keys, and press the strip's keys.
//
// Window thread, inside the frame, with the state held.

#include "framework/window/gui_types.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/piano_keys.hpp"
#include "plugin/editor/pointer_focus.hpp"
#include "plugin/editor/strip_state.hpp"

namespace drovmere {

// Whether a key used on a focused strip region is finished with, or goes on
// to the keys that act whatever has the focus (the piano, the octave keys,
// save and reload).
enum class KeyUse : bool { goes_on, done };

// Handles a key press while the focus is on a strip region (anything else
// goes on untouched). Every press shows the focus. Then:
// - a choice list is open: Arrow Down and Up move its highlight, Escape
//   closes it, Enter and Space pick the highlighted row;
// - a typed field: Arrow Up and Down step it, Escape cancels the entry,
//   Backspace removes the entry's last character (or opens an empty entry),
//   Enter commits the entry; a digit, Minus or Period opens an empty entry
//   when none is open and goes on, its character arriving as text;
// - a choice field: Enter and Space open its list, Arrow Up and Down step it;
// - a step key: the arrows, Home, End, Page Up and Page Down move the
//   selected step within the pattern's length, the focus following it;
//   Backspace and Delete empty the step; Enter and Space press the key;
// - any other key of the strip: Enter and Space press it (after deleting a
//   note the focus moves to the step's chance field).
KeyUse handle_strip_key(PointerFocus& pointer, StripState& strip, EditorSends& sends, const PianoKeys& piano,
                        const gui::KeyEvent& key);

// When the focus is on a step key, moves it to the key of `step` (on that
// step's page), so that the focus ring stays on the selected step whatever
// moved the selection; any other focus stays.
void focus_follows_step(FaceTarget& focus, std::uint64_t step) noexcept;

}  // namespace drovmere
