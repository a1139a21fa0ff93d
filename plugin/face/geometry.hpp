#pragma once
// Points, single precision, x to the right and y downwards: in plate units
// (the GUI's logical points) for layouts, in canvas pixels for the points of
// a path; and the layout rectangle (Rect), which the window glue shares.

#include "framework/geometry/rect.hpp"

namespace drovmere {

// π / 180 in single precision: degrees to radians, as every painter turns
// them.
inline constexpr float RADIANS_PER_DEGREE = 0.017453292f;

struct Point {
  float x = 0.0f;
  float y = 0.0f;

  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace drovmere
