// The glyph pen: snapping to 1/64 pixel, the y flip, what each operation
// appends and counts, closing contours and the cubic's two quadratics.

#include "plugin/face/text/glyph_pen.hpp"

#include <gtest/gtest.h>

namespace drovmere {
namespace {

GlyphPen pen_at(float x, float y) {
  GlyphPen p;
  p.origin = {x, y};
  return p;
}

TEST(GlyphPen, SnapsTo64thsAndFlipsY) {
  struct Case {
    const char* name;
    float x, y;
    Point want;
  };
  const Case cases[] = {
      {"whole pixels", 2, 3, {12, 17}},
      {"a 64th stays", 1.0f / 64, -1.0f / 64, {10 + 1.0f / 64, 20 + 1.0f / 64}},
      {"just above a 64th rounds down", 1.004f, 0, {11, 20}},
      {"half a 64th rounds away from zero", 1.0f / 128, -1.0f / 128, {10 + 1.0f / 64, 20 + 1.0f / 64}},
      {"negative half a 64th too", -1.0f / 128, 1.0f / 128, {10 - 1.0f / 64, 20 - 1.0f / 64}},
      {"quarter pixels pass", 0.25f, 0.75f, {10.25f, 19.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphPen p = pen_at(10, 20);
    p.move_to(c.x, c.y);
    EXPECT_EQ(p.current, c.want);
    EXPECT_EQ(p.contour_start, c.want);
  }
}

TEST(GlyphPen, OperationsAppendSegmentsAndCountPoints) {
  GlyphPen p = pen_at(0, 10);
  p.move_to(0, 0);
  EXPECT_TRUE(p.segments.empty());
  EXPECT_EQ(p.point_count, 1u);
  p.line_to(4, 0);
  p.quad_to(4, 4, 0, 4);
  ASSERT_EQ(p.segments.size(), 2u);
  EXPECT_EQ(p.segments[0], PathSegment::line({0, 10}, {4, 10}));
  EXPECT_EQ(p.segments[1], PathSegment::quad({4, 10}, {4, 6}, {0, 6}));
  EXPECT_EQ(p.point_count, 4u);
  // Closing from elsewhere adds the line back to the start, and no point.
  p.close();
  ASSERT_EQ(p.segments.size(), 3u);
  EXPECT_EQ(p.segments[2], PathSegment::line({0, 6}, {0, 10}));
  EXPECT_EQ(p.current, (Point{0, 10}));
  EXPECT_EQ(p.point_count, 4u);
  // A contour that ends at its start closes without a segment.
  p.move_to(1, 1);
  p.line_to(2, 1);
  p.line_to(1, 1);
  p.close();
  EXPECT_EQ(p.segments.size(), 5u);
  EXPECT_EQ(p.point_count, 7u);

  const Path path = p.path();
  EXPECT_EQ(path.segments, p.segments);
  EXPECT_EQ(path.point_count, 7u);
  EXPECT_TRUE(path.non_zero);
  EXPECT_FALSE(path.convex);
  EXPECT_FALSE(path.exact_rect.has_value());
}

TEST(GlyphPen, CubicBecomesTwoQuadraticsThroughItsMidpoint) {
  GlyphPen p = pen_at(0, 0);
  p.move_to(0, 0);
  p.curve_to(0, 8, 8, 8, 8, 0);  // on the canvas: (0, -8), (8, -8), (8, 0)
  ASSERT_EQ(p.segments.size(), 2u);
  // M01 = (0, -4), M12 = (4, -8), M23 = (8, -4); (M01 + M12) / 2 = (2, -6) and
  // (M12 + M23) / 2 = (6, -6), so the midpoint Q = (4, -6).
  EXPECT_EQ(p.segments[0], PathSegment::quad({0, 0}, {0, -4}, {4, -6}));
  EXPECT_EQ(p.segments[1], PathSegment::quad({4, -6}, {8, -4}, {8, 0}));
  EXPECT_EQ(p.current, (Point{8, 0}));
  EXPECT_EQ(p.point_count, 4u);
}

}  // namespace
}  // namespace drovmere
