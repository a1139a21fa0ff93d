#pragma once
// Plate geometry: positions and rectangles in plate units (the GUI's logical
// points), single precision, x to the right and y downwards.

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
