/*
 * Builds the shapes the raster tests and benchmark share, as Paths of line or quadratic segments:
 * closed polygons, contours of quadratics bulging off their chords, rings made by appending a
 * hole's segments to an outer path, glyph-like "o" and "S" outlines, and the corpus that scales
 * every base shape. Every contour adds one start point to point_count plus one per line and two
 * per quadratic. The corpus builds its base shapes first, then maps each through transform_path at
 * three scales.
 */
#include "raster_corpus.hpp"

#include <cmath>
#include <cstdio>

namespace drovmere::testing {

Path polygon_path(const std::vector<Point>& points, bool non_zero, bool convex) {
  Path p;
  const std::size_t n = points.size();
  // The modulo joins the last point back to the first, closing the polygon; with no points there
  // are no segments and point_count is 1.
  for (std::size_t i = 0; i < n; ++i) p.segments.push_back(PathSegment::line(points[i], points[(i + 1) % n]));
  p.point_count = n + 1;
  p.non_zero = non_zero;
  p.convex = convex;
  return p;
}

void add_curvy_contour(Path& p, const std::vector<Point>& pts, float bulge, bool reverse) {
  const std::size_t n = pts.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Reversed, i runs from n-1 down and j is the point before it, so the contour keeps the same
    // points but winds the opposite way.
    const std::size_t i = reverse ? n - 1 - k : k;
    const std::size_t j = reverse ? (i + n - 1) % n : (i + 1) % n;
    const Point a = pts[i], b = pts[j];
    // The control point is the chord midpoint pushed sideways by bulge times the chord turned a
    // quarter: a=(0,0), b=(10,0), bulge 0.1 gives c=(5,-1).
    const Point c{(a.x + b.x) / 2 + bulge * (b.y - a.y), (a.y + b.y) / 2 - bulge * (b.x - a.x)};
    p.segments.push_back(PathSegment::quad(a, c, b));
  }
  p.point_count += 2 * n + 1;
}

std::vector<Point> ellipse_points(float cx, float cy, float rx, float ry, int n) {
  std::vector<Point> v;
  for (int i = 0; i < n; ++i) {
    // The angle runs over one full turn in radians, so the n points are evenly spaced and do not
    // repeat the first.
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    v.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
  }
  return v;
}

Path ring_path(Path outer, const Path& hole) {
  outer.segments.insert(outer.segments.end(), hole.segments.begin(), hole.segments.end());
  outer.point_count += hole.point_count;
  // The hole makes the union non-convex and no longer a plain box, so the rectangle tag goes; the
  // outer path's fill rule is kept.
  outer.convex = false;
  outer.exact_rect.reset();
  return outer;
}

Path glyph_o_path(float size) {
  Path o;
  add_curvy_contour(o, ellipse_points(size * 0.3f, size * 0.35f, size * 0.28f, size * 0.33f, 8), 0.08f, false);
  // Same centre, smaller radii, walked in reverse: under the non-zero rule the opposite winding
  // cancels the outer ring and leaves the counter empty.
  add_curvy_contour(o, ellipse_points(size * 0.3f, size * 0.35f, size * 0.16f, size * 0.22f, 8), 0.08f, true);
  o.non_zero = true;
  return o;
}

Path glyph_s_path(float size) {
  std::vector<Point> pts;
  // Thirteen points down one edge of the stroke, then thirteen back up a copy shifted right by
  // 0.08 size and down by 0.02 size, so a single closed contour encloses the band.
  for (int i = 0; i <= 12; ++i) {
    const float t = static_cast<float>(i) / 12.0f;
    pts.push_back({size * (0.3f + 0.22f * std::cos(t * 6.2831853f * 0.75f)), size * (0.05f + 0.6f * t)});
  }
  for (int i = 12; i >= 0; --i) {
    const float t = static_cast<float>(i) / 12.0f;
    pts.push_back({size * (0.38f + 0.22f * std::cos(t * 6.2831853f * 0.75f)), size * (0.07f + 0.6f * t)});
  }
  Path s;
  add_curvy_contour(s, pts, 0.05f, false);
  s.non_zero = true;
  return s;
}

std::vector<NamedPath> raster_corpus() {
  std::vector<NamedPath> base;
  base.push_back({"box_small", rounded_rect_path(0, 0, 18, 12, 4)});
  base.push_back({"box_large", rounded_rect_path(0, 0, 320, 140, 14)});
  base.push_back({"lamp_small", rounded_rect_path(0, 0, 5, 5, 2.5f)});
  base.push_back({"ring_knob", ring_path(rounded_rect_path(0, 0, 52, 52, 26), rounded_rect_path(4, 4, 48, 48, 22))});
  base.push_back(
      {"ring_border", ring_path(rounded_rect_path(0, 0, 200, 90, 20), rounded_rect_path(2, 2, 198, 88, 18))});
  for (float size : {11.0f, 90.0f}) {
    base.push_back({size < 20 ? "glyph_o_small" : "glyph_o_large", glyph_o_path(size)});
    base.push_back({size < 20 ? "glyph_s_small" : "glyph_s_large", glyph_s_path(size)});
  }
  std::vector<NamedPath> out;
  for (const NamedPath& s : base) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, "@%.1f", scale);
      // Each name gets a suffix such as "@1.5"; the offset of 0.3 and 0.45 pixels times the scale
      // keeps edges off whole-pixel positions.
      out.push_back({s.name + suffix, transform_path(s.path, {scale, 0, 0, scale, 0.3f * scale, 0.45f * scale})});
    }
  }
  return out;
}

}  // namespace drovmere::testing
