/*
 * Turns JSON text into a JsonValue tree and writes a tree back as compact text. parse_json runs a
 * Parser whose methods descend from parse_document through parse_value into the array, object,
 * string and number readers, all advancing one shared cursor, pos_. Any fault throws a ParseFault
 * holding the description and a byte count. parse_json catches it and converts the count into a
 * line and column with position_after. Each object has its duplicate keys merged once its closing
 * brace is read. compact_json walks a finished tree recursively, writing each number in the form
 * it was read.
 */
#include "plugin/preset/json.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <numeric>
#include <system_error>

#include "framework/text/json_string.hpp"

namespace drovmere {

namespace {

// Fault descriptions, as the user reads them in "it isn't a complete JSON
// file (...)".
constexpr std::string_view EOF_IN_LIST = "EOF while parsing a list";
constexpr std::string_view EOF_IN_OBJECT = "EOF while parsing an object";
constexpr std::string_view EOF_IN_STRING = "EOF while parsing a string";
constexpr std::string_view EOF_IN_VALUE = "EOF while parsing a value";
constexpr std::string_view EXPECTED_COLON = "expected `:`";
constexpr std::string_view EXPECTED_LIST_COMMA_OR_END = "expected `,` or `]`";
constexpr std::string_view EXPECTED_OBJECT_COMMA_OR_END = "expected `,` or `}`";
constexpr std::string_view EXPECTED_IDENT = "expected ident";
constexpr std::string_view EXPECTED_VALUE = "expected value";
constexpr std::string_view EXPECTED_QUOTE = "expected `\"`";
constexpr std::string_view INVALID_ESCAPE = "invalid escape";
constexpr std::string_view INVALID_NUMBER = "invalid number";
constexpr std::string_view NUMBER_OUT_OF_RANGE = "number out of range";
constexpr std::string_view INVALID_CODE_POINT = "invalid unicode code point";
constexpr std::string_view CONTROL_IN_STRING =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view KEY_MUST_BE_STRING = "key must be a string";
constexpr std::string_view LONE_LEADING_SURROGATE = "lone leading surrogate in hex escape";
constexpr std::string_view TRAILING_COMMA = "trailing comma";
constexpr std::string_view TRAILING_CHARACTERS = "trailing characters";
constexpr std::string_view UNEXPECTED_END_OF_HEX = "unexpected end of hex escape";
constexpr std::string_view RECURSION_LIMIT = "recursion limit exceeded";

// Thrown inside the parser only, caught by parse_json. `end` is the number of
// bytes up to and including the offending one (the text's length for a fault
// at its end); the position is worked out from it only when a fault occurs.
struct ParseFault {
  std::string_view description;
  std::size_t end;
};

JsonPosition position_after(std::string_view text, std::size_t end) {
  JsonPosition pos;
  // The clamp keeps the scan inside the text even if a fault's byte count runs past its end.
  end = std::min(end, text.size());
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++pos.line;
      line_start = i + 1;
    }
  }
  pos.column = end - line_start;
  return pos;
}

// These are the first bytes of every JSON value form. The object reader uses this to choose
// between "key must be a string" and "expected `\"`".
bool can_start_value(char c) noexcept {
  return c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n' ||
         c == '[' || c == '{';
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Exactly one value is allowed, followed only by whitespace. Anything else left over, such as "1
  // 2", is "trailing characters".
  JsonValue parse_document() {
    JsonValue value = parse_value(0);
    skip_whitespace();
    if (pos_ < text_.size()) fault_here(TRAILING_CHARACTERS);
    return value;
  }

 private:
  // The byte count includes the offending byte, so the reported column points at that byte rather
  // than just before it.
  [[noreturn]] void fault_at(std::string_view description, std::size_t index) const {
    throw ParseFault{description, index + 1};
  }
  [[noreturn]] void fault_here(std::string_view description) const { fault_at(description, pos_); }
  // Used when the text ran out, so the position is just after the last byte.
  [[noreturn]] void fault_at_end(std::string_view description) const {
    throw ParseFault{description, text_.size()};
  }

  [[nodiscard]] bool at_end() const noexcept { return pos_ >= text_.size(); }
  // Callers check at_end() first; this reads without a bounds check.
  [[nodiscard]] char peek() const noexcept { return text_[pos_]; }

  // Only the four JSON whitespace bytes are skipped. Any other space, Unicode or not, is a fault
  // in whatever comes next.
  void skip_whitespace() noexcept {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // `depth` counts the arrays and objects enclosing this value. A bracket seen at depth 128 (the
  // 129th nested one) is refused before it is consumed, so the fault points at it.
  JsonValue parse_value(std::size_t depth) {
    skip_whitespace();
    if (at_end()) fault_at_end(EOF_IN_VALUE);
    const char c = peek();
    JsonValue value;
    switch (c) {
      case 'n':
        expect_ident("null");
        value.kind = JsonValue::Kind::null;
        return value;
      case 't':
        expect_ident("true");
        value.kind = JsonValue::Kind::boolean;
        value.boolean = true;
        return value;
      case 'f':
        expect_ident("false");
        value.kind = JsonValue::Kind::boolean;
        value.boolean = false;
        return value;
      case '"':
        ++pos_;
        value.kind = JsonValue::Kind::string;
        value.text = parse_string_body();
        return value;
      case '[':
        if (depth >= JSON_NESTING_LIMIT) fault_here(RECURSION_LIMIT);
        ++pos_;
        value.kind = JsonValue::Kind::array;
        parse_array_body(value, depth + 1);
        return value;
      case '{':
        if (depth >= JSON_NESTING_LIMIT) fault_here(RECURSION_LIMIT);
        ++pos_;
        value.kind = JsonValue::Kind::object;
        parse_object_body(value, depth + 1);
        return value;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          parse_number(value);
          return value;
        }
        // fault_here never returns, so this path needs no return value.
        fault_here(EXPECTED_VALUE);
    }
  }

  // The first letter has been seen; every following letter must match.
  void expect_ident(std::string_view word) {
    // Skips the letter parse_value already peeked. For example, "nul" at the end of the text gives
    // EOF_IN_VALUE, and "nulx" gives "expected ident" at the x.
    ++pos_;
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (at_end()) fault_at_end(EOF_IN_VALUE);
      if (peek() != word[i]) fault_here(EXPECTED_IDENT);
      ++pos_;
    }
  }

  // Before every element except the first, a comma is required. A `]` right after a comma is a
  // trailing comma. "[,1]" fails in parse_value as "expected value".
  void parse_array_body(JsonValue& array, std::size_t depth) {
    bool first = true;
    for (;;) {
      skip_whitespace();
      if (at_end()) fault_at_end(EOF_IN_LIST);
      const char c = peek();
      if (c == ']') {
        ++pos_;
        return;
      }
      if (!first) {
        if (c != ',') fault_here(EXPECTED_LIST_COMMA_OR_END);
        ++pos_;
        skip_whitespace();
        if (at_end()) fault_at_end(EOF_IN_VALUE);
        if (peek() == ']') fault_here(TRAILING_COMMA);
      }
      first = false;
      array.items.push_back(parse_value(depth));
    }
  }

  // Uses the same comma rules as arrays. After each key, whitespace and a colon must come before
  // its value. Duplicates are merged only after the closing brace, so a fault anywhere in the
  // object stops before any merge.
  void parse_object_body(JsonValue& object, std::size_t depth) {
    bool first = true;
    for (;;) {
      skip_whitespace();
      if (at_end()) fault_at_end(EOF_IN_OBJECT);
      char c = peek();
      if (c == '}') {
        ++pos_;
        break;
      }
      if (!first) {
        if (c != ',') fault_here(EXPECTED_OBJECT_COMMA_OR_END);
        ++pos_;
        skip_whitespace();
        if (at_end()) fault_at_end(EOF_IN_VALUE);
        c = peek();
        if (c == '}') fault_here(TRAILING_COMMA);
      }
      first = false;
      if (c != '"') {
        // Another kind of value where a key belongs, or no value at all (an
        // unquoted name, say), which lacks the quotation mark of a key.
        fault_here(can_start_value(c) ? KEY_MUST_BE_STRING : EXPECTED_QUOTE);
      }
      ++pos_;
      JsonMember member;
      member.key = parse_string_body();
      skip_whitespace();
      if (at_end()) fault_at_end(EOF_IN_OBJECT);
      if (peek() != ':') fault_here(EXPECTED_COLON);
      ++pos_;
      member.value = parse_value(depth);
      object.members.push_back(std::move(member));
    }
    merge_duplicate_keys(object.members);
  }

  // A key written twice keeps its first place and takes the later value.
  // Sorting indices keeps this O(n log n) for objects with many keys.
  static void merge_duplicate_keys(std::vector<JsonMember>& members) {
    // Example: keys a, b, a with values 1, 2, 3. The stable sort of indices gives 0, 2, 1. The
    // group {0, 2} moves value 3 into member 0 and drops member 2, leaving a:3, b:2. The stable
    // sort keeps each group's indices ascending, so the first and last occurrences are at the
    // group's ends. Any middle occurrences are dropped as well.
    if (members.size() < 2) return;
    std::vector<std::size_t> order(members.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return members[a].key < members[b].key;
    });
    std::vector<bool> drop(members.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < order.size();) {
      std::size_t j = i + 1;
      while (j < order.size() && members[order[j]].key == members[order[i]].key) ++j;
      if (j - i > 1) {
        any = true;
        // order[i] is the first occurrence, order[j - 1] the last.
        members[order[i]].value = std::move(members[order[j - 1]].value);
        for (std::size_t k = i + 1; k < j; ++k) drop[order[k]] = true;
      }
      i = j;
    }
    // With no duplicates, the vector is left untouched.
    if (!any) return;
    // This compaction moves the kept members down in their original order, then cuts off the tail.
    std::size_t out = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (drop[i]) continue;
      if (out != i) members[out] = std::move(members[i]);
      ++out;
    }
    members.resize(out);
  }

  // Reads up to the closing quotation mark; the opening one is consumed.
  std::string parse_string_body() {
    // read.at is the new cursor on success and the index of the offending byte on a fault. Every
    // case except the first throws, so none falls through.
    std::string out;
    const JsonStringRead read = read_json_string_body(text_, pos_, out);
    switch (read.fault) {
      case JsonStringFault::none:
        pos_ = read.at;
        return out;
      case JsonStringFault::end_of_text:
        fault_at_end(EOF_IN_STRING);
      case JsonStringFault::control_character:
        fault_at(CONTROL_IN_STRING, read.at);
      case JsonStringFault::invalid_escape:
        fault_at(INVALID_ESCAPE, read.at);
      case JsonStringFault::invalid_code_point:
        fault_at(INVALID_CODE_POINT, read.at);
      case JsonStringFault::unexpected_end_of_hex:
        fault_at(UNEXPECTED_END_OF_HEX, read.at);
      case JsonStringFault::lone_leading_surrogate:
        fault_at(LONE_LEADING_SURROGATE, read.at);
    }
    fault_at(INVALID_CODE_POINT, read.at);  // no other fault exists
  }

  void skip_digits() noexcept {
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
  }

  // One or more digits must follow here.
  void expect_digits() {
    if (at_end()) fault_at_end(EOF_IN_VALUE);
    if (peek() < '0' || peek() > '9') fault_here(INVALID_NUMBER);
    skip_digits();
  }

  // Follows the JSON grammar: an optional minus, then a single 0 or digits without a leading zero,
  // an optional fraction and an optional exponent. The token ends at the first byte outside it,
  // which the caller then judges. For example, "12x" at top level gives trailing characters.
  void parse_number(JsonValue& value) {
    const std::size_t start = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) fault_at_end(EOF_IN_VALUE);
    // "0" is allowed, but "01" faults at the 1. A lone "-" at the end of the text gives
    // EOF_IN_VALUE.
    if (peek() == '0') {
      ++pos_;
      // Only one leading zero.
      if (!at_end() && peek() >= '0' && peek() <= '9') fault_here(INVALID_NUMBER);
    } else {
      expect_digits();
    }
    const std::size_t int_end = pos_;
    bool integral = true;
    if (!at_end() && peek() == '.') {
      integral = false;
      ++pos_;
      expect_digits();
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      expect_digits();
    }
    const std::string_view token = text_.substr(start, pos_ - start);
    value.kind = JsonValue::Kind::number;

    if (integral) {
      // Only the integer digits are parsed, without the minus, into an unsigned 64-bit magnitude.
      // Above 18446744073709551615, from_chars reports out of range and the number drops to the
      // floating path.
      const char* first = text_.data() + (negative ? start + 1 : start);
      const char* last = text_.data() + int_end;
      std::uint64_t magnitude = 0;
      const auto [ptr, ec] = std::from_chars(first, last, magnitude);
      if (ec == std::errc{} && ptr == last) {
        if (!negative) {
          value.number_form = JsonValue::NumberForm::non_negative_integer;
          value.unsigned_value = magnitude;
          value.number = static_cast<double>(magnitude);
          return;
        }
        // This is 9223372036854775808. It is accepted only for a negative number and becomes
        // INT64_MIN directly, because negating it as an int64 would not fit. "-0" reads as a
        // negative_integer with value 0.
        constexpr std::uint64_t min_magnitude =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
        if (magnitude <= min_magnitude) {
          value.number_form = JsonValue::NumberForm::negative_integer;
          value.signed_value = magnitude == min_magnitude
                                   ? std::numeric_limits<std::int64_t>::min()
                                   : -static_cast<std::int64_t>(magnitude);
          value.number = static_cast<double>(value.signed_value);
          return;
        }
      }
      // Too large for 64 bits: kept as a floating-point number.
    }
    value.number_form = JsonValue::NumberForm::floating;
    double parsed = 0.0;
    // The whole token, minus sign included, is parsed. On out of range, from_chars leaves `parsed`
    // unchanged, so it is set explicitly below. Overflow such as "1e400" faults at the token's
    // last byte. Underflow such as "-1e-400" becomes a signed zero.
    const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), parsed);
    if (ec == std::errc::result_out_of_range) {
      if (magnitude_at_least_one(token)) fault_at(NUMBER_OUT_OF_RANGE, pos_ - 1);
      // Too small for a 64-bit float: it reads as zero.
      parsed = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || ptr != token.data() + token.size()) {
      fault_at(INVALID_NUMBER, pos_ - 1);  // cannot happen for a token checked above
    }
    value.number = parsed;
  }

  // Whether a well-formed number token has magnitude >= 1, decided from its
  // digits and exponent alone (the value itself may not fit in a double).
  static bool magnitude_at_least_one(std::string_view token) {
    // lead_power is the decimal exponent of the first nonzero digit. For "0012.5e-1", that digit 1
    // has one digit after it in the integer part, so lead_power is 1. Adding the exponent -1 gives
    // 0, so the magnitude is at least one (1.25). For "0.05e2", the 5 is at fraction place 2,
    // giving -2 + 2 = 0, so the answer is true (5).
    std::size_t i = 0;
    if (token[i] == '-') ++i;
    // Power of ten of the first significant digit, relative to the exponent.
    std::int64_t lead_power = 0;
    bool found = false;
    std::int64_t int_digits = 0;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') {
      if (!found && token[i] != '0') {
        found = true;
        lead_power = -int_digits;  // adjusted once the digit count is known
      }
      ++int_digits;
      ++i;
    }
    if (found) lead_power += int_digits - 1;
    if (i < token.size() && token[i] == '.') {
      ++i;
      std::int64_t frac_index = 0;
      while (i < token.size() && token[i] >= '0' && token[i] <= '9') {
        ++frac_index;
        if (!found && token[i] != '0') {
          found = true;
          lead_power = -frac_index;
        }
        ++i;
      }
    }
    // All digits are zero, so the value is zero.
    if (!found) return false;
    std::int64_t exponent = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
      ++i;
      bool exp_negative = false;
      if (token[i] == '+' || token[i] == '-') {
        exp_negative = token[i] == '-';
        ++i;
      }
      // Clamping at each step keeps a very long exponent from overflowing int64. The answer's sign
      // stays the same.
      constexpr std::int64_t cap = std::int64_t{1} << 40;  // far beyond any double
      while (i < token.size()) {
        exponent = std::min<std::int64_t>(cap, exponent * 10 + (token[i] - '0'));
        ++i;
      }
      if (exp_negative) exponent = -exponent;
    }
    return lead_power + exponent >= 0;
  }

  // The text is viewed, not copied; it must outlive the Parser.
  std::string_view text_;
  std::size_t pos_ = 0;
};

void append_compact(std::string& out, const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::null:
      out += "null";
      return;
    case JsonValue::Kind::boolean:
      out += value.boolean ? "true" : "false";
      return;
    case JsonValue::Kind::number: {
      char buf[64];
      std::to_chars_result r{};
      switch (value.number_form) {
        case JsonValue::NumberForm::non_negative_integer:
          r = std::to_chars(buf, buf + sizeof buf, value.unsigned_value);
          out.append(buf, r.ptr);
          return;
        case JsonValue::NumberForm::negative_integer:
          r = std::to_chars(buf, buf + sizeof buf, value.signed_value);
          out.append(buf, r.ptr);
          return;
        case JsonValue::NumberForm::floating: {
          // Without a format argument, to_chars writes the shortest text that reads back to the
          // same double. A whole value such as 5.0 prints as "5", so ".0" is added to keep it a
          // float; 2.5 stays "2.5".
          r = std::to_chars(buf, buf + sizeof buf, value.number);
          const std::string_view digits(buf, static_cast<std::size_t>(r.ptr - buf));
          out += digits;
          if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
          return;
        }
      }
      return;
    }
    case JsonValue::Kind::string:
      // Strings and keys go through append_json_string, so they keep their quotation marks and
      // escapes.
      append_json_string(out, value.text);
      return;
    case JsonValue::Kind::array:
      out.push_back('[');
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i != 0) out.push_back(',');
        append_compact(out, value.items[i]);
      }
      out.push_back(']');
      return;
    case JsonValue::Kind::object:
      out.push_back('{');
      for (std::size_t i = 0; i < value.members.size(); ++i) {
        if (i != 0) out.push_back(',');
        append_json_string(out, value.members[i].key);
        out.push_back(':');
        append_compact(out, value.members[i].value);
      }
      out.push_back('}');
      return;
  }
}

}  // namespace

// This is a linear scan that returns the first match. Parsed objects hold each key once after
// merging.
const JsonValue* JsonValue::find(std::string_view key) const noexcept {
  if (kind != Kind::object) return nullptr;
  for (const auto& member : members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::string JsonError::message() const {
  return description + " at line " + std::to_string(position.line) + " column " +
         std::to_string(position.column);
}

// On a fault, `value` stays empty, so ok() is false. The partial tree is discarded as the
// exception unwinds.
JsonParseResult parse_json(std::string_view text) {
  JsonParseResult result;
  try {
    Parser parser(text);
    result.value = parser.parse_document();
  } catch (const ParseFault& fault) {
    result.error.description = std::string(fault.description);
    result.error.position = position_after(text, fault.end);
  }
  return result;
}

std::string compact_json(const JsonValue& value) {
  std::string out;
  append_compact(out, value);
  return out;
}

}  // namespace drovmere
