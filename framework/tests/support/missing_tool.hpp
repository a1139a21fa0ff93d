#pragma once
// Tests that need a tool or a file from a package (jackd, Xvfb, a system
// font) and find it missing cannot run. A skipped test counts as passed, so
// on a machine where installing the packages failed a skip would leave the
// run green with the test never run: under CI (the environment variable CI
// set, as CI services and ./test set it) such a test fails instead. A
// developer's own run (ctest, or a test program run by hand) skips it and
// says why.

#include <cctype>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace drovmere::test {

// Whether a missing tool fails the test: CI is set to anything but "", "0"
// or "false" (in any case).
[[nodiscard]] inline bool missing_tools_fail() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value(ci);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !value.empty() && value != "0" && value != "false";
}

}  // namespace drovmere::test

// In a test's body or its fixture's SetUp: unless `available`, ends the test
// there, skipped with `why` (what is missing and its package), or failed with
// it under CI. GoogleTest's skip and failure both return from the function,
// hence a macro.
#define DROVMERE_REQUIRE_TOOL(available, why)                                                    \
  do {                                                                                           \
    if (!(available)) {                                                                          \
      if (::drovmere::test::missing_tools_fail()) {                                              \
        GTEST_FAIL() << (why) << "; the test did not run, which fails it under CI (CI is set; "  \
                     << "scripts/install-deps installs what the tests need)";                    \
      } else {                                                                                   \
        GTEST_SKIP() << (why) << "; skipped (under CI and ./test a test that cannot run fails)"; \
      }                                                                                          \
    }                                                                                            \
  } while (false)
