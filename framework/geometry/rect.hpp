#pragma once
// The one rectangle of Drovmere, in single precision, x to the right and y
// downwards: the faceplate's layout rectangles, hit regions and tile bounds
// in plate units, and a GUI frame's drawing area, paint rectangles, clip
// rectangles and widgets in points (the same unit). Header only, so that the
// window glue and the faceplate renderer share it without depending on each
// other.
//
// A rectangle holds its top-left corner and its size; the right and bottom
// edges are computed as x + width and y + height, always in that order, so
// code that builds a rectangle from a corner and a size gets back bit for
// bit the edge it would have computed itself.

namespace drovmere {

struct Rect {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;

  // The right edge, x + width.
  [[nodiscard]] constexpr float right() const noexcept { return x + width; }
  // The bottom edge, y + height.
  [[nodiscard]] constexpr float bottom() const noexcept { return y + height; }

  // Whether the point (px, py) lies inside, the left and top edges included
  // and the right and bottom edges not, so that rectangles that touch never
  // both hold a point. Nothing holds a not-a-number coordinate.
  [[nodiscard]] constexpr bool contains(float px, float py) const noexcept {
    return px >= x && px < right() && py >= y && py < bottom();
  }
  // Whether the point (px, py) lies inside or on any of the four edges.
  [[nodiscard]] constexpr bool contains_with_edges(float px, float py) const noexcept {
    return px >= x && px <= right() && py >= y && py <= bottom();
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace drovmere
