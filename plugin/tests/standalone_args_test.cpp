#include "plugin/standalone.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovmere {
namespace {

using Args = std::vector<std::string>;

struct PresetCase {
  const char* name;
  Args in;
  Args runner;
  std::optional<std::string> path;
};

TEST(PresetOption, TakesFirstPathAndPassesTheRestOn) {
  const PresetCase cases[] = {
      {"no option", {"drovmere", "-b", "dummy"}, {"drovmere", "-b", "dummy"}, std::nullopt},
      {"separate value", {"drovmere", "--preset", "a.json", "-p", "64"}, {"drovmere", "-p", "64"}, "a.json"},
      {"equals form", {"drovmere", "--preset=a.json"}, {"drovmere"}, "a.json"},
      {"empty equals form", {"drovmere", "--preset="}, {"drovmere"}, ""},
      {"first of two wins", {"drovmere", "--preset", "a.json", "--preset=b.json"}, {"drovmere"}, "a.json"},
      {"first of two wins, equals first", {"drovmere", "--preset=a.json", "--preset", "b.json"}, {"drovmere"}, "a.json"},
      {"next argument whatever it is", {"drovmere", "--preset", "--backend", "dummy"}, {"drovmere", "dummy"}, "--backend"},
      {"look-alike goes to the runner", {"drovmere", "--presetx", "y"}, {"drovmere", "--presetx", "y"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PresetOption out = take_preset_option(c.in);
    EXPECT_FALSE(out.missing_file_name);
    EXPECT_EQ(out.runner_args, c.runner);
    EXPECT_EQ(out.path, c.path);
  }
}

TEST(PresetOption, LastArgumentIsMissingFileName) {
  for (const Args& in : {Args{"drovmere", "--preset"}, Args{"drovmere", "--preset=a", "--preset"}}) {
    EXPECT_TRUE(take_preset_option(in).missing_file_name);
  }
}

TEST(SetOnceText, FirstSetWins) {
  SetOnceText cell;
  EXPECT_FALSE(cell.get().has_value());
  EXPECT_TRUE(cell.set("a.json"));
  EXPECT_FALSE(cell.set("b.json"));
  EXPECT_EQ(cell.get(), "a.json");
}

}  // namespace
}  // namespace drovmere
