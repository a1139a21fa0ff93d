// The tile rule: rectangles grown by a margin, edges on even plate units,
// each edge's pixel rounded half away from zero in the plate's one grid.

#include "plugin/face/paint/tile_canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

namespace drovmere {
namespace {

struct TileCase {
  std::string name;
  Rect rect;
  float margin;
  float scale;
  Rect bounds;
  std::uint32_t width_px;
  std::uint32_t height_px;
};

TEST(TileCanvas, BoundsAndPixelSizes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const TileCase cases[] = {
      {"control cell at 1.5", {60, 226, 104, 159}, 12, 1.5f, {48, 214, 128, 184}, 192, 276},
      {"control cell at 1", {60, 226, 104, 159}, 12, 1.0f, {48, 214, 128, 184}, 128, 184},
      {"odd edges move outwards", {61, 227, 103, 157}, 12, 1.0f, {48, 214, 128, 182}, 128, 182},
      {"fractional edges", {16.5f, 289.25f, 56, 138}, 12, 2.0f, {4, 276, 82, 164}, 164, 328},
      {"near the top left corner", {3, 5, 20, 10}, 16, 1.0f, {0, 0, 40, 32}, 40, 32},
      {"strip head", {0, 70, 1200, 56}, 16, 1.5f, {0, 54, 1216, 88}, 1824, 132},
      {"step editor", {0, 489, 1200, 163}, 4, 2.0f, {0, 484, 1204, 172}, 2408, 344},
      {"half pixels round up", {0, 0, 2, 2}, 0, 0.75f, {0, 0, 2, 2}, 2, 2},
      {"negative scale", {0, 0, 10, 10}, 0, -1.0f, {0, 0, 10, 10}, 0, 0},
      {"scale not a number", {0, 0, 10, 10}, 0, nan, {0, 0, 10, 10}, 0, 0},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tile_bounds(c.rect, c.margin), c.bounds);
    const Canvas canvas = tile_canvas(c.rect, c.margin, c.scale);
    EXPECT_EQ(canvas.width, c.width_px);
    EXPECT_EQ(canvas.height, c.height_px);
    EXPECT_EQ(canvas.origin_x, c.bounds.x);
    EXPECT_EQ(canvas.origin_y, c.bounds.y);
    EXPECT_EQ(canvas.snap, 1);
    EXPECT_EQ(canvas.pixels.size(), std::size_t{c.width_px} * c.height_px);
  }
}

TEST(TileCanvas, StartsTransparentAtItsScale) {
  const Canvas canvas = tile_canvas({10, 10, 7, 3}, 2, 1.5f);
  EXPECT_EQ(canvas.scale, 1.5f);
  for (const Rgba& p : canvas.pixels) ASSERT_EQ(p, (Rgba{0, 0, 0, 0}));
}

TEST(TileCanvas, OriginIsNeverNegativeZero) {
  // A rectangle touching the plate's edge: 2 floor(-0 / 2) would be -0.
  const Rect b = tile_bounds({0, 0, 4, 4}, 0);
  EXPECT_FALSE(std::signbit(b.x));
  EXPECT_FALSE(std::signbit(b.y));
}

TEST(PlatePixel, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(plate_pixel(3, 0.5f), 2);   // 1.5
  EXPECT_EQ(plate_pixel(5, 0.5f), 3);   // 2.5
  EXPECT_EQ(plate_pixel(7, 0.25f), 2);  // 1.75
  EXPECT_EQ(plate_pixel(-3, 0.5f), -2);
  EXPECT_EQ(plate_pixel(256, 1.05f), 269);  // 268.8
}

// Tiles off the pixel grid (an even edge times the scale not whole): the
// tile's pixels run from its left and top edges' pixels to its right and
// bottom edges', and its origin is the plate position of its first pixel's
// corner.
TEST(TileGrid, EdgesOffTheGridAreRoundedOnceAndTheOriginFollows) {
  struct Case {
    std::string name;
    Rect rect;
    float margin;
    float scale;
    PixelRegion pixels;
  };
  const Case cases[] = {
      // 48 x 1.25 = 60, 176 x 1.25 = 220; 214 x 1.25 = 267.5, 398 x 1.25 = 497.5.
      {"control cell at 1.25", {60, 226, 104, 159}, 12, 1.25f, {60, 268, 220, 498}},
      // 256 x 1.05 = 268.8, 512 x 1.05 = 537.6.
      {"second band at 1.05", {0, 256, 1260, 256}, 0, 1.05f, {0, 269, 1323, 538}},
      // 2 x 0.75 = 1.5, 6 x 0.75 = 4.5.
      {"halves at 0.75", {2, 2, 4, 4}, 0, 0.75f, {2, 2, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TileGrid grid = tile_grid(c.rect, c.margin, c.scale);
    EXPECT_EQ(grid.pixels, c.pixels);
    EXPECT_NEAR(grid.origin_x * c.scale, static_cast<float>(c.pixels.x0), 1e-4f);
    EXPECT_NEAR(grid.origin_y * c.scale, static_cast<float>(c.pixels.y0), 1e-4f);
    const Canvas canvas = tile_canvas(c.rect, c.margin, c.scale);
    EXPECT_EQ(canvas.width, c.pixels.width());
    EXPECT_EQ(canvas.height, c.pixels.height());
    EXPECT_EQ(canvas.origin_x, grid.origin_x);
    EXPECT_EQ(canvas.origin_y, grid.origin_y);
  }
}

// At every pixels per point the window can take (0.5 to 6 in steps of
// 0.05): a tile whose edge is another's shares that edge's pixel, so tiles
// side by side neither leave a pixel out nor cover one twice; a tile's
// origin lies on its first pixel's edge (its painting is aligned to the
// plate's grid); and where the edges fall on whole pixels the origin is the
// tile's own corner, bit for bit.
TEST(TileGrid, NeighboursShareTheirEdgesPixelsAtEveryScale) {
  // Rectangles in a row and in a column, each starting where the one
  // before ends (margin 0, even edges), and a control cell's tile.
  const float edges[] = {0, 2, 48, 176, 256, 512, 768, 1024, 1260};
  for (int step = 10; step <= 120; ++step) {
    const float scale = static_cast<float>(step) * 0.05f;
    SCOPED_TRACE(scale);
    for (std::size_t i = 0; i + 2 < std::size(edges); ++i) {
      const float a = edges[i], b = edges[i + 1], c = edges[i + 2];
      const TileGrid first_x = tile_grid({a, 0, b - a, 2}, 0, scale), next_x = tile_grid({b, 0, c - b, 2}, 0, scale);
      const TileGrid first_y = tile_grid({0, a, 2, b - a}, 0, scale), next_y = tile_grid({0, b, 2, c - b}, 0, scale);
      ASSERT_EQ(first_x.pixels.x1, next_x.pixels.x0) << "columns at " << b;
      ASSERT_EQ(first_y.pixels.y1, next_y.pixels.y0) << "rows at " << b;
      for (const TileGrid& g : {first_x, next_x, first_y, next_y}) {
        ASSERT_NEAR(g.origin_x * scale, static_cast<float>(g.pixels.x0), 1e-3f);
        ASSERT_NEAR(g.origin_y * scale, static_cast<float>(g.pixels.y0), 1e-3f);
        ASSERT_EQ(plate_pixel(g.origin_x, scale), g.pixels.x0) << "the origin gives back its pixel";
        ASSERT_EQ(plate_pixel(g.origin_y, scale), g.pixels.y0);
      }
    }
    const Rect cell{60, 226, 104, 159};
    const TileGrid g = tile_grid(cell, 12, scale);
    const Rect b = tile_bounds(cell, 12);
    EXPECT_EQ(g.pixels, (PixelRegion{static_cast<std::uint32_t>(plate_pixel(b.x, scale)),
                                     static_cast<std::uint32_t>(plate_pixel(b.y, scale)),
                                     static_cast<std::uint32_t>(plate_pixel(b.right(), scale)),
                                     static_cast<std::uint32_t>(plate_pixel(b.bottom(), scale))}));
    if (b.x * scale == std::round(b.x * scale)) {
      EXPECT_EQ(g.origin_x, b.x);
    }
    if (b.y * scale == std::round(b.y * scale)) {
      EXPECT_EQ(g.origin_y, b.y);
    }
  }
}

}  // namespace
}  // namespace drovmere
