#pragma once
// JSON strings: escaping text into one, and reading one back with the
// exact fault and place a reader reports. The patch files' JSON and the
// persisted patch field both use these. Any thread; never the audio thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace drovmere {

// Appends `text` as a JSON string: quotation marks around, the quotation mark
// and backslash escaped, \b \t \n \f \r for those controls, \u00xx (lower-case
// hex) for the other characters below U+0020, everything else unchanged.
void append_json_string(std::string& out, std::string_view text);

// `text` as one JSON string (as append_json_string writes it).
[[nodiscard]] std::string encode_json_string(std::string_view text);

// Why the body of a JSON string could not be read.
enum class JsonStringFault : std::uint8_t {
  none,
  end_of_text,             // the text ends inside the string
  control_character,       // a raw character below U+0020
  invalid_escape,          // a backslash before anything but " \ / b f n r t u, or a \u with a non-hex digit
  invalid_code_point,      // malformed UTF-8, or the escape of a trailing surrogate with no leading one
  unexpected_end_of_hex,   // the escape of a leading surrogate not followed by "\u"
  lone_leading_surrogate,  // the escape of a leading surrogate followed by one that is no trailing surrogate
};

// The outcome of read_json_string_body: without a fault, `at` is the index
// just after the closing quotation mark; with one, the index of the byte at
// fault (the text's length for end_of_text).
struct JsonStringRead {
  JsonStringFault fault = JsonStringFault::none;
  std::size_t at = 0;
};

// Reads the body of a JSON string that starts at text[start] (just after
// the opening quotation mark) up to its closing quotation mark, appending
// the characters it stands for (UTF-8) to `out`. UTF-8 is checked strictly.
[[nodiscard]] JsonStringRead read_json_string_body(std::string_view text, std::size_t start, std::string& out);

// Exactly one JSON string, spaces, tabs, line feeds and carriage returns
// around it allowed; none for anything else.
[[nodiscard]] std::optional<std::string> decode_json_string(std::string_view json);

}  // namespace drovmere
