#pragma once
// A point of a path in canvas pixels (f32, x to the right, y downward).

namespace drovmere {

struct Point {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Point&, const Point&) = default;
};

}  // namespace drovmere
