#pragma once
// Points and rectangles, single precision, x to the right and y downwards:
// in plate units (the GUI's logical points) for layouts, in canvas pixels for
// the points of a path.

namespace drovmere {

struct Point {
  float x = 0.0f;
  float y = 0.0f;

  friend bool operator==(const Point&, const Point&) = default;
};

// A layout rectangle: top-left corner and size.
struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace drovmere
