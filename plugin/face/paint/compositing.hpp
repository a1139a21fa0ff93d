#pragma once
// The primitive operations every faceplate painter is built from: a rounded
// box's coverage mask, a layer composited through a mask, a ring between two
// boxes, a body painted through a half-transparent scratch layer, and the
// conversion of a finished canvas to 8-bit bytes.
//
// Box arguments are canvas-local plate units. Work is bounded by the mask's
// rectangle clipped to the canvas's window; nothing is ever written outside
// it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/paint/fill_layer.hpp"
#include "plugin/face/scan/coverage_mask.hpp"

namespace drovmere {

// Coverage bytes as fractions, byte / 255 (the coverage k of the compositing
// rule, looked up instead of divided for every pixel), and their complements
// 1 − byte / 255.
struct CoverageTables {
  std::array<float, 256> fraction{};
  std::array<float, 256> complement{};
};
inline constexpr CoverageTables COVERAGE = [] {
  CoverageTables tables;
  for (std::size_t b = 0; b < 256; ++b) {
    tables.fraction[b] = static_cast<float>(b) / 255.0f;
    tables.complement[b] = 1.0f - tables.fraction[b];
  }
  return tables;
}();

// The opacity at which paint_in_layer composites its body (a disabled look).
inline constexpr float DISABLED_OPACITY = 0.38f;

// The coverage of the box in the canvas's pixels (edges and radius scaled,
// not rounded); the mask covers only the part of the box in the canvas's
// window.
[[nodiscard]] CoverageMask box_mask(const Canvas& canvas, const RoundedBox& box);
// The same over the part of the box in `within` (pixels of the canvas, which
// may lie outside its window): each byte is the one the whole box's mask has
// there.
[[nodiscard]] CoverageMask box_mask(const Canvas& canvas, const RoundedBox& box, const PixelRegion& within);

// Composites the layer through the mask and, when given, the clip mask
// (coverage 0 outside the clip's rectangle); the layer's colour is taken at
// each covered pixel's centre.
void paint_layer(Canvas& canvas, const CoverageMask& mask, const FillLayer& layer,
                 const CoverageMask* clip = nullptr);

// Paints what the outer box covers and the inner box does not, in one
// straight colour.
void fill_ring(Canvas& canvas, const RoundedBox& outer, const RoundedBox& inner, const Rgba& colour);

// Paints `body` into a transparent scratch canvas of the same size, scale,
// snap flag and origin, then composites it at DISABLED_OPACITY.
void paint_in_layer(Canvas& canvas, const std::function<void(Canvas&)>& body);

// The pixels as premultiplied 8-bit RGBA, 4 bytes a pixel, the window's
// rows in order (4 × width × height bytes for a whole canvas): each channel
// clamped to 0..1, times 255, rounded half away from zero.
[[nodiscard]] std::vector<std::uint8_t> canvas_to_rgba8(const Canvas& canvas);

}  // namespace drovmere
