#include "framework/text/number_text.hpp"

#include <charconv>
#include <string_view>

namespace drovmere {

namespace {

// The shortest round-trip digits come from the scientific form; they are then
// laid out positionally. (The fixed form of std::to_chars would print the
// exact binary value of large numbers, 1e23 as 99999999999999991611392,
// rather than the shortest digits padded with zeros.)
template <typename F>
std::string positional_text(F value) {
  if (value == F(0)) return "0";  // also -0
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_pos = sci.find('e');
  // Not a number or an infinity: no digits to lay out ("nan", "inf", "-inf").
  if (e_pos == std::string_view::npos) return std::string(sci);

  std::string out;
  std::size_t i = 0;
  if (sci[i] == '-') {
    out.push_back('-');
    ++i;
  }
  std::string digits;
  for (; i < e_pos; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exponent = 0;
  std::from_chars(sci.data() + e_pos + (sci[e_pos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);

  // Digits before the decimal point.
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string number_text(float value) { return positional_text(value); }

std::string decimal_text(double value) { return positional_text(value); }

}  // namespace drovmere
