/*
 * Keeps the strip's single text entry: entry names the typed field and entry_text holds its
 * filtered text. Open, type, backspace, cancel and commit move it between closed and open, and
 * only commit hands the text on, to edit_value.
 */
#include "plugin/editor/step_entry.hpp"

#include <string>
#include <utility>

#include "plugin/editor/editor_actions.hpp"

namespace drovmere {
namespace {

bool entry_character(char c) noexcept { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }

}  // namespace

bool entry_open(const StripState& strip) noexcept { return !strip.entry.is_none(); }

void open_entry(StripState& strip, EditorAction field) {
  // An action that is no typed field leaves any open entry as it is.
  if (!is_typed_field(field.code)) return;
  strip.entry = field;
  strip.entry_text.clear();
}

void type_into_entry(StripState& strip, std::string_view text) {
  if (!entry_open(strip)) return;
  // Byte by byte: the kept characters are ASCII, and no byte of a longer
  // UTF-8 sequence is.
  for (const char c : text) {
    if (entry_character(c)) strip.entry_text.push_back(c);
  }
}

bool entry_backspace(StripState& strip) {
  if (!entry_open(strip)) return false;
  if (!strip.entry_text.empty()) strip.entry_text.pop_back();
  // True even when the text is already empty; only a closed entry gives false.
  return true;
}

void cancel_entry(StripState& strip) {
  strip.entry = EditorAction{};
  strip.entry_text.clear();
}

void commit_entry(StripState& strip, EditorSends& sends) {
  if (!entry_open(strip)) return;
  const EditorAction field = strip.entry;
  // The entry is closed before edit_value runs, so the strip it receives has no entry open.
  const std::string text = std::exchange(strip.entry_text, std::string());
  strip.entry = EditorAction{};
  edit_value(strip, sends, field.code, field.index, text);
}

}  // namespace drovmere
