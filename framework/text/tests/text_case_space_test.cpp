// Letter case and white space: the ASCII helpers and the Unicode ones.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "framework/text/ascii.hpp"
#include "framework/text/unicode_text.hpp"
#include "framework/text/utf8.hpp"

namespace drovmere {
namespace {

// Folding must touch only A to Z and a to z. "@[" and "`{" differ by 0x20 as letters do, yet must
// not match. É and é in UTF-8 differ in a non-ASCII byte, which is compared as it is.
TEST(AsciiText, CaseFoldingTouchesOnlyAsciiLetters) {
  struct Case {
    const char* name;
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"same", "stderr", "stderr", true},
      {"upper and lower", "StdErr", "sTDeRR", true},
      {"different length", "on", "one", false},
      {"neighbours of the letters", "@[", "`{", false},
      {"non-ASCII bytes compare as they are", "\xC3\x89", "\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(equal_ignoring_ascii_case(c.a, c.b), c.equal);
  }
}

// The ASCII trim also removes form feed and vertical tab, but not the two-byte no-break space.
TEST(AsciiText, TrimsAsciiSpaceOnly) {
  EXPECT_EQ(trim_ascii_space(" \t\n\r\f\v12 3\v"), "12 3");
  EXPECT_EQ(trim_ascii_space("   "), "");
  EXPECT_EQ(trim_ascii_space("\xC2\xA0" "5"), "\xC2\xA0" "5");  // no-break space is not ASCII
}

// A malformed byte decodes as U+FFFD, which is no space, so it survives the trim.
TEST(UnicodeText, TrimsUnicodeSpaceOnTheUtf8Form) {
  struct Case {
    const char* name;
    std::string text;
    std::string trimmed;
  };
  const Case cases[] = {
      {"ASCII spaces", "  a b  ", "a b"},
      {"no-break and ideographic spaces", "\xC2\xA0x\xE3\x80\x80", "x"},
      {"only spaces", "\xE2\x80\x83 ", ""},
      {"a malformed byte is kept", " \xFF ", "\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trim_unicode_space(std::string_view(c.text)), c.trimmed);
  }
}

// U+0130 lowers to two characters, i and a combining dot. The Kelvin sign lowers to ASCII k.
TEST(UnicodeText, LowerCasingIsFull) {
  EXPECT_EQ(to_lower_full(U"ABC\u00C9"), U"abc\u00E9");
  EXPECT_EQ(to_lower_full(U"\u0130"), U"i\u0307");  // one character becomes two
  EXPECT_EQ(to_lower_full(U"\u212A"), U"k");        // Kelvin sign
}

}  // namespace
}  // namespace drovmere
