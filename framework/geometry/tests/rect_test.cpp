// The rectangle's edges: which points a hit test counts as inside, at each
// edge and corner, with and without the edges.

#include <gtest/gtest.h>

#include <limits>

#include "framework/geometry/rect.hpp"

namespace drovmere {
namespace {

// Comparisons with a not-a-number coordinate are all false, so both hit tests refuse a NaN point.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

TEST(Rect, ContainsTakesTheLeftAndTopEdgesOnly) {
  // 10.25 .. 30.75 across, 4 .. 8.5 down.
  constexpr Rect r{10.25f, 4.0f, 20.5f, 4.5f};
  // 10.25 + 20.5 and 4 + 4.5 are exact in float, so the edge points below sit exactly on the
  // computed edges; otherwise the build fails here.
  static_assert(r.right() == 30.75f && r.bottom() == 8.5f);
  struct Case {
    const char* name;
    float x, y;
    bool contains, with_edges;
  };
  // The "of it" cases lie one float step beyond each edge, so they check that the inclusive and
  // exclusive comparisons switch at exactly that edge.
  const Case cases[] = {
      {"inside", 20.0f, 6.0f, true, true},
      {"top-left corner", 10.25f, 4.0f, true, true},
      {"left edge", 10.25f, 6.0f, true, true},
      {"top edge", 20.0f, 4.0f, true, true},
      {"right edge", 30.75f, 6.0f, false, true},
      {"bottom edge", 20.0f, 8.5f, false, true},
      {"bottom-right corner", 30.75f, 8.5f, false, true},
      {"left of it", 10.2499990f, 6.0f, false, false},
      {"above it", 20.0f, 3.9999998f, false, false},
      {"right of it", 30.750002f, 6.0f, false, false},
      {"below it", 20.0f, 8.500001f, false, false},
      {"not a number", NAN_F, 6.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.contains(c.x, c.y), c.contains);
    EXPECT_EQ(r.contains_with_edges(c.x, c.y), c.with_edges);
  }
}

TEST(Rect, TouchingRectanglesNeverShareAPoint) {
  constexpr Rect left{0.0f, 0.0f, 12.5f, 10.0f};
  // The second rectangle starts where the first ends, at x = 12.5, and reaches 19.5.
  constexpr Rect right{left.right(), 0.0f, 7.0f, 10.0f};
  for (const float x : {0.0f, 6.0f, 12.499999f, 12.5f, 13.0f, 19.499998f}) {
    SCOPED_TRACE(x);
    // Every x tried lies in 0 .. 19.5, so exactly one of the two must hold it; 12.5 belongs only
    // to the right one.
    EXPECT_NE(left.contains(x, 5.0f), right.contains(x, 5.0f));
  }
}

TEST(Rect, WithoutSizeHoldsNoPointButItsEdges) {
  // contains needs 5 <= px < 5, which nothing meets; the version with edges keeps the single
  // corner point.
  constexpr Rect empty{5.0f, 5.0f, 0.0f, 0.0f};
  EXPECT_FALSE(empty.contains(5.0f, 5.0f));
  EXPECT_TRUE(empty.contains_with_edges(5.0f, 5.0f));
  // With width -2 the right edge is 3, left of x = 5, so no px is both >= 5 and <= 3.
  constexpr Rect negative{5.0f, 5.0f, -2.0f, 3.0f};
  EXPECT_FALSE(negative.contains(4.0f, 6.0f));
  EXPECT_FALSE(negative.contains_with_edges(4.0f, 6.0f));
}

}  // namespace
}  // namespace drovmere
