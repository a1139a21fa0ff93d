/*
 * Turns rows of the parsed controls table into owned display records, and converts between a plain
 * value and the text shown for it or typed for it. `face_control` copies one row and turns a
 * switch's option-word default into an index. `module_controls` gathers a module's rows in
 * position order, and `control_by_id` builds its record through that same module view.
 * `format_value` renders the magnitude in the control's unit and adds a sign only for ranges that
 * reach below zero. `parse_value` normalises typed text, reads a leading decimal, applies a known
 * suffix and clamps to the range.
 */
#include "plugin/params/face_control.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "framework/text/unicode_text.hpp"
#include "framework/text/utf8.hpp"

namespace drovmere {

namespace {

// The negative prefix of formatted values; `parse_value` turns this character back into ASCII '-'
// before reading.
constexpr std::string_view MINUS_SIGN = "\u2212";

// x rounded to p decimals (half away from zero) and printed with exactly p
// digits after the point, no point when p is 0.
std::string fixed(double x, int p) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  // Rounding here, before snprintf, makes halves go away from zero: fixed(2.5, 0) gives "3", and
  // fixed(-0.125, 2) scales to -12.5, rounds to -13 and prints "-0.13".
  const double scale = std::pow(10.0, p);
  const double rounded = round_half_away(x * scale) / scale;
  char buffer[400];
  const int length = std::snprintf(buffer, sizeof buffer, "%.*f", p, rounded);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// "0", "0%", "0 Hz", "0.0", "0.0 ct", "0 ms": a text that reads as zero.
bool is_zero_text(std::string_view text) {
  // Traced: "0.0 ct" passes the point, one zero, then a space, so true; "0." has no zero after the
  // point, so false; "05" fails at its second character.
  if (text.empty() || text[0] != '0') return false;
  std::size_t i = 1;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t zeros_start = i;
    while (i < text.size() && text[i] == '0') ++i;
    if (i == zeros_start) return false;
  }
  return i == text.size() || text[i] == ' ' || text[i] == '%';
}

std::string magnitude_text(const FaceControl& control, double a) {
  const std::string& unit = control.unit;
  // Percent units print whole numbers, for example 37.4 gives "37%".
  if (unit == "%") return fixed(a, 0) + "%";
  if (unit == "s") {
    // 0.9995 s is where milliseconds would round to 1000, so 0.9994 gives "999 ms" and 0.9995
    // gives "1.00 s".
    if (a < 0.9995) return fixed(a * 1000.0, 0) + " ms";
    return fixed(a, 2) + " s";
  }
  if (unit == "Hz") {
    // One decimal in kilohertz, for example 1500 gives "1.5 kHz".
    if (a >= 999.95) return fixed(a / 1000.0, 1) + " kHz";
    // Below 10 Hz whole hertz would hide the value (an LFO at 0.4 Hz is not
    // at rest), so small frequencies keep decimals: two below 1 Hz, one up
    // to 10 Hz. A value that is zero at two decimals still reads "0 Hz".
    if (a < 1.0) {
      if (round_half_away(a * 100.0) == 0.0) return "0 Hz";
      return fixed(a, 2) + " Hz";
    }
    if (a < 10.0) return fixed(a, 1) + " Hz";
    return fixed(a, 0) + " Hz";
  }
  // Any other unit gets one decimal and a space before the unit.
  if (!unit.empty()) return fixed(a, 1) + " " + unit;
  // A unitless amount inside 0 to 1 reads as a percentage, for example 0.25 gives "25%"; wider
  // unitless ranges print one decimal.
  if (control.min >= 0.0 && control.max <= 1.0) return fixed(a * 100.0, 0) + "%";
  return fixed(a, 1);
}

// The characters of the leading number run; `parse_value` cuts the text at the first character
// outside this set.
bool is_number_char(char32_t c) {
  return (c >= U'0' && c <= U'9') || c == U'+' || c == U'-' || c == U'.';
}

// An optional leading sign, digits with at most one point, at least one digit.
std::optional<double> parse_decimal(std::u32string_view text) {
  // The leading '+' is dropped rather than copied, because std::from_chars does not accept a plus
  // sign.
  std::string ascii;
  std::size_t i = 0;
  if (!text.empty() && (text[0] == U'+' || text[0] == U'-')) {
    if (text[0] == U'-') ascii.push_back('-');
    i = 1;
  }
  bool seen_point = false;
  bool seen_digit = false;
  for (; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (c == U'.') {
      if (seen_point) return std::nullopt;
      seen_point = true;
    } else if (c >= U'0' && c <= U'9') {
      seen_digit = true;
    } else {
      // A '+' or '-' inside the run rejects the whole text, so "1-2" reads as no number at all.
      return std::nullopt;  // a sign after the start
    }
    ascii.push_back(static_cast<char>(c));
  }
  if (!seen_digit) return std::nullopt;
  double value = 0.0;
  const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
  if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
  return value;
}

}  // namespace

FaceControl face_control(const Control& control) {
  FaceControl face;
  face.id = control.id;
  face.label = control.label;
  face.term = control.term;
  face.unit = control.unit;
  face.options = control.options;
  face.option_labels = control.option_labels;
  face.tooltip = control.tooltip;
  face.tip = control.tip;
  face.min = control.min;
  face.max = control.max;
  face.skew = control.skew;
  // A switch's default word becomes its detent index: with options {"off", "on"} and default "on"
  // the record holds 1.
  if (const double* number = std::get_if<double>(&control.default_value)) {
    face.default_value = *number;
  } else {
    const std::string& word = std::get<std::string>(control.default_value);
    const auto found = std::find(control.options.begin(), control.options.end(), word);
    face.default_value =
        found == control.options.end() ? 0.0 : static_cast<double>(found - control.options.begin());
  }
  // Only the row is kept; the column serves just for ordering in `module_controls`.
  face.row = control.position[0];
  face.kind = control.kind;
  return face;
}

std::optional<FaceModule> module_controls(const ControlsTable& table, std::string_view module_id) {
  const auto module = std::find_if(table.modules.begin(), table.modules.end(),
                                   [&](const Module& m) { return m.id == module_id; });
  if (module == table.modules.end()) return std::nullopt;
  std::vector<const Control*> members;
  for (const Control& control : table.controls) {
    if (control.module == module_id) members.push_back(&control);
  }
  // std::array compares lexicographically, so the row decides first. stable_sort keeps document
  // order for equal positions.
  std::stable_sort(members.begin(), members.end(), [](const Control* a, const Control* b) {
    return a->position < b->position;  // row first, then column
  });
  FaceModule face;
  face.title = module->title;
  face.caption = module->caption;
  face.controls.reserve(members.size());
  for (const Control* control : members) face.controls.push_back(face_control(*control));
  // The module's 1-based place in the document's module list.
  face.number = static_cast<std::size_t>(module - table.modules.begin()) + 1;
  return face;
}

FaceControl control_by_id(const ControlsTable& table, std::string_view id) {
  const auto control = std::find_if(table.controls.begin(), table.controls.end(),
                                    [&](const Control& c) { return c.id == id; });
  if (control == table.controls.end()) {
    fatal_stop("controls.toml has no " + std::string(id));
  }
  // The record is taken from the module's list, so it is built the same way as the record the
  // module view holds.
  std::optional<FaceModule> module = module_controls(table, control->module);
  if (!module) fatal_stop("controls.toml has no its module");
  for (FaceControl& face : module->controls) {
    if (face.id == id) return std::move(face);
  }
  fatal_stop("controls.toml has no in its module");
}

FaceControl control_by_id(std::string_view id) { return control_by_id(controls(), id); }

std::string format_value(const FaceControl& control, double value) {
  if (control.kind == ControlKind::switch_) {
    // Rounded half away from zero; negative or not a number is the first option.
    const auto index = saturate_cast<std::uint64_t>(round_half_away(value));
    return index < control.option_labels.size() ? control.option_labels[index] : std::string();
  }
  // The sign is handled apart from the magnitude. For a range below zero, -0.04 with one decimal
  // reads "0.0" with no sign, and 50 reads "+50.0". A range from zero or above never shows a sign.
  std::string text = magnitude_text(control, std::fabs(value));
  if (control.min < 0.0 && !is_zero_text(text)) {
    text.insert(0, value > 0.0 ? std::string_view("+") : MINUS_SIGN);
  }
  return text;
}

std::optional<double> parse_value(const FaceControl& control, std::string_view text) {
  // Normalisation runs in a fixed order: decode, trim, map the minus sign, full lower case, then
  // drop all inner spaces, so " 1.5 KHz" becomes "1.5khz".
  const std::u32string decoded = decode_utf8(text);
  std::u32string typed(trim_unicode_space(std::u32string_view(decoded)));
  std::replace(typed.begin(), typed.end(), char32_t{0x2212}, U'-');
  typed = to_lower_full(typed);
  std::erase_if(typed, [](char32_t c) { return is_unicode_space(c); });

  std::size_t number_end = 0;
  while (number_end < typed.size() && is_number_char(typed[number_end])) ++number_end;
  // The whole number run must parse, so "1.2.3" gives no value instead of 1.2.
  const std::optional<double> number = parse_decimal(std::u32string_view(typed).substr(0, number_end));
  if (!number) return std::nullopt;
  double value = *number;

  const std::u32string_view suffix = std::u32string_view(typed).substr(number_end);
  // A suffix this chain does not know is ignored, so "40 dB" reads as 40.
  if (suffix == U"%") {
    // A percentage of a plain 0-to-1 amount; a control that counts in
    // percent (or beyond 1) already takes the number as typed.
    if (control.unit.empty() && control.max <= 1.0) value /= 100.0;
  } else if (suffix == U"k" || suffix == U"khz") {
    value *= 1000.0;
  } else if (suffix == U"ms") {
    value /= 1000.0;
  }
  // Out-of-range input is clamped, not refused: for a 0-to-1 amount, "150%" becomes 1.5 and then
  // 1.
  if (value < control.min) value = control.min;
  if (value > control.max) value = control.max;
  return value;
}

}  // namespace drovmere
