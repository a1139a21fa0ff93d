#pragma once
// Paths the scan converter fills: lines, quadratic and conic pieces in f32
// canvas pixels, with the builders of rounded boxes and an affine transform.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "plugin/face/geometry.hpp"

namespace drovmere {

// The weight of a conic that draws a quarter circle (bits 0x3F3504F3).
inline constexpr float QUARTER_CIRCLE_WEIGHT = 0.70710677f;

// One piece of a path. Segments stand alone: each becomes its own edges, so
// a contour must be closed by its segments.
struct PathSegment {
  enum class Kind : std::uint32_t { line = 0, quad = 1, conic = 2 };
  Kind kind = Kind::line;
  Point p0;          // start
  Point p1;          // end of a line; control point of a quad or conic
  Point p2;          // end of a quad or conic
  float weight = 1;  // conics only

  static PathSegment line(Point a, Point b) noexcept { return {Kind::line, a, b, b, 1.0f}; }
  static PathSegment quad(Point a, Point c, Point b) noexcept { return {Kind::quad, a, c, b, 1.0f}; }
  static PathSegment conic(Point a, Point c, Point b, float w) noexcept { return {Kind::conic, a, c, b, w}; }
  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// An axis-aligned rectangle by its edges.
struct EdgeRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const EdgeRect&, const EdgeRect&) = default;
};

struct Path {
  std::vector<PathSegment> segments;
  // The point count as the builder states it; fill_path only uses it to
  // decide whether the general walk looks for crossing edges.
  std::uint64_t point_count = 0;
  // Present when the path is exactly this rectangle (left < right, top < bottom).
  std::optional<EdgeRect> exact_rect;
  bool convex = false;    // a single convex contour: one left and one right edge at every height
  bool non_zero = false;  // fill rule: non-zero winding, else even-odd
  friend bool operator==(const Path&, const Path&) = default;
};

// A rounded rectangle; the radius is clamped to half the width and height, a
// negative or NaN radius gives a plain rectangle, a box with no area (or a
// NaN edge) gives the empty path.
[[nodiscard]] Path rounded_rect_path(float left, float top, float right, float bottom, float radius);
// The same with only the two top corners rounded; the radius is clamped to
// half the width and the full height.
[[nodiscard]] Path rounded_top_path(float left, float top, float right, float bottom, float radius);

// m maps (x, y) to (m0 x + m2 y + m4, m1 x + m3 y + m5).
using Affine = std::array<float, 6>;
[[nodiscard]] Path transform_path(const Path& path, const Affine& m);

}  // namespace drovmere
