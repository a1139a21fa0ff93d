#pragma once
// A small JSON reader and writer for patch files.
//
// Written by hand because patch files need exact behaviour: the fault texts
// and positions a user sees when a file is broken, a bounded nesting depth
// (deep input is refused, never a stack overflow), strict UTF-8, and keys
// kept in document order. Editor-thread code; nothing here runs on the
// audio thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drovmere {

// Deepest nesting of arrays and objects the reader accepts; one level more is
// refused with "recursion limit exceeded". It bounds the recursion of the
// reader and of everything that later walks the tree.
inline constexpr std::size_t JSON_NESTING_LIMIT = 128;

struct JsonMember;

// One parsed JSON value. Plain data; the tree owns its children.
struct JsonValue {
  enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
  // How a number was written, which decides whether it is an integer.
  enum class NumberForm : std::uint8_t {
    non_negative_integer,  // no sign, fraction or exponent, fits in 64 bits
    negative_integer,      // a minus sign, no fraction or exponent, fits in 64 bits
    floating,              // everything else (fraction, exponent or too large)
  };

  Kind kind = Kind::null;
  bool boolean = false;
  NumberForm number_form = NumberForm::floating;
  double number = 0.0;           // every number, as the nearest 64-bit float
  std::uint64_t unsigned_value = 0;  // for non_negative_integer
  std::int64_t signed_value = 0;     // for negative_integer
  std::string text;               // string contents (valid UTF-8)
  std::vector<JsonValue> items;   // array elements
  std::vector<JsonMember> members;  // object entries: document order, keys unique

  [[nodiscard]] bool is_number() const noexcept { return kind == Kind::number; }
  [[nodiscard]] bool is_string() const noexcept { return kind == Kind::string; }
  [[nodiscard]] bool is_array() const noexcept { return kind == Kind::array; }
  [[nodiscard]] bool is_object() const noexcept { return kind == Kind::object; }
  // A number written without minus sign, fraction or exponent that fits in
  // 64 bits (5 is one; 5.0, 5e0 and -5 are not).
  [[nodiscard]] bool is_non_negative_integer() const noexcept {
    return kind == Kind::number && number_form == NumberForm::non_negative_integer;
  }
  // The value of `key` in an object, or nullptr when the key is absent or
  // this is not an object.
  [[nodiscard]] const JsonValue* find(std::string_view key) const noexcept;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Where a fault was found: line counted from 1; column counted in bytes,
// being the column of the offending character (0 right after a line feed).
// A fault at the end of the text gives the position after its last byte.
struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 0;
};

struct JsonError {
  std::string description;  // for example "trailing comma"
  JsonPosition position;
  // "<description> at line <line> column <column>"
  [[nodiscard]] std::string message() const;
};

// The outcome of parse_json: a value, or the first fault.
struct JsonParseResult {
  std::optional<JsonValue> value;
  JsonError error;  // meaningful only when value is empty
  [[nodiscard]] bool ok() const noexcept { return value.has_value(); }
};

// Parses `text` as exactly one JSON value, optionally surrounded by spaces,
// tabs, line feeds and carriage returns. Nesting deeper than
// JSON_NESTING_LIMIT is refused. When a key occurs twice in one object the
// later value counts (it keeps the place of the first occurrence).
[[nodiscard]] JsonParseResult parse_json(std::string_view text);

// The value as compact JSON text (no spaces): what a warning shows of a value
// the reader could not use. Strings keep their quotation marks; integers are
// written as integers, other numbers as the shortest text that reads back
// (with ".0" added to a whole one).
[[nodiscard]] std::string compact_json(const JsonValue& value);

}  // namespace drovmere
