/*
 * Builds the two 15-character readout lines and a tooltip's range text from a control's term,
 * range and formatted values. Padding and cutting count decoded code points, not bytes, so
 * multi-byte characters take one column each. Each line goes through readout_chars, which is what
 * holds every ReadoutLine at exactly READOUT_COLUMNS characters.
 */
#include "plugin/face/plate/readout.hpp"

#include <algorithm>
#include <vector>

#include "plugin/face/text/text_metrics.hpp"
#include "framework/text/utf8.hpp"

namespace drovmere {

// Fifteen ASCII spaces: one byte each, so bytes and characters agree for the blank line.
ReadoutLine::ReadoutLine() : text_(READOUT_COLUMNS, ' ') {}

ReadoutLine readout_chars(std::string_view text) {
  std::u32string chars = decode_utf8(text);
  // Truncates or pads in code points: "CUTOFF" gains nine spaces, and a 20-character text loses
  // its last five.
  chars.resize(READOUT_COLUMNS, U' ');
  return ReadoutLine(encode_utf8(chars));
}

std::array<ReadoutLine, 2> idle_readout(std::string_view title) {
  // The empty text pads to fifteen spaces, the same text as a default ReadoutLine.
  return {readout_chars(upper_text(title)), readout_chars("")};
}

std::string readout_label(const FaceControl& control) {
  // The widest value text the line must leave room for.
  std::size_t widest = 0;
  if (control.kind == ControlKind::switch_) {
    for (const std::string& label : control.option_labels) widest = std::max(widest, char_count(label));
  } else {
    widest = std::max(char_count(format_value(control, control.min)), char_count(format_value(control, control.max)));
  }
  const std::string term = upper_text(control.term);
  // Example: the widest value "100%" (4) and the term "FILTER CUTOFF" (13) give 13 + 1 + 4 = 18 >
  // 15, so the whole term fails, but "CUTOFF" gives 11 and is kept.
  const auto fits = [&](std::string_view candidate) {
    return char_count(candidate) + 1 + widest <= READOUT_COLUMNS;
  };
  if (fits(term)) return term;
  // Pieces between single spaces; consecutive spaces give empty pieces.
  const std::string_view whole(term);
  // With no space, rfind gives npos and npos + 1 wraps to 0, so last is the whole term. A trailing
  // space gives an empty last piece.
  const std::string_view last = whole.substr(whole.rfind(' ') + 1);
  if (fits(last)) return std::string(last);
  const std::string_view first = whole.substr(0, whole.find(' '));
  if (fits(first)) return std::string(first);
  return {};
}

ReadoutLine control_readout_line(const FaceControl& control, double value) {
  std::string value_text = format_value(control, value);
  if (control.kind == ControlKind::switch_) value_text = upper_text(value_text);
  const std::string label = readout_label(control);
  const std::size_t used = char_count(label) + char_count(value_text);
  // When used ≤ 13 the gap fills the line, so the value ends at the last column: "CUTOFF" + "3500
  // Hz" is 13, giving a gap of 2. Longer pairs get one space, and readout_chars cuts the tail.
  const std::size_t gap = used < READOUT_COLUMNS - 1 ? READOUT_COLUMNS - used : 1;
  return readout_chars(label + std::string(gap, ' ') + value_text);
}

std::string range_text(const FaceControl& control) {
  if (control.kind == ControlKind::switch_) return std::to_string(control.options.size()) + " positions";
  return format_value(control, control.min) + " \u2013 " + format_value(control, control.max);
}

}  // namespace drovmere
