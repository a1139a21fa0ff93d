#pragma once
// Coverage correction for text: the scan converter's coverage is linear in
// area, which makes light text on the dark faceplate look thin and dark text
// heavy. The table bends coverage as if blending happened in a gamma of 1.2,
// with a little extra contrast for light text, by the text colour's
// luminance quantised to eight levels.

#include <array>
#include <cstdint>

#include "plugin/face/paint/canvas.hpp"

namespace drovmere {

// Entry i is the coverage (0..255) to use where the scan converter produced i.
using CoverageLut = std::array<std::uint8_t, 256>;

// The table for a text colour (red, green and blue; alpha is not used).
[[nodiscard]] CoverageLut coverage_lut(const Rgba& colour) noexcept;

}  // namespace drovmere
