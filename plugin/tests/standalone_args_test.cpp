/*
 * Tests the standalone runner's command-line and preset helpers. take_preset_option takes the
 * first --preset path, in its separate or equals form, out of the arguments and passes the rest on
 * to the runner. It flags a --preset with nothing after it, and an empty name, so that the command
 * line can be refused. preset_file_note gives the start-up note for a path with no file behind it.
 * SetOnceText keeps the first text set into it.
 */
#include "plugin/standalone.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace drovmere {
namespace {

using Args = std::vector<std::string>;

// One table row: the input arguments, the arguments expected to reach the runner, and the preset
// path expected, or none.
struct PresetCase {
  const char* name;
  Args in;
  Args runner;
  std::optional<std::string> path;
};

// Every --preset occurrence is removed from the runner arguments, later ones included, but only
// the first one's value is kept as the path.
TEST(PresetOption, TakesFirstPathAndPassesTheRestOn) {
  const PresetCase cases[] = {
      {"no option", {"drovmere", "-b", "dummy"}, {"drovmere", "-b", "dummy"}, std::nullopt},
      {"separate value", {"drovmere", "--preset", "a.json", "-p", "64"}, {"drovmere", "-p", "64"}, "a.json"},
      {"equals form", {"drovmere", "--preset=a.json"}, {"drovmere"}, "a.json"},
      {"first of two wins", {"drovmere", "--preset", "a.json", "--preset=b.json"}, {"drovmere"}, "a.json"},
      {"first of two wins, equals first", {"drovmere", "--preset=a.json", "--preset", "b.json"}, {"drovmere"}, "a.json"},
      {"next argument whatever it is", {"drovmere", "--preset", "--backend", "dummy"}, {"drovmere", "dummy"}, "--backend"},
      {"look-alike goes to the runner", {"drovmere", "--presetx", "y"}, {"drovmere", "--presetx", "y"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // None of these rows may raise either error flag, since each has a non-empty value after every
    // --preset.
    const PresetOption out = take_preset_option(c.in);
    EXPECT_FALSE(out.missing_file_name);
    EXPECT_FALSE(out.empty_file_name);
    EXPECT_EQ(out.runner_args, c.runner);
    EXPECT_EQ(out.path, c.path);
  }
}

TEST(PresetOption, LastArgumentIsMissingFileName) {
  // A bare --preset at the end is flagged even when an earlier --preset already gave a path.
  for (const Args& in : {Args{"drovmere", "--preset"}, Args{"drovmere", "--preset=a", "--preset"}}) {
    EXPECT_TRUE(take_preset_option(in).missing_file_name);
  }
}

// An empty name, in either form and wherever it stands, names no file: the
// program refuses the command line.
TEST(PresetOption, AnEmptyFileNameIsSeen) {
  // The last row shows that an empty later value is flagged even though the first --preset named
  // a.json.
  for (const Args& in : {Args{"drovmere", "--preset="}, Args{"drovmere", "--preset", ""},
                         Args{"drovmere", "--preset", "", "-b", "dummy"},
                         Args{"drovmere", "--preset=a.json", "--preset="}}) {
    SCOPED_TRACE(testing::PrintToString(in));
    const PresetOption out = take_preset_option(in);
    EXPECT_TRUE(out.empty_file_name);
    EXPECT_FALSE(out.missing_file_name);
  }
}

// The start-up note: for a path with no file behind it, what Ctrl+S will do
// there; nothing where a save replaces what is there as usual (or refuses
// it, as it does a folder).
TEST(PresetFileNote, SaysWhatASaveWillDoWhereThereIsNoFile) {
  std::string pattern = (std::filesystem::temp_directory_path() / "drovmere-note-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so afterwards the pattern string holds the new
  // folder's name.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  std::ofstream(dir + "/there.json") << "{}";
  std::filesystem::create_directory(dir + "/folder");
  // The link targets are relative, so they resolve inside dir; loop.json points to itself, so
  // following it never reaches a file.
  std::filesystem::create_symlink("there.json", dir + "/good-link.json");
  std::filesystem::create_symlink("gone.json", dir + "/dangling.json");
  std::filesystem::create_symlink("loop.json", dir + "/loop.json");
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> note;
  };
  // A file, a link to a file and a folder get no note; only paths that a save would create, or
  // could not create, get one.
  const Case cases[] = {
      {"a file", dir + "/there.json", std::nullopt},
      {"a link to a file", dir + "/good-link.json", std::nullopt},
      {"a folder", dir + "/folder", std::nullopt},
      {"no file yet", dir + "/new.json", "the --preset file " + dir + "/new.json doesn't exist yet; Ctrl+S will create it"},
      {"no folder either", dir + "/none/new.json",
       "the --preset file " + dir +
           "/none/new.json doesn't exist, nor does its folder; Ctrl+S can't save it until the folder is made"},
      {"a dangling link", dir + "/dangling.json",
       "the --preset file " + dir +
           "/dangling.json is a link to gone.json, where there is no file; Ctrl+S will replace the link with a "
           "regular file"},
      {"a link to itself", dir + "/loop.json",
       "the --preset file " + dir +
           "/loop.json is a link to loop.json, where there is no file; Ctrl+S will replace the link with a regular "
           "file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preset_file_note(c.path), c.note);
  }
  // Cleans up only after all cases have run, so a failed EXPECT still leaves nothing behind.
  std::filesystem::remove_all(dir);
}

// The second set returns false and leaves the stored a.json in place.
TEST(SetOnceText, FirstSetWins) {
  SetOnceText cell;
  EXPECT_FALSE(cell.get().has_value());
  EXPECT_TRUE(cell.set("a.json"));
  EXPECT_FALSE(cell.set("b.json"));
  EXPECT_EQ(cell.get(), "a.json");
}

}  // namespace
}  // namespace drovmere
