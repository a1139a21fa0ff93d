/*
 * Builds the well's box style and the box helpers the parts share. capped_radius limits a corner
 * radius to the box's size, and capped_box and local_box use it to turn a rectangle into a rounded
 * box. local_box first subtracts the canvas origin, so a plate rectangle lands in canvas-local
 * units. grow_box reuses shrink_box with the amount negated.
 */
#include "plugin/face/parts/well.hpp"

#include <algorithm>

#include "plugin/face/paint/palette.hpp"

namespace drovmere {

using palette::alpha255;
using palette::BLACK;
using palette::with_alpha;

// The box's own radius is kept as given, so a caller wanting a capped corner passes a box from
// capped_box or local_box.
BoxStyle body_recipe(const RoundedBox& box) {
  BoxStyle style;
  style.box = box;
  style.fills = {FillLayer{FillLayer::Solid{palette::WELL}}};
  style.shadows = {{0, 4, 10, -3, with_alpha(BLACK, alpha255(230)), 1},
                   {0, 2, 0, 0, BLACK, 1},
                   {4, 0, 8, -5, with_alpha(BLACK, alpha255(179)), 1},
                   {-4, 0, 8, -5, with_alpha(BLACK, alpha255(179)), 1},
                   {0, -1, 0, 0, palette::RULE_RED, 1}};
  return style;
}

float capped_radius(float width, float height, float cap) noexcept {
  const float r = std::min(std::min(width / 2.0f, cap), height / 2.0f);
  // A box with negative width or height, such as an inset of 8 on a 10-unit box (width -6), would
  // give a negative radius; it is clamped to 0.
  return r > 0.0f ? r : 0.0f;
}

RoundedBox capped_box(const Rect& local, float cap) noexcept {
  return {local.x, local.y, local.x + local.width, local.y + local.height,
          capped_radius(local.width, local.height, cap), 0};
}

RoundedBox local_box(const Canvas& canvas, const Rect& rect, float cap) noexcept {
  return capped_box({rect.x - canvas.origin_x, rect.y - canvas.origin_y, rect.width, rect.height}, cap);
}

RoundedBox grow_box(const RoundedBox& box, float amount) noexcept { return shrink_box(box, -amount); }

}  // namespace drovmere
