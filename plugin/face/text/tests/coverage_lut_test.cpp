// The coverage correction table: the worked tables of white and black text,
// the eight luminance levels, and colours outside 0..1.

#include "plugin/face/text/coverage_lut.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace drovmere {
namespace {

TEST(CoverageLut, WhiteAndBlackText) {
  struct Case {
    const char* name;
    Rgba colour;
    std::array<int, 6> want;  // at 0, 32, 64, 128, 192, 255
  };
  const Case cases[] = {
      {"white thickens", {1, 1, 1, 1}, {0, 45, 81, 144, 201, 255}},
      {"black thins", {0, 0, 0, 1}, {0, 32, 63, 124, 186, 255}},
      {"alpha is not used", {1, 1, 1, 0.2f}, {0, 45, 81, 144, 201, 255}},
  };
  const int at[] = {0, 32, 64, 128, 192, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CoverageLut lut = coverage_lut(c.colour);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(lut[static_cast<std::size_t>(at[i])], c.want[i]) << at[i];
  }
}

TEST(CoverageLut, EightTablesByQuantisedLuminance) {
  // Greys whose luminance falls in each of the eight levels, and a colour
  // beside each that shares the level: the tables are equal within a level
  // and differ between levels.
  std::vector<CoverageLut> levels;
  for (int level = 0; level < 8; ++level) {
    SCOPED_TRACE(level);
    // Luminance e = 256 × grey byte; level = e >> 13 = byte >> 5.
    const float grey = static_cast<float>(level * 32 + 16) / 255.0f;
    const CoverageLut lut = coverage_lut({grey, grey, grey, 1});
    EXPECT_EQ(lut, coverage_lut({static_cast<float>(level * 32 + 1) / 255.0f, static_cast<float>(level * 32 + 1) / 255.0f,
                                 static_cast<float>(level * 32 + 1) / 255.0f, 1}));
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[255], 255);
    for (std::size_t i = 1; i < 256; ++i) EXPECT_LE(lut[i - 1], lut[i]) << i;
    for (const CoverageLut& other : levels) EXPECT_NE(lut, other);
    levels.push_back(lut);
  }
  // The light tint of the faceplate's labels: e = 54·201 + 183·186 + 19·176 =
  // 48,236, level 5.
  EXPECT_EQ(coverage_lut({201 / 255.0f, 186 / 255.0f, 176 / 255.0f, 1}), levels[5]);
}

TEST(CoverageLut, ChannelsOutsideTheRangeSaturate) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(coverage_lut({-1, -0.5f, -3, 1}), coverage_lut({0, 0, 0, 1}));
  EXPECT_EQ(coverage_lut({nan, nan, nan, 1}), coverage_lut({0, 0, 0, 1}));
  EXPECT_EQ(coverage_lut({4, 2, 9, 1}), coverage_lut({1, 1, 1, 1}));
  EXPECT_EQ(coverage_lut({1e30f, 0, 0, 1}), coverage_lut({1, 0, 0, 1}));
}

}  // namespace
}  // namespace drovmere
