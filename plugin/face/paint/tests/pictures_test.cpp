// Pictures of the painters, written as PNG into the build tree to be looked
// at (rounded boxes at three scales, rings, gradients, a disabled layer, a
// glyph-like outline), and read back to check the writer.

#include <png.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/png_writer.hpp"
#include "plugin/face/scan/fill_path.hpp"

namespace drovmere {
namespace {

const std::string DIR = DROVMERE_PICTURES_DIR;

// Reads a PNG back as RGBA bytes.
std::vector<std::uint8_t> read_png(const std::string& path, std::uint32_t& w, std::uint32_t& h) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr) == 0) return {};
  w = image.width;
  h = image.height;
  return bytes;
}

Rgba rgb(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// A panel-coloured canvas of w × h plate units at the scale.
Canvas plate(float w, float h, float scale) {
  Canvas c(static_cast<std::uint32_t>(w * scale), static_cast<std::uint32_t>(h * scale), scale, 0, 0, 0);
  for (Rgba& p : c.pixels) p = premultiply(rgb(22, 24, 24));
  return c;
}

void paint_sampler(Canvas& c) {
  const Rgba light = rgb(201, 186, 176), warm = rgb(183, 149, 140), red = rgb(65, 40, 40);
  // Rounded boxes of several radii, one rounded at the top only.
  for (int i = 0; i < 5; ++i) {
    const float x = 10 + i * 34.3f;
    paint_layer(c, box_mask(c, {x, 10.4f, x + 28, 40.6f, i * 3.5f, 0}), FillLayer{FillLayer::Solid{light}});
  }
  paint_layer(c, box_mask(c, {185, 10, 230, 40, 10, 1}), FillLayer{FillLayer::Solid{warm}});
  // Rings: a border, a thin focus ring, a lamp rim.
  fill_ring(c, {10, 50, 70, 90, 8, 0}, {12, 52, 68, 88, 6, 0}, warm);
  fill_ring(c, {80, 50, 140, 90, 12, 0}, {82.5f, 52.5f, 137.5f, 87.5f, 9.5f, 0}, light);
  fill_ring(c, {150, 55, 180, 85, 15, 0}, {153, 58, 177, 82, 12, 0}, red);
  paint_layer(c, box_mask(c, {155, 60, 175, 80, 10, 0}), FillLayer{FillLayer::Radial{
                                                            {{0, rgb(230, 120, 60)}, {10, rgb(120, 30, 10)}}, 0, 0, 165, 70}});
  // A linear gradient at 180 degrees and a repeating one at 90.
  FillLayer::Linear down;
  down.stops = {{0, rgb(201, 186, 176, 0.7f)}, {20, rgb(14, 16, 16)}};
  down.left = 190;
  down.top = 50;
  down.right = 240;
  down.bottom = 90;
  down.angle = 180;
  paint_layer(c, box_mask(c, {190, 50, 240, 90, 6, 0}), FillLayer{down});
  FillLayer::Linear cells;
  cells.stops = {{0, rgb(201, 186, 176, 0.5f)}, {5, rgb(201, 186, 176, 0.5f)}, {5, {}}, {6, {}}};
  cells.repeat = 1;
  cells.period = 6;
  cells.left = 10;
  cells.top = 100;
  cells.right = 16;
  cells.bottom = 112;
  cells.angle = 90;
  paint_layer(c, box_mask(c, {10, 100, 130, 112, 0, 0}), FillLayer{cells});
  // A disabled button next to an enabled one.
  const auto button = [&](Canvas& k) {
    paint_layer(k, box_mask(k, {180, 100, 230, 118, 6, 0}), FillLayer{FillLayer::Solid{warm}});
    fill_ring(k, {180, 100, 230, 118, 6, 0}, {181, 101, 229, 117, 5, 0}, light);
  };
  paint_layer(c, box_mask(c, {140, 100, 170, 118, 6, 0}), FillLayer{FillLayer::Solid{warm}});
  paint_in_layer(c, button);
}

TEST(Pictures, SamplerAtThreeScales) {
  std::filesystem::create_directories(DIR);
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    Canvas c = plate(250, 125, scale);
    paint_sampler(c);
    const std::string path = DIR + "/sampler_x" + std::to_string(static_cast<int>(scale * 10)) + ".png";
    ASSERT_EQ(write_png(path, c), "");
    std::uint32_t w = 0, h = 0;
    const std::vector<std::uint8_t> back = read_png(path, w, h);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(back, canvas_to_rgba8(c));  // every pixel is opaque: stored as it is
  }
}

TEST(Pictures, GlyphLikeMask) {
  // An "o"-like outline with a hole, and an "S"-like stroke of quadratics.
  Path p;
  const auto ring = [&](float cx, float cy, float rx, float ry, bool reverse) {
    const Point pts[4] = {{cx + rx, cy}, {cx, cy + ry}, {cx - rx, cy}, {cx, cy - ry}};
    const Point ctl[4] = {{cx + rx, cy + ry}, {cx - rx, cy + ry}, {cx - rx, cy - ry}, {cx + rx, cy - ry}};
    for (int i = 0; i < 4; ++i) {
      const int j = reverse ? 3 - i : i;
      const Point a = reverse ? pts[(j + 1) % 4] : pts[j], b = reverse ? pts[j] : pts[(j + 1) % 4];
      p.segments.push_back(PathSegment::conic(a, ctl[j], b, QUARTER_CIRCLE_WEIGHT));
    }
    p.point_count += 9;
  };
  ring(30, 30, 22, 26, false);
  ring(30, 30, 12, 17, true);
  p.non_zero = true;
  const CoverageMask m = fill_path(p);
  ASSERT_EQ(write_png(DIR + "/glyph_o.png", m), "");
  EXPECT_EQ(m.at(30, 30), 0);
  EXPECT_EQ(m.at(12, 30), 255);
  std::uint32_t w = 0, h = 0;
  const std::vector<std::uint8_t> back = read_png(DIR + "/glyph_o.png", w, h);
  ASSERT_EQ(back.size(), static_cast<std::size_t>(m.width * m.height * 4));
  EXPECT_EQ(back[static_cast<std::size_t>((30 - m.top) * m.width + (12 - m.left)) * 4], 255);
}

TEST(Pictures, WriterRefusesWhatItCannotWrite) {
  EXPECT_NE(write_png(DIR + "/none.png", CoverageMask{}), "");
  EXPECT_NE(write_png(DIR + "/short.png", std::vector<std::uint8_t>(7), 2, 1), "");
  EXPECT_NE(write_png("/nonexistent-dir/x.png", std::vector<std::uint8_t>(4, 0), 1, 1), "");
}

}  // namespace
}  // namespace drovmere
