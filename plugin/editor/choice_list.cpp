/*
 * Sets the strip's division and meter unit from a list of choices, either by stepping one row at a
 * time or through a popup list. The open list lives in pointer.choice as the field's action plus a
 * highlighted row. open_choice_list creates it, move_choice_highlight and choice_list_pointer move
 * the row, and pick_choice or close_choice_list clear it. Each frame, choice_list_pointer and
 * paint_choice_list rebuild the popup's rect from the field's current region and the scroll, so
 * the popup follows the plate.
 */
#include "plugin/editor/choice_list.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "plugin/editor/editor_actions.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/face/strip/strip_tables.hpp"
#include "plugin/face/strip/strip_texts.hpp"

namespace drovmere {
namespace {

// The row a division other than the list's counts as when stepped: 1/16.
constexpr std::uint64_t DEFAULT_DIVISION_ROW = 7;
// The row a meter unit other than the list's counts as when stepped: 4.
constexpr std::uint64_t DEFAULT_METER_UNIT_ROW = 2;

// The division a pattern may take: a divisor of the whole note's ticks from
// 1 to 256.
bool valid_division(std::uint16_t division) noexcept {
  // A division must divide the whole note's tick count exactly, so that a step is a whole number
  // of ticks. A division such as 7 fails whenever that count is not a multiple of 7.
  return division >= 1 && division <= 256 && TICKS_PER_WHOLE_NOTE % division == 0;
}

// The meter unit's row, or `otherwise` for a unit the list lacks.
std::uint64_t meter_unit_row(std::uint8_t unit, std::uint64_t otherwise) noexcept {
  const auto found = std::find(METER_UNITS.begin(), METER_UNITS.end(), unit);
  // The row is the iterator's distance from the start, so the first unit found is row 0.
  return found == METER_UNITS.end() ? otherwise : static_cast<std::uint64_t>(found - METER_UNITS.begin());
}

// Any code that is not division counts as the meter unit here. Callers pass only choice fields:
// step_choice checks is_choice_field, and the open list's field comes from open_choice_list, which
// checks it too.
std::uint64_t last_row(EditorAction::Code field) noexcept {
  return field == EditorAction::division ? DIVISION_CHOICES.size() - 1 : METER_UNITS.size() - 1;
}

// Takes a division row over when its division is one a pattern may have,
// then sends the selected pattern in either case.
void take_division_row(StripState& strip, EditorSends& sends, std::uint64_t row) {
  // A row past the end is clamped to the last choice, so pick_choice can pass any row.
  const std::uint16_t division = DIVISION_CHOICES[std::min<std::uint64_t>(row, DIVISION_CHOICES.size() - 1)].division;
  (void)selected_pattern(strip);  // a selection beyond H stops the program
  const auto slot = static_cast<std::uint8_t>(strip.selected_pattern);
  // An invalid division leaves the pattern untouched, yet the pattern is still sent below.
  if (valid_division(division)) strip.sequence.patterns[slot].division = division;
  send_working_pattern(sends, strip.sequence, slot);
}

void take_meter_unit_row(StripState& strip, EditorSends& sends, std::uint64_t row) {
  strip.sequence.meter_unit = METER_UNITS[std::min<std::uint64_t>(row, METER_UNITS.size() - 1)];
  send_working_settings(sends, strip.sequence);
}

}  // namespace

std::size_t choice_row_count(EditorAction::Code field) noexcept {
  if (field == EditorAction::division) return DIVISION_CHOICES.size();
  if (field == EditorAction::meter_unit) return METER_UNITS.size();
  return 0;
}

std::string choice_label(EditorAction::Code field, std::uint64_t row) {
  if (row >= choice_row_count(field)) return {};
  if (field == EditorAction::division) return std::string(DIVISION_CHOICES[row].label);
  // The uint8_t is promoted to int, so to_string gives the number (for example "4") rather than a
  // character.
  return std::to_string(METER_UNITS[row]);
}

void step_choice(StripState& strip, EditorSends& sends, EditorAction::Code field, int direction) {
  DROVMERE_CHECK(direction == -1 || direction == 1);
  if (!is_choice_field(field)) return;
  const std::uint64_t row = field == EditorAction::division
                                ? division_choice_index(strip).value_or(DEFAULT_DIVISION_ROW)
                                : meter_unit_row(strip.sequence.meter_unit, DEFAULT_METER_UNIT_ROW);
  // Upward movement holds at row 0, and downward movement holds at the last row. For meter units,
  // row 5 stepping +1 stays at 5 and is still sent.
  const std::uint64_t next = direction < 0 ? (row == 0 ? 0 : row - 1) : std::min(row + 1, last_row(field));
  if (field == EditorAction::division) {
    take_division_row(strip, sends, next);
  } else {
    take_meter_unit_row(strip, sends, next);
  }
}

void open_choice_list(PointerFocus& pointer, const StripState& strip, EditorAction::Code field, std::uint64_t index) {
  if (!is_choice_field(field)) return;
  // Opening falls back to row 0 for an unknown value, while stepping falls back to the default
  // rows above.
  const std::uint64_t row = field == EditorAction::division ? division_choice_index(strip).value_or(0)
                                                            : meter_unit_row(strip.sequence.meter_unit, 0);
  // This replaces any list already open. Both the field and its index are kept so that find_region
  // can locate this particular field's region later.
  pointer.choice = ChoiceList{EditorAction{field, index}, row};
}

void move_choice_highlight(PointerFocus& pointer, int direction) {
  DROVMERE_CHECK(direction == -1 || direction == 1);
  if (!pointer.choice) return;
  std::uint64_t& row = pointer.choice->row;
  const std::uint64_t last = last_row(pointer.choice->field.code);
  // Upward movement first clamps the row to last + 1, so a stray row lands on the last row: with
  // last = 15, row 20 becomes min(20, 16) - 1 = 15. Downward movement from 20 also gives 15.
  row = direction < 0 ? (row == 0 ? 0 : std::min(row, last + 1) - 1) : std::min(row + 1, last);
}

void pick_choice(PointerFocus& pointer, StripState& strip, EditorSends& sends, std::uint64_t row) {
  if (!pointer.choice) return;
  const EditorAction::Code field = pointer.choice->field.code;
  // The field is copied before reset because the optional's contents are gone afterwards. The list
  // closes even when the division is rejected.
  pointer.choice.reset();
  if (field == EditorAction::division) {
    take_division_row(strip, sends, row);
  } else if (field == EditorAction::meter_unit) {
    take_meter_unit_row(strip, sends, row);
  }
}

void close_choice_list(PointerFocus& pointer) noexcept { pointer.choice.reset(); }

Rect choice_popup_rect(const Rect& area, const Rect& field, float scroll, std::size_t rows) noexcept {
  Rect popup;
  popup.x = area.x + field.x;
  popup.width = std::max(field.width, CHOICE_MIN_WIDTH);
  // With 16 rows the height is 26 × 16 + 8 = 424.
  const float height = CHOICE_ROW_HEIGHT * static_cast<float>(rows) + 2.0f * CHOICE_PADDING;
  popup.height = height;
  const float field_top = area.y + field.y - scroll;
  const float below = field_top + field.height + CHOICE_FIELD_GAP;
  const float above = field_top - CHOICE_FIELD_GAP - height;
  // Example with area y 0, bottom 600, and a field at y 300 that is 20 tall, scroll 0. Below
  // starts at 322, and 322 + 424 > 600. Above starts at -126, which is less than 0. The popup is
  // therefore pushed to max(600 - 424, 0) = 176.
  if (below + height <= area.bottom()) {
    popup.y = below;
  } else if (above >= area.y) {
    popup.y = above;
  } else {
    // When even the whole area is too short, the top edge wins, so the first rows stay visible.
    popup.y = std::max(area.bottom() - height, area.y);
  }
  return popup;
}

Rect choice_row_rect(const Rect& popup, std::uint64_t row) noexcept {
  const float top = popup.y + CHOICE_PADDING + CHOICE_ROW_HEIGHT * static_cast<float>(row);
  return {popup.x, top, popup.width, CHOICE_ROW_HEIGHT};
}

bool choice_popup_contains(const Rect& popup, gui::Pos2 p) noexcept {
  return popup.contains_with_edges(p.x, p.y);
}

std::uint64_t choice_row_at(const Rect& popup, std::size_t rows, float y) noexcept {
  // With no rows, rows - 1 would wrap around, so row 0 is returned first.
  if (rows == 0) return 0;
  // Example: a y that is 4 + 30 below the top gives floor(30 / 26) = 1.
  const float row = std::floor((y - popup.y - CHOICE_PADDING) / CHOICE_ROW_HEIGHT);
  // Negative (the top padding) and not-a-number give row 0.
  return std::min<std::uint64_t>(saturate_cast<std::uint64_t>(row), rows - 1);
}

std::optional<Rect> shown_choice_popup(const PointerFocus& pointer, const EditorView& view, const Rect& area) {
  if (!pointer.choice) return std::nullopt;
  const std::optional<Rect> field = find_region(view.layout.strip_layout, pointer.choice->field);
  // When the field has no region, the list stays open but nothing is shown or handled.
  if (!field) return std::nullopt;
  return choice_popup_rect(area, *field, view.scroll, choice_row_count(pointer.choice->field.code));
}

ChoicePointer choice_list_pointer(PointerFocus& pointer, StripState& strip, EditorSends& sends,
                                  const EditorView& view, const gui::FrameInput& input) {
  ChoicePointer result;
  const std::optional<Rect> popup = shown_choice_popup(pointer, view, input.root_rect);
  // The && chain short-circuits, so *popup and *input.pointer are read only after the earlier
  // checks pass.
  result.inside = popup && pointer_over_content(input.root_rect, input.pointer) &&
                  choice_popup_contains(*popup, *input.pointer);
  if (result.inside) {
    // Clearing hover keeps the controls under the popup from lighting up through it.
    pointer.hover = FaceTarget::nothing();
    const std::uint64_t row = choice_row_at(*popup, choice_row_count(pointer.choice->field.code), input.pointer->y);
    // The highlight follows the pointer every frame, so a release picks the row last hovered.
    pointer.choice->row = row;
    if (input.primary_released) {
      pick_choice(pointer, strip, sends, row);
      result.picked = true;
    }
  } else if (input.primary_pressed) {
    close_choice_list(pointer);
  }
  return result;
}

void paint_choice_list(const PointerFocus& pointer, const EditorView& view, gui::Context& ctx) {
  const Rect& area = ctx.input().root_rect;
  const std::optional<Rect> popup = shown_choice_popup(pointer, view, area);
  if (!popup) return;
  const EditorAction::Code field = pointer.choice->field.code;
  const std::size_t rows = choice_row_count(field);
  constexpr gui::Layer LAYER = gui::Layer::foreground;
  ctx.fill_rounded_rect(LAYER, *popup, CHOICE_RADIUS, CHOICE_FILL, gui::Stroke{CHOICE_BORDER_WIDTH, CHOICE_BORDER},
                        area);
  // The row is checked against rows before the band is drawn, so an out-of-range row draws no
  // highlight.
  if (pointer.choice->row < rows) {
    Rect band = choice_row_rect(*popup, pointer.choice->row);
    band.x += CHOICE_PADDING;
    // The highlight band is inset by the padding on both sides, inside the popup's border.
    band.width -= 2.0f * CHOICE_PADDING;
    ctx.fill_rounded_rect(LAYER, band, CHOICE_HIGHLIGHT_RADIUS, CHOICE_HIGHLIGHT, std::nullopt, area);
  }
  for (std::uint64_t row = 0; row < rows; ++row) {
    const Rect band = choice_row_rect(*popup, row);
    // The text's line box is its size tall: centred in the row.
    const gui::Pos2 at{popup->x + CHOICE_LABEL_INSET, band.y + (CHOICE_ROW_HEIGHT - CHOICE_TEXT_SIZE) / 2.0f};
    ctx.paint_text(LAYER, at, CHOICE_TEXT_SIZE, CHOICE_TEXT, choice_label(field, row), area);
  }
}

}  // namespace drovmere
