#include "framework/text/unicode_text.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

#include "framework/text/ascii.hpp"
#include "framework/text/utf8.hpp"

namespace drovmere {

namespace {

// The C library's case tables for Unicode, from its built-in UTF-8 locale.
// Created once; null when the library lacks it (then ASCII and the Kelvin
// sign are still lowered).
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

char32_t lower_one(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(ascii_lower(static_cast<char>(c)));
  if (const locale_t locale = unicode_locale()) {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
  }
  return c == 0x212A ? U'k' : c;  // KELVIN SIGN
}

}  // namespace

bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::u32string_view trim_unicode_space(std::u32string_view text) noexcept {
  while (!text.empty() && is_unicode_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_unicode_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view trim_unicode_space(std::string_view text) noexcept {
  // Decode once, then cut the UTF-8 text at the byte offsets of the first and
  // last characters that are not white space.
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const Utf8Char c = decode_utf8_char(text, i);
    i += c.length;
    if (!is_unicode_space(c.code)) {
      if (begin == text.size()) begin = start;
      end = i;
    }
  }
  if (begin == text.size()) return {};
  return text.substr(begin, end - begin);
}

std::u32string to_lower_full(std::u32string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (const char32_t c : text) {
    if (c == 0x0130) {  // capital I with dot above: small i and a combining dot
      out.push_back(U'i');
      out.push_back(0x0307);
    } else {
      out.push_back(lower_one(c));
    }
  }
  return out;
}

}  // namespace drovmere
