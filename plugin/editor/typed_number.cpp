#include "plugin/editor/typed_number.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <system_error>

#include "framework/text/unicode_text.hpp"
#include "framework/text/number_text.hpp"

namespace drovmere {
namespace {

constexpr std::string_view MINUS_SIGN_UTF8 = "\u2212";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Where the digits starting at `i` end.
std::size_t skip_digits(std::string_view text, std::size_t i) noexcept {
  while (i < text.size() && is_digit(text[i])) ++i;
  return i;
}

// The shape of a number, checked by hand: the library reader also takes
// "inf", "nan" and hexadecimal forms, and no leading "+".
struct NumberShape {
  bool valid = false;
  bool negative = false;
  std::string_view unsigned_part;  // the text after the sign
};

NumberShape number_shape(std::string_view text) noexcept {
  NumberShape shape;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    shape.negative = text[i] == '-';
    ++i;
  }
  const std::size_t start = i;
  const std::size_t integer_end = skip_digits(text, i);
  bool digits = integer_end > i;
  i = integer_end;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_end = skip_digits(text, i + 1);
    digits = digits || fraction_end > i + 1;
    i = fraction_end;
  }
  if (!digits) return shape;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t exponent_end = skip_digits(text, i);
    if (exponent_end == i) return shape;
    i = exponent_end;
  }
  if (i != text.size()) return shape;
  shape.valid = true;
  shape.unsigned_part = text.substr(start);
  return shape;
}

// Whether a well-shaped number that lies outside the double's range lies
// below it (and so reads as zero) rather than above it: the decimal order of
// its first non-zero digit, with the exponent added, is negative.
bool lies_below_one(std::string_view unsigned_part) noexcept {
  const std::string_view mantissa = unsigned_part.substr(0, unsigned_part.find_first_of("eE"));
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return true;
  const long long order = first < point ? static_cast<long long>(point - first - 1)
                                        : -static_cast<long long>(first - point);
  long long exponent = 0;
  if (mantissa.size() < unsigned_part.size()) {
    std::string_view digits = unsigned_part.substr(mantissa.size() + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    // Beyond this only the exponent's sign matters.
    constexpr long long FAR = 1'000'000'000;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (error != std::errc() || end != digits.data() + digits.size() || exponent > FAR) exponent = FAR;
    if (negative) exponent = -exponent;
  }
  return order + exponent < 0;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  const std::string_view trimmed = trim_unicode_space(text);
  std::string typed;
  typed.reserve(trimmed.size());
  for (std::size_t i = 0; i < trimmed.size();) {
    if (trimmed.substr(i, MINUS_SIGN_UTF8.size()) == MINUS_SIGN_UTF8) {
      typed.push_back('-');
      i += MINUS_SIGN_UTF8.size();
    } else {
      typed.push_back(trimmed[i++]);
    }
  }
  const NumberShape shape = number_shape(typed);
  if (!shape.valid) return std::nullopt;

  double magnitude = 0.0;
  const char* first = shape.unsigned_part.data();
  const char* last = first + shape.unsigned_part.size();
  const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    if (!lies_below_one(shape.unsigned_part)) return std::nullopt;
    magnitude = 0.0;
  } else if (error != std::errc() || end != last) {
    return std::nullopt;
  }
  return shape.negative ? -magnitude : magnitude;
}

std::string number_entry_text(double value) { return decimal_text(value); }

}  // namespace drovmere
