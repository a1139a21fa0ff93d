#pragma once
// Row coverage: the exact area a slice of a filled path covers in each pixel
// of one row, written as 8-bit coverage straight into the mask (8-bit mode,
// small masks) or through a 16-bit accumulator beside it (larger masks),
// merged once at the end by finish_accumulator. Integer arithmetic only.
//
// Positions are 16.16 pixels, coverage values 8-bit (255 = full pixel). A
// slice of height h carries full_alpha = (h × 255 + 0x8000) >> 16. Inverse
// slopes are 16.16 |dy/dx|, FIXED_MAX for a vertical edge. Every write is
// clipped to the builder's rectangle. One builder belongs to one fill_path
// call on one thread.

#include <cstdint>
#include <vector>

#include "plugin/face/scan/coverage_mask.hpp"

namespace drovmere {

struct MaskBuilder {
  std::vector<std::uint8_t> mask;    // width × height; direct writes, or everything in 8-bit mode
  std::vector<std::uint16_t> accum;  // width × height, accumulator mode only; never above 255
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool use_accum = false;
  // Scratch rows of cover_row_general, kept to avoid an allocation per slice.
  std::vector<std::uint8_t> cov;
  std::vector<std::uint8_t> tmp;

  MaskBuilder() = default;
  // A zeroed builder for the rectangle; width and height must not be negative.
  MaskBuilder(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height, bool use_accum);
};

// The three recurring formulas (16.16 inputs, 8-bit results).
// tri: the triangle an edge of inverse slope d cuts off over a run a.
[[nodiscard]] std::uint8_t tri(std::int32_t a, std::int32_t d) noexcept;
// trap: a pixel-wide trapezoid with top and bottom lengths l1 and l2.
[[nodiscard]] std::uint8_t trap(std::int32_t l1, std::int32_t l2) noexcept;
// part: alpha scaled to a slice of coverage full.
[[nodiscard]] std::uint8_t part(std::uint8_t alpha, std::uint8_t full) noexcept;

// In 8-bit mode the mask byte saturates at 255; in accumulator mode the
// accumulator cell does and the mask is untouched.
void add_coverage(MaskBuilder& b, std::int32_t x, std::int32_t y, std::uint8_t value) noexcept;
// Replaces the mask byte, in either mode.
void direct_write(MaskBuilder& b, std::int32_t x, std::int32_t y, std::uint8_t value) noexcept;

void cover_one_pixel(MaskBuilder& b, std::int32_t y, std::int32_t x, std::uint8_t alpha, std::uint8_t full_alpha,
                     bool no_direct) noexcept;
void cover_two_pixels(MaskBuilder& b, std::int32_t y, std::int32_t x, std::uint8_t a1, std::uint8_t a2,
                      std::uint8_t full_alpha, bool no_direct) noexcept;
// Full-height rows between two vertical edges: left_alpha at column x,
// 255 at x + 1 … x + width, right_alpha at x + width + 1. Always direct.
void cover_rect_run(MaskBuilder& b, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    std::uint8_t left_alpha, std::uint8_t right_alpha) noexcept;
// A slice of row y whose left edge runs from ul (top) to ll (bottom) and
// whose right edge runs from ur to lr.
void cover_trapezoid_row(MaskBuilder& b, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                         std::int32_t lr, std::int32_t l_inv, std::int32_t r_inv, std::uint8_t full_alpha,
                         bool no_direct);
// The same slice pixel by pixel; callers hand in ul ≤ ll and ur ≤ lr.
void cover_row_general(MaskBuilder& b, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                       std::int32_t lr, std::int32_t l_inv, std::int32_t r_inv, std::uint8_t full_alpha,
                       bool no_direct);

// Consumes the builder: in accumulator mode each cell merges the snapped
// accumulated coverage with the directly written byte.
[[nodiscard]] CoverageMask finish_accumulator(MaskBuilder&& b);

}  // namespace drovmere
