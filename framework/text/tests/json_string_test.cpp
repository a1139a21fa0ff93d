// JSON strings: escaping, reading exactly one string, and the fault and
// place read_json_string_body reports (which the patch reader turns into its
// messages).

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "framework/text/json_string.hpp"

namespace drovmere {
namespace {

TEST(JsonString, AppendEscapesStrings) {
  // The input text and the exact JSON that should follow the "x".
  struct Case { const char* name; std::string text; std::string json; };
  const Case cases[] = {
      {"plain", "abc", "\"abc\""},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls", std::string("\x00\x01\x1F", 3), R"("\u0000\u0001\u001f")"},
      {"solidus and non-ASCII unchanged", "a/b \xC3\xA9", "\"a/b \xC3\xA9\""},
      {"delete unchanged", "\x7F", "\"\x7F\""},
  };
  // Each case runs separately under its name, so a failure names the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "x";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "x" + c.json);
  }
}

// Each case is checked both ways: encoding gives the expected JSON, and decoding that JSON gives
// back the original text.
TEST(JsonString, EncodesAsOneJsonString) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  // The NUL is added as std::string(1, '\0') because a string literal with an embedded NUL would
  // be cut off there when turned into a std::string.
  const Case cases[] = {
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"other control characters", std::string("\x01\x1f", 2) + std::string(1, '\0'),
       "\"\\u0001\\u001f\\u0000\""},
      {"slash, delete and non-ASCII unchanged", "/\x7f\u00e9\u2212", "\"/\x7f\u00e9\u2212\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode_json_string(c.text), c.json);
    // The round trip holds only because decode_json_string accepts everything encode_json_string
    // writes.
    EXPECT_EQ(decode_json_string(c.json), std::optional<std::string>(c.text));
  }
}

TEST(JsonString, DecodesExactlyOneJsonString) {
  struct Case {
    const char* name;
    std::string json;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"line feed escape", "\"a\\nb\"", "a\nb"},
      {"white space around", " \t\r\n\"x\"\n ", "x"},
      {"all escapes", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
      {"unicode escape", "\"\\u00e9\\u2212\"", "\u00e9\u2212"},
      {"surrogate pair", "\"\\ud83d\\ude00\"", "\U0001F600"},
      {"a number", "5", std::nullopt},
      {"no closing quote", "\"abc", std::nullopt},
      {"characters after", "\"a\" x", std::nullopt},
      {"two strings", "\"a\"\"b\"", std::nullopt},
      {"empty text", "", std::nullopt},
      {"raw line feed inside", "\"a\nb\"", std::nullopt},
      {"unknown escape", "\"\\x\"", std::nullopt},
      {"short unicode escape", "\"\\u12\"", std::nullopt},
      {"lone leading surrogate", "\"\\ud83d\"", std::nullopt},
      {"lone trailing surrogate", "\"\\ude00\"", std::nullopt},
      {"form feed is not JSON white space", "\f\"a\"", std::nullopt},
      {"not UTF-8", "\"\xff\"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_json_string(c.json), c.text);
  }
}

// Each fault of a string's body and the byte it is reported at; the body
// starts after the opening quotation mark at index 0.
TEST(JsonString, BodyFaultsNameTheOffendingByte) {
  using F = JsonStringFault;
  // `at` is an index into the whole text, not into the body.
  struct Case {
    const char* name;
    std::string text;
    JsonStringFault fault;
    std::size_t at;
  };
  const Case cases[] = {
      {"plain", "\"abc\" tail", F::none, 5},
      {"ends inside", "\"abc", F::end_of_text, 4},
      {"ends after a backslash", "\"a\\", F::end_of_text, 3},
      {"ends inside a hex escape", "\"\\u12", F::end_of_text, 5},
      {"raw tab", "\"a\tb\"", F::control_character, 2},
      {"unknown escape", "\"a\\xb\"", F::invalid_escape, 3},
      {"non-hex digit", "\"\\u12g4\"", F::invalid_escape, 5},
      {"lone trailing surrogate", "\"\\udc00\"", F::invalid_code_point, 6},  // its last digit
      {"leading surrogate then text", "\"\\ud83dx\"", F::unexpected_end_of_hex, 7},
      {"leading surrogate then other escape", "\"\\ud83d\\n\"", F::unexpected_end_of_hex, 8},
      {"leading surrogate then no trailing one", "\"\\ud83d\\u0041\"", F::lone_leading_surrogate, 12},
      {"bad UTF-8 lead", "\"a\xff\"", F::invalid_code_point, 2},
      {"bad continuation byte", "\"\xe2\x28\xa1\"", F::invalid_code_point, 2},
      {"UTF-8 cut short", "\"\xe2\x82", F::end_of_text, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    // The body starts at index 1 because index 0 holds the opening quotation mark.
    const JsonStringRead read = read_json_string_body(c.text, 1, out);
    EXPECT_EQ(read.fault, c.fault);
    EXPECT_EQ(read.at, c.at);
  }
}

}  // namespace
}  // namespace drovmere
