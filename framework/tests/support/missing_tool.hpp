#pragma once
// Tests that need a tool or a file from a package (jackd, Xvfb, xdotool, a
// system font) and find it missing cannot run. Under CI (the environment
// variable CI set, as CI services and ./test set it) such a test fails, so
// that a machine where installing the packages failed cannot pass untested.
// A developer's own run (ctest, or a test program run by hand) skips it and
// says what is missing: the test program then ends with the status CTest
// counts as skipped, and names what was missing to CTest as a label, which
// ctest's label summary shows (core/base/tests/support/test_main.cpp).

#include <gtest/gtest.h>

#include "core/base/tests/support/test_main.hpp"

// In a test's body or its fixture's SetUp: unless `available`, ends the test
// there, skipped with `why` (what is missing and its package), or failed with
// it under CI. GoogleTest's skip and failure both return from the function,
// hence a macro.
#define DROVMERE_REQUIRE_TOOL(available, why)                                                    \
  do {                                                                                           \
    if (!(available)) {                                                                          \
      if (::drovmere::test::under_ci()) {                                                        \
        GTEST_FAIL() << (why) << "; the test did not run, which fails it under CI (CI is set; "  \
                     << "scripts/install-deps installs what the tests need)";                    \
      } else {                                                                                   \
        ::testing::Test::RecordProperty(::drovmere::test::MISSING_PROPERTY, (why));              \
        GTEST_SKIP() << (why) << "; skipped (under CI and ./test a test that cannot run fails)"; \
      }                                                                                          \
    }                                                                                            \
  } while (false)
