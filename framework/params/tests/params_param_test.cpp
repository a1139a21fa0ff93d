/*
 * Tests FloatParam, IntParam and EnumParam: values set in plain or normalised form are limited to
 * their range, and NaN falls to the lowest value. Text conversion goes through the given
 * callbacks, or through plain numbers and entry names when there are none. Stores are counted in
 * an atomic counter that parameters share. Each table-driven test runs its cases under
 * SCOPED_TRACE so that a failure names its case.
 */
#include "framework/params/param.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace drovmere {
namespace {

// Fed to the setters as broken input; each such case expects the lowest value of the range.
constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();

EnumParam make_mode() {
  return EnumParam("Mode", {{"transpose", "Transpose"}, {"retrigger", "Retrigger"}, {"ignore", "Ignore"}});
}

TEST(FloatParam, StoresLimitedValues) {
  FloatParam param("Cutoff", 3500.0f, ParamRange::skewed(20.0f, 20000.0f, 0.25f));
  EXPECT_EQ(param.kind(), ParamKind::floating);
  EXPECT_EQ(param.name(), "Cutoff");
  EXPECT_EQ(param.value(), 3500.0f);
  EXPECT_EQ(param.default_plain(), 3500.0f);
  struct Case {
    const char* name;
    float set;
    float expected;
  };
  // NaN set as a plain value falls to 20, the minimum, as ParamRange::clamp treats it.
  const Case cases[] = {
      {"inside", 440.0f, 440.0f},
      {"below", 1.0f, 20.0f},
      {"above", 1e9f, 20000.0f},
      {"not a number", NOT_A_NUMBER, 20.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    param.set_plain(c.set);
    EXPECT_EQ(param.plain(), c.expected);
  }
  // Position 1 comes back as exactly the maximum because unnormalise limits its result.
  param.set_normalised(1.0f);
  EXPECT_EQ(param.value(), 20000.0f);
  EXPECT_EQ(param.normalised(), 1.0f);
  param.reset_to_default();
  EXPECT_EQ(param.value(), 3500.0f);
}

TEST(FloatParam, UsesItsTextCallbacks) {
  FloatParam param(
      "Level", 0.5f, ParamRange::linear(0.0f, 1.0f),
      [](float v) { return "level " + std::to_string(static_cast<int>(v * 100.0f)); },
      [](std::string_view t) -> std::optional<float> {
        if (t == "full") return 1.0f;
        if (t == "loud") return 7.0f;
        return std::nullopt;
      });
  // The format callback gets the plain value, so 0.25 * 100 gives "level 25".
  EXPECT_EQ(param.text_for(0.25f), "level 25");
  EXPECT_EQ(param.value_text(), "level 50");
  EXPECT_EQ(param.plain_from_text("full"), 1.0f);
  EXPECT_EQ(param.plain_from_text("loud"), 1.0f);  // limited to the range
  EXPECT_EQ(param.plain_from_text("soft"), std::nullopt);
}

TEST(FloatParam, PlainNumberTextsWithoutCallbacks) {
  FloatParam param("Amount", 0.0f, ParamRange::linear(-1.0f, 1.0f));
  EXPECT_EQ(param.text_for(0.25f), "0.25");
  struct Case {
    const char* text;
    std::optional<float> expected;
  };
  // Without a parse callback, surrounding spaces are accepted and -3 is limited to -1; text that
  // is not a number, or is empty, gives nullopt.
  const Case cases[] = {{" 0.5 ", 0.5f}, {"-3", -1.0f}, {"x", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(param.plain_from_text(c.text), c.expected);
  }
}

TEST(IntParam, RoundsAndMapsWholeNumbers) {
  // The range 0 to 4 has four steps, each 0.25 of travel, so the default of 2 sits at 0.5.
  IntParam param("Shape", 2, 0, 4);
  EXPECT_EQ(param.kind(), ParamKind::integer);
  EXPECT_EQ(param.value(), 2);
  EXPECT_EQ(param.normalised(), 0.5f);
  struct Case {
    const char* name;
    float normalised;
    std::int32_t expected;
  };
  // A normalised input goes to the nearest step: 0.125 * 4 = 0.5 rounds up to 1, while 0.124 * 4 =
  // 0.496 stays at 0.
  const Case cases[] = {
      {"start", 0.0f, 0},      {"just below half step", 0.124f, 0}, {"half step rounds up", 0.125f, 1},
      {"end", 1.0f, 4},        {"past end", 2.0f, 4},               {"before start", -1.0f, 0},
      {"not a number", NOT_A_NUMBER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    param.set_normalised(c.normalised);
    EXPECT_EQ(param.value(), c.expected);
  }
  // A plain 2.5 also rounds to the nearest whole number, 3; -7 is limited to 0.
  param.set_plain(2.5f);
  EXPECT_EQ(param.value(), 3);
  param.set_plain(-7.0f);
  EXPECT_EQ(param.value(), 0);
  EXPECT_EQ(param.normalise(-1.0f), 0.0f);
  EXPECT_EQ(param.normalise(9.0f), 1.0f);
  // Out-of-range plain values are limited before mapping; plain 1 is 1 of 4 steps, so 0.25.
  EXPECT_EQ(param.normalise(1.0f), 0.25f);
}

TEST(IntParam, TextsFromCallbacksOrDigits) {
  IntParam plain("Count", 0, 0, 6);
  EXPECT_EQ(plain.text_for(3.0f), "3");
  EXPECT_EQ(plain.plain_from_text(" 5 "), 5.0f);
  // Digits outside 0 to 6 are refused, not limited, unlike the parsed number -3 for FloatParam.
  EXPECT_EQ(plain.plain_from_text("7"), std::nullopt);
  EXPECT_EQ(plain.plain_from_text("+"), std::nullopt);

  IntParam labelled(
      "Count", 0, 0, 6, [](std::int32_t v) { return "n" + std::to_string(v); },
      [](std::string_view t) -> std::optional<std::int32_t> {
        if (t == "six") return 6;
        if (t == "nine") return 9;
        return std::nullopt;
      });
  EXPECT_EQ(labelled.text_for(4.0f), "n4");
  // The format callback gets a value outside the range as it is, with no limiting.
  EXPECT_EQ(labelled.text_for(-3.0f), "n-3");
  EXPECT_EQ(labelled.plain_from_text("six"), 6.0f);
  // A parsed 9 outside the range is refused too.
  EXPECT_EQ(labelled.plain_from_text("nine"), std::nullopt);
}

TEST(EnumParam, IndexNormalisedAndTexts) {
  EnumParam mode = make_mode();
  EXPECT_EQ(mode.kind(), ParamKind::enumerated);
  EXPECT_EQ(mode.index(), 0u);
  // Three entries sit at positions 0, 0.5 and 1; 0.76 lands nearest index 2.
  mode.set_normalised(0.5f);
  EXPECT_EQ(mode.index(), 1u);
  EXPECT_EQ(mode.normalised(), 0.5f);
  mode.set_normalised(0.76f);
  EXPECT_EQ(mode.index(), 2u);
  EXPECT_EQ(mode.value_text(), "Ignore");
  // An index past the last entry gives empty text.
  EXPECT_EQ(mode.text_for(7.0f), "");
  struct Case {
    const char* text;
    std::optional<float> expected;
  };
  // Text matches an entry name, ignoring case and surrounding spaces, or a valid index written in
  // digits; extra characters, indices out of range and empty text all fail.
  const Case cases[] = {
      {"Retrigger", 1.0f}, {"  iGNORE ", 2.0f}, {"2", 2.0f},          {"3", std::nullopt},
      {"-1", std::nullopt}, {"ignore!", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mode.plain_from_text(c.text), c.expected);
  }
}

TEST(EnumParam, DefaultIndexIsKept) {
  // The third argument is the default index, which is also reported as the plain default 2.
  EnumParam param("Shape", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, 2);
  EXPECT_EQ(param.index(), 2u);
  EXPECT_EQ(param.default_plain(), 2.0f);
  param.set_plain(0.0f);
  param.reset_to_default();
  EXPECT_EQ(param.index(), 2u);
}

// Every stored value counts in the counter its parameters share, whatever
// the way it was stored (even the same value again); nothing else counts.
TEST(Param, CountsEveryStoreInTheSharedCounter) {
  std::atomic<std::uint64_t> stores{0};
  FloatParam cutoff("Cutoff", 3500.0f, ParamRange::skewed(20.0f, 20000.0f, 0.25f));
  IntParam wave("Wave", 2, 0, 4);
  EnumParam mode = make_mode();
  FloatParam uncounted("Pan", 0.0f, ParamRange::linear(-1.0f, 1.0f));
  // Only these three are attached to the counter; `uncounted` has none.
  for (Param* p : std::initializer_list<Param*>{&cutoff, &wave, &mode}) p->count_stores_in(&stores);
  struct Step {
    const char* name;
    std::function<void()> act;
    std::uint64_t expected;
  };
  // The expected totals add up from step to step because the counter is never reset.
  const Step steps[] = {
      {"reading", [&] { (void)cutoff.plain(); (void)wave.normalised(); }, 0},
      {"a parameter without a counter", [&] { uncounted.set_plain(0.5f); }, 0},
      {"set_plain", [&] { cutoff.set_plain(440.0f); }, 1},
      {"the same value again", [&] { cutoff.set_plain(440.0f); }, 2},
      {"set_normalised", [&] { wave.set_normalised(1.0f); }, 3},
      {"reset_to_default", [&] { mode.reset_to_default(); }, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    EXPECT_EQ(stores.load(), step.expected);
  }
}

}  // namespace
}  // namespace drovmere
