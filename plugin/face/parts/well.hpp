#pragma once
// The well: the recessed socket in the panel that holds knobs, switches,
// faders, value boxes, readout windows and the strip's windows. Also the
// small box helpers the parts share.

#include "plugin/face/geometry.hpp"
#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/canvas.hpp"

namespace drovmere {

// The well's style over `box` (its own radius kept): a near-black fill
// under five inner shadows, a deep one from above, a hard one of 2, two
// from the sides and a thin red-brown line along the bottom edge.
[[nodiscard]] BoxStyle body_recipe(const RoundedBox& box);

// min(width / 2, cap, height / 2), never below 0: the radius of a box whose
// corners round by `cap` unless the box is too small for that.
[[nodiscard]] float capped_radius(float width, float height, float cap) noexcept;

// A plate rectangle as a canvas-local box, its radius capped_radius(w, h,
// cap): (x - ox, y - oy, (x - ox) + w, (y - oy) + h) with (ox, oy) the
// canvas origin.
[[nodiscard]] RoundedBox local_box(const Canvas& canvas, const Rect& rect, float cap) noexcept;

// A canvas-local rectangle as a box with its radius capped the same way.
[[nodiscard]] RoundedBox capped_box(const Rect& local, float cap) noexcept;

// The box moved outwards by `amount` on every side, its radius grown with it
// (limited to half the new width and height): where focus rings lie.
[[nodiscard]] RoundedBox grow_box(const RoundedBox& box, float amount) noexcept;

}  // namespace drovmere
