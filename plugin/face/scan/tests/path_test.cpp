// Rounded-box paths and the affine transform.

#include "plugin/face/scan/path.hpp"
#include "plugin/face/scan/tests/non_finite.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace drovmere {
namespace {

using testing::NaN;

// Expected counts follow one start point plus one per line and two per conic: four lines give 5,
// four lines and four corner conics give 13, four conics alone give 9.
TEST(RoundedRectPath, Forms) {
  struct Case {
    const char* name;
    Path path;
    std::size_t segments;
    std::uint64_t point_count;
    bool rect;
    float corner;  // the radius used: distance of the first line's start from the left edge
  };
  // Clamping: the box 1..21 by 2..8 is 6 tall, so radius 10 becomes 3; the 10 by 10 square limits
  // 50 to 5, its straight sides vanish and only the four conics remain. Zero, negative and NaN
  // radii give the plain rectangle.
  const Case cases[] = {
      {"plain rectangle", rounded_rect_path(1, 2, 11, 8, 0), 4, 5, true, 0},
      {"negative radius", rounded_rect_path(1, 2, 11, 8, -3), 4, 5, true, 0},
      {"NaN radius", rounded_rect_path(1, 2, 11, 8, NaN), 4, 5, true, 0},
      {"rounded", rounded_rect_path(1, 2, 11, 8, 2), 8, 13, false, 2},
      {"radius clamped to half the height", rounded_rect_path(1, 2, 21, 8, 10), 8, 13, false, 3},
      {"circle", rounded_rect_path(0, 0, 10, 10, 5), 4, 9, false, 5},
      {"square with a larger radius", rounded_rect_path(0, 0, 10, 10, 50), 4, 9, false, 5},
      {"empty: no width", rounded_rect_path(5, 0, 5, 10, 1), 0, 0, false, 0},
      {"empty: inverted", rounded_rect_path(0, 10, 10, 0, 1), 0, 0, false, 0},
      {"empty: NaN edge", rounded_rect_path(NaN, 0, 10, 10, 1), 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.path.segments.size(), c.segments);
    EXPECT_EQ(c.path.point_count, c.point_count);
    EXPECT_EQ(c.path.exact_rect.has_value(), c.rect);
    EXPECT_TRUE(c.path.convex);
    EXPECT_FALSE(c.path.non_zero);
    // Only the eight-segment form alternates lines and corner conics, so segment 0 is a line
    // starting one radius right of the left edge and segment 1 is a corner.
    if (c.segments == 8) {
      EXPECT_FLOAT_EQ(c.path.segments[0].p0.x - 1.0f, c.corner);
      EXPECT_EQ(c.path.segments[1].kind, PathSegment::Kind::conic);
      EXPECT_EQ(c.path.segments[1].weight, QUARTER_CIRCLE_WEIGHT);
    }
    // The four-segment shape that is not a rectangle is the circle: each conic runs between side
    // midpoints with its control on the box corner, here from (5,0) over (10,0).
    if (c.segments == 4 && !c.rect) {
      EXPECT_EQ(c.path.segments[0].p0, (Point{5, 0}));  // through the side midpoints
      EXPECT_EQ(c.path.segments[0].p1, (Point{10, 0}));
    }
  }
  // Every contour is closed: each segment starts where the previous ended.
  const Path p = rounded_rect_path(1, 2, 11, 8, 2);
  // The index wraps so segment 0 is checked against the last; a line ends at p1, a conic at p2.
  for (std::size_t i = 0; i < p.segments.size(); ++i) {
    const PathSegment& prev = p.segments[(i + p.segments.size() - 1) % p.segments.size()];
    const Point end = prev.kind == PathSegment::Kind::line ? prev.p1 : prev.p2;
    EXPECT_EQ(p.segments[i].p0, end);
  }
  // Only the zero-radius form is tagged, with its edges as given (left, top, right, bottom).
  EXPECT_EQ(rounded_rect_path(1, 2, 11, 8, 0).exact_rect, (EdgeRect{1, 2, 11, 8}));
  EXPECT_EQ(QUARTER_CIRCLE_WEIGHT, std::bit_cast<float>(0x3F3504F3u));
}

TEST(RoundedTopPath, Forms) {
  const Path p = rounded_top_path(0, 0, 20, 10, 4);
  ASSERT_EQ(p.segments.size(), 6u);
  EXPECT_EQ(p.point_count, 11u);
  EXPECT_TRUE(p.convex);
  EXPECT_EQ(p.segments[0].p0, (Point{4, 0}));
  EXPECT_EQ(p.segments[3].p0, (Point{20, 10}));  // square bottom corners
  EXPECT_EQ(p.segments[3].p1, (Point{0, 10}));
  // The radius is limited by the full height and half the width.
  EXPECT_EQ(rounded_top_path(0, 0, 20, 3, 8).segments[0].p0, (Point{3, 0}));
  EXPECT_EQ(rounded_top_path(0, 0, 6, 30, 8).segments[0].p0, (Point{3, 0}));
  // No radius: the plain rectangle; no area: empty.
  EXPECT_EQ(rounded_top_path(0, 0, 20, 10, 0), rounded_rect_path(0, 0, 20, 10, 0));
  EXPECT_EQ(rounded_top_path(0, 0, 20, 10, NaN), rounded_rect_path(0, 0, 20, 10, 0));
  // Top and bottom are both 10: no area, so no segments.
  EXPECT_TRUE(rounded_top_path(0, 10, 20, 10, 4).segments.empty());
}

TEST(TransformPath, MapsPointsAndKeepsTheRectangleTag) {
  const Path box = rounded_rect_path(1, 2, 5, 4, 0);
  struct Case {
    const char* name;
    Affine m;
    std::optional<EdgeRect> rect;
  };
  // The six numbers map x' = m0·x + m2·y + m4 and y' = m1·x + m3·y + m5, as checked below. Scale
  // and move gives x 2·1+10 = 12 to 2·5+10 = 20 and y 3·2+20 = 26 to 3·4+20 = 32; mirroring sends
  // x 1..5 to -1..-5, stored as left -5, right -1.
  const Case cases[] = {
      {"identity", {1, 0, 0, 1, 0, 0}, EdgeRect{1, 2, 5, 4}},
      {"scale and move", {2, 0, 0, 3, 10, 20}, EdgeRect{12, 26, 20, 32}},
      {"mirrored: corners put back in order", {-1, 0, 0, 1, 0, 0}, EdgeRect{-5, 2, -1, 4}},
      {"rotation drops the tag", {0, 1, -1, 0, 0, 0}, std::nullopt},
      {"collapsed drops the tag", {0, 0, 0, 1, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Path t = transform_path(box, c.m);
    EXPECT_EQ(t.exact_rect, c.rect);
    EXPECT_EQ(t.point_count, box.point_count);
    EXPECT_EQ(t.convex, box.convex);
    ASSERT_EQ(t.segments.size(), box.segments.size());
    const Point p = box.segments[1].p0;
    EXPECT_EQ(t.segments[1].p0, (Point{c.m[0] * p.x + c.m[2] * p.y + c.m[4], c.m[1] * p.x + c.m[3] * p.y + c.m[5]}));
  }
  // The circle's first conic runs from (5,0) over (10,0) to (10,5); moved by (3,4) it ends at
  // (13,9), and the weight passes through unchanged.
  const Path circle = transform_path(rounded_rect_path(0, 0, 10, 10, 5), {1, 0, 0, 1, 3, 4});
  EXPECT_EQ(circle.segments[0].kind, PathSegment::Kind::conic);
  EXPECT_EQ(circle.segments[0].weight, QUARTER_CIRCLE_WEIGHT);
  EXPECT_EQ(circle.segments[0].p2, (Point{13, 9}));
}

}  // namespace
}  // namespace drovmere
