/*
 * Turns the font reader's outline walk into path segments: every point is snapped to 1/64 pixel
 * and flipped about the glyph origin, lines and quadratics pass through as they are, cubics are
 * split into two quadratics, and close adds the missing return line.
 */
#include "plugin/face/text/glyph_pen.hpp"

#include <cmath>

namespace drovmere {
namespace {

// To 1/64 pixel, the grid of the font reader's own coordinates.
float snap64(float v) noexcept { return std::round(64.0f * v) / 64.0f; }

Point midpoint(Point a, Point b) noexcept { return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f}; }

}  // namespace

Point GlyphPen::place(float x, float y) const noexcept { return {origin.x + snap64(x), origin.y - snap64(y)}; }

void GlyphPen::move_to(float x, float y) {
  contour_start = current = place(x, y);
  point_count += 1;
}

void GlyphPen::line_to(float x, float y) {
  const Point p = place(x, y);
  segments.push_back(PathSegment::line(current, p));
  current = p;
  point_count += 1;
}

void GlyphPen::quad_to(float cx, float cy, float x, float y) {
  const Point c = place(cx, cy), p = place(x, y);
  segments.push_back(PathSegment::quad(current, c, p));
  current = p;
  point_count += 2;
}

void GlyphPen::curve_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const Point p0 = current, p1 = place(c1x, c1y), p2 = place(c2x, c2y), p3 = place(x, y);
  // Halving at t = 0.5: q is the cubic's exact midpoint, and m01 and m23 serve as the control
  // points of the two quadratics that approximate its halves.
  const Point m01 = midpoint(p0, p1), m12 = midpoint(p1, p2), m23 = midpoint(p2, p3);
  const Point q = midpoint(midpoint(m01, m12), midpoint(m12, m23));
  segments.push_back(PathSegment::quad(p0, m01, q));
  segments.push_back(PathSegment::quad(q, m23, p3));
  current = p3;
  point_count += 3;
}

void GlyphPen::close() {
  // Exact comparison is enough because points lie on the 1/64 grid, so a contour that already ends
  // at its start gets no zero-length line.
  if (current.x != contour_start.x || current.y != contour_start.y) {
    segments.push_back(PathSegment::line(current, contour_start));
  }
  current = contour_start;
}

Path GlyphPen::path() const {
  Path p;
  p.segments = segments;
  p.point_count = point_count;
  p.convex = false;
  p.non_zero = true;
  return p;
}

}  // namespace drovmere
