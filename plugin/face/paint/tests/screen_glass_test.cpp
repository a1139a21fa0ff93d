// The screen glass: stripe layers, the screen style, unlit character cells,
// the brightness and contrast lift, and the sheen with its glare.

#include "plugin/face/paint/screen_glass.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::with_alpha;

TEST(GradientLayer, StopsAtFractionsOfTheStripeLine) {
  // A box 100 wide and 0 high: L = 100 × sin 116° ≈ 89.88.
  const FillLayer layer = gradient_layer({10, 20, 110, 20, 4, 0}, STRIPE_A, STRIPE_A.size());
  const auto& g = std::get<FillLayer::Linear>(layer.value);
  const float length = 100.0f * std::sin(116.0f * 0.017453292f);
  EXPECT_NEAR(length, 89.879f, 1e-3f);
  ASSERT_EQ(g.stops.size(), 7u);
  EXPECT_NEAR(g.stops[0].offset, 5.39f, 1e-2f);
  const int alphas[] = {0x00, 0x05, 0x0C, 0x12, 0x0C, 0x05, 0x00};
  for (std::size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(g.stops[i].offset, STRIPE_A[i].fraction * length, 1e-4f);
    EXPECT_EQ(g.stops[i].colour, with_alpha(palette::LIGHT, alpha255(alphas[i])));
  }
  EXPECT_EQ(g.angle, 116.0f);
  EXPECT_EQ(g.repeat, 0);
  EXPECT_EQ(g.period, 0.0f);
  EXPECT_EQ((std::array{g.left, g.top, g.right, g.bottom}), (std::array{10.0f, 20.0f, 110.0f, 20.0f}));

  // n rows of a table, and a tall box: L = |h cos θ| + |w sin θ|.
  const FillLayer b = gradient_layer({0, 0, 40, 30, 0, 0}, STRIPE_B, 3);
  const auto& gb = std::get<FillLayer::Linear>(b.value);
  ASSERT_EQ(gb.stops.size(), 3u);
  const float lb = std::fabs(30.0f * std::cos(2.0245819f)) + std::fabs(40.0f * std::sin(2.0245819f));
  EXPECT_NEAR(gb.stops[2].offset, 0.62f * lb, 1e-4f);
  EXPECT_EQ(gb.stops[2].colour, with_alpha(palette::LIGHT, alpha255(8)));
  EXPECT_EQ(std::get<FillLayer::Linear>(gradient_layer({0, 0, 40, 30, 0, 0}, STRIPE_B, 99).value).stops.size(), 5u);
}

TEST(ScreenStyle, IsTheDarkPaneWithItsFrameAndShadows) {
  const RoundedBox box{10, 10, 110, 60, 8, 0};
  const BoxStyle s = screen_style(box);
  EXPECT_EQ(s.box, box);
  EXPECT_EQ(s.border_colour, palette::RULE_RED);
  EXPECT_EQ(s.border_width, 1.0f);
  ASSERT_EQ(s.fills.size(), 2u);
  const auto& band = std::get<FillLayer::Linear>(s.fills[0].value);
  // Over the inner box, top to bottom: the band fades out at 0.4 of the way.
  EXPECT_EQ((std::array{band.left, band.top, band.right, band.bottom}), (std::array{11.0f, 11.0f, 109.0f, 59.0f}));
  EXPECT_EQ(band.angle, 180.0f);
  ASSERT_EQ(band.stops.size(), 3u);
  EXPECT_NEAR(band.stops[1].offset, 0.4f * 48.0f, 1e-3f);
  EXPECT_NEAR(band.stops[2].offset, 0.41f * 48.0f, 1e-3f);
  EXPECT_EQ(band.stops[0].colour, with_alpha(palette::LIGHT, alpha255(18)));
  EXPECT_EQ(band.stops[2].colour, palette::TRANSPARENT);
  EXPECT_EQ(s.fills[1], FillLayer{FillLayer::Solid{palette::PLATE}});
  const std::vector<BoxShadow> shadows{{0, 1, 0, 0, with_alpha(palette::LIGHT, alpha255(31)), 1},
                                       {0, -2, 6, 0, {0, 0, 0, 0.6f}, 1},
                                       {0, 1, 2, 0, palette::BLACK, 0}};
  EXPECT_EQ(s.shadows, shadows);
}

TEST(CharCells, FifteenCellsOfSizeTwenty) {
  // 15 cells of 11 units, 165 wide, 21.84 high, starting 3.388 below y.
  Canvas c(200, 60, 1, 0, 0, 0);
  paint_char_cells(c, 15, 5.4f, 10.0f, 20.0f, 28.0f);
  const Rgba lit = premultiply(with_alpha(palette::LIGHT, alpha255(12)));
  // Coverage k of the lit colour, to within a coverage byte.
  const auto near = [](const Rgba& a, const Rgba& b, float k) {
    const float tolerance = 1.0f / 255.0f;
    return std::fabs(a.r / b.r - k) < tolerance && std::fabs(a.g / b.g - k) < tolerance &&
           std::fabs(a.b / b.b - k) < tolerance && std::fabs(a.a / b.a - k) < tolerance;
  };
  for (std::uint32_t x = 0; x < 200; ++x) {
    SCOPED_TRACE(x);
    // x0 = floor(5.4 + 0.5) = 5; each cell lit for its first 10 units.
    const bool inside = x >= 5 && x < 170;
    const bool lit_column = inside && (x - 5) % 11 != 10;
    EXPECT_TRUE(near(c.at(x, 20), lit, lit_column ? 1.0f : 0.0f));
  }
  EXPECT_TRUE(near(c.at(6, 12), lit, 0.0f));           // above the strip
  // The strip runs from 13.388 to 35.228; the scan converter puts
  // horizontal edges on quarter pixels, 13.5 and 35.25.
  EXPECT_TRUE(near(c.at(6, 13), lit, 0.5f));
  EXPECT_TRUE(near(c.at(6, 14), lit, 1.0f));
  EXPECT_TRUE(near(c.at(6, 34), lit, 1.0f));
  EXPECT_TRUE(near(c.at(6, 35), lit, 0.25f));
  EXPECT_TRUE(near(c.at(6, 36), lit, 0.0f));

  Canvas none(50, 50, 1);
  paint_char_cells(none, 0, 5, 5, 20, 28);
  EXPECT_EQ(none.pixels, Canvas(50, 50, 1).pixels);
}

TEST(FilterBox, LiftsBrightnessAndContrastUnderTheBox) {
  struct Case {
    const char* name;
    float channel, alpha, want;
  };
  const Case cases[] = {
      {"0.5 at alpha 1", 0.5f, 1.0f, 0.53675f},
      {"0.95 at alpha 1 clamps to 1", 0.95f, 1.0f, 1.0f},
      {"0.25 at alpha 0.5 (0.5 straight)", 0.25f, 0.5f, 0.268375f},
      {"black stays black", 0.0f, 1.0f, 0.0f},
      {"0.3 at alpha 0 is cleared", 0.3f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(20, 20, 1, 0, 0, 0);
    for (Rgba& p : canvas.pixels) p = {c.channel, c.channel, c.channel, c.alpha};
    filter_box(canvas, {5, 5, 15, 15.5f, 0, 0});
    const Rgba inside = canvas.at(10, 10);
    EXPECT_NEAR(inside.r, c.want, 1e-6f);
    EXPECT_NEAR(inside.b, c.want, 1e-6f);
    EXPECT_EQ(inside.a, c.alpha);
    // Row 15 is half covered: half the change.
    EXPECT_NEAR(canvas.at(10, 15).g, c.channel + 0.5f * (c.want - c.channel), 3e-3f);
    // Outside the box nothing changes.
    EXPECT_EQ(canvas.at(4, 10), (Rgba{c.channel, c.channel, c.channel, c.alpha}));
    EXPECT_EQ(canvas.at(10, 16), (Rgba{c.channel, c.channel, c.channel, c.alpha}));
  }
}

Canvas dark(std::uint32_t w, std::uint32_t h, float scale) {
  Canvas c(w, h, scale);
  for (Rgba& p : c.pixels) p = premultiply(palette::PLATE);
  return c;
}

TEST(PaintSheen, GlareAndHighlightsOverTheSheenStyle) {
  const float scale = 2;
  const RoundedBox box{10, 10, 170, 70, 7, 0};
  Canvas style_only = dark(400, 180, scale);
  draw_box(style_only, sheen_style(box));
  Canvas sheen = dark(400, 180, scale);
  paint_sheen(sheen, box);
  // I = (11, 11, 169, 69): iw 158, ih 58. Near the glass's top left the glare
  // is strongest: pixel = c × light + (1 − c) × pixel, c up to 23/255.
  const auto lift = [&](float ux, float uy) {
    const auto x = static_cast<std::uint32_t>(ux * scale), y = static_cast<std::uint32_t>(uy * scale);
    const Rgba a = style_only.at(x, y), b = sheen.at(x, y);
    return (b.r - a.r) / (palette::LIGHT.r - a.r);
  };
  // The glare's ellipse is centred at (11 + 0.12 × 158, 11 − 5.8) = (29.96, 5.2)
  // with radii 205.4 and 52.2. At the pixel centre (30.25, 25.25) q is about
  // 0.384, within the bright core; at (30.25, 40.25) q is 0.67, beyond reach.
  const double q = std::hypot((30.25 - 29.96) / 205.4, (25.25 - 5.2) / 52.2);
  ASSERT_LT(q, 0.4);
  EXPECT_NEAR(lift(30.1f, 25.1f), (23.0 - (q / 0.4) * 17.0) / 255.0, 2e-4);
  EXPECT_NEAR(lift(30.1f, 40.1f), 0.0f, 1e-6f);
  EXPECT_NEAR(lift(150.1f, 60.1f), 0.0f, 1e-6f);
  // The top highlight runs from x = 11 + 15.8 to 11 + 104.28 in row 12..13.
  EXPECT_GT(sheen.at(static_cast<std::uint32_t>(70 * scale), static_cast<std::uint32_t>(12.2f * scale)).r,
            style_only.at(static_cast<std::uint32_t>(70 * scale), static_cast<std::uint32_t>(12.2f * scale)).r + 0.05f);
  // Outside the box and its unit of margin nothing is painted.
  EXPECT_EQ(sheen.at(static_cast<std::uint32_t>(175 * scale), 60), style_only.at(static_cast<std::uint32_t>(175 * scale), 60));
}

TEST(PaintSheen, NarrowBoxGetsItsStyleOnly) {
  // Less than 2 units wide, or less than 2 high: the inner box has no area, so
  // there is no glare and the highlights cover nothing; border and shadows
  // are still painted.
  for (const RoundedBox box : {RoundedBox{10, 10, 11.5f, 40, 0.5f, 0}, RoundedBox{10, 10, 60, 11, 0, 0},
                               RoundedBox{10, 10, 10, 40, 0, 0}}) {
    Canvas style_only = dark(140, 100, 2);
    draw_box(style_only, sheen_style(box));
    Canvas sheen = dark(140, 100, 2);
    paint_sheen(sheen, box);
    EXPECT_EQ(sheen.pixels, style_only.pixels);
    for (const Rgba& p : sheen.pixels) ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.a));
  }
  Canvas narrow = dark(140, 100, 2);
  paint_sheen(narrow, {10, 10, 11.5f, 40, 0.5f, 0});
  EXPECT_NE(narrow.pixels, dark(140, 100, 2).pixels);
}

}  // namespace
}  // namespace drovmere
