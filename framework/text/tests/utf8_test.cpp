// UTF-8: the strict check, the place a broken sequence is reported at, the
// lenient decoding and the encoding.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/text/utf8.hpp"

namespace drovmere {
namespace {

// The invalid cases cover each strict rule. Overlong forms, surrogates, code points above
// U+10FFFF, lead bytes F5 and up and cut-short sequences all fail. A lone Latin-1 byte 0xE9 fails
// because it reads as a three-byte lead with nothing after it.
TEST(Utf8, CheckFollowsTheStrictRules) {
  struct Case {
    std::string name;
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ASCII", "plain text", true},
      {"two-byte letter", "caf\xC3\xA9", true},
      {"three-byte sign", "\xE2\x82\xAC", true},
      {"four-byte symbol", "\xF0\x9F\x8E\xB9", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"lone continuation byte", "\x80", false},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong three-byte form", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"above the highest code point", "\xF4\x90\x80\x80", false},
      {"cut short at the end", "ok\xE2\x82", false},
      {"lead byte F5", "\xF5\x80\x80\x80", false},
      {"Latin-1 byte", "caf\xE9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

// The length is checked only for valid sequences, and the place only for broken ones. In "bad
// second byte", 0x9F after E0 lies below the narrowed low of A0, so index 1 is reported. In "cut
// short", the first missing index, 2, is reported.
TEST(Utf8, SequenceCheckSaysWhereItBreaks) {
  using R = Utf8Sequence::Result;
  struct Case {
    const char* name;
    std::string bytes;
    R result;
    std::size_t length;
    std::size_t at;
  };
  const Case cases[] = {
      {"ASCII", "a", R::valid, 1, 0},
      {"four bytes", "\xF0\x9F\x8E\xB9", R::valid, 4, 0},
      {"bad lead", "\xC1\x80", R::invalid, 0, 0},
      {"bad second byte", "\xE0\x9F\x80", R::invalid, 0, 1},
      {"bad third byte", "\xE2\x82\x41", R::invalid, 0, 2},
      {"cut short", "\xF0\x9F", R::truncated, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Utf8Sequence s = check_utf8_sequence(c.bytes, 0);
    EXPECT_EQ(s.result, c.result);
    if (c.result == R::valid) {
      EXPECT_EQ(s.length, c.length);
    } else {
      EXPECT_EQ(s.at, c.at);
    }
  }
}

// A failed check consumes one byte, so each malformed byte becomes its own U+FFFD. The three-byte
// surrogate gives three, and "\xC0\xAF" gives two before the x.
TEST(Utf8, DecodingReplacesEachMalformedByte) {
  struct Case {
    const char* name;
    std::string bytes;
    std::u32string code_points;
  };
  const Case cases[] = {
      {"empty", "", U""},
      {"mixed lengths", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9", U"a\u00E9\u20AC\U0001F3B9"},
      {"overlong form", "\xC0\xAFx", U"\uFFFD\uFFFDx"},
      {"surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"cut short at the end", "ok\xE2\x82", U"ok\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_utf8(c.bytes), c.code_points);
  }
}

// The text holds the last and first code point of each length, from 1 to 4 bytes, up to U+10FFFF.
// The expected bytes pin each boundary's encoding.
TEST(Utf8, EncodingRoundTripsEveryLength) {
  const std::u32string text = U"a\u007F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
  const std::string bytes = encode_utf8(text);
  EXPECT_EQ(bytes, "a\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
  EXPECT_TRUE(is_valid_utf8(bytes));
  EXPECT_EQ(decode_utf8(bytes), text);
}

}  // namespace
}  // namespace drovmere
