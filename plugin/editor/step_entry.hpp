#pragma once
// The text entry of the strip's typed fields: at most one field is being
// typed into; the strip shows the typed text in place of its value until the
// entry is committed (the number is applied) or cancelled.
//
// Window thread, inside the frame, with the state held.

#include <cstdint>
#include <string_view>

#include "plugin/editor/editor_action.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/strip_state.hpp"

namespace drovmere {

// Whether a text entry is open.
[[nodiscard]] bool entry_open(const StripState& strip) noexcept;

// Opens an empty entry for the typed field `field`, replacing an open one
// without applying it (callers commit it first where that is wanted). Does
// nothing for an action that is no typed field.
void open_entry(StripState& strip, EditorAction field);

// Appends typed text to the open entry, keeping only the digits 0 to 9, the
// hyphen-minus and the full stop; everything else (letters, the minus sign
// U+2212, other characters of pasted text) is dropped. Nothing happens
// without an open entry.
void type_into_entry(StripState& strip, std::string_view text);

// Removes the last character of the open entry. False when none is open.
bool entry_backspace(StripState& strip);

// Closes the entry without applying it.
void cancel_entry(StripState& strip);

// Closes the open entry and applies its text with edit_value; a text that is
// no number (the empty text among them) only closes it. Nothing happens
// without an open entry.
void commit_entry(StripState& strip, EditorSends& sends);

}  // namespace drovmere
