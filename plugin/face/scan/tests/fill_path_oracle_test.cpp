// fill_path against the exact-area oracle on seeded random polygons, curves
// and circles, for both fill rules and both walks; and the whole-pixel
// translation invariance of the masks.
//
// Tolerances, in steps of 1/255, follow from the formats and the walks:
//  ROUND   16  positions reach the row coverer rounded to 1/16 pixel and
//              slopes are divided in 26.6, up to 1/32 pixel sideways (8),
//              plus the 8-bit coverage and the accumulator's snap within 8
//              of either end (8).
//  SNAP    32  every y that starts or ends an edge is snapped to the nearest
//              quarter pixel: a vertex off the quarter rows moves up to 1/8
//              pixel, which moves a shallow outline by 1/8 of a pixel row.
//  SMOOTH  72  the convex walk runs a shorter edge on to the next whole
//              pixel when the next edge's slope differs by at most 1 px/px;
//              over at most 3/4 pixel that leaves a wedge of 1/2 · (3/4)² px².
//  CROSS   96  edges that cross are found at the next quarter row and the
//              spans of the quarter-pixel slice holding a crossing follow
//              the edges' order at its top: the pixels the crossing edges
//              sweep in that slice may be off by up to its height, 1/4 pixel
//              (64); where an edge starts inside the row the crossing is
//              found from its start, and the averaged crossing estimate of
//              the slices around it adds up to half as much again.
//  CURVE  128  curve pieces end on quarter rows without moving their x (a
//              curve point moves up to 1/4 pixel: snapped start plus snapped
//              end), and the quadratics of a conic stay within a quarter
//              pixel of it (the split's own tolerance).
// The mean error over the border pixels (where either side is partial) must
// stay within half the per-pixel bound: the bounds are reached only at
// single pixels, a systematic fault (a lost span, a wrong slice height)
// moves whole rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "area_oracle.hpp"
#include "raster_corpus.hpp"
#include "plugin/face/scan/fill_path.hpp"

namespace drovmere {
namespace {

struct Errors {
  double max = 0;       // in steps of 1/255
  double mean = 0;      // over the pixels where either side is partial
  double area_px = 0;   // |sum of coverage − exact area|, in pixels
  int worst_x = 0, worst_y = 0;
};

Errors compare_with_oracle(const Path& path) {
  const CoverageMask m = fill_path(path);
  Errors e;
  if (m.width == 0) return e;
  const std::vector<double> exact =
      testing::exact_coverage(testing::flatten(path), path.non_zero, m.left, m.top, m.width, m.height);
  double sum = 0, sum_exact = 0, sum_err = 0;
  int border = 0;
  for (int j = 0; j < m.height; ++j) {
    for (int i = 0; i < m.width; ++i) {
      const double got = m.bytes[static_cast<std::size_t>(j * m.width + i)];
      const double want = std::clamp(exact[static_cast<std::size_t>(j * m.width + i)], 0.0, 1.0) * 255.0;
      const double err = std::abs(got - want);
      sum += got / 255.0;
      sum_exact += want / 255.0;
      if ((got > 0 && got < 255) || (want > 0.5 && want < 254.5)) {
        sum_err += err;
        ++border;
      }
      if (err > e.max) {
        e.max = err;
        e.worst_x = m.left + i;
        e.worst_y = m.top + j;
      }
    }
  }
  e.mean = border > 0 ? sum_err / border : 0;
  e.area_px = std::abs(sum - sum_exact);
  return e;
}

class UniformRandom {
 public:
  explicit UniformRandom(std::uint32_t seed) : gen_(seed) {}
  float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen_); }
  int integer(int a, int b) { return std::uniform_int_distribution<int>(a, b)(gen_); }
  // On the 1/256-pixel grid, so whole-pixel moves are exact in f32.
  float grid(float a, float b) { return std::round(uniform(a, b) * 256.0f) / 256.0f; }
  float quarter(float a, float b) { return std::round(uniform(a, b) * 4.0f) / 4.0f; }

 private:
  std::mt19937 gen_;
};

using testing::polygon_path;

// A convex polygon: points on an ellipse at sorted random angles.
std::vector<Point> convex_points(UniformRandom& r, bool quarter_rows) {
  const float cx = r.uniform(-30, 60), cy = r.uniform(-30, 60);
  const float rx = r.uniform(1, 40), ry = r.uniform(1, 40);
  std::vector<float> angles(static_cast<std::size_t>(r.integer(3, 12)));
  for (float& a : angles) a = r.uniform(0, 6.2831853f);
  std::sort(angles.begin(), angles.end());
  std::vector<Point> v;
  for (float a : angles) {
    float y = cy + ry * std::sin(a);
    if (quarter_rows) y = std::round(y * 4.0f) / 4.0f;
    v.push_back({cx + rx * std::cos(a), y});
  }
  return v;
}

std::vector<Point> random_points(UniformRandom& r, int n, bool quarter_rows) {
  std::vector<Point> v;
  const float x0 = r.uniform(-20, 40), y0 = r.uniform(-20, 40), size = r.uniform(3, 60);
  for (int i = 0; i < n; ++i) {
    v.push_back({x0 + r.uniform(0, size), quarter_rows ? r.quarter(y0, y0 + size) : y0 + r.uniform(0, size)});
  }
  return v;
}

void expect_close(const Path& p, double max_steps, const char* what, std::uint32_t seed) {
  const Errors e = compare_with_oracle(p);
  SCOPED_TRACE(::testing::Message() << what << ", seed " << seed << ": max " << e.max << " at (" << e.worst_x
                                    << ", " << e.worst_y << "), mean " << e.mean << ", area error " << e.area_px);
  EXPECT_LE(e.max, max_steps);
  EXPECT_LE(e.mean, max_steps / 2);
}

constexpr double ROUND = 16;
constexpr double SNAP = 32;
constexpr double SMOOTH = 72;
constexpr double CROSS = 96;
constexpr double CURVE = 128;
constexpr int SEEDS = 200;

TEST(FillPathOracle, ConvexPolygonsOnQuarterRows) {
  for (std::uint32_t seed = 1; seed <= SEEDS; ++seed) {
    UniformRandom r(seed);
    const std::vector<Point> v = convex_points(r, true);
    expect_close(polygon_path(v, true, false), ROUND, "general walk", seed);
    expect_close(polygon_path(v, false, true), ROUND + SMOOTH, "convex walk", seed);
  }
}

TEST(FillPathOracle, ConvexPolygons) {
  for (std::uint32_t seed = 1; seed <= SEEDS; ++seed) {
    UniformRandom r(seed);
    const std::vector<Point> v = convex_points(r, false);
    expect_close(polygon_path(v, false, false), ROUND + SNAP, "general walk", seed);
    expect_close(polygon_path(v, false, true), ROUND + SNAP + SMOOTH, "convex walk", seed);
  }
}

TEST(FillPathOracle, SelfIntersectingPolygonsBothRules) {
  for (std::uint32_t seed = 1; seed <= SEEDS; ++seed) {
    UniformRandom r(seed);
    const bool quarter_rows = seed % 2 == 0;
    const std::vector<Point> v = random_points(r, r.integer(3, 9), quarter_rows);
    const double tolerance = ROUND + (quarter_rows ? 0 : SNAP) + CROSS;
    expect_close(polygon_path(v, true, false), tolerance, "non-zero", seed);
    expect_close(polygon_path(v, false, false), tolerance, "even-odd", seed);
  }
}

TEST(FillPathOracle, CurvedOutlines) {
  for (std::uint32_t seed = 1; seed <= SEEDS; ++seed) {
    UniformRandom r(seed);
    // A closed contour of quadratics through random points (glyph-like),
    // and a second one that overlaps it or makes a hole.
    Path p;
    for (int contour = 0; contour < 2; ++contour) {
      const std::vector<Point> v = random_points(r, r.integer(2, 6), false);
      for (std::size_t i = 0; i < v.size(); ++i) {
        const Point a = v[i], b = v[(i + 1) % v.size()];
        const Point c{(a.x + b.x) / 2 + r.uniform(-10, 10), (a.y + b.y) / 2 + r.uniform(-10, 10)};
        p.segments.push_back(PathSegment::quad(a, c, b));
      }
      p.point_count += 2 * v.size() + 1;
    }
    p.non_zero = true;
    expect_close(p, ROUND + CROSS + CURVE, "non-zero", seed);
    p.non_zero = false;
    expect_close(p, ROUND + CROSS + CURVE, "even-odd", seed);
  }
}

TEST(FillPathOracle, CirclesAndRoundedBoxes) {
  for (std::uint32_t seed = 1; seed <= SEEDS; ++seed) {
    UniformRandom r(seed);
    const float l = r.uniform(-20, 60), t = r.uniform(-20, 60);
    const float w = r.uniform(1, 80), h = r.uniform(1, 80);
    const float radius = seed % 3 == 0 ? std::max(w, h) : r.uniform(0, 20);
    Path p = rounded_rect_path(l, t, l + w, t + h, radius);
    expect_close(p, ROUND + SNAP + SMOOTH + CURVE, "convex walk", seed);
    p.convex = false;
    expect_close(p, ROUND + SNAP + CURVE, "general walk", seed);
    Path top = rounded_top_path(l, t, l + w, t + h, radius);
    expect_close(top, ROUND + SNAP + SMOOTH + CURVE, "rounded top", seed);
  }
}

TEST(FillPathOracle, RotatedRoundedBoxes) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    UniformRandom r(seed);
    const float angle = r.uniform(0, 6.2831853f);
    const float c = std::cos(angle), s = std::sin(angle);
    const Path p = transform_path(rounded_rect_path(-2, -15, 2, 15, 2), {c, s, -s, c, r.uniform(20, 40), r.uniform(20, 40)});
    expect_close(p, ROUND + SNAP + SMOOTH + CURVE, "rotated bar", seed);
  }
}

// ------------------------------------------------------------ translation

TEST(FillPathTranslation, WholePixelMovesChangeNoByte) {
  for (std::uint32_t seed = 1; seed <= SEEDS; ++seed) {
    UniformRandom r(seed);
    Path p;
    switch (seed % 4) {
      case 0:
        p = polygon_path(random_points(r, r.integer(3, 9), false), seed % 8 == 0, false);
        break;
      case 1: {
        std::vector<Point> v = convex_points(r, false);
        for (Point& q : v) q = {std::round(q.x * 256) / 256, std::round(q.y * 256) / 256};
        p = polygon_path(v, false, true);
        break;
      }
      case 2: {
        const std::vector<Point> v = random_points(r, 4, false);
        for (std::size_t i = 0; i < v.size(); ++i) {
          const Point a = v[i], b = v[(i + 1) % v.size()];
          p.segments.push_back(PathSegment::quad(a, {r.grid(-20, 60), r.grid(-20, 60)}, b));
        }
        p.point_count = 9;
        p.non_zero = true;
        break;
      }
      default:
        p = rounded_rect_path(r.quarter(-10, 40), r.quarter(-10, 40), r.quarter(45, 90), r.quarter(45, 90),
                              r.quarter(0, 30));
        break;
    }
    for (PathSegment& s : p.segments) {
      for (Point* q : {&s.p0, &s.p1, &s.p2}) *q = {std::round(q->x * 256) / 256, std::round(q->y * 256) / 256};
    }
    const CoverageMask base = fill_path(p);
    const int dx = r.integer(-300, 300), dy = r.integer(-300, 300);
    Path moved = transform_path(p, {1, 0, 0, 1, static_cast<float>(dx), static_cast<float>(dy)});
    const CoverageMask m = fill_path(moved);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", move " << dx << ", " << dy);
    EXPECT_EQ(m.left, base.left + dx);
    EXPECT_EQ(m.top, base.top + dy);
    EXPECT_EQ(m.width, base.width);
    EXPECT_EQ(m.height, base.height);
    EXPECT_TRUE(m.bytes == base.bytes);
  }
}

}  // namespace
}  // namespace drovmere
