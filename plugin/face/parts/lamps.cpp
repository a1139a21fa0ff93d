/*
 * Lamp styles are built as BoxStyles. A lit lamp gets a radial gradient from its kind's colours,
 * two rim shadows and a halo, and an unlit lamp gets a dark solid dot with the same rims.
 * draw_lamp paints whichever style lamp_style picks. led_pattern maps a knob position and an
 * optional modulation ring to the kinds of the 21 ring LEDs.
 */
#include "plugin/face/parts/lamps.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "plugin/face/paint/palette.hpp"

namespace drovmere {
namespace {

using palette::alpha255;
using palette::BLACK;
using palette::LIGHT;
using palette::rgb255;
using palette::with_alpha;

// Splits 0xRRGGBB into its three bytes, high byte red.
Rgba rgb_hex(std::uint32_t rgb) noexcept {
  return rgb255(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                static_cast<int>(rgb & 0xFF));
}

// The alpha is taken from the low byte; the upper three bytes are read as 0xRRGGBB.
Rgba rgba_hex(std::uint32_t rgba) noexcept {
  return with_alpha(rgb_hex(rgba >> 8), alpha255(static_cast<int>(rgba & 0xFF)));
}

// Ring ends are widened by this much so that LEDs lying exactly on an end
// (0.3 is not exactly representable, nor is 0.05 x 6) count as inside.
constexpr double RING_END_TOLERANCE = 1e-9;

}  // namespace

// Amber, Unlit and None all fall to the amber colours.
const LampColours& lamp_colours(LampKind kind) noexcept {
  switch (kind) {
    case LampKind::Red: return RED_LAMP;
    case LampKind::Blue: return BLUE_LAMP;
    default: return AMBER_LAMP;
  }
}

std::array<BoxShadow, 2> lamp_rim_shadows() noexcept {
  return {{{0, 0, 0, 1.5f, rgb255(5, 6, 6), 0}, {0, 1, 0, 2, with_alpha(LIGHT, alpha255(18)), 0}}};
}

BoxStyle lamp_recipe(const RoundedBox& box, const BoxShadow& first, const BoxShadow& second,
                     const LampColours& colours) {
  const float px = box.left + 0.35f * (box.right - box.left);
  const float py = box.top + 0.35f * (box.bottom - box.top);
  // r is the distance from the gradient centre to the farthest corner, so the rim colour is
  // reached there. For a 5 x 5 box, px lies 1.75 in, dx = dy = 3.25, and r ≈ 4.60.
  const float dx = std::max(box.right - px, px - box.left);
  const float dy = std::max(box.bottom - py, py - box.top);
  const float r = std::sqrt(dx * dx + dy * dy);
  BoxStyle style;
  style.box = box;
  style.fills = {FillLayer{FillLayer::Radial{
      {{0.0f, rgb_hex(colours.highlight)}, {0.55f * r, rgb_hex(colours.body)}, {r, rgb_hex(colours.rim)}},
      0,
      0.0f,
      px,
      py}}};
  style.shadows = {first, second, {0, 0, 6, 1, rgba_hex(colours.glow), 0}};
  return style;
}

BoxStyle lamp_style(LampKind kind, float x, float y) {
  const RoundedBox box{x, y, x + LAMP_SIZE, y + LAMP_SIZE, LAMP_SIZE / 2.0f, 0};
  const std::array<BoxShadow, 2> rim = lamp_rim_shadows();
  // Every kind other than Unlit, None included, takes the lit recipe.
  if (kind != LampKind::Unlit) return lamp_recipe(box, rim[0], rim[1], lamp_colours(kind));
  BoxStyle style;
  style.box = box;
  style.fills = {FillLayer{FillLayer::Solid{rgb255(10, 11, 11)}}};
  style.shadows = {rim[0], rim[1], {0, 1, 2, 0, BLACK, 1}};
  return style;
}

void draw_lamp(Canvas& canvas, LampKind kind, float x, float y) { draw_box(canvas, lamp_style(kind, x, y)); }

Rect lamp_area(float x, float y) noexcept {
  return {x - LAMP_REACH, y - LAMP_REACH, LAMP_SIZE + 2.0f * LAMP_REACH, LAMP_SIZE + 2.0f * LAMP_REACH};
}

LedPattern led_pattern(const std::optional<RingRange>& ring, double position) noexcept {
  // The position is clamped to 0..1 and scaled to 20 steps. For example, 0.43 gives 8.6, rounded
  // to 9, so entries 1 to 9 are red.
  const unsigned lit = saturate_cast<unsigned>(round_half_away(std::clamp(position, 0.0, 1.0) * 20.0));
  // Without a ring the range is empty: no LED lies between these ends.
  const double lo = ring ? ring->lo - RING_END_TOLERANCE : 1.999999999;
  const double hi = ring ? ring->hi + RING_END_TOLERANCE : -0.999999999;
  LedPattern pattern{};
  pattern[0] = LampKind::Red;
  for (unsigned i = 1; i < LED_COUNT; ++i) {
    // i / 20.0 is the double nearest 0.05, 0.1, ..., 1.0.
    const double t = static_cast<double>(i) / 20.0;
    // Red is tested first, so it wins over blue inside the ring's range.
    pattern[i] = i <= lit ? LampKind::Red : (lo <= t && t <= hi) ? LampKind::Blue : LampKind::Unlit;
  }
  return pattern;
}

}  // namespace drovmere
