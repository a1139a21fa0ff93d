// Typed numbers: what reads as a number and what does not, and the text a
// stepped value is written back as.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/typed_number.hpp"

namespace drovmere {
namespace {

// One parse case: an empty `expected` means the text must be rejected; otherwise it holds the
// double the text must read as, compared exactly and by sign.
struct ParseCase {
  const char* name;
  std::string text;
  std::optional<double> expected;
};

// Together the cases fix the grammar. A number is an optional sign (U+2212 counts, also in the
// exponent), digits with at most one point and at least one digit, and an optional exponent that
// has digits. Spaces are allowed only around it, Unicode ones included. Underflow reads as a zero
// of the same sign, and overflow is rejected.
TEST(ParseNumber, ReadsWholeDecimalNumbersOnly) {
  const std::vector<ParseCase> cases = {
      {"integer", "16", 16.0},
      {"decimal", "25.55", 25.55},
      {"leading point", ".5", 0.5},
      {"trailing point", "5.", 5.0},
      {"plus sign", "+7", 7.0},
      {"hyphen minus", "-3", -3.0},
      {"minus sign U+2212", "\u221212", -12.0},
      {"minus sign inside an exponent", "1e\u22122", 0.01},
      {"exponent", "2.5e2", 250.0},
      {"capital exponent with sign", "1E+3", 1000.0},
      {"spaces around", "  42 \t", 42.0},
      {"unicode spaces around", "\u00a0\u2003" "8\u3000", 8.0},
      {"leading zeros", "007", 7.0},
      {"negative zero", "-0", -0.0},
      {"past 32 bits", "4294967297", 4294967297.0},
      {"past 64 bits", "99999999999999999999999", 1e23},
      {"below a double's smallest", "1e-400", 0.0},
      {"below it, negative", "-0.0000001e-330", -0.0},
      {"empty", "", std::nullopt},
      {"only spaces", "   ", std::nullopt},
      {"lone minus", "-", std::nullopt},
      {"lone minus sign", "\u2212", std::nullopt},
      {"lone full stop", ".", std::nullopt},
      {"minus and point", "-.", std::nullopt},
      {"sign twice", "--1", std::nullopt},
      {"minus in the middle", "1-2", std::nullopt},
      {"two points", "1.2.3", std::nullopt},
      {"space inside", "1 2", std::nullopt},
      {"exponent without digits", "1e", std::nullopt},
      {"exponent alone", "e5", std::nullopt},
      {"letters after", "12ab", std::nullopt},
      {"unit after", "50%", std::nullopt},
      {"infinity", "inf", std::nullopt},
      {"infinity spelled", "infinity", std::nullopt},
      {"not a number", "nan", std::nullopt},
      {"hexadecimal", "0x10", std::nullopt},
      {"too large for a double", "1e400", std::nullopt},
      {"too large, many digits", std::string(400, '9'), std::nullopt},
      {"comma as point", "1,5", std::nullopt},
      {"full-width digits", "\uff11\uff12", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<double> got = parse_number(c.text);
    // ASSERT rather than EXPECT, so a mismatch ends this case before the next lines dereference an
    // empty optional.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << "text '" << c.text << "'";
    if (!got) continue;
    EXPECT_EQ(*got, *c.expected);
    // Needed because -0.0 == 0.0: without this check, "-0" and the negative underflow would pass
    // even if read as +0.
    EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected));
  }
}

// Each written text must parse back to the exact same double. So 0.1 + 0.2 is written with all
// seventeen digits rather than "0.3", and 1e23 is written out in full, with no exponent.
TEST(NumberEntryText, WritesTheShortestPositionalForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {17.0, "17"},     {25.6, "25.6"},   {0.81, "0.81"}, {25.5 + 0.1, "25.6"},
      {-1.0, "-1"},     {1e23, "100000000000000000000000"}, {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(number_entry_text(value), text);
    ASSERT_TRUE(parse_number(number_entry_text(value)).has_value());
    EXPECT_EQ(*parse_number(number_entry_text(value)), value) << "reads back as the same double";
  }
}

}  // namespace
}  // namespace drovmere
