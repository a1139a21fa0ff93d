#pragma once
// What the strip's tiles show, worked out from the editor's state apart from
// the pixels: every key with its label, lamp and button flags, every field
// with its text, the status lines, and a step key's lamps, dots and summary.
// The tile renderers only draw these. Pure; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/face/geometry.hpp"
#include "plugin/face/parts/button.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/strip/strip_windows.hpp"

namespace drovmere {

// The packed playing position, unpacked: step, pattern << 8, chain index
// << 16; not playing while negative.
struct PlayingPosition {
  bool playing = false;
  std::uint64_t step = 0;
  std::uint64_t pattern = 0;
  std::uint64_t chain_index = 0;
  friend bool operator==(const PlayingPosition&, const PlayingPosition&) = default;
};
[[nodiscard]] PlayingPosition playing_position(std::int64_t packed) noexcept;

// hovered, pressed and focused as the state's hover, pressed and focus
// slots hold `action`; the other flags clear.
[[nodiscard]] ButtonFlags slot_flags(const StripState& state, EditorAction action) noexcept;

// A field is drawn focused while the focus slot or the open entry holds it.
[[nodiscard]] bool field_focused(const StripState& state, EditorAction action) noexcept;

// One key of a strip tile, drawn with draw_button over its action's region.
struct StripKey {
  EditorAction action;
  std::string label;
  LampKind lamp = LampKind::None;
  bool spaced = true;
  float gap = 0;
  Rgba colour;
  ButtonFlags flags;
  friend bool operator==(const StripKey&, const StripKey&) = default;
};

// One value field, drawn with draw_strip_field over its action's region.
struct StripField {
  EditorAction action;
  std::string text;
  bool chooser = false;
  bool focused = false;
  friend bool operator==(const StripField&, const StripField&) = default;
};

// Whether any of the steps first .. end - 1 (end limited to 64) has a note.
[[nodiscard]] bool steps_have_notes(const Pattern& pattern, std::uint64_t first, std::uint64_t end) noexcept;

// The head's keys in drawing order: the 8 pattern keys, the 4 page keys,
// "Record" and "Move on".
[[nodiscard]] std::vector<StripKey> head_keys(const StripState& state);

// The status window's two lines: status and transposition.
[[nodiscard]] std::array<WindowLine, 2> status_lines(const StripState& state);

// The status window's two lines while it stands in for a readout window: a
// readout message's two 15-column lines, at size 11 so that all 15 columns
// fit the window made for 12 characters at size 13; the first light, the
// second readout blue, as a readout window colours them.
[[nodiscard]] std::array<WindowLine, 2> message_status_lines(std::string_view line1, std::string_view line2);

// The settings' fields (codes 5 to 9) and keys (10 to 13), in drawing order.
[[nodiscard]] std::vector<StripField> settings_fields(const StripState& state);
[[nodiscard]] std::vector<StripKey> settings_keys(const StripState& state);

// The step editor's fields (14, 15) and keys (16 to 19), in drawing order.
[[nodiscard]] std::vector<StripField> step_editor_fields(const StripState& state);
[[nodiscard]] std::vector<StripKey> step_editor_keys(const StripState& state);

// One note row of the step editor: its badge line, its three fields and
// its "Remove" key.
struct NoteRow {
  WindowLine badge;
  std::array<StripField, 3> fields;
  StripKey remove;
};
[[nodiscard]] NoteRow note_row(const StripState& state, std::size_t note);

// A note dot of a step key: its top-left corner and whether it is lit.
struct NoteDot {
  Point at;
  LampKind lamp = LampKind::Unlit;
  friend bool operator==(const NoteDot&, const NoteDot&) = default;
};

// Everything a step key tile shows for step key i of the page.
struct StepKeyLook {
  std::uint64_t step = 0;        // the step it shows, 0..63
  LampKind playing = LampKind::Unlit;
  std::vector<NoteDot> dots;     // at least one
  LampKind accent = LampKind::Unlit;
  Rect key;                      // the key itself, the lower part of the tile
  StripKey button;
  std::string summary;           // may be empty
};

// The look of step key i (0..15) whose tile rectangle is `key` (56 x 138):
// the playing lamp, the note dots (a column of four from the bottom, then a
// second to its right), the accent lamp, the key and its summary.
[[nodiscard]] StepKeyLook step_key_look(const StripState& state, std::size_t i, const Rect& key);

}  // namespace drovmere
