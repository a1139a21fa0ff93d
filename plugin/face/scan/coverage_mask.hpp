#pragma once
// What the scan converter returns: 8-bit coverage over a pixel rectangle.

#include <cstdint>
#include <vector>

namespace drovmere {

struct CoverageMask {
  std::vector<std::uint8_t> bytes;  // width × height, row-major; 0 none, 255 full
  std::int32_t left = 0;            // canvas pixel of the first byte
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  // The coverage of canvas pixel (x, y); 0 outside the rectangle.
  [[nodiscard]] std::uint8_t at(std::int64_t x, std::int64_t y) const noexcept {
    const std::int64_t i = x - left, j = y - top;
    if (i < 0 || j < 0 || i >= width || j >= height) return 0;
    return bytes[static_cast<std::size_t>(j * width + i)];
  }
  [[nodiscard]] bool empty() const noexcept { return bytes.empty(); }
  friend bool operator==(const CoverageMask&, const CoverageMask&) = default;
};

}  // namespace drovmere
