/*
 * Tests the text measuring helpers against fixed expectations: character counts of UTF-8 text,
 * full upper-casing, widths rounded to 64ths, the effect of single precision, and greedy word
 * wrapping. Each table-driven test runs its cases under SCOPED_TRACE, so a failure names its case.
 * Widths are compared by their bits, because a layout places each item after the widths before it.
 */
#include "plugin/face/text/text_metrics.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace drovmere {
namespace {

// Layout numbers are compared bit for bit: a width off by one rounding step
// moves everything after it.
void expect_same_float(float actual, float expected) {
  // Comparing the bit patterns rejects any difference at all, even one EXPECT_FLOAT_EQ would
  // accept as within a few units in the last place.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(actual), std::bit_cast<std::uint32_t>(expected))
      << actual << " != " << expected;
}

TEST(TextMetrics, CountsUnicodeScalarValuesNotBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t chars;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0},
      {"ASCII", "Filter", 6},
      {"page key with an en dash", "1\u201316", 4},
      {"minus sign value", "\u22125.0 st", 7},
      {"character beyond the first plane", "\U0001F600!", 2},
      {"stray continuation byte counts as one", std::string("a\x80" "b"), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(char_count(c.text), c.chars);
  }
}

TEST(TextMetrics, UpperCasesFullyInUtf8) {
  EXPECT_EQ(upper_text("Osc 1 wave"), "OSC 1 WAVE");
  // Full upper-casing can lengthen the text: U+00DF turns into two letters.
  EXPECT_EQ(upper_text("Stra\u00DFe"), "STRASSE");
  EXPECT_EQ(upper_text("\u2212" "0.40 hz"), "\u2212" "0.40 HZ");
  EXPECT_EQ(upper_text(""), "");
}

TEST(TextMetrics, WidthsRoundDownTo64thsAndAddOne) {
  struct Case {
    const char* name;
    float width;
    float expected;
  };
  // Traced: at size 11 the advance is 6.05, and 13 * 6.05 = 78.65, then 64 * 78.65 = 5033.6, which
  // floors to 5033, plus 1 gives 5034 / 64 = 78.65625. For seven characters, 42.35 * 64 = 2710.4
  // gives 2711 / 64. For 13 * 8.25 = 107.25 exactly, 6864 + 1 = 6865 / 64.
  const std::vector<Case> cases = {
      {"one character at 6.49", advance_width(1, 6.49f), 6.5f},
      {"thirteen characters at size 11", text_width(13, 11.0f, 0.0f), 78.65625f},
      {"seven characters at size 11", text_width(7, 11.0f, 0.0f), 42.359375f},
      {"nothing is still 1/64 wide", text_width(0, 11.0f, 0.44f), 0.015625f},
      {"caption CHAIN at 6.93", advance_width(5, 6.93f), 34.65625f},
      {"unit text steps at 6.49", advance_width(5, 6.49f), 32.453125f},
      {"label of 13 characters at 7.15", advance_width(13, 7.15f), 92.953125f},
      {"term of 18 characters at 6.93", advance_width(18, 6.93f), 124.75f},
      // An exact product is still rounded up by 1/64.
      {"13 values at 8.25", advance_width(13, 8.25f), 107.265625f},
      {"size 11 and spacing 0.44 is advance 6.49", text_width(146, 11.0f, 0.44f), advance_width(146, 6.49f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_same_float(c.width, c.expected);
  }
}

// The estimate is taken in single precision: 5 characters at the f32 advance
// 6.6 make 33 exactly after the product rounds, so the width is 33 + 1/64.
// The same operands multiplied in double stay just below 33 and floor to
// 2111/64 + 1/64 = 33, a page key 1/64 narrower.
TEST(TextMetrics, SinglePrecisionGivesTheEstimateThatDoubleWouldMiss) {
  const float advance = 6.6f;
  expect_same_float(advance_width(5, advance), 33.015625f);
  // The same formula is rebuilt in double here, and compared exactly, to show the result the f32
  // path avoids.
  const double in_double = (std::floor(64.0 * (static_cast<double>(advance) * 5.0)) + 1.0) / 64.0;
  EXPECT_EQ(in_double, 33.0);
}

TEST(WrapText, BreaksGreedilyAtSpaces) {
  struct Case {
    const char* name;
    std::string text;
    float size;
    float spacing;
    float max_width;
    std::vector<std::string> lines;
  };
  const std::string help =
      "Arrow keys move along the steps, Page Up and Page Down turn the page, Space presses a step and "
      "Delete empties it. The step you are on opens below.";
  // Traced at size 11: "one two" is 7 characters, 42.36 wide, so it fits within 50, while "one two
  // three" is 13 characters, 78.65625 wide, so it fits only from 78.65625 up. A leading space
  // yields an empty first word, which the still-empty line absorbs. Spaces alone yield only empty
  // words, so no line. In the last case, 6 characters at advance 5.5 give 2113 / 64 = 33.015625,
  // which is within 33.02; counting bytes would give 12.
  const std::vector<Case> cases = {
      {"empty text gives no line", "", 11.0f, 0.0f, 50.0f, {}},
      {"three words at 50", "one two three", 11.0f, 0.0f, 50.0f, {"one two", "three"}},
      {"all on one line when it fits", "one two three", 11.0f, 0.0f, 78.65625f, {"one two three"}},
      {"a 1/64 too narrow breaks", "one two three", 11.0f, 0.0f, 78.640625f, {"one two", "three"}},
      {"a word wider than the line stays whole", "unbreakable word", 11.0f, 0.0f, 20.0f, {"unbreakable", "word"}},
      {"consecutive spaces keep an empty word", "a  b", 11.0f, 0.0f, 1000.0f, {"a  b"}},
      {"a leading space is dropped with its empty word", " a", 11.0f, 0.0f, 1000.0f, {"a"}},
      {"a trailing space stays", "a ", 11.0f, 0.0f, 1000.0f, {"a "}},
      {"spaces only give no line", "   ", 11.0f, 0.0f, 1000.0f, {}},
      {"help text at 1200", help, 11.0f, 0.44f, 1200.0f, {help}},
      {"help text at 900",
       help,
       11.0f,
       0.44f,
       900.0f,
       {"Arrow keys move along the steps, Page Up and Page Down turn the page, Space presses a step and "
        "Delete empties it. The step you are on",
        "opens below."}},
      {"multi-byte characters count once", "\u2212\u2212\u2212 ab", 10.0f, 0.0f, 33.02f, {"\u2212\u2212\u2212 ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wrap_text(c.text, c.size, c.spacing, c.max_width), c.lines);
  }
}

}  // namespace
}  // namespace drovmere
