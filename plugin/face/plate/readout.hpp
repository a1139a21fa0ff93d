#pragma once
// The texts of the modules' readout windows (two lines of exactly
// READOUT_COLUMNS characters, like a character display) and the range row of
// a control's tooltip. Characters are Unicode scalar values. Pure; any thread.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "plugin/params/face_control.hpp"

namespace drovmere {

inline constexpr std::size_t READOUT_COLUMNS = 15;

// One readout line: UTF-8 text of exactly READOUT_COLUMNS characters. Made
// only by readout_chars (a default line is blank), so the width always holds.
class ReadoutLine {
 public:
  ReadoutLine();

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  friend bool operator==(const ReadoutLine&, const ReadoutLine&) = default;

 private:
  friend ReadoutLine readout_chars(std::string_view text);
  explicit ReadoutLine(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// The first 15 characters of the text, padded with spaces to 15. Longer texts
// are cut, never wrapped.
[[nodiscard]] ReadoutLine readout_chars(std::string_view text);

// A module's idle window: its upper-cased title over a blank line.
[[nodiscard]] std::array<ReadoutLine, 2> idle_readout(std::string_view title);

// The label part of a control's line: the upper-cased term, or its last word,
// or its first word, whichever first leaves room for a space and the widest
// value text; empty when none does. At most 14 characters.
[[nodiscard]] std::string readout_label(const FaceControl& control);

// A control's line for a value: the label, at least one space, the value text
// (upper-cased for a switch), cut at 15 characters.
[[nodiscard]] ReadoutLine control_readout_line(const FaceControl& control, double value);

// The text after a tooltip's "RANGE" heading: "5 positions" for a switch of
// five options, else the two ends of the range, "0% – 100%".
[[nodiscard]] std::string range_text(const FaceControl& control);

}  // namespace drovmere
