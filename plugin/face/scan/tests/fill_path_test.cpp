// fill_path: the example masks, the fill rules, degenerate and hostile
// input, and the two accumulation modes.

#include "plugin/face/scan/fill_path.hpp"
#include "plugin/face/scan/tests/non_finite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace drovmere {
namespace {

using testing::NaN;
using testing::INF;

std::vector<std::uint8_t> row_of(const CoverageMask& m, int r) {
  return {m.bytes.begin() + r * m.width, m.bytes.begin() + (r + 1) * m.width};
}

// A closed polygon as line segments.
Path polygon(std::initializer_list<Point> points, bool non_zero = true, bool convex = false) {
  Path p;
  const std::vector<Point> v(points);
  for (std::size_t i = 0; i < v.size(); ++i) p.segments.push_back(PathSegment::line(v[i], v[(i + 1) % v.size()]));
  p.point_count = v.size() + 1;
  p.non_zero = non_zero;
  p.convex = convex;
  return p;
}

void append(Path& to, const Path& from) {
  to.segments.insert(to.segments.end(), from.segments.begin(), from.segments.end());
  to.point_count += from.point_count;
}

TEST(FillPath, SmallRectangleTakesTheExactShortcut) {
  const CoverageMask m = fill_path(rounded_rect_path(0.5f, 0.5f, 3.5f, 2.5f, 0.0f));
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.top, 0);
  ASSERT_EQ(m.width, 4);
  ASSERT_EQ(m.height, 3);
  const std::vector<std::uint8_t> expected = {63, 127, 127, 63, 127, 255, 255, 127, 63, 127, 127, 63};
  EXPECT_EQ(m.bytes, expected);
}

TEST(FillPath, WideRectangleGoesThroughTheVerticalBlock) {
  // 41 × 3: accumulator mode, no shortcut; the vertical block rounds where
  // the shortcut truncates.
  const CoverageMask m = fill_path(rounded_rect_path(0.5f, 0.5f, 40.5f, 2.5f, 0.0f));
  ASSERT_EQ(m.width, 41);
  ASSERT_EQ(m.height, 3);
  std::vector<std::uint8_t> edge(41, 128), middle(41, 255);
  edge.front() = edge.back() = 64;
  middle.front() = middle.back() = 128;
  EXPECT_EQ(row_of(m, 0), edge);
  EXPECT_EQ(row_of(m, 1), middle);
  EXPECT_EQ(row_of(m, 2), edge);
}

TEST(FillPath, EmptyAndDegenerate) {
  struct Case {
    const char* name;
    Path path;
    int width, height;  // 0 × 0: the empty mask
  };
  Path horizontal;
  horizontal.segments = {PathSegment::line({0, 5}, {10, 5})};
  Path vanishing = rounded_rect_path(0, 0.1f, 40, 0.12f, 0);  // too wide for the shortcut
  Path point;
  point.segments = {PathSegment::line({3, 3}, {3, 3})};
  const Case cases[] = {
      {"no segments", Path{}, 0, 0},
      {"horizontal line only", horizontal, 0, 0},
      {"a point", point, 0, 0},
      {"zero-width box", rounded_rect_path(5, 5, 5, 9, 0), 0, 0},
      {"inverted box", rounded_rect_path(9, 5, 5, 9, 2), 0, 0},
      {"convex, every edge vanishes: zeros", vanishing, 40, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoverageMask m = fill_path(c.path);
    EXPECT_EQ(m.width, c.width);
    EXPECT_EQ(m.height, c.height);
    EXPECT_EQ(m.bytes.size(), static_cast<std::size_t>(c.width * c.height));
    EXPECT_TRUE(std::all_of(m.bytes.begin(), m.bytes.end(), [](std::uint8_t b) { return b == 0; }));
  }
}

TEST(FillPath, HostileCoordinatesFillNothing) {
  struct Case {
    const char* name;
    Path path;
  };
  const Case cases[] = {
      {"infinite box", rounded_rect_path(-INF, 0, 10, 10, 2)},
      {"8192 pixels wide", rounded_rect_path(-100, 0, 8092, 10, 0)},
      {"8192 pixels high", polygon({{0, -8000}, {10, 0}, {0, 192}})},
      {"spanning the origin widely", polygon({{-9000, 0}, {10, 0}, {10, 10}})},
      {"huge", polygon({{0, 0}, {1e30f, 0}, {0, 1e30f}})},
      {"far away", rounded_rect_path(3e9f, 3e9f, 3e9f + 1024, 3e9f + 1024, 0)},
      {"all NaN", polygon({{NaN, NaN}, {NaN, NaN}, {NaN, NaN}})},
      {"NaN box", rounded_rect_path(NaN, 0, 10, 10, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoverageMask m = fill_path(c.path);
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.width, 0);
    EXPECT_EQ(m.height, 0);
  }
  // Just below the size limit the shape is still filled.
  const CoverageMask wide = fill_path(rounded_rect_path(-100, 0, 8091.5f, 2, 0));
  EXPECT_EQ(wide.left, -100);
  EXPECT_EQ(wide.width, 8192);
  EXPECT_EQ(wide.at(8090, 1), 255);
  EXPECT_EQ(wide.at(8091, 1), 128);
}

TEST(FillPath, FarFromTheOriginGivesTheSameBytes) {
  // Positions are taken relative to the mask, so neither the distance from
  // the origin nor its sign changes a byte.
  const CoverageMask near = fill_path(rounded_rect_path(2.25f, 3.5f, 40.75f, 30.5f, 7.5f));
  for (float offset : {-1000000.0f, -9000.0f, -3.0f, 8190.0f, 500000.0f}) {
    SCOPED_TRACE(offset);
    const CoverageMask far =
        fill_path(rounded_rect_path(2.25f + offset, 3.5f + offset, 40.75f + offset, 30.5f + offset, 7.5f));
    EXPECT_EQ(far.left, near.left + static_cast<int>(offset));
    EXPECT_EQ(far.top, near.top + static_cast<int>(offset));
    EXPECT_EQ(far.bytes, near.bytes);
  }
}

TEST(FillPath, NaNPointsArePassedOverInTheBounds) {
  // One NaN vertex: the bounds ignore it and its edges run to 0, so the
  // mask stays the size of the finite points and nothing outside is touched.
  const CoverageMask m = fill_path(polygon({{10, 10}, {20, 10}, {NaN, 15}, {20, 20}, {10, 20}}));
  EXPECT_EQ(m.left, 10);
  EXPECT_EQ(m.top, 10);
  EXPECT_EQ(m.width, 10);
  EXPECT_EQ(m.height, 10);
}

TEST(FillPath, CircleFillsItsSquare) {
  const CoverageMask m = fill_path(rounded_rect_path(0, 0, 10, 10, 5));
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.top, 0);
  ASSERT_EQ(m.width, 10);
  ASSERT_EQ(m.height, 10);
  const double area = std::accumulate(m.bytes.begin(), m.bytes.end(), 0.0) / 255.0;
  // Curve pieces end on quarter-pixel rows, so the outline may move by up to
  // an eighth of a pixel: the area stays within the perimeter times 1/8.
  EXPECT_NEAR(area, M_PI * 25, M_PI * 10 / 8);
  EXPECT_EQ(m.at(5, 5), 255);
  EXPECT_EQ(m.at(0, 0), 0);
  EXPECT_EQ(m.at(9, 9), 0);
  // Mirror symmetry left to right, up to the 1/16-pixel rounding of the
  // positions handed to the row coverer (16 steps). Top and bottom differ
  // more: the snap to quarter pixels rounds halves upward.
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 5; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      EXPECT_NEAR(m.at(x, y), m.at(9 - x, y), 16);
    }
  }
}

TEST(FillPath, FillRules) {
  // Outer square 0..20 clockwise; inner square 5..15 either way round.
  const auto square = [](float a, float b, bool clockwise, bool non_zero) {
    return clockwise ? polygon({{a, a}, {b, a}, {b, b}, {a, b}}, non_zero)
                     : polygon({{a, a}, {a, b}, {b, b}, {b, a}}, non_zero);
  };
  struct Case {
    const char* name;
    bool inner_clockwise, non_zero;
    std::uint8_t hole;
  };
  const Case cases[] = {
      {"even-odd, opposite contours: hole", false, false, 0},
      {"even-odd, same direction: hole", true, false, 0},
      {"non-zero, opposite contours: hole", false, true, 0},
      {"non-zero, same direction: filled", true, true, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path p = square(0, 20, true, c.non_zero);
    append(p, square(5, 15, c.inner_clockwise, c.non_zero));
    const CoverageMask m = fill_path(p);
    EXPECT_EQ(m.at(10, 10), c.hole);
    EXPECT_EQ(m.at(2, 10), 255);
    EXPECT_EQ(m.at(17, 3), 255);
  }
  // Two overlapping contours of the same direction.
  for (bool non_zero : {true, false}) {
    SCOPED_TRACE(non_zero ? "non-zero" : "even-odd");
    Path p = square(0, 20, true, non_zero);
    append(p, square(0, 20, true, non_zero));
    const CoverageMask m = fill_path(p);
    EXPECT_EQ(m.at(10, 10), non_zero ? 255 : 0);
  }
}

TEST(FillPath, WideShapeCoveredInWholeRowsIsExactlyFull) {
  // More than 32 pixels wide: accumulator mode, every pixel full.
  for (bool convex : {true, false}) {
    SCOPED_TRACE(convex ? "convex walk" : "general walk");
    const CoverageMask m = fill_path(polygon({{0, 0}, {50, 0}, {50, 20}, {0, 20}}, true, convex));
    ASSERT_EQ(m.width, 50);
    EXPECT_TRUE(std::all_of(m.bytes.begin(), m.bytes.end(), [](std::uint8_t b) { return b == 255; }));
  }
}

TEST(FillPath, AccumulatorAgreesWithEightBitMode) {
  // The same shapes in a small mask (8-bit) and in one widened past 32
  // pixels by a far zero-area sliver (accumulator mode). Partial coverage
  // goes through the accumulator and is snapped within 8 of either end, and
  // spans shared between slices are rounded separately, so the modes agree
  // within 8 steps.
  const Path shapes[] = {
      polygon({{2.3f, 1.1f}, {9.7f, 3.2f}, {6.1f, 11.8f}}),
      rounded_rect_path(1.25f, 1.5f, 12.75f, 9.5f, 3.0f),
      polygon({{1, 1}, {12, 11}, {12, 1}, {1, 11}}, false),  // bowtie, even-odd
  };
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    SCOPED_TRACE(i);
    const CoverageMask small = fill_path(shapes[i]);
    ASSERT_LE(small.width, 32);
    Path wide = shapes[i];
    wide.convex = false;
    wide.exact_rect.reset();
    wide.segments.push_back(PathSegment::line({60, 1}, {60, 1}));
    const CoverageMask big = fill_path(wide);
    ASSERT_GT(big.width, 32);
    Path narrow = shapes[i];
    narrow.convex = false;
    const CoverageMask reference = fill_path(narrow);
    for (int y = reference.top; y < reference.top + reference.height; ++y) {
      for (int x = reference.left; x < reference.left + reference.width; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        EXPECT_NEAR(big.at(x, y), reference.at(x, y), 8);
      }
    }
  }
}

TEST(FillPath, SpansSharingAPixelDoNotOverwriteEachOther) {
  // Two triangles of one path meet on a shallow diagonal, so in each row two
  // spans share the diagonal's pixels. The later span must add to what the
  // earlier one left (in the accumulator, merged with the directly written
  // bytes at the end), never replace it: every shared pixel keeps at least
  // the larger part and the union of both parts.
  const Path upper = polygon({{0, 0}, {40, 0}, {0, 8}});
  const Path lower = polygon({{40, 0}, {40, 8}, {0, 8}});
  Path both = upper;
  append(both, lower);
  const CoverageMask a = fill_path(upper), b = fill_path(lower), m = fill_path(both);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 40; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const int pa = a.at(x, y), pb = b.at(x, y);
      EXPECT_GE(m.at(x, y), std::max(pa, pb));
      EXPECT_GE(m.at(x, y) + 2, pa + pb - (pa * pb + 127) / 255);
    }
  }
}

}  // namespace
}  // namespace drovmere

namespace drovmere {
namespace {

// Every byte of the clipped mask, and its rectangle, against the whole mask.
void expect_clipped_matches(const Path& path, const PixelClip& clip) {
  const CoverageMask whole = fill_path(path);
  const CoverageMask part = fill_path(path, clip);
  const std::int64_t x0 = std::max<std::int64_t>(whole.left, clip.x0), y0 = std::max<std::int64_t>(whole.top, clip.y0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{whole.left} + whole.width, clip.x1);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{whole.top} + whole.height, clip.y1);
  if (whole.empty() || x0 >= x1 || y0 >= y1) {
    EXPECT_TRUE(part.empty());
    return;
  }
  ASSERT_EQ(part.left, x0);
  ASSERT_EQ(part.top, y0);
  ASSERT_EQ(part.width, x1 - x0);
  ASSERT_EQ(part.height, y1 - y0);
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) ASSERT_EQ(part.at(x, y), whole.at(x, y)) << x << ", " << y;
  }
}

// A seeded number in [lo, hi) from a linear congruential state.
float seeded_uniform(std::uint64_t& state, float lo, float hi) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return lo + (hi - lo) * static_cast<float>(state >> 40) / static_cast<float>(1 << 24);
}

TEST(FillPathClip, ClippedMasksHoldTheWholeMasksBytes) {
  // Seeded boxes of every size (small masks, accumulator masks, top-rounded
  // ones) against clips inside, across and outside them; a failure prints
  // the seed's case.
  std::uint64_t state = 0x5EEDF00D;
  const auto next = [&](float lo, float hi) { return seeded_uniform(state, lo, hi); };
  for (int i = 0; i < 400; ++i) {
    const float l = next(-300, 300), t = next(-300, 300);
    const float w = next(0.5f, i % 4 == 0 ? 30.0f : 900.0f), h = next(0.5f, i % 4 == 0 ? 30.0f : 900.0f);
    const float r = next(0, 60);
    const Path path = i % 3 == 0 ? rounded_top_path(l, t, l + w, t + h, r) : rounded_rect_path(l, t, l + w, t + h, r);
    const auto cx = static_cast<std::int32_t>(next(-350, 500)), cy = static_cast<std::int32_t>(next(-350, 500));
    const PixelClip clip{cx, cy, cx + static_cast<std::int32_t>(next(1, 700)), cy + static_cast<std::int32_t>(next(1, 400))};
    SCOPED_TRACE(::testing::Message() << "case " << i << ": box " << l << ", " << t << ", " << w << " x " << h << " r "
                                    << r << ", clip " << clip.x0 << ", " << clip.y0 << " .. " << clip.x1 << ", "
                                    << clip.y1);
    expect_clipped_matches(path, clip);
  }
}

TEST(FillPathClip, EveryClipBottomAndTopKeepsTheWholeMasksBytes) {
  // A clip ending (or starting) at any row of a rounded box: where a slice
  // ends and whether it is smoothed must not depend on where the clip cuts,
  // or the corners above the cut change. The first rows are boxes whose
  // corners once changed under a canvas's bottom edge.
  struct Box {
    float l, t, r, b, radius;
    bool top_only;
  };
  std::vector<Box> boxes = {
      {32.8167267f, 85.619339f, 110.437126f, 107.978737f, 11.6868067f, true},
      {1.48114014f, 28.1926403f, 80.2389374f, 51.3158493f, 21.326622f, false},
      {4.20837402f, 70.2245941f, 162.290176f, 149.512085f, 11.1467247f, false},
      {-26.8972702f, 35.7797623f, 172.620209f, 58.2083092f, 32.5853348f, false},
  };
  std::uint64_t state = 0xC11BB077;
  const auto next = [&](float lo, float hi) { return seeded_uniform(state, lo, hi); };
  for (int i = 0; i < 30; ++i) {
    const float l = next(-40, 40), t = next(-40, 40);
    boxes.push_back({l, t, l + next(60, 260), t + next(20, 140), next(0, 50), i % 3 == 0});
  }
  for (const Box& box : boxes) {
    const Path path = box.top_only ? rounded_top_path(box.l, box.t, box.r, box.b, box.radius)
                                   : rounded_rect_path(box.l, box.t, box.r, box.b, box.radius);
    const CoverageMask whole = fill_path(path);
    for (std::int32_t cut = whole.top; cut <= whole.top + whole.height; ++cut) {
      SCOPED_TRACE(::testing::Message() << "box " << box.l << ", " << box.t << " .. " << box.r << ", " << box.b << " r "
                                      << box.radius << (box.top_only ? " top only" : "") << ", cut at row " << cut);
      expect_clipped_matches(path, {-100, -100, 400, cut});
      expect_clipped_matches(path, {-100, cut, 400, 400});
    }
  }
}

TEST(FillPathClip, NonConvexPathsAreCroppedFromTheWholeMask) {
  // Two overlapping squares, filled by either rule.
  for (const bool non_zero : {true, false}) {
    Path p = polygon({{0, 0}, {60, 0}, {60, 60}, {0, 60}}, non_zero);
    append(p, polygon({{30.5f, 30.5f}, {90, 30.5f}, {90, 90}, {30.5f, 90}}, non_zero));
    expect_clipped_matches(p, {20, 25, 70, 50});
  }
}

TEST(FillPathClip, AnEmptyClipOrOneMissingThePathGivesNothing) {
  const Path box = rounded_rect_path(10, 10, 200, 200, 8);
  EXPECT_TRUE(fill_path(box, {50, 50, 50, 80}).empty());
  EXPECT_TRUE(fill_path(box, {300, 0, 400, 100}).empty());
  EXPECT_TRUE(fill_path(box, {0, 0, 5, 5}).empty());
}

}  // namespace
}  // namespace drovmere
