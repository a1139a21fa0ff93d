// Fill layers: gradient positions, stop lookup, repetition and translation.

#include "plugin/face/paint/fill_layer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace drovmere {
namespace {

constexpr Rgba PURE_RED{1, 0, 0, 1}, PURE_BLUE{0, 0, 1, 1};

// Builds a linear layer over the box from (10, 0) to (50, 20) unless told otherwise: 40 wide and
// 20 high, with the given stops and angle.
FillLayer linear(float angle, std::vector<GradientStop> stops, float l = 10, float t = 0, float r = 50, float b = 20) {
  FillLayer::Linear g;
  g.stops = std::move(stops);
  g.left = l;
  g.top = t;
  g.right = r;
  g.bottom = b;
  g.angle = angle;
  return FillLayer{g};
}

void expect_rgba_near(const Rgba& got, const Rgba& want, float tolerance = 1e-5f) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

TEST(FillLayer, LinearPositions) {
  struct Case {
    const char* name;
    float angle, px, py, t;
  };
  // Each t is traced from that default box. At 90 degrees, t = 30 − 10 = 20. At 180 degrees, t = 5
  // − 0 = 5. At 0 degrees the line runs up from the bottom, so t = 20 − 15 = 5. At 45 degrees the
  // line's length is 40 sin θ + 20 cos θ ≈ 42.43, and the box's centre (30, 10) sits at half of
  // it, ≈ 21.21.
  const Case cases[] = {
      {"90 degrees: t = Px - left", 90, 30, 5, 20},   {"90 degrees, another row", 90, 12.5f, 17, 2.5f},
      {"180 degrees: t = Py - top", 180, 30, 5, 5},   {"0 degrees: from the bottom edge", 0, 30, 15, 5},
      {"centre is half the length", 45, 30, 10, 0.5f * (std::sin(0.7853982f) * 40 + std::cos(0.7853982f) * 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the position is checked, so one stop is enough to make a valid gradient.
    const LayerShader s(linear(c.angle, {{0, PURE_RED}}));
    EXPECT_NEAR(s.position(c.px, c.py), c.t, 1e-4f);
  }
}

TEST(FillLayer, StopLookup) {
  const Rgba a{1, 0, 0, 1}, b{0, 1, 0, 0.5f}, c{0, 0, 1, 1};
  // B and C share offset 10, which makes a hard edge there; the cases show that exactly at 10 the
  // later stop, C, wins.
  const LayerShader s(linear(90, {{0, a}, {10, b}, {10, c}}));
  struct Case {
    const char* name;
    float t;
    Rgba want;  // premultiplied
  };
  // Interpolation is done on premultiplied colours: A is (1, 0, 0, 1) and B is (0, 0.5, 0, 0.5).
  // At 9.5, the mix 0.05 A + 0.95 B gives (0.05, 0.475, 0, 0.525).
  const Case cases[] = {
      {"before the first stop", -3, premultiply(a)},
      {"at the first stop", 0, premultiply(a)},
      {"9.5: 0.05 A + 0.95 B", 9.5f, {0.05f, 0.95f * 0.5f, 0, 0.05f + 0.95f * 0.5f}},
      {"at the shared offset: C", 10, premultiply(c)},
      {"beyond: C", 25, premultiply(c)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    expect_rgba_near(s.lookup(k.t), k.want);
  }
}

TEST(FillLayer, RedToBlueAtNinetyDegrees) {
  const FillLayer layer = linear(90, {{0, PURE_RED}, {40, PURE_BLUE}});
  // With left = 10, the point x = 30 gives t = 20, half of 40, so red and blue mix equally. x = 60
  // gives t = 50, past the last stop, and x = 5 gives t = −5, before the first; both clamp to the
  // end colours.
  expect_rgba_near(layer_colour(layer, 30, 7), {0.5f, 0, 0.5f, 1});
  expect_rgba_near(layer_colour(layer, 60, 7), PURE_BLUE);
  expect_rgba_near(layer_colour(layer, 5, 7), PURE_RED);
}

TEST(FillLayer, RepeatAndRadial) {
  FillLayer::Linear g;
  g.stops = {{0, PURE_RED}, {8, PURE_BLUE}};
  g.left = 0;
  g.right = 100;
  g.bottom = 10;
  g.angle = 90;
  g.repeat = 1;
  g.period = 8;
  const LayerShader repeating{FillLayer{g}};
  // t = 19 evaluates as 3.
  expect_rgba_near(repeating.at(19, 5), layer_colour(FillLayer{g}, 3, 5));
  // 3/8 of the way from red to blue gives red 5/8 and blue 3/8, fully opaque.
  expect_rgba_near(repeating.at(19, 5), {5.0f / 8, 0, 3.0f / 8, 1});
  g.period = 0;  // repetition off
  // Without a period, t = 19 lies beyond the last stop at 8, so the colour clamps to blue.
  expect_rgba_near(LayerShader(FillLayer{g}).at(19, 5), PURE_BLUE);

  FillLayer::Radial r;
  r.stops = {{0, PURE_RED}, {10, PURE_BLUE}};
  r.centre_x = 5;
  r.centre_y = 5;
  // The point (8, 9) lies 3 across and 4 down from the centre (5, 5), a distance of 5. That is
  // half the way to the stop at 10.
  expect_rgba_near(layer_colour(FillLayer{r}, 8, 9), {0.5f, 0, 0.5f, 1});  // distance 5
  expect_rgba_near(layer_colour(FillLayer{r}, 5, 5), PURE_RED);
  r.stops.clear();  // a gradient without stops is transparent
  expect_rgba_near(layer_colour(FillLayer{r}, 5, 5), {});
}

TEST(FillLayer, Translate) {
  const FillLayer solid{FillLayer::Solid{{0.2f, 0.4f, 0.6f, 0.8f}}};
  // A solid layer has no geometry, so translating it changes nothing.
  EXPECT_EQ(translate_layer(solid, 3, 4), solid);
  const FillLayer moved = translate_layer(linear(90, {{0, PURE_RED}}), -0.3f, 0.5f);
  const auto& g = std::get<FillLayer::Linear>(moved.value);
  // The offset (−0.3, 0.5) is added to each edge: 10 → 9.7, 50 → 49.7, 0 → 0.5 and 20 → 20.5. The
  // stops are carried over unchanged.
  EXPECT_FLOAT_EQ(g.left, 9.7f);
  EXPECT_FLOAT_EQ(g.right, 49.7f);
  EXPECT_FLOAT_EQ(g.top, 0.5f);
  EXPECT_FLOAT_EQ(g.bottom, 20.5f);
  EXPECT_EQ(g.stops.size(), 1u);
  FillLayer::Radial r;
  r.centre_x = 1;
  r.centre_y = 2;
  const FillLayer radial = translate_layer(FillLayer{r}, 3, 4);
  const auto& rm = std::get<FillLayer::Radial>(radial.value);
  // The centre moves from (1, 2) by (3, 4) to (4, 6).
  EXPECT_EQ(rm.centre_x, 4);
  EXPECT_EQ(rm.centre_y, 6);
}

}  // namespace
}  // namespace drovmere
