// The pointer: the error function's approximation, the bar's direction at
// several angles, its rim and its glow against the Gaussian it stands for.

#include "plugin/face/paint/soft_shape.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/paint/palette.hpp"

namespace drovmere {
namespace {

TEST(ErfApprox, WithinTheApproximationsError) {
  for (const float x : {0.0f, 0.1f, 0.35355338f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 6.0f, 40.0f}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(erf_approx(x), std::erf(x), 5e-7f);
    EXPECT_EQ(erf_approx(-x), -erf_approx(x));
  }
  EXPECT_EQ(erf_approx(std::numeric_limits<float>::infinity()), 1.0f);
}

// A knob's pointer (inset 4, length 15) on a 60-unit canvas at scale 2: the
// cap's top-left corner at (4, 4), its centre at (30, 30).
Canvas pointer(float angle) {
  Canvas c(120, 120, 2);
  soft_shape(c, 4, 4, 4, 15, angle);
  return c;
}

// The pixel whose centre lies nearest to the point `distance` units from the
// centre in the direction the pointer takes at `angle` (0 up, clockwise).
const Rgba& along(const Canvas& c, float angle, float distance) {
  const double t = angle * 3.14159265358979 / 180.0;
  const double ux = 30.0 + distance * std::sin(t), uy = 30.0 - distance * std::cos(t);
  return c.at(static_cast<std::uint32_t>(ux * 2.0), static_cast<std::uint32_t>(uy * 2.0));
}

TEST(ErfApprox, SaturatesExactlyFromErfSaturatedOn) {
  // Every float from ERF_SATURATED to 11 gives exactly 1, and its negative
  // exactly -1 (from 11 on exp(-x²) is 0 in single precision); the glow
  // skips the exponentials there on the strength of this.
  for (float x = ERF_SATURATED; x <= 11.0f; x = std::nextafter(x, 100.0f)) {
    ASSERT_EQ(erf_approx(x), 1.0f) << x;
    ASSERT_EQ(erf_approx(-x), -1.0f) << x;
  }
  EXPECT_EQ(std::exp(-11.0f * 11.0f), 0.0f);
  EXPECT_EQ(erf_approx(1e30f), 1.0f);
  EXPECT_LT(erf_approx(3.9195213f), 1.0f);  // just below, it is not yet 1
}

TEST(SoftShape, PointsWhereTheAngleSays) {
  struct Case {
    const char* name;
    float angle;
  };
  const Case cases[] = {{"0 points straight up", 0},        {"90 points right", 90},
                        {"-135 points to the lower left", -135}, {"135 points to the lower right", 135},
                        {"-45 points to the upper left", -45}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Canvas canvas = pointer(c.angle);
    // The bar runs from 7 to 22 units out: full light on its axis.
    for (const float d : {8.0f, 14.5f, 21.0f}) {
      const Rgba& p = along(canvas, c.angle, d);
      EXPECT_NEAR(p.a, 1.0f, 1e-6f) << d;
      EXPECT_NEAR(p.r, palette::LIGHT.r, 1e-6f) << d;
    }
    // The opposite side and the centre hold only a trace of glow.
    EXPECT_LT(along(canvas, c.angle + 180, 14.5f).a, 1e-3f);
    EXPECT_LT(along(canvas, c.angle, 2.0f).a, 0.08f);
  }
}

// The glow of a bar from (29, 8) to (31, 23) at 20 %: the bar blurred by a
// Gaussian of standard deviation 2 units.
double glow(double x, double y) {
  const auto share = [](double q, double lo, double hi) {
    const double k = 1.0 / (2.0 * std::sqrt(2.0));
    return (std::erf((q - lo) * k) - std::erf((q - hi) * k)) / 2.0;
  };
  return 0.2 * share(x, 29.0, 31.0) * share(y, 8.0, 23.0);
}

TEST(SoftShape, RimAndGlowAroundTheBar) {
  const Canvas c = pointer(0);
  // Beside the bar, within the rim: black at 0.6 over the glow.
  const Rgba& rim = c.at(62, 36);  // centre (31.25, 18.25)
  const double g = glow(31.25, 18.25);
  EXPECT_NEAR(rim.a, 0.6 + 0.4 * g, 1e-4);
  EXPECT_NEAR(rim.r, 0.4 * g * palette::LIGHT.r, 1e-4);
  // Beyond the rim only the glow: light at alpha g.
  for (const float ux : {33.25f, 35.25f, 38.25f}) {
    SCOPED_TRACE(ux);
    const Rgba& p = c.at(static_cast<std::uint32_t>(ux * 2), 36);
    EXPECT_NEAR(p.a, glow(ux, 18.25), 1e-4);
    EXPECT_NEAR(p.g, glow(ux, 18.25) * palette::LIGHT.g, 1e-4);
  }
  // Nothing beyond 31 units from the centre.
  Canvas wide(160, 160, 2);
  soft_shape(wide, 24, 24, 4, 15, 0);  // centre (50, 50)
  EXPECT_EQ(wide.at(37, 100), Rgba{});  // 31.25 units left of it
  EXPECT_GT(wide.at(100, 46).a, 0.0f);  // the glow just above the bar's end
}

TEST(SoftShape, SwitchPointerAndCanvasEdges) {
  // The switch's bar, 23 to 1 units from the centre, and pointers cut by the
  // canvas's edges.
  Canvas c(120, 120, 2);
  soft_shape(c, 4, 4, 3, 22, 90);
  EXPECT_NEAR(along(c, 90, 2.0f).a, 1.0f, 1e-6f);
  EXPECT_NEAR(along(c, 90, 21.5f).a, 1.0f, 1e-6f);
  Canvas edge(40, 40, 1.5f);
  soft_shape(edge, -20, -20, 4, 15, 45);
  soft_shape(edge, 10, 10, 4, 15, -90);
  for (const Rgba& p : edge.pixels) ASSERT_TRUE(std::isfinite(p.a) && p.a <= 1.0f);
  // Nonsense arguments paint nothing.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Canvas none(60, 60, 1);
  soft_shape(none, 4, 4, 4, 15, nan);
  soft_shape(none, nan, 4, 4, 15, 0);
  soft_shape(none, 4, 4, nan, 15, 0);
  soft_shape(none, 4, 4, 4, std::numeric_limits<float>::infinity(), 0);
  EXPECT_EQ(none.pixels, Canvas(60, 60, 1).pixels);
}

}  // namespace
}  // namespace drovmere
