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

// Paths are filled only within ±8192 pixels, where the fixed-point positions
// are exact; a path with a finite or infinite coordinate outside
// [-8192, 8192) fills nothing (NaN coordinates are passed over, as in the
// bounds).
inline constexpr float FILL_LIMIT_PX = 8192.0f;

// The coverage of the path in its own pixel coordinates: byte (i, j) of the
// mask is pixel (left + i, top + j). An empty or degenerate path gives the
// empty mask (no segments, no area) or a mask of zeros (no usable edges).
[[nodiscard]] CoverageMask fill_path(const Path& path);

}  // namespace drovmere
