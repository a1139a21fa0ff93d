/*
 * Builds a reference coverage mask in double precision. flatten turns a path into straight
 * segments; its curves become chords and its lines pass through unchanged. exact_coverage then
 * handles one pixel row at a time. It cuts the row into strips at segment endpoints and at
 * pairwise crossings, so that within a strip the edges are straight and their order is fixed.
 * Within each strip it orders the edges, accumulates the winding number from left to right, and
 * for every span that counts as inside it adds the exact area per column using clamped_integral.
 */
#include "area_oracle.hpp"

#include <algorithm>
#include <cmath>

namespace drovmere::testing {
namespace {

// ∫ clamp(x(s) − c, 0, 1) ds over s in [0, 1] for x linear from x0 to x1:
// exact, by splitting where x − c crosses 0 and 1.
double clamped_integral(double x0, double x1, double c) {
  // u0 and u1 are the edge's offsets from the column's left side, so clamp(u, 0, 1) is the share
  // of the pixel lying left of the edge.
  const double u0 = x0 - c, u1 = x1 - c;
  // Slots 0 and 1 hold the strip's ends; slots 2 and 3 receive the at most two parameters where u
  // crosses 0 and 1.
  double cuts[4] = {0, 1, 0, 1};
  int n = 2;
  const double du = u1 - u0;
  if (du != 0) {
    for (double level : {0.0, 1.0}) {
      // For example, with u0 = −0.5 and u1 = 1.5 (du = 2), level 0 gives s = 0.25 and level 1
      // gives s = 0.75, so the sorted cuts are {0, 0.25, 0.75, 1}.
      const double s = (level - u0) / du;
      if (s > 0 && s < 1) cuts[n++] = s;
    }
  }
  // At most four cuts: an insertion sort (std::sort on a four-element array
  // trips a false array-bounds warning in GCC 12).
  for (int i = 1; i < n; ++i) {
    for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) std::swap(cuts[j - 1], cuts[j]);
  }
  const auto g = [&](double s) { return std::clamp(u0 + du * s, 0.0, 1.0); };
  double sum = 0;
  // g is linear between consecutive cuts, so the trapezoid rule is exact. In the example above, g
  // is 0, 0, 1, 1 at the cuts, and the sum is 0 + 0.25 + 0.25 = 0.5.
  for (int i = 0; i + 1 < n; ++i) sum += (g(cuts[i]) + g(cuts[i + 1])) * 0.5 * (cuts[i + 1] - cuts[i]);
  return sum;
}

// Linear interpolation in y. It needs y0 != y1, which holds here because horizontal segments are
// dropped before any x_at call.
double x_at(const Segment& s, double y) { return s.x0 + (s.x1 - s.x0) * (y - s.y0) / (s.y1 - s.y0); }

}  // namespace

// A curve is evaluated with weights 1, w, 1. A quadratic is the case w = 1. pieces must be
// positive: when pieces ≤ 0 the loop does not run and the curve adds no segment.
std::vector<Segment> flatten(const Path& path, int pieces) {
  std::vector<Segment> out;
  for (const PathSegment& s : path.segments) {
    if (s.kind == PathSegment::Kind::line) {
      out.push_back({s.p0.x, s.p0.y, s.p1.x, s.p1.y});
      continue;
    }
    const double w = s.kind == PathSegment::Kind::conic ? s.weight : 1.0;
    double px = s.p0.x, py = s.p0.y;
    for (int i = 1; i <= pieces; ++i) {
      const double t = static_cast<double>(i) / pieces;
      const double a = (1 - t) * (1 - t), b = 2 * w * t * (1 - t), c = t * t;
      const double d = a + b + c;
      double x = (a * s.p0.x + b * s.p1.x + c * s.p2.x) / d;
      double y = (a * s.p0.y + b * s.p1.y + c * s.p2.y) / d;
      // Pinning the last point to p2 keeps the chain closed exactly against the next segment, free
      // of rounding drift.
      if (i == pieces) {
        x = s.p2.x;
        y = s.p2.y;
      }
      out.push_back({px, py, x, y});
      px = x;
      py = y;
    }
  }
  return out;
}

std::vector<double> exact_coverage(const std::vector<Segment>& segments, bool non_zero, int left, int top, int width,
                                   int height) {
  // Row-major, width × height. Pixels that no span reaches stay 0.
  std::vector<double> cov(static_cast<std::size_t>(width) * height, 0.0);
  std::vector<const Segment*> row_segments;
  std::vector<double> cuts;
  // xa and xb give the edge's x at the top and bottom of the strip. mid orders the edges. winding
  // is +1 when y increases along the segment and −1 otherwise.
  struct Active {
    double xa, xb, mid;
    int winding;
  };
  std::vector<Active> active;
  for (int r = 0; r < height; ++r) {
    const double y0 = top + r, y1 = y0 + 1;
    row_segments.clear();
    for (const Segment& s : segments) {
      if (s.y0 == s.y1) continue;  // horizontal segments bound no span
      // Keeps only segments that overlap the open row (y0, y1). A segment that merely touches the
      // row's edge adds no area.
      if (std::max(s.y0, s.y1) <= y0 || std::min(s.y0, s.y1) >= y1) continue;
      row_segments.push_back(&s);
    }
    cuts.assign({y0, y1});
    for (const Segment* s : row_segments) {
      for (double y : {s->y0, s->y1}) {
        if (y > y0 && y < y1) cuts.push_back(y);
      }
    }
    for (std::size_t i = 0; i < row_segments.size(); ++i) {
      for (std::size_t j = i + 1; j < row_segments.size(); ++j) {
        const Segment& a = *row_segments[i];
        const Segment& b = *row_segments[j];
        // Where a and b cross, if inside both and inside the row.
        const double dax = a.x1 - a.x0, day = a.y1 - a.y0, dbx = b.x1 - b.x0, dby = b.y1 - b.y0;
        const double den = dax * dby - day * dbx;
        if (den == 0) continue;
        // t and u are the crossing's parameters along a and b. Only crossings strictly inside both
        // segments count.
        const double t = ((b.x0 - a.x0) * dby - (b.y0 - a.y0) * dbx) / den;
        const double u = ((b.x0 - a.x0) * day - (b.y0 - a.y0) * dax) / den;
        if (t <= 0 || t >= 1 || u <= 0 || u >= 1) continue;
        const double y = a.y0 + t * day;
        if (y > y0 && y < y1) cuts.push_back(y);
      }
    }
    std::sort(cuts.begin(), cuts.end());
    // Duplicate cuts would produce zero-height strips. Removing them also means that, inside each
    // strip, no endpoint or crossing lies strictly between its top and bottom.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    double* out = cov.data() + static_cast<std::size_t>(r) * width;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      const double ya = cuts[k], yb = cuts[k + 1], h = yb - ya;
      if (h <= 0) continue;
      active.clear();
      for (const Segment* s : row_segments) {
        // Because every endpoint inside the row is a cut, a segment that overlaps this strip spans
        // it entirely. The test therefore drops only segments lying outside it.
        if (std::min(s->y0, s->y1) > ya || std::max(s->y0, s->y1) < yb) continue;
        const double xa = x_at(*s, ya), xb = x_at(*s, yb);
        active.push_back({xa, xb, (xa + xb) / 2, s->y1 > s->y0 ? 1 : -1});
      }
      // No edges cross inside the strip, so the order of the midpoints is the order at every
      // height within it.
      std::sort(active.begin(), active.end(), [](const Active& a, const Active& b) { return a.mid < b.mid; });
      int w = 0;
      for (std::size_t i = 0; i + 1 < active.size(); ++i) {
        w += active[i].winding;
        const bool inside = non_zero ? w != 0 : (w & 1) != 0;
        if (!inside) continue;
        const Active& l = active[i];
        const Active& rr = active[i + 1];
        // Columns outside [c0, c1) get equal integrals from both edges, 1 on the left and 0 on the
        // right, so skipping them leaves the sums unchanged.
        const int c0 = std::max(static_cast<int>(std::floor(std::min(l.xa, l.xb))), left);
        const int c1 = std::min(static_cast<int>(std::ceil(std::max(rr.xa, rr.xb))), left + width);
        for (int c = c0; c < c1; ++c) {
          // Worked example: vertical edges at x = 2.25 and x = 2.75 in column 2 give 0.75 − 0.25 =
          // 0.5, so the column gains half the strip height.
          out[c - left] += h * (clamped_integral(rr.xa, rr.xb, c) - clamped_integral(l.xa, l.xb, c));
        }
      }
    }
  }
  return cov;
}

}  // namespace drovmere::testing
