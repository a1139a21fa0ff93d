#pragma once
// The scan converter: the exact area a filled path covers in every pixel
// (analytic anti-aliasing, no supersampling), as an 8-bit coverage mask over
// the path's bounds rounded out to whole pixels.
//
// Pure: no state survives a call, so tile workers call it on several threads
// at once.

#include <cstdint>

#include "plugin/face/scan/coverage_mask.hpp"
#include "plugin/face/scan/path.hpp"

namespace drovmere {

// A mask is at most 8192 pixels wide and high: positions within it are
// 16.16 fixed point, exact below 8192. A path whose points (NaN passed over,
// as in the bounds) span 8192 pixels or more in x or y fills nothing.
inline constexpr float FILL_LIMIT_PX = 8192.0f;
// And it fills nothing with any coordinate beyond ±2^30 pixels (infinite
// ones included), far outside every canvas.
inline constexpr float FILL_COORDINATE_LIMIT = 1073741824.0f;

// The coverage of the path in its own pixel coordinates: byte (i, j) of the
// mask is pixel (left + i, top + j). Moving a path by whole pixels moves its
// mask and changes no byte. An empty or degenerate path gives the
// empty mask (no segments, no area) or a mask of zeros (no usable edges).
[[nodiscard]] CoverageMask fill_path(const Path& path);

// A rectangle of pixels: columns x0 .. x1 and rows y0 .. y1, the ends
// excluded.
struct PixelClip {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The same coverage limited to the clip: the mask covers the part of the
// path's bounds that lies in the clip, and each of its bytes is the byte
// fill_path(path) has there. A painter passes its canvas, so that a shape far
// larger than the canvas (a module's panel on a band of the plate) costs
// only the canvas's pixels.
[[nodiscard]] CoverageMask fill_path(const Path& path, const PixelClip& clip);

}  // namespace drovmere
