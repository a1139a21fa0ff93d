#include "plugin/face/scan/path.hpp"

#include <cmath>

namespace drovmere {
namespace {

Path empty_convex_path() {
  Path p;
  p.convex = true;
  p.non_zero = false;
  return p;
}

Point map(const Affine& m, Point p) noexcept { return {m[0] * p.x + m[2] * p.y + m[4], m[1] * p.x + m[3] * p.y + m[5]}; }

}  // namespace

Path rounded_rect_path(float l, float t, float r, float b, float radius) {
  const float w = r - l;
  const float h = b - t;
  // Written as "not greater" so a NaN edge covers nothing too.
  if (!(w > 0.0f) || !(h > 0.0f)) return empty_convex_path();
  radius = std::fmax(radius, 0.0f);  // a NaN radius counts as 0
  // The radius actually used: at most half the width and half the height.
  float f = std::fmin(w / (2.0f * radius), h / (2.0f * radius));
  f = std::fmin(f, 1.0f) * radius;

  Path p = empty_convex_path();
  const float k = QUARTER_CIRCLE_WEIGHT;
  if (f <= 0.0f) {
    p.segments = {PathSegment::line({l, t}, {r, t}), PathSegment::line({r, t}, {r, b}),
                  PathSegment::line({r, b}, {l, b}), PathSegment::line({l, b}, {l, t})};
    p.point_count = 5;
    p.exact_rect = EdgeRect{l, t, r, b};
  } else if (f >= w / 2.0f && f >= h / 2.0f) {
    // A circle: four quarter arcs through the side midpoints.
    const float cx = (l + r) * 0.5f, cy = (t + b) * 0.5f;
    p.segments = {PathSegment::conic({cx, t}, {r, t}, {r, cy}, k), PathSegment::conic({r, cy}, {r, b}, {cx, b}, k),
                  PathSegment::conic({cx, b}, {l, b}, {l, cy}, k), PathSegment::conic({l, cy}, {l, t}, {cx, t}, k)};
    p.point_count = 9;
  } else {
    p.segments = {PathSegment::line({l + f, t}, {r - f, t}),      PathSegment::conic({r - f, t}, {r, t}, {r, t + f}, k),
                  PathSegment::line({r, t + f}, {r, b - f}),      PathSegment::conic({r, b - f}, {r, b}, {r - f, b}, k),
                  PathSegment::line({r - f, b}, {l + f, b}),      PathSegment::conic({l + f, b}, {l, b}, {l, b - f}, k),
                  PathSegment::line({l, b - f}, {l, t + f}),      PathSegment::conic({l, t + f}, {l, t}, {l + f, t}, k)};
    p.point_count = 13;
  }
  return p;
}

Path rounded_top_path(float l, float t, float r, float b, float radius) {
  const float g = std::fmin(std::fmin(b - t, (r - l) * 0.5f), std::fmax(radius, 0.0f));
  if (!(g > 0.0f)) return rounded_rect_path(l, t, r, b, 0.0f);
  const float k = QUARTER_CIRCLE_WEIGHT;
  Path p = empty_convex_path();
  p.segments = {PathSegment::line({l + g, t}, {r - g, t}), PathSegment::conic({r - g, t}, {r, t}, {r, t + g}, k),
                PathSegment::line({r, t + g}, {r, b}),     PathSegment::line({r, b}, {l, b}),
                PathSegment::line({l, b}, {l, t + g}),     PathSegment::conic({l, t + g}, {l, t}, {l + g, t}, k)};
  p.point_count = 11;
  return p;
}

Path transform_path(const Path& path, const Affine& m) {
  Path out;
  out.segments.reserve(path.segments.size());
  for (const PathSegment& s : path.segments) {
    PathSegment t = s;
    t.p0 = map(m, s.p0);
    t.p1 = map(m, s.p1);
    t.p2 = map(m, s.p2);
    out.segments.push_back(t);
  }
  out.point_count = path.point_count;
  out.convex = path.convex;
  out.non_zero = path.non_zero;
  if (path.exact_rect && m[1] == 0.0f && m[2] == 0.0f) {
    const EdgeRect& r = *path.exact_rect;
    const float x0 = m[0] * r.left + m[4], y0 = m[3] * r.top + m[5];
    const float x1 = m[0] * r.right + m[4], y1 = m[3] * r.bottom + m[5];
    // A negative scale mirrors the corners; they are put back in order so
    // the tag still names a rectangle with left < right and top < bottom.
    // A collapsed or NaN rectangle loses the tag.
    const EdgeRect ordered{std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1), std::fmax(y0, y1)};
    if (ordered.left < ordered.right && ordered.top < ordered.bottom) out.exact_rect = ordered;
  }
  return out;
}

}  // namespace drovmere
