#pragma once
// A small PNG writer for contact sheets, the offline composer and the
// painters' pictures in tests: 8-bit RGBA or gray, no colour management.

#include <cstdint>
#include <span>
#include <string>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/scan/coverage_mask.hpp"

namespace drovmere {

// Writes width × height pixels of `rgba` (4 bytes each, row-major) to
// `path`. The bytes are stored as they are: premultiplied bytes from
// canvas_to_rgba8 look right wherever alpha is 1. Returns an empty string on
// success, else a sentence saying what failed.
[[nodiscard]] std::string write_png(const std::string& path, std::span<const std::uint8_t> rgba,
                                    std::uint32_t width, std::uint32_t height);

// The canvas through canvas_to_rgba8, un-premultiplied so that
// half-transparent pixels keep their colour in image viewers.
[[nodiscard]] std::string write_png(const std::string& path, const Canvas& canvas);

// A coverage mask as an opaque gray picture (white = full coverage).
[[nodiscard]] std::string write_png(const std::string& path, const CoverageMask& mask);

}  // namespace drovmere
