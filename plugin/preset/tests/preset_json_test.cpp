// The patch files' JSON reader: fault descriptions with their positions,
// value forms, the nesting limit and the duplicate-key rule; the string
// escaper and the compact text used in warnings.

#include "plugin/preset/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace drovmere {
namespace {

// One malformed text paired with the exact message parse_json must give for it.
struct FaultCase {
  const char* name;
  std::string text;
  std::string message;  // description, line and column
};

TEST(JsonReader, ReportsEachFaultWithItsPosition) {
  const FaultCase cases[] = {
      {"list cut short", "[1,2", "EOF while parsing a list at line 1 column 4"},
      {"object cut short", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"key without colon at end", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"string cut short", "\"abc", "EOF while parsing a string at line 1 column 4"},
      {"escape cut short", "\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"hex escape cut short", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"empty text", "", "EOF while parsing a value at line 1 column 0"},
      {"only blanks", " \n ", "EOF while parsing a value at line 2 column 1"},
      {"value missing after colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"end after comma on a new line", "[\n1,\n", "EOF while parsing a value at line 3 column 0"},
      {"literal cut short", "tru", "EOF while parsing a value at line 1 column 3"},
      {"fraction cut short", "1.", "EOF while parsing a value at line 1 column 2"},
      {"missing colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"missing list comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"missing object comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"misspelt literal", "[tru]", "expected ident at line 1 column 5"},
      {"misspelt null on line 2", "[\n nul1]", "expected ident at line 2 column 5"},
      {"no value", "[1,x]", "expected value at line 1 column 4"},
      {"plus sign", "+1", "expected value at line 1 column 1"},
      {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"unquoted key", "{a:1}", "expected `\"` at line 1 column 2"},
      {"unknown escape", "\"\\x\"", "invalid escape at line 1 column 3"},
      {"bad hex digit", "\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"leading zero", "[01]", "invalid number at line 1 column 3"},
      {"minus without digits", "-x", "invalid number at line 1 column 2"},
      {"point without digits", "1.e5", "invalid number at line 1 column 3"},
      {"exponent without digits", "[1e+]", "invalid number at line 1 column 5"},
      {"too large", "1e400", "number out of range at line 1 column 5"},
      {"too large negative", "[-1.5e309]", "number out of range at line 1 column 9"},
      {"byte that starts nothing", "\"\xFF\"", "invalid unicode code point at line 1 column 2"},
      {"overlong form", "\"\xC0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"encoded surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 3"},
      {"sequence cut by quote", "\"\xE2\x82\"", "invalid unicode code point at line 1 column 4"},
      {"lone trailing surrogate", "\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
      {"tab in string", "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"line feed in string", "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"number as key", "{1:2}", "key must be a string at line 1 column 2"},
      {"array as key", "{\"a\":1,[]:2}", "key must be a string at line 1 column 8"},
      {"surrogate then other escape", "\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"list trailing comma", "[1,]", "trailing comma at line 1 column 4"},
      {"object trailing comma", "{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"second document", "{}x", "trailing characters at line 1 column 3"},
      {"two objects", "{}\n{}", "trailing characters at line 2 column 1"},
      {"surrogate then letter", "\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"surrogate then other escape kind", "\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"nesting too deep", std::string(129, '['), "recursion limit exceeded at line 1 column 129"},
      {"objects nested too deep",
       [] {
         // Builds 200 unclosed {"a": prefixes of five bytes each. Column 641 = 128 × 5 + 1 is the
         // opening brace of the 129th object, the same depth at which the bracket case fails.
         std::string s;
         for (int i = 0; i < 200; ++i) s += "{\"a\":";
         return s;
       }(),
       "recursion limit exceeded at line 1 column 641"},
  };
  // SCOPED_TRACE puts the case name in any failure output. ASSERT_FALSE returns from the test at
  // the first text that parses, so later cases go unchecked in that run.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonParseResult result = parse_json(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error.message(), c.message);
  }
}

TEST(JsonReader, AcceptsNestingUpToTheLimit) {
  // The deepest document allowed: JSON_NESTING_LIMIT brackets opened, then all of them closed.
  std::string text(JSON_NESTING_LIMIT, '[');
  text += std::string(JSON_NESTING_LIMIT, ']');
  const JsonParseResult result = parse_json(text);
  ASSERT_TRUE(result.ok()) << result.error.message();
  const JsonValue* node = &*result.value;
  // Walks down the first elements counting arrays; the innermost array is empty, which ends the
  // walk.
  std::size_t depth = 0;
  while (node->is_array()) {
    ++depth;
    if (node->items.empty()) break;
    node = &node->items[0];
  }
  EXPECT_EQ(depth, JSON_NESTING_LIMIT);
}

TEST(JsonReader, RefusesVeryDeepInputWithoutRecursingIntoIt) {
  // A megabyte of opening brackets must end at the limit, not in a stack overflow.
  const JsonParseResult result = parse_json(std::string(1'000'000, '['));
  ASSERT_FALSE(result.ok());
  // Only the description is compared, so the reported position is not pinned by this case.
  EXPECT_EQ(result.error.description, "recursion limit exceeded");
}

// The expected form and numeric views of one number. unsigned_value is compared only for the
// non-negative-integer form and signed_value only for the negative form, so the zeros in the other
// cases are not checked.
struct NumberCase {
  const char* name;
  const char* text;
  JsonValue::NumberForm form;
  double number;
  std::uint64_t unsigned_value;
  std::int64_t signed_value;
};

TEST(JsonReader, ReadsNumberForms) {
  using F = JsonValue::NumberForm;
  // Integers that fit uint64 or int64 keep an integer form, and -0 is a negative integer with
  // value 0. One past either range, or any point or exponent, reads as floating.
  const NumberCase cases[] = {
      {"zero", "0", F::non_negative_integer, 0.0, 0, 0},
      {"integer", "42", F::non_negative_integer, 42.0, 42, 0},
      {"largest 64-bit", "18446744073709551615", F::non_negative_integer, 18446744073709551615.0,
       18446744073709551615ull, 0},
      {"beyond 64 bits", "18446744073709551616", F::floating, 18446744073709551616.0, 0, 0},
      {"negative", "-5", F::negative_integer, -5.0, 0, -5},
      {"minus zero", "-0", F::negative_integer, 0.0, 0, 0},
      {"smallest 64-bit", "-9223372036854775808", F::negative_integer, -9223372036854775808.0, 0,
       std::numeric_limits<std::int64_t>::min()},
      {"below 64 bits", "-9223372036854775809", F::floating, -9223372036854775809.0, 0, 0},
      {"whole with fraction", "5.0", F::floating, 5.0, 0, 0},
      {"with exponent", "5e0", F::floating, 5.0, 0, 0},
      {"capital exponent", "25E-1", F::floating, 2.5, 0, 0},
      {"fraction", "0.1", F::floating, 0.1, 0, 0},
      {"negative fraction", "-12.35", F::floating, -12.35, 0, 0},
      {"exponent with plus", "1.5e+3", F::floating, 1500.0, 0, 0},
      {"too small reads as zero", "1e-400", F::floating, 0.0, 0, 0},
      {"huge digits with small exponent", "1000000000000000000000e-20", F::floating, 10.0, 0, 0},
      {"long fraction", "0.1000000000000000000000000000000000000001", F::floating, 0.1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonParseResult result = parse_json(c.text);
    ASSERT_TRUE(result.ok()) << result.error.message();
    const JsonValue& v = *result.value;
    ASSERT_TRUE(v.is_number());
    EXPECT_EQ(v.number_form, c.form);
    // EXPECT_EQ on doubles is exact, so "0.1" and the long fraction must both read as the double
    // nearest 0.1.
    EXPECT_EQ(v.number, c.number);
    // is_non_negative_integer is true exactly for that form, which the patch reader's
    // non_negative_integer relies on.
    EXPECT_EQ(v.is_non_negative_integer(), c.form == F::non_negative_integer);
    if (c.form == F::non_negative_integer) {
      EXPECT_EQ(v.unsigned_value, c.unsigned_value);
    }
    if (c.form == F::negative_integer) {
      EXPECT_EQ(v.signed_value, c.signed_value);
    }
  }
}

TEST(JsonReader, ReadsStringsAndEscapes) {
  struct Case { const char* name; std::string text; std::string value; };
  const Case cases[] = {
      {"plain", "\"abc\"", "abc"},
      {"two-character escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"hex escape", R"("caf\u00e9")", "caf\xC3\xA9"},
      {"upper-case hex", R"("\u00E9")", "\xC3\xA9"},
      {"surrogate pair", R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {"escaped nul", R"("a\u0000b")", std::string("a\0b", 3)},
      {"raw UTF-8 kept", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"delete character", "\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonParseResult result = parse_json(c.text);
    ASSERT_TRUE(result.ok()) << result.error.message();
    ASSERT_TRUE(result.value->is_string());
    EXPECT_EQ(result.value->text, c.value);
  }
}

// A repeated key replaces the value but keeps the first key's place, giving members a, b, c with a
// = 3 and b = "x".
TEST(JsonReader, LaterDuplicateKeyWinsInPlaceOfTheFirst) {
  const JsonParseResult result = parse_json(R"( {"a": 1, "b": [true, null], "a": 3, "c": {}, "b": "x"} )");
  ASSERT_TRUE(result.ok()) << result.error.message();
  const JsonValue& v = *result.value;
  ASSERT_TRUE(v.is_object());
  ASSERT_EQ(v.members.size(), 3u);
  EXPECT_EQ(v.members[0].key, "a");
  EXPECT_EQ(v.members[0].value.unsigned_value, 3u);
  EXPECT_EQ(v.members[1].key, "b");
  EXPECT_EQ(v.members[1].value.text, "x");
  EXPECT_EQ(v.members[2].key, "c");
  EXPECT_TRUE(v.members[2].value.is_object());
  // find returns a pointer into members and matches keys case-sensitively.
  EXPECT_EQ(v.find("b"), &v.members[1].value);
  EXPECT_EQ(v.find("B"), nullptr);
}

TEST(JsonReader, KeysAreMatchedExactly) {
  const JsonParseResult result = parse_json(R"({"caf\u00e9": 1, "Format": 2})");
  ASSERT_TRUE(result.ok());
  EXPECT_NE(result.value->find("caf\xC3\xA9"), nullptr);
  EXPECT_EQ(result.value->find("format"), nullptr);
}

// compact_json drops all blanks and keeps floating numbers floating, so 3.0 stays 3.0 and 1e20 is
// written in exponent form as 1e+20.
TEST(JsonWriter, CompactTextOfParsedValues) {
  struct Case { const char* name; std::string text; std::string compact; };
  const Case cases[] = {
      {"integer", "3", "3"},
      {"negative integer", "-3", "-3"},
      {"whole float", "3.0", "3.0"},
      {"fraction", "0.5", "0.5"},
      {"large float", "1e20", "1e+20"},
      {"string keeps quotes", R"( "Saw" )", R"("Saw")"},
      {"string escapes", R"("a\"b\u0001")", R"("a\"b\u0001")"},
      {"literals", "[true, false, null]", "[true,false,null]"},
      {"nested", R"({ "a" : [ 1 , { } , [ ] ] , "b" : "c" })", R"({"a":[1,{},[]],"b":"c"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonParseResult result = parse_json(c.text);
    ASSERT_TRUE(result.ok()) << result.error.message();
    EXPECT_EQ(compact_json(*result.value), c.compact);
  }
}

}  // namespace
}  // namespace drovmere
