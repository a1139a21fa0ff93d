#pragma once
// Row coverage: the exact area a slice of a filled path covers in each pixel
// of one row, written as 8-bit coverage straight into the mask (8-bit mode,
// small masks) or through an accumulator plane beside it (larger masks),
// merged once at the end by finish_accumulator. Integer arithmetic only.
//
// Positions are 16.16 pixels, coverage values 8-bit (255 = full pixel). A
// slice of height h carries full_alpha = (h × 255 + 0x8000) >> 16. Inverse
// slopes are 16.16 |dy/dx|, FIXED_MAX for a vertical edge. Every write is
// clipped to the builder's rectangle. One builder belongs to one fill_path
// call on one thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/face/scan/coverage_mask.hpp"

namespace drovmere {

// The accumulator plane: one cell per mask pixel for partial coverage, kept
// only for the rows that adds touch. Each touched row gets its zeroed cells
// from a pool the first time, and remembers the span of columns touched, so
// the merge visits only those. A large mask whose slices mostly write whole
// rows directly thus pays for a few rows, and no plane as large as the mask
// is ever allocated and freed around it. A cell never exceeds 255 (every add
// saturates there), so a byte holds it exactly.
class AccumPlane {
 public:
  struct Row {
    std::int32_t slot = -1;       // the row's cells in the pool, -1 while untouched
    std::int32_t lo = 0, hi = 0;  // touched columns [lo, hi)
  };

  AccumPlane() = default;
  // Nothing is allocated until the first add.
  AccumPlane(std::int32_t width, std::int32_t height) noexcept : width_(width), height_(height) {}

  // The cells of a row (0 <= row < height) for an add to columns [c0, c1)
  // (0 <= c0 < c1 <= width): all of them 0 until added to.
  std::uint8_t* span(std::int32_t row, std::int32_t c0, std::int32_t c1) {
    if (!rows_.empty()) {
      Row& r = rows_[static_cast<std::size_t>(row)];
      if (r.slot >= 0) {
        r.lo = c0 < r.lo ? c0 : r.lo;
        r.hi = c1 > r.hi ? c1 : r.hi;
        return pool_.data() + static_cast<std::size_t>(r.slot) * static_cast<std::size_t>(width_);
      }
    }
    return touch(row, c0, c1);
  }
  // Cell i, row-major; 0 in a row no add touched.
  [[nodiscard]] std::uint8_t operator[](std::size_t i) const noexcept;
  // One entry per row once any add happened, else empty.
  [[nodiscard]] const std::vector<Row>& rows() const noexcept { return rows_; }
  [[nodiscard]] const std::uint8_t* cells(const Row& r) const noexcept {
    return pool_.data() + static_cast<std::size_t>(r.slot) * static_cast<std::size_t>(width_);
  }

 private:
  // span() for a row no add touched yet.
  std::uint8_t* touch(std::int32_t row, std::int32_t c0, std::int32_t c1);

  std::vector<Row> rows_;
  std::vector<std::uint8_t> pool_;  // width cells per touched row, in the order they were touched
  std::int32_t touched_ = 0;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
};

struct MaskBuilder {
  std::vector<std::uint8_t> mask;  // width × height; direct writes, or everything in 8-bit mode
  AccumPlane accum;                // accumulator mode only; never above 255
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool use_accum = false;
  // Scratch row of cover_row_general for slices too wide for its stack
  // buffer; grows to the widest slice and is kept for the call.
  std::vector<std::uint8_t> cov;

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
