// Fixed-point edges: number formats, line and quadratic set-up, stepping,
// the cut at y extrema, conic splitting and the merge of vertical edges.

#include "plugin/face/scan/scan_edge.hpp"
#include "plugin/face/scan/tests/non_finite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace drovmere {
namespace {

using testing::NaN;

TEST(FixedPoint, ConversionAndSnap) {
  struct Case {
    const char* name;
    std::int32_t got;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"1.5 px in 1/256", to_fdot8(1.5f), 384},
      {"truncates toward zero", to_fdot8(-0.003f), 0},
      {"NaN is 0", to_fdot8(NaN), 0},
      {"saturates high", to_fdot8(1e20f), std::numeric_limits<std::int32_t>::max()},
      {"saturates low", to_fdot8(-1e20f), std::numeric_limits<std::int32_t>::min()},
      {"16.16 of 2.25", to_fixed(2.25f), 0x24000},
      {"16.16 of -8192 is exact", to_fixed(-8192.0f), -8192 * 65536},
      {"16.16 of 8191.5 is exact", to_fixed(8191.5f), static_cast<std::int32_t>(8191.5 * 65536)},
      {"16.16 of 8192 wraps", to_fixed(8192.0f), -8192 * 65536},
      {"snap below an eighth", snap_y(0x1FFF), 0},
      {"snap halves upward", snap_y(0x2000), 0x4000},
      {"snap negative", snap_y(-0x2001), -0x4000},
      {"snap of 0.1 px", snap_y(to_fixed(0.1f)), 0},
      {"snap of 0.12 px", snap_y(to_fixed(0.12f)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(Fdot6Div, QuickAndWideForms) {
  struct Case {
    std::int32_t a, b, expected;
  };
  const Case cases[] = {
      {64, 4096, 1024},      // 4096 lies outside 8..1023: 64-bit form
      {64, 1000, 4194},      // quick form: (64 × 4194) >> 6
      {64, -1000, -4194},    // quick form with a negative divisor
      {128, 256, 32768},     // half
      {4096, 8, 33554432},   // |a| > 4095: 64-bit form, 512.0
      {-64, 7, -599186},     // |b| < 8: 64-bit form, truncated toward zero
      {1 << 30, 1, std::numeric_limits<std::int32_t>::max()},  // clamped
      {-(1 << 30), 1, std::numeric_limits<std::int32_t>::min()},
      {5, 0, std::numeric_limits<std::int32_t>::max()},  // guarded division by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.a << " / " << c.b);
    EXPECT_EQ(fdot6_div(c.a, c.b), c.expected);
  }
}

TEST(Fdot6Div, MatchesThePlainQuotientEverywhere) {
  // The quick form against its plain statement (reciprocal divided out,
  // product shifted) and the wide form against the 64-bit quotient, over
  // every divisor of the quick range and a sweep of dividends and wide
  // divisors; the reciprocals looked up are the exact integer quotients.
  for (std::uint32_t v = 1; v < 1024; ++v) ASSERT_EQ(RECIPROCALS_26_6[v], 0x400000u / v) << v;
  const auto plain = [](std::int32_t a, std::int32_t b) -> std::int32_t {
    const std::int64_t ab = b < 0 ? -std::int64_t{b} : b;
    if (ab >= 8 && ab <= 1023 && a >= -4095 && a <= 4095) {
      std::int32_t inv = static_cast<std::int32_t>(0x400000 / ab);
      if (b < 0) inv = -inv;
      return (a * inv) >> 6;
    }
    if (b == 0) return a > 0 ? std::numeric_limits<std::int32_t>::max() : (a < 0 ? std::numeric_limits<std::int32_t>::min() : 0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} * 65536 / b, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
  };
  int wrong = 0;
  for (std::int32_t b = -1100; b <= 1100; ++b) {
    for (std::int32_t a = -4200; a <= 4200; a += 7) {
      if (fdot6_div(a, b) != plain(a, b) && ++wrong < 5) ADD_FAILURE() << a << " / " << b;
    }
  }
  for (std::int32_t b : {-70000, -4096, 1024, 4096, 123457, 1 << 30}) {
    for (std::int32_t a : {-(1 << 30), -65536, -1, 0, 3, 4095, 4096, 1 << 29}) {
      if (fdot6_div(a, b) != plain(a, b) && ++wrong < 5) ADD_FAILURE() << a << " / " << b;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(LineEdge, VanishesWhenShorterThanAQuarterPixel) {
  EXPECT_FALSE(line_edge({0.5f, 0.1f}, {0.5f, 0.12f}));  // both ends snap to y = 0
  EXPECT_FALSE(line_edge({0.0f, 3.0f}, {9.0f, 3.0f}));    // horizontal
  EXPECT_FALSE(line_edge({0.0f, 3.0f}, {9.0f, 3.1f}));    // within an eighth of one quarter
  EXPECT_TRUE(line_edge({0.0f, 3.0f}, {9.0f, 3.2f}));     // snaps to 3 and 3.25
}

TEST(LineEdge, SetUp) {
  const auto e = line_edge({1.0f, 0.0f}, {3.0f, 4.0f});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->x, 0x10000);
  EXPECT_EQ(e->upper_x, 0x10000);
  EXPECT_EQ(e->y, 0);
  EXPECT_EQ(e->upper_y, 0);
  EXPECT_EQ(e->lower_y, 0x40000);
  EXPECT_EQ(e->slope, 0x8000);       // dx/dy = 0.5
  EXPECT_EQ(e->inv_slope, 0x20000);  // |dy/dx| = 2
  EXPECT_EQ(e->winding, 1);
  EXPECT_EQ(e->curve_count, 0);
  EXPECT_EQ(e->kind, EdgeKind::line);

  // Drawn upward: the same geometry with winding -1.
  const auto up = line_edge({3.0f, 4.0f}, {1.0f, 0.0f});
  ASSERT_TRUE(up);
  EXPECT_EQ(up->winding, -1);
  EXPECT_EQ(up->x, e->x);
  EXPECT_EQ(up->upper_y, e->upper_y);
  EXPECT_EQ(up->lower_y, e->lower_y);
  EXPECT_EQ(up->slope, e->slope);
  EXPECT_EQ(up->inv_slope, e->inv_slope);
}

TEST(LineEdge, InverseSlopeForms) {
  struct Case {
    const char* name;
    Point p0, p1;
    std::int32_t slope, inv_slope;
  };
  const Case cases[] = {
      {"vertical", {2, 0}, {2, 5}, 0, 0x7FFFFFFF},
      // dx = 1/64 px over 16 px: slope 64 (16.16) is below 1024, so a line
      // edge takes 0x400000 / 64 as it stands.
      {"nearly vertical", {2, 0}, {2.015625f, 16}, 64, 0x10000},
      // Below 1/64 px the 26.6 difference is 0: a vertical edge.
      {"within 1/64 px", {2, 0}, {2.00390625f, 16}, 0, 0x7FFFFFFF},
      {"45 degrees", {0, 0}, {4, 4}, 0x10000, 0x10000},
      {"shallow, leftward", {8, 0}, {0, 1}, -0x80000, 0x2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto e = line_edge(c.p0, c.p1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->slope, c.slope);
    EXPECT_EQ(e->inv_slope, c.inv_slope);
  }
}

TEST(ChopQuadY, CutsAtTheLowestPoint) {
  std::array<QuadPoints, 2> out;
  // Control point below both ends: lowest point at t = 0.5, y = 5.
  ASSERT_EQ(chop_quad_y({0, 0}, {5, 10}, {10, 0}, out), 2);
  const Point m = out[0][2];
  EXPECT_FLOAT_EQ(m.x, 5.0f);
  EXPECT_FLOAT_EQ(m.y, 5.0f);
  EXPECT_EQ(out[1][0], m);
  EXPECT_EQ(out[0][0], (Point{0, 0}));
  EXPECT_EQ(out[1][2], (Point{10, 0}));
  EXPECT_FLOAT_EQ(out[0][1].y, m.y);  // both control points on the cut's y
  EXPECT_FLOAT_EQ(out[1][1].y, m.y);
  EXPECT_FLOAT_EQ(out[0][1].x, 2.5f);
  EXPECT_FLOAT_EQ(out[1][1].x, 7.5f);
}

TEST(ChopQuadY, MonotonicAndFailedCuts) {
  struct Case {
    const char* name;
    Point p0, p1, p2;
    int count;
    float control_y;  // of the first quadratic
  };
  const Case cases[] = {
      {"monotonic down", {0, 0}, {5, 3}, {10, 10}, 1, 3},
      {"monotonic up", {0, 10}, {5, 3}, {10, 0}, 1, 3},
      {"NaN counts as monotonic", {0, 0}, {5, NaN}, {10, 10}, 1, NaN},
      // Control on the start's y (a = 0): the cut fails; |a| < |b| keeps p0.y.
      {"flat start", {0, 0}, {5, 0}, {10, 10}, 1, 0},
      {"all on one y", {0, 2}, {5, 2}, {10, 2}, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<QuadPoints, 2> out;
    ASSERT_EQ(chop_quad_y(c.p0, c.p1, c.p2, out), c.count);
    if (std::isnan(c.control_y)) {
      EXPECT_TRUE(std::isnan(out[0][1].y));
    } else {
      EXPECT_FLOAT_EQ(out[0][1].y, c.control_y);
    }
  }
}

// Walks a quadratic edge through all its pieces, checking that they chain
// from the start to the end, run downward on quarter (or whole) pixels and
// stay near the curve.
struct QuadWalk {
  int pieces = 0;
  bool chained = true;
  bool monotonic = true;
  bool quarter_aligned = true;
  double max_error = 0;
};

QuadWalk walk_quad(Point p0, Point p1, Point p2) {
  QuadWalk w;
  auto e = quad_edge(p0, p1, p2);
  if (!e) return w;
  std::int32_t prev_lower = e->upper_y;
  std::int32_t prev_lower_x = e->upper_x;
  // Distance from a point to the curve, by dense sampling.
  const auto distance_to_curve = [&](double x, double y) {
    double best = 1e30;
    for (int i = 0; i <= 4096; ++i) {
      const double t = i / 4096.0;
      const double cx = (1 - t) * (1 - t) * p0.x + 2 * t * (1 - t) * p1.x + t * t * p2.x;
      const double cy = (1 - t) * (1 - t) * p0.y + 2 * t * (1 - t) * p1.y + t * t * p2.y;
      best = std::min(best, std::hypot(cx - x, cy - y));
    }
    return best;
  };
  for (;;) {
    ++w.pieces;
    // Slopes are divided in 26.6 and a whole-pixel piece re-derives its end
    // from the slope of its unrounded step, so a piece's end computed from
    // its slope may miss the next piece's start by a small fraction of a
    // pixel; 1/8 pixel bounds it.
    if (e->upper_y != prev_lower || std::abs(e->upper_x - prev_lower_x) > 8192) w.chained = false;
    if (e->upper_y >= e->lower_y) w.monotonic = false;
    if ((e->upper_y & 0x3FFF) != 0 || (e->lower_y & 0x3FFF) != 0) w.quarter_aligned = false;
    const double x_end = e->upper_x + static_cast<double>(e->slope) * (e->lower_y - e->upper_y) / 65536.0;
    const double y_mid = (e->upper_y + e->lower_y) / 2.0 / 65536.0;
    const double x_mid = (e->upper_x + x_end) / 2.0 / 65536.0;
    w.max_error = std::max(w.max_error, distance_to_curve(x_mid, y_mid));
    prev_lower = e->lower_y;
    prev_lower_x = static_cast<std::int32_t>(x_end);
    if (e->curve_count == 0 || !step_quad_edge(*e)) break;
  }
  return w;
}

TEST(QuadEdge, PiecesChainAlongTheCurve) {
  struct Case {
    const char* name;
    Point p0, p1, p2;
    int min_pieces, max_pieces;
  };
  const Case cases[] = {
      // Nearly flat: still at least two steps were planned (s >= 1); empty
      // steps are passed over.
      {"nearly flat", {0, 0}, {5.01f, 5}, {10, 10}, 1, 2},
      {"gentle", {0, 0}, {8, 2}, {10, 10}, 2, 8},
      {"strong", {0, 0}, {400, 1}, {0, 300}, 16, 64},
      {"upward", {10, 10}, {8, 2}, {0, 0}, 2, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QuadWalk w = walk_quad(c.p0, c.p1, c.p2);
    EXPECT_GE(w.pieces, c.min_pieces);
    EXPECT_LE(w.pieces, c.max_pieces);
    EXPECT_TRUE(w.chained);
    EXPECT_TRUE(w.monotonic);
    EXPECT_TRUE(w.quarter_aligned);
    // Piece ends move by at most an eighth of a pixel (quarter-pixel snap)
    // and the subdivision keeps chords within about a quarter pixel of the
    // curve.
    EXPECT_LT(w.max_error, 0.5);
  }
}

TEST(QuadEdge, SetUpAndWinding) {
  const auto down = quad_edge({0, 0}, {8, 2}, {10, 10});
  const auto up = quad_edge({10, 10}, {8, 2}, {0, 0});
  ASSERT_TRUE(down && up);
  EXPECT_EQ(down->winding, 1);
  EXPECT_EQ(up->winding, -1);
  EXPECT_EQ(down->kind, EdgeKind::quad);
  EXPECT_EQ(down->last_x, 10 * 65536);
  EXPECT_EQ(down->last_y, 10 * 65536);
  EXPECT_EQ(down->upper_y, 0);
  // dx = (16·256 − 0 − 10·256) >> 2 = 384, dy = (4·256 − 10·256) >> 2 = −384:
  // dist = 384 + 192 = 576, (576 + 16) >> 5 = 18, 5 significant bits: s = 2,
  // so 4 pieces were planned and the first has been taken.
  EXPECT_EQ(down->curve_shift, 1);
  EXPECT_EQ(down->curve_count, 3);
  // Ends on the same quarter pixel: no edge.
  EXPECT_FALSE(quad_edge({0, 1.0f}, {5, 1.05f}, {10, 1.1f}));
}

TEST(ConicSplit, Levels) {
  struct Case {
    const char* name;
    Point p0, p1, p2;
    float w;
    int level;
  };
  const Case cases[] = {
      {"parabola (weight 1) has no error", {100, 0}, {100, 100}, {0, 100}, 1.0f, 0},
      {"quarter circle r 100", {100, 0}, {100, 100}, {0, 100}, 0.70710677f, 3},
      {"quarter circle r 1", {1, 0}, {1, 1}, {0, 1}, 0.70710677f, 0},
      {"NaN error", {NaN, 0}, {1, 1}, {0, 1}, 0.5f, 5},
      {"huge capped at 5", {1e6f, 0}, {1e6f, 1e6f}, {0, 1e6f}, 0.70710677f, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(conic_split_level(c.p0, c.p1, c.p2, c.w), c.level);
  }
}

TEST(ConicSplit, LevelsMatchTheRootOfTheError) {
  // The level against its plain form (the rounded square root of the error,
  // quartered until within a quarter pixel), with errors a few ulps either
  // side of every threshold and at random.
  const auto plain = [](Point p0, Point p1, Point p2, float w) {
    const float a = w - 1.0f;
    const float k = a / ((a + 2.0f) * 4.0f);
    const float ex = k * (p0.x - 2.0f * p1.x + p2.x);
    const float ey = k * (p0.y - 2.0f * p1.y + p2.y);
    float e = std::sqrt(ex * ex + ey * ey);
    if (std::isnan(e)) return 5;
    int level = 0;
    while (e > 0.25f && level < 5) {
      e *= 0.25f;
      ++level;
    }
    return level;
  };
  const float w = 0.70710677f;
  const float k = (w - 1.0f) / (((w - 1.0f) + 2.0f) * 4.0f);
  int checked = 0;
  for (float threshold : {0.25f, 1.0f, 4.0f, 16.0f, 64.0f}) {
    float d = threshold / -k;
    for (int i = 0; i < 40; ++i) d = std::nextafter(d, 0.0f);
    for (int i = 0; i < 80; ++i, d = std::nextafter(d, 1e30f)) {
      for (const auto& [p0, p2] : {std::pair{Point{d, 0}, Point{0, 0}}, std::pair{Point{0, d}, Point{d * 0.5f, -d}}}) {
        SCOPED_TRACE(::testing::Message() << "threshold " << threshold << ", d " << d);
        ASSERT_EQ(conic_split_level(p0, {0, 0}, p2, w), plain(p0, {0, 0}, p2, w));
        ++checked;
      }
    }
  }
  std::uint64_t state = 1;
  const auto uniform = [&state](float lo, float hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + (hi - lo) * static_cast<float>(state >> 40) / 16777216.0f;
  };
  for (int i = 0; i < 20000; ++i) {
    const Point p0{uniform(-300, 300), uniform(-300, 300)}, p1{uniform(-300, 300), uniform(-300, 300)};
    const Point p2{uniform(-300, 300), uniform(-300, 300)};
    const float weight = uniform(0.01f, 3.0f);
    ASSERT_EQ(conic_split_level(p0, p1, p2, weight), plain(p0, p1, p2, weight)) << i;
    ++checked;
  }
  EXPECT_GT(checked, 20000);
}

TEST(ConicSplit, QuarterCircleQuadraticsStayOnTheCircle) {
  const Point p0{100, 0}, p1{100, 100}, p2{0, 100};  // centre (0, 0)
  std::vector<QuadPoints> out;
  split_conic(p0, p1, p2, 0.70710677f, conic_split_level(p0, p1, p2, 0.70710677f), out);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out.front()[0], p0);
  EXPECT_EQ(out.back()[2], p2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    if (i > 0) {
      EXPECT_EQ(out[i][0], out[i - 1][2]);  // path order, joined
    }
    const auto [a, c, b] = out[i];
    EXPECT_NEAR(std::hypot(a.x, a.y), 100.0, 1e-3);
    // The quadratic's midpoint lies within a quarter pixel of the circle.
    const double mx = 0.25 * a.x + 0.5 * c.x + 0.25 * b.x, my = 0.25 * a.y + 0.5 * c.y + 0.25 * b.y;
    EXPECT_NEAR(std::hypot(mx, my), 100.0, 0.25);
  }
  // Weight 1: appended unsplit.
  out.clear();
  split_conic(p0, p1, p2, 1.0f, 0, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (QuadPoints{p0, p1, p2}));
}

ScanEdge vertical(float x, float y0, float y1) { return *line_edge({x, y0}, {x, y1}); }

TEST(MergeVertical, Table) {
  struct Case {
    const char* name;
    ScanEdge last, added;
    bool convex;
    MergeResult result;
    std::int32_t upper_y, lower_y, winding;  // of last afterwards, in pixels × 65536
  };
  constexpr std::int32_t P = 65536;
  const Case cases[] = {
      {"opposite, same span, not convex: cancel", vertical(3, 0, 10), vertical(3, 10, 0), false,
       MergeResult::cancelled, 0, 10 * P, 1},
      {"opposite, same span, convex: kept", vertical(3, 0, 10), vertical(3, 10, 0), true, MergeResult::none, 0,
       10 * P, 1},
      {"different x", vertical(3, 0, 10), vertical(4, 10, 20), false, MergeResult::none, 0, 10 * P, 1},
      {"same winding, continues below", vertical(3, 0, 10), vertical(3, 10, 20), false, MergeResult::merged, 0,
       20 * P, 1},
      {"same winding, continues above", vertical(3, 10, 20), vertical(3, 0, 10), true, MergeResult::merged, 0,
       20 * P, 1},
      {"same winding, gap", vertical(3, 0, 10), vertical(3, 11, 20), false, MergeResult::none, 0, 10 * P, 1},
      {"opposite, upper ends meet, new shorter", vertical(3, 0, 10), vertical(3, 4, 0), false,
       MergeResult::merged, 4 * P, 10 * P, 1},
      {"opposite, upper ends meet, new longer", vertical(3, 0, 10), vertical(3, 14, 0), false,
       MergeResult::merged, 10 * P, 14 * P, -1},
      {"opposite, lower ends meet, new shorter", vertical(3, 0, 10), vertical(3, 10, 6), false,
       MergeResult::merged, 0, 6 * P, 1},
      {"opposite, lower ends meet, new reaches higher", vertical(3, 2, 10), vertical(3, 10, 0), false,
       MergeResult::merged, 0, 2 * P, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanEdge last = c.last;
    const MergeResult r = merge_vertical(last, c.added, c.convex);
    EXPECT_EQ(r, c.result);
    if (r == MergeResult::merged || r == MergeResult::none) {
      EXPECT_EQ(last.upper_y, c.upper_y);
      EXPECT_EQ(last.y, last.upper_y);
      EXPECT_EQ(last.lower_y, c.lower_y);
      EXPECT_EQ(last.winding, c.winding);
    }
  }
}

TEST(MergeVertical, OnlyVerticalLines) {
  ScanEdge slanted = *line_edge({0, 0}, {3, 10});
  EXPECT_EQ(merge_vertical(slanted, vertical(0, 10, 20), false), MergeResult::none);
  ScanEdge quad = *quad_edge({3, 0}, {3, 5}, {3, 10});
  EXPECT_EQ(merge_vertical(quad, vertical(3, 10, 20), false), MergeResult::none);
}

}  // namespace
}  // namespace drovmere
