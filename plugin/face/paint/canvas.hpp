#pragma once
// The faceplate's pixel surface and the rectangle forms shared by every
// painter.
//
// Painters take canvas-local plate units (plate position minus the canvas
// origin); a local coordinate u lies at pixel coordinate u × scale, and
// pixel (column j, row i) has its centre at ((j + 0.5) / scale, (i + 0.5) / scale),
// where colours are evaluated.

#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/face/geometry.hpp"

namespace drovmere {

// Four f32 channels. Colours handed to painters are straight RGBA in 0..1;
// canvas pixels hold the same four channels premultiplied.
struct Rgba {
  float r = 0, g = 0, b = 0, a = 0;  // in this order, packed: composite() reads them as four lanes
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// (r·a, g·a, b·a, a).
[[nodiscard]] constexpr Rgba premultiply(const Rgba& c) noexcept { return {c.r * c.a, c.g * c.a, c.b * c.a, c.a}; }

// The shape a painter fills, by its edges in canvas-local plate units. A box
// whose right is not greater than its left, or whose bottom is not greater
// than its top, covers nothing.
struct RoundedBox {
  float left = 0, top = 0, right = 0, bottom = 0;
  float radius = 0;
  std::uint8_t rounded_top_only = 0;  // 1: only the two top corners are rounded
  friend bool operator==(const RoundedBox&, const RoundedBox&) = default;
};

// A pixel rectangle of a canvas: first column and row, end column and row
// (the ends excluded).
struct PixelRegion {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  [[nodiscard]] std::uint32_t width() const noexcept { return x1 > x0 ? x1 - x0 : 0; }
  [[nodiscard]] std::uint32_t height() const noexcept { return y1 > y0 ? y1 - y0 : 0; }
  [[nodiscard]] bool empty() const noexcept { return width() == 0 || height() == 0; }
  friend bool operator==(const PixelRegion&, const PixelRegion&) = default;
};

// The pixels both regions hold; empty (width or height 0) when none.
[[nodiscard]] PixelRegion intersect(const PixelRegion& a, const PixelRegion& b) noexcept;
// The smallest region holding both.
[[nodiscard]] PixelRegion bounding(const PixelRegion& a, const PixelRegion& b) noexcept;

// One rendered tile: premultiplied f32 RGBA, created transparent. Painted by
// one thread; painters keep no shared state.
//
// A canvas may hold only part of its pixels, its window: the painters then
// compute and write only the window's pixels, each exactly as it would be on
// the whole canvas (the coordinates, masks and blurs are those of the whole
// canvas), so that a part of a tile can be rendered again by itself. A
// canvas made without a window holds all of its pixels.
struct Canvas {
  std::vector<Rgba> pixels;  // the window's pixels, row-major: window width × window height
  std::uint32_t width = 0;   // the whole canvas, pixels
  std::uint32_t height = 0;
  float scale = 1;           // pixels per plate unit
  std::uint8_t snap = 1;     // draw_box rounds box edges to whole plate units
  float origin_x = 0;        // plate position of the top-left corner
  float origin_y = 0;
  PixelRegion window;        // the pixels held and painted, within width × height

  Canvas() = default;
  Canvas(std::uint32_t width, std::uint32_t height, float scale, float origin_x = 0, float origin_y = 0,
         std::uint8_t snap = 1);
  // Only the window's pixels (limited to the canvas).
  Canvas(std::uint32_t width, std::uint32_t height, float scale, float origin_x, float origin_y, std::uint8_t snap,
         const PixelRegion& window);

  // Whether the canvas holds every one of its pixels.
  [[nodiscard]] bool whole() const noexcept { return window == PixelRegion{0, 0, width, height}; }

  // Pixel (x, y), which must lie in the window.
  [[nodiscard]] Rgba& at(std::uint32_t x, std::uint32_t y) noexcept {
    return pixels[static_cast<std::size_t>(y - window.y0) * window.width() + (x - window.x0)];
  }
  [[nodiscard]] const Rgba& at(std::uint32_t x, std::uint32_t y) const noexcept {
    return pixels[static_cast<std::size_t>(y - window.y0) * window.width() + (x - window.x0)];
  }
  // The window's part of row y (which must lie in the window): element i is
  // pixel (window.x0 + i, y).
  [[nodiscard]] Rgba* row(std::uint32_t y) noexcept {
    return pixels.data() + static_cast<std::size_t>(y - window.y0) * window.width();
  }
};

// Source-over of a premultiplied colour with coverage k (0..1), the rule
// every painter composites by: a' = k × a; nothing happens unless a' > 0;
// otherwise pixel = k × colour + (1 − a') × pixel. Results are not clamped.
//
// The four channels go through one four-lane multiply and add each (GCC's
// vector extension): the same single-precision operations per channel as
//   r = k × colour.r + keep × r  (and g, b; a = k × colour.a + keep × a),
// so the same bits.
inline void composite(Rgba& pixel, float k, const Rgba& premultiplied) noexcept {
  typedef float Lanes __attribute__((vector_size(16)));
  const float a = k * premultiplied.a;
  if (!(a > 0.0f)) return;
  const float keep = 1.0f - a;
  Lanes p, c;
  std::memcpy(&p, &pixel, sizeof p);
  std::memcpy(&c, &premultiplied, sizeof c);
  p = k * c + keep * p;
  std::memcpy(static_cast<void*>(&pixel), &p, sizeof p);
}

static_assert(sizeof(Rgba) == 4 * sizeof(float), "Rgba is four packed floats");

}  // namespace drovmere
