#pragma once
// Tiles: the faceplate is rendered piece by piece, each piece into a canvas
// of its own around one layout rectangle, so the editor re-renders only the
// pieces that changed. Every tile is placed by the same rule, so tiles of
// the plate and of the strip line up pixel for pixel.
//
// Pure; any thread.

#include <cstdint>
#include <optional>

#include "plugin/face/geometry.hpp"
#include "plugin/face/paint/canvas.hpp"

namespace drovmere {

// The tile over a rectangle: the rectangle grown by `margin` on every side
// (room for shadows and focus rings), its edges moved outwards to even plate
// units: left = 2 floor((x - m) / 2) and top likewise, each raised to 0 when
// negative; right = 2 ceil((x + w + m) / 2) and bottom likewise; the width
// and height are right - left and bottom - top. All four edges lie on even
// plate units, so at scale 1.5 (and every whole or half scale) they fall on
// whole pixels; whole numbers are exact in single precision up to 2^24, so
// x + width gives back the right edge bit for bit.
[[nodiscard]] Rect tile_bounds(const Rect& rect, float margin) noexcept;

// The pixel count of a tile edge `length` plate units long: round(length x
// scale), halves away from zero; 0 for a negative or not-a-number result.
[[nodiscard]] std::uint32_t tile_pixels(float length, float scale) noexcept;

// The pixels of the tile over `rect` with `margin` at `scale` that hold the
// plate rectangle `area`, with two pixels of room on every side (for the
// rounding of the plate-to-pixel mapping), limited to the tile.
[[nodiscard]] PixelRegion tile_pixels_of(const Rect& rect, float margin, float scale, const Rect& area) noexcept;

// A transparent canvas over tile_bounds(rect, margin) at `scale` pixels per
// plate unit, with its origin at the tile's top-left corner and the snap flag
// set. Painters then work in tile-local units (plate position minus origin).
// With a part, the canvas holds only those pixels of the tile (its window):
// a renderer given one paints that part of its tile alone, pixel for pixel
// as in the whole tile.
[[nodiscard]] Canvas tile_canvas(const Rect& rect, float margin, float scale,
                                 const std::optional<PixelRegion>& part = std::nullopt);

}  // namespace drovmere
