// Number texts of patch files: the shortest decimal that reads back as the
// same float, always written positionally.

#include "framework/text/number_text.hpp"
#include "framework/text/tests/support/test_seed.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace drovmere {
namespace {

// One float, the exact text number_text must give for it, and a name for the trace.
struct FloatCase {
  const char* name;
  float value;
  const char* text;
};

TEST(NumberText, WritesFloatsPositionally) {
  // In float arithmetic this sum lands on a different value than 0.65f, so its shortest round-trip
  // text needs eight digits.
  const float demo_velocity = 0.55f + 0.1f * 1.0f;  // a sum that is not 0.65f
  // 1e20f has the single shortest digit "1" and exponent 20, so the decimal point falls 21 places
  // in and 20 zeros are padded. The smallest subnormal's shortest form is 1e-45, written as "0."
  // with 44 zeros and then the digit.
  const FloatCase cases[] = {
      {"whole", 3500.0f, "3500"},
      {"fraction", 0.35f, "0.35"},
      {"negative whole", -50.0f, "-50"},
      {"small, no exponent", 0.0000001f, "0.0000001"},
      {"zero", 0.0f, "0"},
      {"negative zero", -0.0f, "0"},
      {"one", 1.0f, "1"},
      {"velocity", 0.8f, "0.8"},
      {"needs eight digits", demo_velocity, "0.65000004"},
      {"third", 1.0f / 3.0f, "0.33333334"},
      {"display precision", 1234.6f, "1234.6"},
      {"negative fraction", -12.4f, "-12.4"},
      {"beyond 2^24 keeps shortest digits", 16777217.0f, "16777216"},
      {"large shortest digits padded", 1e20f, "100000000000000000000"},
      {"largest float", std::numeric_limits<float>::max(), "340282350000000000000000000000000000000"},
      {"smallest subnormal", std::numeric_limits<float>::denorm_min(),
       "0.000000000000000000000000000000000000000000001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

// The largest double has 17 shortest digits and exponent 308, so 309 - 17 = 292 zeros are padded.
// The smallest subnormal double is 5e-324, written as "0.", 323 zeros and "5".
TEST(NumberText, WritesDoublesPositionally) {
  struct Case { const char* name; double value; std::string text; };
  const Case cases[] = {
      {"tempo with half", 128.5, "128.5"},
      {"tempo with thousandth", 120.001, "120.001"},
      {"whole", 30000.0, "30000"},
      {"negative small", -0.0000001, "-0.0000001"},
      {"negative zero", -0.0, "0"},
      {"one tenth", 0.1, "0.1"},
      {"1e23 as shortest digits", 1e23, "1" + std::string(23, '0')},
      {"largest double", std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "0." + std::string(323, '0') + "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decimal_text(c.value), c.text);
  }
}

// Non-finite values skip the positional layout and keep the names from the scientific form.
TEST(NumberText, NonFiniteValuesGiveTheirNames) {
  EXPECT_EQ(number_text(std::numeric_limits<float>::quiet_NaN()), "nan");
  EXPECT_EQ(number_text(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(number_text(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(decimal_text(std::numeric_limits<double>::infinity()), "inf");
}

// Every text reads back as the same float, has no exponent, no "+", no
// trailing zeros after a point, and is no longer than the shortest
// scientific form allows.
TEST(NumberText, RandomFloatsReadBackExactly) {
  // The seed is both printed and traced, so a failing run can be replayed by setting
  // DROVMERE_TEST_SEED to it.
  const std::uint64_t seed = test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with DROVMERE_TEST_SEED)");
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 20000; ++i) {
    // Random bit patterns reach every exponent, both signs and the subnormals.
    std::uint32_t bits = static_cast<std::uint32_t>(rng());
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    // NaN and infinity are skipped because their texts are names, not numbers that could read
    // back.
    if (!std::isfinite(value)) continue;
    const std::string text = number_text(value);
    ASSERT_EQ(text.find_first_of("eE+"), std::string::npos) << text;
    if (text.find('.') != std::string::npos) {
      ASSERT_NE(text.back(), '0') << text;
    }
    float back = 0.0f;
    // The whole text must be consumed. -0.0f writes as "0" and reads back as +0, which still
    // compares equal.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc{}) << text;
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    ASSERT_EQ(back, value) << text;
    // As many significant digits as the shortest scientific form has.
    char sci[64];
    // This counts the digits of the scientific mantissa, stopping at the 'e'.
    const auto s = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::size_t sci_digits = 0;
    for (const char* p = sci; p < s.ptr && *p != 'e'; ++p) sci_digits += (*p >= '0' && *p <= '9');
    // Leading zeros, as in "0.00012", are not significant and are not counted.
    std::size_t digits = 0;
    bool leading = true;
    for (const char ch : text) {
      if (ch < '0' || ch > '9') continue;
      if (leading && ch == '0') continue;
      leading = false;
      ++digits;
    }
    // Whole numbers may carry padding zeros; strip them before comparing.
    std::string significant = text;
    // For a whole number such as 3500, the text's digits 3500 become 35, matching the two digits
    // of 3.5e+03.
    if (significant.find('.') == std::string::npos) {
      while (significant.size() > 1 && significant.back() == '0') {
        significant.pop_back();
        --digits;
      }
    }
    // Zero is skipped: its text "0" counts no significant digits, but its scientific form has one.
    if (value != 0.0f) {
      ASSERT_EQ(digits, sci_digits) << text << " vs " << std::string(sci, s.ptr);
    }
  }
}

}  // namespace
}  // namespace drovmere
