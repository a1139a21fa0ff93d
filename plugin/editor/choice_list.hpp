#pragma once
// The strip's two choice fields, division and meter unit: stepping them to
// the neighbouring choice, and the choice list, a small popup under the
// field whose rows the pointer or the keys pick from.
//
// The list's content and its keys (open, move the highlight, pick, close),
// its geometry, its pointer handling and its painting. Geometry is in
// points; the popup hangs under its field's strip region, which is in plate
// units, so it moves with the plate's scroll. Window thread, inside the
// frame, with the state held; the geometry is pure.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/window/gui_context.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/editor_view.hpp"
#include "plugin/editor/pointer_focus.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/face/geometry.hpp"
#include "plugin/editor/editor_action.hpp"

namespace drovmere {

// The popup's measures, points.
inline constexpr float CHOICE_ROW_HEIGHT = 26.0f;
inline constexpr float CHOICE_PADDING = 4.0f;      // above the first row, below the last, beside the highlight
inline constexpr float CHOICE_FIELD_GAP = 2.0f;    // between the field's bottom and the popup
inline constexpr float CHOICE_MIN_WIDTH = 120.0f;  // wide enough for "1/128 triplet"
inline constexpr float CHOICE_LABEL_INSET = 12.0f;
inline constexpr float CHOICE_TEXT_SIZE = 14.0f;
inline constexpr float CHOICE_RADIUS = 6.0f;
inline constexpr float CHOICE_HIGHLIGHT_RADIUS = 4.0f;
inline constexpr float CHOICE_BORDER_WIDTH = 1.0f;
inline constexpr gui::Rgba8 CHOICE_FILL{0x08, 0x09, 0x09, 0xFF};
inline constexpr gui::Rgba8 CHOICE_BORDER{0x41, 0x28, 0x28, 0xFF};
inline constexpr gui::Rgba8 CHOICE_HIGHLIGHT{0x2A, 0x24, 0x26, 0xFF};
inline constexpr gui::Rgba8 CHOICE_TEXT{0xC9, 0xBA, 0xB0, 0xFF};

// Rows of a field's list: 16 divisions, 6 meter units, 0 for other codes.
[[nodiscard]] std::size_t choice_row_count(EditorAction::Code field) noexcept;

// A row's label: the division choice's ("1/16", "1/8 triplet") or the
// meter unit's ("1" to "32"); empty for a row or field without one.
[[nodiscard]] std::string choice_label(EditorAction::Code field, std::uint64_t row);

// Steps a choice field to the neighbouring choice with no list (direction
// -1 or +1): the division by the division list's rows (a division the list
// lacks counts as 1/16's row), the meter unit by its six values; the ends
// hold. The pattern or the settings are sent, also when nothing changed.
void step_choice(StripState& strip, EditorSends& sends, EditorAction::Code field, int direction);

// Opens the list of a choice field, its current value's row highlighted
// (the first row when the list lacks it). Other codes do nothing.
void open_choice_list(PointerFocus& pointer, const StripState& strip, EditorAction::Code field, std::uint64_t index);

// Moves the open list's highlight one row (direction +1 down, -1 up),
// holding at the first and last rows.
void move_choice_highlight(PointerFocus& pointer, int direction);

// Takes the open list's row over (a row past the end counts as the last)
// and closes the list: the meter unit, then the settings are sent; or the
// division, when it is a divisor of 3840 from 1 to 256, then the pattern is
// sent either way. Nothing happens without an open list.
void pick_choice(PointerFocus& pointer, StripState& strip, EditorSends& sends, std::uint64_t row);

// Closes the list without a change.
void close_choice_list(PointerFocus& pointer) noexcept;

// The popup for a field whose strip region is `field`: left at the region's
// left, at least 120 wide, 26 per row and 4 above and below. It hangs 2
// below the region (moved up by the scroll); when it would reach past the
// area's bottom it stands 2 above the region instead, where it fits there,
// and else it is moved up until its bottom is the area's (never above the
// area's top), so every row lies in the window, where the pointer reaches.
[[nodiscard]] Rect choice_popup_rect(const Rect& area, const Rect& field, float scroll, std::size_t rows) noexcept;

// Row k's band: 4 + 26 k below the popup's top, 26 tall, the popup's width.
[[nodiscard]] Rect choice_row_rect(const Rect& popup, std::uint64_t row) noexcept;

// Whether a point lies in the popup, all four edges included.
[[nodiscard]] bool choice_popup_contains(const Rect& popup, gui::Pos2 p) noexcept;

// The row under a height y: floor((y - top - 4) / 26), held to 0..rows - 1.
[[nodiscard]] std::uint64_t choice_row_at(const Rect& popup, std::size_t rows, float y) noexcept;

// The open list's popup, when a list is open and its field has a region in
// the layout (a list whose field has none stays open and shows nothing).
[[nodiscard]] std::optional<Rect> shown_choice_popup(const PointerFocus& pointer, const EditorView& view,
                                                   const Rect& area);

// What the pointer did to the list this frame.
struct ChoicePointer {
  bool inside = false;  // over the shown popup: hover is nothing, presses are the list's
  bool picked = false;  // a release on a row picked it
};

// The list's pointer handling, once per frame before hit testing: over the
// shown popup the row under the pointer is highlighted, a release picks it,
// and the hover becomes nothing; a press anywhere else closes the list.
ChoicePointer choice_list_pointer(PointerFocus& pointer, StripState& strip, EditorSends& sends,
                                  const EditorView& view, const gui::FrameInput& input);

// Paints the shown popup on the foreground layer, over everything: the
// panel with its border, the highlighted row, each row's label in the
// installed font.
void paint_choice_list(const PointerFocus& pointer, const EditorView& view, gui::Context& ctx);

}  // namespace drovmere
