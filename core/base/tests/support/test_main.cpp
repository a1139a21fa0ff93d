// The main of a folder's test program, which holds the tests of several test
// files. Run with --sources=<file>[,<file>...] (paths from the repository
// root), it runs only the tests defined in those files, so that each CTest
// test runs the cases it would run as a program of its own, with GoogleTest's
// sharding on top. A --gtest_filter (or GTEST_FILTER) chooses among all the
// program's tests as usual, with or without --sources: the test names are
// unique in the program, and a death test's child process is started with
// the parent's arguments and a filter naming its one test.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view SOURCES_FLAG = "--sources=";

std::vector<std::string> split_list(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view item = list.substr(0, comma);
    if (!item.empty()) items.emplace_back(item);
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return items;
}

// Whether a test compiled from `file` (the path the compiler was given,
// absolute or relative) is defined in `source`, a path from the root.
bool defined_in(std::string_view file, std::string_view source) {
  if (!file.ends_with(source)) return false;
  return file.size() == source.size() || file[file.size() - source.size() - 1] == '/';
}

// The filter that selects every test defined in one of `sources`; empty
// when they define none.
std::string filter_for(const std::vector<std::string>& sources) {
  std::string filter;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& test = *suite.GetTestInfo(t);
      for (const std::string& source : sources) {
        if (!defined_in(test.file(), source)) continue;
        if (!filter.empty()) filter += ':';
        filter += std::string(suite.name()) + '.' + test.name();
        break;
      }
    }
  }
  return filter;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::vector<std::string> sources;
  bool restricted = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with(SOURCES_FLAG)) {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
    restricted = true;
    for (std::string& source : split_list(arg.substr(SOURCES_FLAG.size()))) sources.push_back(std::move(source));
  }
  if (restricted && GTEST_FLAG_GET(filter) == "*") {
    const std::string filter = filter_for(sources);
    if (filter.empty()) {
      std::fprintf(stderr, "no tests are defined in the files given by --sources\n");
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
