// The main of every test program. A folder's test program holds the tests
// of several test files: run with --sources=<file>[,<file>...] (paths from
// the repository root), it runs only the tests defined in those files, so
// that each CTest test runs the cases it would run as a program of its own,
// with GoogleTest's sharding on top. A --gtest_filter (or GTEST_FILTER)
// chooses among all the program's tests as usual, with or without
// --sources: the test names are unique in the program, and a death test's
// child process is started with the parent's arguments and a filter naming
// its one test.
//
// A run passes only what ran (test_main.hpp). Under CI a program that runs no
// test fails, saying why: a filter or a shard that matches none of its tests
// (from the command line or the environment), a repeat count of 0. Only a
// command line that asks for the list of tests or for help runs none by
// design. Without CI, a program whose tests passed but some were skipped
// (a tool they need is missing) ends with SKIPPED_STATUS, which CTest counts
// as skipped (the SKIP_RETURN_CODE drovmere_add_test gives every test), and
// prints what was missing as a CTest label, "<CTestLabel>skipped: <what is
// missing></CTestLabel>": ctest takes the line out of the output and lists
// the label with the number of its tests in its label summary, where a
// developer sees it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/tests/support/test_main.hpp"

namespace {

constexpr std::string_view SOURCES_FLAG = "--sources=";

// The exit status of a run whose tests passed but some were skipped, set by
// the build so that it matches the tests' SKIP_RETURN_CODE.
constexpr int SKIPPED_STATUS = DROVMERE_TEST_SKIPPED_STATUS;

// Whether the command line asks only for the list of tests or for GoogleTest's
// help (its own spellings), which run no test by design.
bool lists_or_helps(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--gtest_list_tests") || arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?" ||
        arg == "--gtest_help") {
      return true;
    }
  }
  return false;
}

// Counts the tests that started, whatever chose them and however often.
class StartCounter : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override { ++started_; }
  [[nodiscard]] int started() const { return started_; }

 private:
  int started_ = 0;
};

// Why a run under CI started no test, for the person who reads the log; the
// filter unless --sources made it.
void report_nothing_ran(bool filter_from_sources) {
  std::string why = filter_from_sources ? "the tests of --sources" : "the filter \"" + GTEST_FLAG_GET(filter) + "\"";
  for (const char* shard : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"}) {
    if (const char* value = std::getenv(shard)) why += std::string(", ") + shard + "=" + value;
  }
  if (GTEST_FLAG_GET(repeat) == 0) why += ", a repeat count of 0";
  std::fprintf(stderr,
               "No test ran (%s), which fails a test program under CI (CI is set): a run passes only what ran. "
               "Unset the GTEST_ settings of the environment (./test does) or choose tests that exist.\n",
               why.c_str());
}

// Without CI: what the skipped tests missed, as CTest labels (one per
// distinct reason); whether any test was skipped.
bool report_skipped() {
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  if (unit.skipped_test_count() == 0) return false;
  std::set<std::string> missing;
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestResult& result = *suite.GetTestInfo(t)->result();
      if (!result.Skipped()) continue;
      std::string what = "a test skipped itself";
      for (int p = 0; p < result.test_property_count(); ++p) {
        const testing::TestProperty& property = result.GetTestProperty(p);
        if (property.key() == std::string_view(drovmere::test::MISSING_PROPERTY)) what = property.value();
      }
      missing.insert(what);
    }
  }
  std::printf("%d tests skipped: exit status %d, which CTest counts as skipped\n", unit.skipped_test_count(),
              SKIPPED_STATUS);
  for (const std::string& what : missing) std::printf("<CTestLabel>skipped: %s</CTestLabel>\n", what.c_str());
  return true;
}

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
  const bool runs_no_test_by_design = lists_or_helps(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  auto* counter = new StartCounter;  // GoogleTest owns its listeners
  testing::UnitTest::GetInstance()->listeners().Append(counter);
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
  const bool filter_from_sources = restricted && GTEST_FLAG_GET(filter) == "*";
  if (filter_from_sources) {
    const std::string filter = filter_for(sources);
    if (filter.empty()) {
      std::fprintf(stderr, "no tests are defined in the files given by --sources\n");
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  const int status = RUN_ALL_TESTS();
  if (status != 0 || runs_no_test_by_design) return status;
  if (drovmere::test::under_ci()) {
    if (counter->started() > 0) return 0;
    report_nothing_ran(filter_from_sources);
    return 1;
  }
  return report_skipped() ? SKIPPED_STATUS : 0;
}
