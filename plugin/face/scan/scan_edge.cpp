#include "plugin/face/scan/scan_edge.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace drovmere {
namespace {

// |v| as an unsigned value, exact for INT_MIN.
constexpr std::uint32_t uabs(std::int32_t v) noexcept {
  return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

// Makes `e` the straight piece from (xa, ya) to (xb, yb) with the slope the
// caller computed. Drawn upward, the ends are swapped and the edge's winding
// flips at once, even when the piece then turns out empty.
bool set_line_piece(ScanEdge& e, std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb,
                    std::int32_t slope) noexcept {
  if (ya > yb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
    e.winding = -e.winding;
  }
  const std::int32_t dy = wrap_sub(yb, ya) >> 10;
  if (dy == 0) return false;
  e.x = e.upper_x = xa;
  e.slope = slope;
  e.y = e.upper_y = ya;
  e.lower_y = yb;
  const std::int32_t dx = wrap_sub(xb, xa) >> 10;
  if (slope == 0 || dx == 0) {
    e.inv_slope = FIXED_MAX;
  } else {
    // Pieces of quadratics compare the slope in 26.6 with the reciprocal
    // range; an arithmetic shift makes small negative slopes count as 1.
    const std::int32_t s6 = slope >> 10;
    const std::uint32_t abs6 = uabs(s6);
    if (abs6 < 1024) {
      e.inv_slope = s6 == 0 ? 0 : static_cast<std::int32_t>(RECIPROCALS_26_6[abs6]);  // 0x400000 / |s6|
    } else {
      e.inv_slope = sat_abs(fdot6_div(dy, dx));
    }
  }
  return true;
}

// Slope of the piece from the snapped start to (x, y), FIXED_MAX when the
// piece is less than 1/64 pixel tall.
std::int32_t piece_slope(const ScanEdge& e, std::int32_t x, std::int32_t y) noexcept {
  const std::int32_t dy = wrap_sub(y, e.snapped_y) >> 10;
  if (dy == 0) return FIXED_MAX;
  return fdot6_div(wrap_sub(x, e.snapped_x) >> 10, dy);
}

// between(a, b, c): b lies between a and c (inclusive).
bool between(float a, float b, float c) noexcept { return (a - b) * (c - b) <= 0.0f; }

Point lerp(Point a, Point b, float t) noexcept { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

}  // namespace

bool make_line_edge(ScanEdge& e, Point p0, Point p1) noexcept {
  std::int32_t x0 = to_fixed(p0.x);
  std::int32_t x1 = to_fixed(p1.x);
  std::int32_t y0 = snap_y(to_fixed(p0.y));
  std::int32_t y1 = snap_y(to_fixed(p1.y));
  std::int32_t winding = 1;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    winding = -1;
  }
  if (y0 == y1) return false;  // horizontal, or shorter than a quarter pixel
  const std::int32_t dy = wrap_sub(y1, y0) >> 10;
  const std::int32_t dx = wrap_sub(x1, x0) >> 10;
  const std::int32_t slope = fdot6_div(dx, dy);

  e = ScanEdge{};
  e.x = e.upper_x = x0;
  e.slope = slope;
  e.y = e.upper_y = y0;
  e.lower_y = y1;
  if (dx == 0 || slope == 0) {
    e.inv_slope = FIXED_MAX;
  } else {
    // Line edges compare the 16.16 slope itself with the reciprocal range.
    const std::uint32_t s = uabs(slope);
    e.inv_slope = s < 1024 ? static_cast<std::int32_t>(RECIPROCALS_26_6[s]) : sat_abs(fdot6_div(dy, dx));  // 0x400000 / s
  }
  e.winding = winding;
  e.kind = EdgeKind::line;
  return true;
}

std::optional<ScanEdge> line_edge(Point p0, Point p1) noexcept {
  ScanEdge e;
  if (!make_line_edge(e, p0, p1)) return std::nullopt;
  return e;
}

int chop_quad_y(Point p0, Point p1, Point p2, std::array<QuadPoints, 2>& out) noexcept {
  const float a = p0.y - p1.y;
  const float b = p1.y - p2.y;
  const float b_signed = a < 0.0f ? -b : b;
  if (a != 0.0f && !(b_signed < 0.0f)) {  // monotonic (NaN counts as monotonic)
    out[0] = {p0, p1, p2};
    return 1;
  }
  const float d = p0.y - 2.0f * p1.y + p2.y;
  const float d_signed = a < 0.0f ? -d : d;
  const float t = std::fabs(a) / d_signed;
  const bool fails = a == 0.0f || d == 0.0f || std::fabs(a) >= d_signed || t == 0.0f || std::isinf(t) ||
                     std::isnan(t);
  if (!fails) {
    const Point a01 = lerp(p0, p1, t);
    const Point a12 = lerp(p1, p2, t);
    const Point m = lerp(a01, a12, t);
    // Both control points lie on the cut's y, so neither half overshoots it.
    out[0] = {p0, Point{a01.x, m.y}, m};
    out[1] = {m, Point{a12.x, m.y}, p2};
    return 2;
  }
  Point c = p1;
  c.y = std::fabs(a) < std::fabs(b) ? p0.y : p2.y;
  out[0] = {p0, c, p2};
  return 1;
}

bool make_quad_edge(ScanEdge& e, Point p0, Point p1, Point p2) noexcept {
  std::int32_t x0 = to_fdot8(p0.x), y0 = to_fdot8(p0.y);
  const std::int32_t x1 = to_fdot8(p1.x), y1 = to_fdot8(p1.y);
  std::int32_t x2 = to_fdot8(p2.x), y2 = to_fdot8(p2.y);
  std::int32_t winding = 1;
  if (y0 > y2) {
    std::swap(x0, x2);
    std::swap(y0, y2);
    winding = -1;
  }
  // Both ends round to the same quarter pixel: nothing to fill.
  if ((wrap_add(y0, 32) >> 6) == (wrap_add(y2, 32) >> 6)) return false;

  // The curve's deviation from its chord chooses 2^s pieces (2 to 64).
  const std::int32_t dx = wrap_sub(wrap_sub(wrap_shl(x1, 1), x0), x2) >> 2;
  const std::int32_t dy = wrap_sub(wrap_sub(wrap_shl(y1, 1), y0), y2) >> 2;
  const std::uint32_t adx = uabs(dx), ady = uabs(dy);
  std::uint32_t dist = std::max(adx, ady) + (std::min(adx, ady) >> 1);
  dist = (dist + 16) >> 5;
  int s = dist == 0 ? 0 : (32 - std::countl_zero(dist)) >> 1;
  s = std::clamp(s, 1, 6);

  const std::int32_t ax = wrap_shl(wrap_add(wrap_sub(x0, wrap_shl(x1, 1)), x2), 9);
  const std::int32_t bx = wrap_shl(wrap_sub(x1, x0), 10);
  const std::int32_t ay = wrap_shl(wrap_add(wrap_sub(y0, wrap_shl(y1, 1)), y2), 9);
  const std::int32_t by = wrap_shl(wrap_sub(y1, y0), 10);

  e = ScanEdge{};
  e.kind = EdgeKind::quad;
  e.winding = winding;
  e.qx = wrap_shl(x0, 10) >> 2;
  e.qdx = wrap_add(ax >> s, bx) >> 2;
  e.qddx = (ax >> (s - 1)) >> 2;
  e.qy = snap_y(wrap_shl(y0, 10) >> 2);
  e.qdy = wrap_add(ay >> s, by) >> 2;
  e.qddy = (ay >> (s - 1)) >> 2;
  e.last_x = wrap_shl(x2, 10) >> 2;
  e.last_y = snap_y(wrap_shl(y2, 10) >> 2);
  e.curve_count = 1 << s;
  e.curve_shift = s - 1;
  e.snapped_x = e.qx;
  e.snapped_y = e.qy;
  return step_quad_edge(e);
}

std::optional<ScanEdge> quad_edge(Point p0, Point p1, Point p2) noexcept {
  ScanEdge e;
  if (!make_quad_edge(e, p0, p1, p2)) return std::nullopt;
  return e;
}

bool step_quad_edge(ScanEdge& e) noexcept {
  std::int32_t count = e.curve_count;
  std::int32_t x = e.qx, y = e.qy;
  std::int32_t dx = e.qdx, dy = e.qdy;
  const int shift = e.curve_shift;
  std::int32_t end_x = e.snapped_x, end_y = e.snapped_y;
  bool success = false;
  do {
    --count;
    std::int32_t nx, ny, slope;
    if (count > 0) {  // an inner piece
      const std::int32_t step_y = dy >> shift;
      nx = wrap_add(x, dx >> shift);
      ny = wrap_add(y, step_y);
      if (sat_abs(step_y) > 0x1FFFF && std::llabs(std::int64_t{dy}) * 64 > std::llabs(std::int64_t{dx})) {
        // Two pixels or more, and steep: the piece ends on a whole pixel.
        slope = piece_slope(e, nx, ny);
        end_y = std::min(static_cast<std::int32_t>(static_cast<std::uint32_t>(wrap_add(ny, 0x8000)) & ~0xFFFFu),
                         e.last_y);
        end_x = static_cast<std::int32_t>(std::int64_t{nx} -
                                          ((std::int64_t{slope} * (std::int64_t{ny} - end_y)) >> 16));
      } else {  // the piece ends on a quarter pixel
        end_y = std::min(snap_y(ny), e.last_y);
        slope = piece_slope(e, nx, end_y);
        end_x = nx;
      }
      dx = wrap_add(dx, e.qddx);
      dy = wrap_add(dy, e.qddy);
    } else {  // the last piece ends exactly at the curve's end
      nx = end_x = e.last_x;
      ny = end_y = e.last_y;
      slope = piece_slope(e, e.last_x, e.last_y);
    }
    if (slope != FIXED_MAX) success = set_line_piece(e, e.snapped_x, e.snapped_y, end_x, end_y, slope);
    x = nx;
    y = ny;
  } while (!success && count > 0);
  e.qx = x;
  e.qy = y;
  e.qdx = dx;
  e.qdy = dy;
  e.snapped_x = end_x;
  e.snapped_y = end_y;
  e.curve_count = std::max(count, 0);
  return success;
}

int conic_split_level(Point p0, Point p1, Point p2, float w) noexcept {
  const float a = w - 1.0f;
  const float k = a / ((a + 2.0f) * 4.0f);
  const float ex = k * (p0.x - 2.0f * p1.x + p2.x);
  const float ey = k * (p0.y - 2.0f * p1.y + p2.y);
  // Each halving divides the error e = √(ex² + ey²) by four; the tolerance
  // is a quarter pixel. Plain form:
  //   e = sqrt(sq); if (isnan(e)) return 5;
  //   while (e > 0.25 && level < 5) { e *= 0.25; ++level; }
  // e > 0.25 after k quarterings means e > 4^(k−1), and for a float sq the
  // rounded root exceeds the power of two T exactly when sq exceeds the
  // float after T² (checked for every float sq), so the square root is not
  // needed. A negative or NaN sq has a NaN root.
  static constexpr float ABOVE[5] = {0x1.000002p-4f, 0x1.000002p+0f, 0x1.000002p+4f, 0x1.000002p+8f, 0x1.000002p+12f};
  const float sq = ex * ex + ey * ey;
  if (!(sq >= 0.0f)) return 5;
  int level = 0;
  while (level < 5 && sq > ABOVE[level]) ++level;
  return level;
}

QuadPoints* split_conic(Point p0, Point p1, Point p2, float w, int k, QuadPoints* out) noexcept {
  if (k <= 0) {
    *out = {p0, p1, p2};  // the weight is dropped
    return out + 1;
  }
  const float s = 1.0f / (w + 1.0f);
  const float new_w = std::sqrt(w * 0.5f + 0.5f);
  const float ws = w * s;
  Point q1{ws * p1.x + s * p0.x, ws * p1.y + s * p0.y};
  Point q2{ws * p1.x + s * p2.x, ws * p1.y + s * p2.y};
  Point m{(0.5f * (s * p0.x) + ws * p1.x) + 0.5f * (s * p2.x), (0.5f * (s * p0.y) + ws * p1.y) + 0.5f * (s * p2.y)};
  if (between(p0.y, p1.y, p2.y)) {
    // A y-monotonic conic keeps y-monotonic halves despite rounding.
    if (!between(p0.y, m.y, p2.y)) m.y = std::fabs(m.y - p0.y) < std::fabs(m.y - p2.y) ? p0.y : p2.y;
    if (!between(p0.y, q1.y, m.y)) q1.y = p0.y;
    if (!between(m.y, q2.y, p2.y)) q2.y = p2.y;
  }
  out = split_conic(p0, q1, m, new_w, k - 1, out);
  return split_conic(m, q2, p2, new_w, k - 1, out);
}

void split_conic(Point p0, Point p1, Point p2, float w, int k, std::vector<QuadPoints>& out) {
  const std::size_t start = out.size();
  out.resize(start + (std::size_t{1} << std::max(k, 0)));
  split_conic(p0, p1, p2, w, k, out.data() + start);
}

MergeResult merge_vertical(ScanEdge& last, const ScanEdge& added, bool convex) noexcept {
  if (last.kind != EdgeKind::line || last.slope != 0 || last.x != added.x) return MergeResult::none;
  // Within 1/256 pixel.
  const auto close = [](std::int32_t a, std::int32_t b) { return std::llabs(std::int64_t{a} - b) < 256; };
  if (last.winding == added.winding) {
    if (added.lower_y == last.upper_y) {
      last.upper_y = last.y = added.upper_y;
      return MergeResult::merged;
    }
    if (close(added.upper_y, last.lower_y)) {
      last.lower_y = added.lower_y;
      return MergeResult::merged;
    }
    return MergeResult::none;
  }
  if (convex) return MergeResult::none;
  if (close(added.upper_y, last.upper_y)) {
    if (close(added.lower_y, last.lower_y)) return MergeResult::cancelled;
    if (added.lower_y < last.lower_y) {
      last.upper_y = last.y = added.lower_y;
    } else {
      last.upper_y = last.y = last.lower_y;
      last.lower_y = added.lower_y;
      last.winding = added.winding;
    }
    return MergeResult::merged;
  }
  if (close(added.lower_y, last.lower_y)) {
    if (added.upper_y > last.upper_y) {
      last.lower_y = added.upper_y;
    } else {
      last.lower_y = last.upper_y;
      last.upper_y = last.y = added.upper_y;
      last.winding = added.winding;
    }
    return MergeResult::merged;
  }
  return MergeResult::none;
}

}  // namespace drovmere
