#pragma once
// What every test program's main (test_main.cpp) decides, shared with the
// tests that report to it. A test run passes only what ran: under CI (the
// environment variable CI set to anything but "", "0" or "false", in any
// case, as CI services and ./test set it) a test program that runs no test
// fails, and so does a test whose tool is missing
// (framework/tests/support/missing_tool.hpp). Without CI such a test is
// skipped, and its program tells CTest so and what was missing.

#include <cctype>
#include <cstdlib>
#include <string>

namespace drovmere::test {

[[nodiscard]] inline bool under_ci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string value(ci);
  for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !value.empty() && value != "0" && value != "false";
}

// The key of the test property (GoogleTest's RecordProperty) that holds
// what a skipped test found missing, for the program's main to report.
inline constexpr const char* MISSING_PROPERTY = "missing";

}  // namespace drovmere::test
