// The tile rule: rectangles grown by a margin, edges on even plate units,
// pixel sizes rounded half away from zero.

#include "plugin/face/paint/tile_canvas.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(TilePixels, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(tile_pixels(3, 0.5f), 2u);   // 1.5
  EXPECT_EQ(tile_pixels(5, 0.5f), 3u);   // 2.5
  EXPECT_EQ(tile_pixels(7, 0.25f), 2u);  // 1.75
  EXPECT_EQ(tile_pixels(-4, 1), 0u);
}

}  // namespace
}  // namespace drovmere
