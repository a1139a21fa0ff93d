#pragma once
// The scan converter: the exact area a filled path covers in every pixel
// (analytic anti-aliasing, no supersampling), as an 8-bit coverage mask over
// the path's bounds rounded out to whole pixels.
//
// Pure: no state survives a call, so tile workers call it on several threads
// at once.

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

}  // namespace drovmere
