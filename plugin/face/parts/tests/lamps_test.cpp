// Lamps: their styles and colours, pixels at known places, and the LED
// patterns of a knob's ring.

#include "plugin/face/parts/lamps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugin/face/paint/palette.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::rgb255;
using palette::with_alpha;

// Splits a 0xRRGGBB value into its three bytes for rgb255.
Rgba hex(std::uint32_t rgb) {
  return rgb255(static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF));
}

// Kinds 1, 2 and 3 give red, blue and amber; any other value, such as 7 or 255, falls back to
// amber.
TEST(LampColours, ByKindWithAmberForEverythingElse) {
  struct Case {
    int kind;
    LampColours expected;
  };
  const Case cases[] = {{1, RED_LAMP}, {2, BLUE_LAMP}, {3, AMBER_LAMP}, {7, AMBER_LAMP}, {255, AMBER_LAMP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(lamp_colours(static_cast<LampKind>(c.kind)), c.expected);
  }
  // The fourth value is the body colour with an alpha byte of 0x99 appended, which the halo uses.
  EXPECT_EQ(RED_LAMP, (LampColours{0xF6C9B8, 0xE07A62, 0xA46F67, 0xE07A6299}));
  EXPECT_EQ(BLUE_LAMP, (LampColours{0xE3E6F6, 0x9EA3C8, 0x3E4158, 0x9EA3C899}));
  EXPECT_EQ(AMBER_LAMP, (LampColours{0xF6E6C6, 0xD4B07A, 0x937F6D, 0xD4B07A99}));
}

TEST(LampStyle, LitLampAtTenTen) {
  const BoxStyle s = lamp_style(LampKind::red, 10, 10);
  // The box is 5 units square with radius 2.5, a disc centred at (12.5, 12.5).
  EXPECT_EQ(s.box, (RoundedBox{10, 10, 15, 15, 2.5f, 0}));
  EXPECT_EQ(s.border_width, 0.0f);
  ASSERT_EQ(s.fills.size(), 1u);
  const auto& g = std::get<FillLayer::Radial>(s.fills[0].value);
  // The gradient is centred 0.75 up and left of the disc's centre.
  EXPECT_EQ(g.centre_x, 11.75f);
  EXPECT_EQ(g.centre_y, 11.75f);
  EXPECT_EQ(g.repeat, 0);
  ASSERT_EQ(g.stops.size(), 3u);
  // 3.25 x √2 is the distance from the gradient's centre (11.75, 11.75) to the box's far corner
  // (15, 15), so the outer stop reaches every corner.
  const float r = 3.25f * std::sqrt(2.0f);
  EXPECT_NEAR(g.stops[2].offset, 4.596f, 1e-3f);
  EXPECT_FLOAT_EQ(g.stops[2].offset, r);
  EXPECT_FLOAT_EQ(g.stops[1].offset, 0.55f * r);
  EXPECT_EQ(g.stops[0].offset, 0.0f);
  EXPECT_EQ(g.stops[0].colour, hex(0xF6C9B8));
  EXPECT_EQ(g.stops[1].colour, hex(0xE07A62));
  EXPECT_EQ(g.stops[2].colour, hex(0xA46F67));
  const std::vector<BoxShadow> shadows{{0, 0, 0, 1.5f, rgb255(5, 6, 6), 0},
                                       {0, 1, 0, 2, with_alpha(palette::LIGHT, alpha255(18)), 0},
                                       {0, 0, 6, 1, with_alpha(hex(0xE07A62), alpha255(0x99)), 0}};
  EXPECT_EQ(s.shadows, shadows);
  // 0x99 is 153, and 153 / 255 = 0.6.
  EXPECT_FLOAT_EQ(s.shadows[2].colour.a, 0.6f);
}

TEST(LampStyle, UnlitLampIsADarkDotWithAnInnerShadow) {
  // The unlit lamp keeps the dark ring and the light line but swaps the coloured halo for an inner
  // black shadow.
  const BoxStyle s = lamp_style(LampKind::unlit, 0, 0);
  ASSERT_EQ(s.fills.size(), 1u);
  EXPECT_EQ(s.fills[0], FillLayer{FillLayer::Solid{rgb255(10, 11, 11)}});
  const std::vector<BoxShadow> shadows{{0, 0, 0, 1.5f, rgb255(5, 6, 6), 0},
                                       {0, 1, 0, 2, with_alpha(palette::LIGHT, alpha255(18)), 0},
                                       {0, 1, 2, 0, palette::BLACK, 1}};
  EXPECT_EQ(s.shadows, shadows);
}

TEST(LampStyle, OtherKindsAreAmber) {
  EXPECT_EQ(lamp_style(static_cast<LampKind>(7), 3, 4), lamp_style(LampKind::amber, 3, 4));
  EXPECT_EQ(lamp_style(LampKind::none, 3, 4), lamp_style(LampKind::amber, 3, 4));
  // Blue must differ, so that the two equalities above are not vacuous.
  EXPECT_NE(lamp_style(LampKind::blue, 3, 4), lamp_style(LampKind::amber, 3, 4));
}

// The radial gradient of a lit lamp, interpolated the plain way.
Rgba gradient_at(const LampColours& colours, float d) {
  // Linear from highlight to body over the first 0.55 of r, then from body to rim over the rest;
  // alpha is always 1. The sampled points all lie well inside r.
  const float r = 3.25f * std::sqrt(2.0f);
  const Rgba a = hex(colours.highlight), b = hex(colours.body), c = hex(colours.rim);
  const auto mix = [](const Rgba& p, const Rgba& q, float t) {
    return Rgba{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t, 1.0f};
  };
  return d < 0.55f * r ? mix(a, b, d / (0.55f * r)) : mix(b, c, (d - 0.55f * r) / (0.45f * r));
}

TEST(DrawLamp, PixelsInsideFollowTheGradient) {
  // Scale 4: the disc spans pixels 40..60; those well inside are fully
  // covered, and a lit lamp has no inner shadow, so they show the gradient.
  for (const LampKind kind : {LampKind::red, LampKind::blue, LampKind::amber}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Canvas c(100, 100, 4, 0, 0, 0);
    draw_lamp(c, kind, 10, 10);
    // At scale 4, pixel 47 is centred at plate 11.875, only about 0.18 from the gradient's centre;
    // (44, 53) lies about 1.74 away, still short of the middle stop at about 2.53.
    for (const auto& [px, py] : {std::pair{47u, 47u}, std::pair{50u, 50u}, std::pair{52u, 45u}, std::pair{44u, 53u}}) {
      const float x = (static_cast<float>(px) + 0.5f) / 4, y = (static_cast<float>(py) + 0.5f) / 4;
      const Rgba want = gradient_at(lamp_colours(kind), std::hypot(x - 11.75f, y - 11.75f));
      const Rgba got = c.at(px, py);
      EXPECT_NEAR(got.r, want.r, 1e-4f) << px << "," << py;
      EXPECT_NEAR(got.g, want.g, 1e-4f) << px << "," << py;
      EXPECT_NEAR(got.b, want.b, 1e-4f) << px << "," << py;
      EXPECT_FLOAT_EQ(got.a, 1.0f);
    }
  }
}

TEST(DrawLamp, HaloInTheLampsColourOnlyWhenLit) {
  // (17.5, 12.5) is 5 units right of the centre: beyond the dark rim (4)
  // and the light edge (4.5 around a centre 1 lower), inside the halo.
  const auto halo = [](LampKind kind) {
    Canvas c(30, 30, 1, 0, 0, 0);
    draw_lamp(c, kind, 10, 10);
    return c.at(17, 12);
  };
  const Rgba red = halo(LampKind::red), blue = halo(LampKind::blue), unlit = halo(LampKind::unlit);
  EXPECT_GT(red.a, 0.01f);
  EXPECT_GT(red.r, 2.0f * red.b);
  EXPECT_GT(blue.b, blue.r);
  // The canvas pixel stays exactly transparent, so an unlit lamp paints nothing at all that far
  // out.
  EXPECT_EQ(unlit, (Rgba{0, 0, 0, 0}));
}

TEST(DrawLamp, UnlitCentreIsNearBlack) {
  Canvas c(30, 30, 2, 0, 0, 0);
  draw_lamp(c, LampKind::unlit, 10, 10);
  // Pixel (25, 25) at scale 2 is plate (12.75, 12.75), inside the disc.
  const Rgba centre = c.at(25, 25);
  EXPECT_FLOAT_EQ(centre.a, 1.0f);
  // The inner shadow can only darken the red channel of rgb(10, 11, 11), yet green stays above 0.
  EXPECT_LE(centre.r, 10.0f / 255.0f + 1e-6f);
  EXPECT_GT(centre.g, 0.0f);
}

std::string pattern_text(const LedPattern& p) {
  std::string s;
  // The kind's value indexes the letters, so red (1) gives r and blue (2) gives b.
  for (const LampKind k : p) s += "urbaN"[static_cast<int>(k)];
  return s;
}

TEST(LedPatternTest, RedUpToThePositionBlueOverTheRing) {
  struct Case {
    std::string name;
    std::optional<RingRange> ring;
    double position;
    std::string expected;  // u unlit, r red, b blue, one letter per LED
  };
  // A NaN position behaves like 0, leaving only LED 0 lit.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"no ring at 0", std::nullopt, 0.0, "ruuuuuuuuuuuuuuuuuuuu"},
      {"no ring at 0.51 (round 10.2 = 10)", std::nullopt, 0.51, "rrrrrrrrrrruuuuuuuuuu"},
      {"no ring at 0.525 (round 10.5 = 11)", std::nullopt, 0.525, "rrrrrrrrrrrruuuuuuuuu"},
      {"no ring at 1", std::nullopt, 1.0, "rrrrrrrrrrrrrrrrrrrrr"},
      {"no ring beyond the ends", std::nullopt, 7.0, "rrrrrrrrrrrrrrrrrrrrr"},
      {"no ring below 0", std::nullopt, -3.0, "ruuuuuuuuuuuuuuuuuuuu"},
      {"position not a number", std::nullopt, nan, "ruuuuuuuuuuuuuuuuuuuu"},
      {"ring 0.3..0.6 at 0.2: ends inclusive", RingRange{0.3, 0.6}, 0.2, "rrrrrubbbbbbbuuuuuuuu"},
      {"ring below 0 keeps entry 0 red", RingRange{-0.5, 0.1}, 0.0, "rbbuuuuuuuuuuuuuuuuuu"},
      {"red wins over blue", RingRange{0.0, 1.0}, 0.5, "rrrrrrrrrrrbbbbbbbbbb"},
      {"ring of one point", RingRange{0.75, 0.75}, 0.0, "ruuuuuuuuuuuuuubuuuuu"},
      {"ring just short of an LED", RingRange{0.31, 0.34}, 0.0, "ruuuuuuuuuuuuuuuuuuuu"},
      {"ring reaching the top", RingRange{0.9, 1.5}, 0.0, "ruuuuuuuuuuuuuuuuubbb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pattern_text(led_pattern(c.ring, c.position)), c.expected);
  }
}

TEST(LedPatternTest, AbsentPattern) {
  EXPECT_TRUE(is_absent(absent_led_pattern()));
  // Even the emptiest real pattern, with one red LED at position 0, is not taken for absent.
  EXPECT_FALSE(is_absent(led_pattern(std::nullopt, 0.0)));
}

}  // namespace
}  // namespace drovmere
