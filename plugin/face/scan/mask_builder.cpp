#include "plugin/face/scan/mask_builder.hpp"

#include <algorithm>
#include <cstring>

#include "plugin/face/scan/row_coverage.hpp"

namespace drovmere {
namespace {

// The merge of the snapped accumulated coverage s with the directly written
// byte d: min(255, s + d − (s·d + 127) / 255). Accumulated coverage within 8
// of either end is snapped to it; s = 0 leaves d as it is.
constexpr std::uint8_t merge_cell(std::uint8_t accumulated, std::uint8_t direct) noexcept {
  unsigned s = accumulated;
  s = s < 8 ? 0 : s;
  s = s >= 248 ? 255 : s;
  const unsigned d = direct;
  const unsigned v = s + d - (s * d + 127) / 255;
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// Eight cells at a time in 16-bit lanes, where s·d + 127 ≤ 65152 fits. The
// division by 255 is (x + 1 + (x >> 8)) >> 8, exact for every x below 65535.
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
using Wide8 = std::uint16_t __attribute__((vector_size(16)));

void merge_span(std::uint8_t* m, const std::uint8_t* a, std::int32_t lo, std::int32_t hi) noexcept {
  std::int32_t i = lo;
  for (; i + 8 <= hi; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, a + i, sizeof word);
    if (word == 0) continue;  // nothing accumulated: the direct bytes stay (the common case inside a span)
    Bytes8 a8, m8;
    std::memcpy(&a8, a + i, sizeof a8);
    std::memcpy(&m8, m + i, sizeof m8);
    Wide8 s = __builtin_convertvector(a8, Wide8);
    const Wide8 d = __builtin_convertvector(m8, Wide8);
    s = s < 8 ? Wide8{} : s;
    s = s >= 248 ? Wide8{} + 255 : s;
    const Wide8 x = s * d + 127;
    const Wide8 v = s + d - ((x + 1 + (x >> 8)) >> 8);
    const Wide8 r = v > 255 ? Wide8{} + 255 : v;
    m8 = __builtin_convertvector(r, Bytes8);
    std::memcpy(m + i, &m8, sizeof m8);
  }
  for (; i < hi; ++i) m[i] = merge_cell(a[i], m[i]);
}

}  // namespace

std::uint8_t* AccumPlane::touch(std::int32_t row, std::int32_t c0, std::int32_t c1) {
  if (rows_.empty()) rows_.resize(static_cast<std::size_t>(height_));
  Row& r = rows_[static_cast<std::size_t>(row)];
  r = {touched_++, c0, c1};
  pool_.resize(static_cast<std::size_t>(touched_) * static_cast<std::size_t>(width_));  // zeroed cells
  return pool_.data() + static_cast<std::size_t>(r.slot) * static_cast<std::size_t>(width_);
}

std::uint8_t AccumPlane::operator[](std::size_t i) const noexcept {
  if (rows_.empty() || width_ <= 0) return 0;
  const Row& r = rows_[i / static_cast<std::size_t>(width_)];
  return r.slot < 0 ? 0 : cells(r)[i % static_cast<std::size_t>(width_)];
}

MaskBuilder::MaskBuilder(std::int32_t left_, std::int32_t top_, std::int32_t width_, std::int32_t height_,
                         bool use_accum_)
    : left(left_), top(top_), width(width_), height(height_), use_accum(use_accum_) {
  const std::int32_t w = std::max(width, 0), h = std::max(height, 0);
  mask.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  if (use_accum) accum = AccumPlane(w, h);
}

std::uint8_t tri(std::int32_t a, std::int32_t d) noexcept { return row_coverage::tri(a, d); }

std::uint8_t trap(std::int32_t l1, std::int32_t l2) noexcept { return row_coverage::trap(l1, l2); }

std::uint8_t part(std::uint8_t alpha, std::uint8_t full) noexcept { return row_coverage::part(alpha, full); }

namespace {

// Runs `op` on row y's writer in the builder's mode, unless the row lies
// outside the builder.
template <typename Op>
void on_row(MaskBuilder& b, std::int32_t y, Op op) {
  if (b.use_accum) {
    row_coverage::RowWriter<true> w;
    if (w.open(b, y)) op(w);
  } else {
    row_coverage::RowWriter<false> w;
    if (w.open(b, y)) op(w);
  }
}

}  // namespace

void add_coverage(MaskBuilder& b, std::int32_t x, std::int32_t y, std::uint8_t value) noexcept {
  on_row(b, y, [&](auto& w) { w.add(x, value); });
}

void direct_write(MaskBuilder& b, std::int32_t x, std::int32_t y, std::uint8_t value) noexcept {
  on_row(b, y, [&](auto& w) { w.direct(x, value); });
}

void cover_one_pixel(MaskBuilder& b, std::int32_t y, std::int32_t x, std::uint8_t alpha, std::uint8_t full_alpha,
                     bool no_direct) noexcept {
  on_row(b, y, [&](auto& w) { row_coverage::cover_one_pixel(w, x, alpha, full_alpha, no_direct); });
}

void cover_two_pixels(MaskBuilder& b, std::int32_t y, std::int32_t x, std::uint8_t a1, std::uint8_t a2,
                      std::uint8_t full_alpha, bool no_direct) noexcept {
  on_row(b, y, [&](auto& w) { row_coverage::cover_two_pixels(w, x, a1, a2, full_alpha, no_direct); });
}

void cover_rect_run(MaskBuilder& b, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    std::uint8_t left_alpha, std::uint8_t right_alpha) noexcept {
  row_coverage::cover_rect_run(b, x, y, width, height, left_alpha, right_alpha);
}

void cover_trapezoid_row(MaskBuilder& b, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                         std::int32_t lr, std::int32_t l_inv, std::int32_t r_inv, std::uint8_t full_alpha,
                         bool no_direct) {
  if (b.use_accum) {
    row_coverage::cover_trapezoid_row<true>(b, y, ul, ur, ll, lr, l_inv, r_inv, full_alpha, no_direct);
  } else {
    row_coverage::cover_trapezoid_row<false>(b, y, ul, ur, ll, lr, l_inv, r_inv, full_alpha, no_direct);
  }
}

void cover_row_general(MaskBuilder& b, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                       std::int32_t lr, std::int32_t l_inv, std::int32_t r_inv, std::uint8_t full_alpha,
                       bool no_direct) {
  on_row(b, y, [&](auto& w) {
    row_coverage::cover_row_general(w, b.cov, ul, ur, ll, lr, l_inv, r_inv, full_alpha, no_direct);
  });
}

CoverageMask finish_accumulator(MaskBuilder&& b) {
  CoverageMask out;
  out.left = b.left;
  out.top = b.top;
  out.width = b.width;
  out.height = b.height;
  if (b.use_accum) {
    // Only the touched span of each touched row holds accumulated coverage;
    // every other cell is 0, whose merge leaves the direct byte as it is.
    const std::vector<AccumPlane::Row>& rows = b.accum.rows();
    const auto w = static_cast<std::size_t>(b.width);
    for (std::size_t row = 0; row < rows.size(); ++row) {
      const AccumPlane::Row r = rows[row];
      if (r.slot < 0) continue;
      const std::uint8_t* a = b.accum.cells(r);
      std::uint8_t* m = b.mask.data() + row * w;
      merge_span(m, a, r.lo, r.hi);
    }
  }
  out.bytes = std::move(b.mask);
  b.accum = {};
  b.cov = {};
  return out;
}

}  // namespace drovmere
