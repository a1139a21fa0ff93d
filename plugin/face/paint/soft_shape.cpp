#include "plugin/face/paint/soft_shape.hpp"

#include <algorithm>
#include <cmath>

#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/scan/fill_path.hpp"
#include "plugin/face/scan/path.hpp"

namespace drovmere {
namespace {

// The cap's half size: the pointer turns about (x + 26, y + 26).
constexpr float CAP_HALF = 26.0f;
// How far around the centre the glow is painted; the bar reaches at most 26
// units out, and the glow fades within a few units beyond.
constexpr float GLOW_REACH = 31.0f;
// 1 / (2 √2): the glow's Gaussian has a standard deviation of 2 units.
constexpr float GLOW_ERF_SCALE = 0.35355338f;

// The coverage of a box turned by θ about (cx, cy), all in canvas pixels.
CoverageMask rotated_mask(const RoundedBox& b, float scale, float cos_t, float sin_t, float cx, float cy) {
  const Path path = rounded_rect_path(b.left * scale, b.top * scale, b.right * scale, b.bottom * scale, b.radius * scale);
  // (u, v) from the centre goes to (u cos θ − v sin θ, u sin θ + v cos θ).
  const Affine m{cos_t, sin_t, -sin_t, cos_t, cx - cos_t * cx + sin_t * cy, cy - sin_t * cx - cos_t * cy};
  return fill_path(transform_path(path, m));
}

// The share of a Gaussian (standard deviation 2 units) around q that falls
// between lo and hi. Where both arguments of erf lie at or beyond
// ERF_SATURATED on the same side, both values are exactly ±1 and the share
// exactly 0: most of the glow's square, which is then spared the two
// exponentials.
float glow_share(float q, float lo, float hi) noexcept {
  const float a = (q - lo) * GLOW_ERF_SCALE, b = (q - hi) * GLOW_ERF_SCALE;
  if (b >= ERF_SATURATED || a <= -ERF_SATURATED) return 0.0f;  // a >= b since lo <= hi
  return (erf_approx(a) - erf_approx(b)) / 2.0f;
}

}  // namespace

float erf_approx(float x) noexcept {
  const float a = std::fabs(x);
  const float t = 1.0f / (1.0f + 0.3275911f * a);
  const float poly =
      t * (0.254829592f + t * (-0.284496736f + t * (1.421413741f + t * (-1.453152027f + t * 1.061405429f))));
  const float y = 1.0f - poly * std::exp(-a * a);
  return x < 0.0f ? -y : y;
}

void soft_shape(Canvas& canvas, float x, float y, float inset, float length, float angle) {
  // A pointer somewhere or somehow beyond numbers would draw a stray glow
  // without its bar (the masks of such boxes are empty); draw none.
  for (const float v : {x, y, inset, length, angle}) {
    if (!std::isfinite(v)) return;
  }
  const float cx = x + CAP_HALF, cy = y + CAP_HALF;
  const RoundedBox bar{cx - 1.0f, y + inset, cx + 1.0f, y + inset + length, std::max(std::min(length / 2.0f, 1.0f), 0.0f), 0};
  const RoundedBox rim = shrink_box(bar, -1.0f);
  const float theta = angle * RADIANS_PER_DEGREE;
  const float cos_t = std::cos(theta), sin_t = std::sin(theta);
  const float s = canvas.scale;
  const CoverageMask mask1 = rotated_mask(bar, s, cos_t, sin_t, cx * s, cy * s);
  const CoverageMask mask2 = rotated_mask(rim, s, cos_t, sin_t, cx * s, cy * s);

  const Rgba colour = palette::LIGHT;  // at alpha 1
  const PixelRegion r = intersect(region_around(canvas, {cx, cy, cx, cy, 0.0f, 0}, GLOW_REACH), canvas.window);
  for (std::uint32_t j = r.y0; j < r.y1; ++j) {
    const float py = (static_cast<float>(j) + 0.5f) / s;
    for (std::uint32_t i = r.x0; i < r.x1; ++i) {
      const float px = (static_cast<float>(i) + 0.5f) / s;
      const float k1 = static_cast<float>(mask1.at(i, j)) / 255.0f;
      const float k2 = static_cast<float>(mask2.at(i, j)) / 255.0f;
      const float p = k1 * colour.a;
      const float r = (1.0f - k1) * k2 * 0.6f;
      // The glow is the bar blurred, evaluated in the bar's own frame.
      const float qx = cx + cos_t * (px - cx) + sin_t * (py - cy);
      const float qy = cy - sin_t * (px - cx) + cos_t * (py - cy);
      const float g = (1.0f - k1) * 0.2f * glow_share(qx, bar.left, bar.right) * glow_share(qy, bar.top, bar.bottom);
      // Glow, then rim (black, alpha only), then pointer.
      const float a = p + (1.0f - p) * (r + (1.0f - r) * g);
      if (!(a > 0.0f)) continue;
      const float lit = (1.0f - p) * (1.0f - r) * g;
      Rgba& out = canvas.at(i, j);
      const float keep = 1.0f - a;
      out.r = p * colour.r + lit * colour.r + keep * out.r;
      out.g = p * colour.g + lit * colour.g + keep * out.g;
      out.b = p * colour.b + lit * colour.b + keep * out.b;
      out.a = a + keep * out.a;
    }
  }
}

}  // namespace drovmere
