/*
 * Gives gtest assertions that compare floats, rectangles and points by their bit patterns rather
 * than within a tolerance; same_rect and same_point apply same_bits field by field, and each
 * failure message prints the values that differ.
 */
#pragma once
// Bit-exact comparison of layout numbers: single-precision results must match
// the expected values exactly, not within a tolerance.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "plugin/face/geometry.hpp"

namespace drovmere::testing {

inline ::testing::AssertionResult same_bits(float actual, float expected) {
  // Comparing the 32-bit patterns makes 0.0f and -0.0f differ, while a NaN matches a NaN with
  // identical bits.
  if (std::bit_cast<std::uint32_t>(actual) == std::bit_cast<std::uint32_t>(expected)) {
    return ::testing::AssertionSuccess();
  }
  // Hexfloat shows each value's exact bits, where the decimal form alone could print two different
  // floats alike.
  return ::testing::AssertionFailure() << std::hexfloat << actual << " is not " << expected << std::defaultfloat
                                       << " (" << actual << " vs " << expected << ")";
}

inline ::testing::AssertionResult same_rect(const Rect& actual, const Rect& expected) {
  if (same_bits(actual.x, expected.x) && same_bits(actual.y, expected.y) &&
      same_bits(actual.width, expected.width) && same_bits(actual.height, expected.height)) {
    return ::testing::AssertionSuccess();
  }
  // The message prints the fields in decimal at the stream's default precision, so two rectangles
  // may print the same yet differ in low bits.
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.width << ", "
                                       << actual.height << ") is not (" << expected.x << ", " << expected.y << ", "
                                       << expected.width << ", " << expected.height << ")";
}

inline ::testing::AssertionResult same_point(const Point& actual, const Point& expected) {
  if (same_bits(actual.x, expected.x) && same_bits(actual.y, expected.y)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ") is not (" << expected.x << ", "
                                       << expected.y << ")";
}

}  // namespace drovmere::testing
