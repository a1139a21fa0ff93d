/*
 * Checks, decodes and encodes UTF-8. check_utf8_sequence alone judges one sequence against the
 * strict rules. is_valid_utf8 walks a text with it and stops at the first fault. decode_utf8_char
 * turns a failed check into U+FFFD of length 1, so decode_utf8 moves on one byte and
 * resynchronises. append_utf8 and encode_utf8 go the other way, picking each code point's form by
 * its size alone.
 */
#include "framework/text/utf8.hpp"

namespace drovmere {

// Precondition: start must be below text.size(), because text[start] is read before any bound
// check. On a fault, `at` is the offending byte, or the first missing index when the text ends
// early.
Utf8Sequence check_utf8_sequence(std::string_view text, std::size_t start) noexcept {
  using Result = Utf8Sequence::Result;
  const auto lead = static_cast<unsigned char>(text[start]);
  if (lead < 0x80) return {Result::valid, 1, start};
  std::size_t length = 0;
  // The allowed range of the second byte narrows for the leads whose
  // shortest form or whose top would otherwise be broken.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // Leads C0 and C1 are left out because they could only encode code points below 0x80, which are
  // overlong forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // For example, E0 9F BF would decode to U+07FF, which fits in two bytes.
    if (lead == 0xE0) low = 0xA0;   // no overlong three-byte forms
    // ED A0 80 would decode to U+D800.
    if (lead == 0xED) high = 0x9F;  // no surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // no overlong four-byte forms
    // F4 90 80 80 would decode to U+110000.
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {Result::invalid, 0, start};  // a continuation byte, an overlong two-byte lead or 0xF5..0xFF
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::size_t at = start + i;
    if (at >= text.size()) return {Result::truncated, 0, at};
    const auto b = static_cast<unsigned char>(text[at]);
    // Only the second byte's range is narrowed; later continuation bytes always allow 80 to BF.
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return {Result::invalid, 0, at};
  }
  return {Result::valid, length, start};
}

bool is_valid_utf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // ASCII is skipped inline, without a call per byte.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Sequence sequence = check_utf8_sequence(bytes, i);
    if (sequence.result != Utf8Sequence::Result::valid) return false;
    i += sequence.length;
  }
  return true;
}

Utf8Char decode_utf8_char(std::string_view text, std::size_t start) noexcept {
  const Utf8Sequence sequence = check_utf8_sequence(text, start);
  // Length 1 lets a caller move past just the bad byte and try again at the next one.
  if (sequence.result != Utf8Sequence::Result::valid) return {REPLACEMENT_CHARACTER, 1};
  const auto lead = static_cast<unsigned char>(text[start]);
  // The lead's payload bits: 7, 5, 4 or 3 of them.
  static constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // For example, C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
  char32_t code = lead & LEAD_BITS[sequence.length];
  for (std::size_t k = 1; k < sequence.length; ++k) {
    code = (code << 6) | (static_cast<unsigned char>(text[start + k]) & 0x3F);
  }
  return {code, sequence.length};
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // The result never holds more code points than the text has bytes, so this reserve is enough.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decode_utf8_char(text, i);
    out.push_back(c.code);
    i += c.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    // Up to U+10FFFF, c >> 18 is at most 4, so the lead byte is at most F4.
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode_utf8(std::u32string_view text) {
  std::string out;
  // Each code point takes at least one byte, so this reserve is only a lower bound.
  out.reserve(text.size());
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace drovmere
