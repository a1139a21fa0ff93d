#pragma once
// Tiles: the faceplate is rendered piece by piece, each piece into a canvas
// of its own around one layout rectangle, so the editor re-renders only the
// pieces that changed. Every tile is a window into one pixel grid of the
// whole plate at its scale: plate position p lies at pixel coordinate
// p x scale, and a tile's edges are those of its plate edges rounded once to
// whole pixels (plate_pixel). Two tiles that share a plate edge share its
// pixel edge, so tiles side by side meet without a gap or an overlap at any
// scale, and what a tile paints lies where the whole plate's picture has it.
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
// and height are right - left and bottom - top. Whole numbers are exact in
// single precision up to 2^24, so x + width gives back the right edge bit
// for bit.
[[nodiscard]] Rect tile_bounds(const Rect& rect, float margin) noexcept;

// The pixel edge of plate position p in the plate's grid at `scale`:
// round(p x scale), halves away from zero. Every tile edge, and the scroll
// offset the window shows the plate from, is placed by this one rounding.
[[nodiscard]] std::int64_t plate_pixel(float p, float scale) noexcept;

// A tile's place in the plate's pixel grid.
struct TileGrid {
  // The tile's pixels: columns plate_pixel(left) up to plate_pixel(right),
  // rows plate_pixel(top) up to plate_pixel(bottom), edges excluded.
  PixelRegion pixels;
  // The plate position of the first pixel's top-left corner: pixels.x0 /
  // scale and pixels.y0 / scale, which is the tile's own left and top
  // wherever they fall on whole pixels (every even edge at scales 1, 1.5
  // and 2), and otherwise up to half a pixel off them.
  float origin_x = 0.0f;
  float origin_y = 0.0f;
};

// The grid place of the tile over `rect` with `margin` (tile_bounds) at
// `scale`; no pixels (and the bounds' corner as origin) at a scale that is
// not positive.
[[nodiscard]] TileGrid tile_grid(const Rect& rect, float margin, float scale) noexcept;

// The pixels of the tile over `rect` with `margin` at `scale` that hold the
// plate rectangle `area`, with two pixels of room on every side (for the
// rounding of the plate-to-pixel mapping), limited to the tile.
[[nodiscard]] PixelRegion tile_pixels_of(const Rect& rect, float margin, float scale, const Rect& area) noexcept;

// A transparent canvas over the tile_grid of `rect` and `margin` at `scale`
// pixels per plate unit: its size the grid's pixels, its origin the grid's,
// the snap flag set. Painters then work in tile-local units (plate position
// minus origin), so that a tile-local coordinate u lies at pixel u x scale
// of the tile and at pixel (u + origin) x scale of the plate's grid.
// With a part, the canvas holds only those pixels of the tile (its window):
// a renderer given one paints that part of its tile alone, pixel for pixel
// as in the whole tile.
[[nodiscard]] Canvas tile_canvas(const Rect& rect, float margin, float scale,
                                 const std::optional<PixelRegion>& part = std::nullopt);

}  // namespace drovmere
