/*
 * Writes strings as quoted JSON string literals and reads them back. Encoding escapes quotes,
 * backslashes and control bytes, and passes every other byte unchanged. read_json_string_body
 * scans from just after an opening quote: it copies ASCII runs whole, decodes escapes through
 * read_escape and read_hex4, and checks non-ASCII bytes with check_utf8_sequence. It returns a
 * fault with an offset. decode_json_string wraps it, allowing JSON white space around exactly one
 * string and nothing else.
 */
#include "framework/text/json_string.hpp"

#include "framework/text/utf8.hpp"

namespace drovmere {

namespace {

// Returns -1 for any non-hex byte, which read_hex4 reports as invalid_escape.
int hex_digit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_json_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Reads the four hex digits of a \u escape at text[i..]; advances `i` past
// them. A fault leaves `i` at the offending byte.
JsonStringFault read_hex4(std::string_view text, std::size_t& i, std::uint32_t& value) noexcept {
  // Digits accumulate most significant first: "00e9" gives 0, 0, 14, then 14*16+9 = 233.
  value = 0;
  for (int k = 0; k < 4; ++k) {
    if (i >= text.size()) return JsonStringFault::end_of_text;
    const int d = hex_digit(text[i]);
    if (d < 0) return JsonStringFault::invalid_escape;
    value = value * 16 + static_cast<std::uint32_t>(d);
    ++i;
  }
  return JsonStringFault::none;
}

// Reads an escape whose backslash is just before text[i]; advances `i` past
// it. A fault leaves `i` at the offending byte.
JsonStringFault read_escape(std::string_view text, std::size_t& i, std::string& out) {
  if (i >= text.size()) return JsonStringFault::end_of_text;
  const char c = text[i];
  switch (c) {
    case '"': out.push_back('"'); break;
    case '\\': out.push_back('\\'); break;
    case '/': out.push_back('/'); break;
    case 'b': out.push_back('\b'); break;
    case 'f': out.push_back('\f'); break;
    case 'n': out.push_back('\n'); break;
    case 'r': out.push_back('\r'); break;
    case 't': out.push_back('\t'); break;
    case 'u': break;
    default: return JsonStringFault::invalid_escape;
  }
  // Steps past the escape letter; after 'u', `i` stands on the first hex digit.
  ++i;
  if (c != 'u') return JsonStringFault::none;
  std::uint32_t code = 0;
  if (const JsonStringFault fault = read_hex4(text, i, code); fault != JsonStringFault::none) return fault;
  if (code >= 0xDC00 && code <= 0xDFFF) {
    // A trailing surrogate with nothing before it is no code point.
    --i;
    return JsonStringFault::invalid_code_point;
  }
  if (code >= 0xD800 && code <= 0xDBFF) {
    // A leading surrogate must be followed by the escape of a trailing one.
    for (const char expected : {'\\', 'u'}) {
      if (i >= text.size()) return JsonStringFault::end_of_text;
      if (text[i] != expected) return JsonStringFault::unexpected_end_of_hex;
      ++i;
    }
    std::uint32_t low = 0;
    if (const JsonStringFault fault = read_hex4(text, i, low); fault != JsonStringFault::none) return fault;
    if (low < 0xDC00 || low > 0xDFFF) {
      --i;
      return JsonStringFault::lone_leading_surrogate;
    }
    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, code);
  return JsonStringFault::none;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out.push_back(HEX[b >> 4]);
          out.push_back(HEX[b & 0x0F]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string encode_json_string(std::string_view text) {
  std::string out;
  // Two bytes for the quotes; escapes may grow the string further.
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

JsonStringRead read_json_string_body(std::string_view text, std::size_t start, std::string& out) {
  std::size_t i = start;
  for (;;) {
    // Copy a run of plain ASCII in one go.
    const std::size_t run_start = i;
    while (i < text.size()) {
      const auto b = static_cast<unsigned char>(text[i]);
      // Stops at a quote, a backslash, a control byte or any non-ASCII byte; each is handled
      // below.
      if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
      ++i;
    }
    out.append(text.substr(run_start, i - run_start));
    if (i >= text.size()) return {JsonStringFault::end_of_text, text.size()};
    const auto b = static_cast<unsigned char>(text[i]);
    // On success, the offset is just past the closing quote.
    if (b == '"') return {JsonStringFault::none, i + 1};
    if (b == '\\') {
      ++i;
      const JsonStringFault fault = read_escape(text, i, out);
      // An escape cut off by the end of the text reports the text's size, like an unclosed string.
      if (fault == JsonStringFault::end_of_text) return {fault, text.size()};
      if (fault != JsonStringFault::none) return {fault, i};
    } else if (b < 0x20) {
      return {JsonStringFault::control_character, i};
    } else {
      const Utf8Sequence sequence = check_utf8_sequence(text, i);
      if (sequence.result == Utf8Sequence::Result::truncated) return {JsonStringFault::end_of_text, text.size()};
      // The offset is the one check_utf8_sequence reports for the bad sequence.
      if (sequence.result == Utf8Sequence::Result::invalid) return {JsonStringFault::invalid_code_point, sequence.at};
      out.append(text.substr(i, sequence.length));
      i += sequence.length;
    }
  }
}

std::optional<std::string> decode_json_string(std::string_view json) {
  std::size_t i = 0;
  while (i < json.size() && is_json_space(json[i])) ++i;
  if (i == json.size() || json[i] != '"') return std::nullopt;
  std::string out;
  const JsonStringRead read = read_json_string_body(json, i + 1, out);
  if (read.fault != JsonStringFault::none) return std::nullopt;
  i = read.at;
  while (i < json.size() && is_json_space(json[i])) ++i;
  // Anything other than JSON white space after the closing quote rejects the whole input.
  if (i != json.size()) return std::nullopt;  // something after the string
  return out;
}

}  // namespace drovmere
