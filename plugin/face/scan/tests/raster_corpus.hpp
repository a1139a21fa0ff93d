#pragma once
// Shapes shared by the raster benchmark and the scan converter's tests:
// polygons, rounded boxes, rings and glyph-like curved outlines, and the
// benchmark's corpus of them, small and large, at scales 1, 1.5 and 2.

#include <string>
#include <vector>

#include "plugin/face/scan/path.hpp"

namespace drovmere::testing {

struct NamedPath {
  std::string name;
  Path path;
};

// A closed polygon of lines through the points, with the given fill rule
// and convex flag.
[[nodiscard]] Path polygon_path(const std::vector<Point>& points, bool non_zero, bool convex);

// A closed contour of quadratics through the points, each bulging sideways
// by `bulge` times its chord (a glyph-like outline); `reverse` walks the
// points backwards, for a hole under the non-zero rule.
void add_curvy_contour(Path& p, const std::vector<Point>& pts, float bulge, bool reverse);

// n points on an axis-aligned ellipse, from angle 0 on.
[[nodiscard]] std::vector<Point> ellipse_points(float cx, float cy, float rx, float ry, int n);

// The outer path with the hole's segments appended: a ring under the
// even-odd rule (the result is not convex).
[[nodiscard]] Path ring_path(Path outer, const Path& hole);

// Glyph-like outlines of an "o" (two contours of opposite direction) and an
// "S"-like stroke, about `size` pixels tall, non-zero rule.
[[nodiscard]] Path glyph_o_path(float size);
[[nodiscard]] Path glyph_s_path(float size);

// The benchmark's fixed corpus: every base shape at scales 1, 1.5 and 2,
// named "<shape>@<scale>".
[[nodiscard]] std::vector<NamedPath> raster_corpus();

}  // namespace drovmere::testing
