/*
 * Writes the coverage of one row slice of a filled path into a MaskBuilder, clipped to its
 * rectangle. cover_trapezoid_row splits a slice into a left-edge part, a fully covered interior
 * and a right-edge part, and hands the harder cases to cover_row_general. That function fills a
 * scratch row with full_alpha and subtracts the area outside each edge. Partial coverage is added
 * with saturation at 255, into the accumulator in accumulator mode or into the mask otherwise,
 * while direct writes always replace mask bytes. finish_accumulator then merges the accumulator
 * into the mask once.
 */
#include "plugin/face/scan/mask_builder.hpp"

#include <algorithm>
#include <cstddef>

#include "plugin/face/scan/fixed_point.hpp"

namespace drovmere {
namespace {

// Floored at 0, so cutting away more than a cell holds leaves no coverage instead of wrapping to a
// large value.
constexpr std::uint8_t floored_sub(std::uint8_t a, std::uint8_t b) noexcept {
  return a > b ? static_cast<std::uint8_t>(a - b) : 0;
}

// 8-bit coverage subtraction that wraps modulo 256.
constexpr std::uint8_t wrap8_sub(std::uint8_t a, std::uint8_t b) noexcept { return static_cast<std::uint8_t>(a - b); }

// Columns [x0, x1) of row y clipped to the builder; false when nothing is left.
// On success `first` is the cell index of column x0' and `count` the width.
bool clip_run(const MaskBuilder& b, std::int32_t y, std::int64_t x0, std::int64_t x1, std::size_t& first,
              std::int64_t& count, std::int64_t& skipped) noexcept {
  // The row is taken relative to the builder's top, and a row outside [0, height) clips to
  // nothing.
  const std::int64_t row = std::int64_t{y} - b.top;
  if (row < 0 || row >= b.height) return false;
  // Columns are clipped to [0, width). skipped counts the leading columns lost on the left, so
  // put_row can skip their source values. Example: left 10, x0 7, x1 15 gives c0 0, c1 5, count 5,
  // skipped 3.
  const std::int64_t c0 = std::max<std::int64_t>(x0 - b.left, 0);
  const std::int64_t c1 = std::min<std::int64_t>(x1 - b.left, b.width);
  if (c0 >= c1) return false;
  first = static_cast<std::size_t>(row * b.width + c0);
  count = c1 - c0;
  skipped = c0 - (x0 - b.left);
  return true;
}

// A zero value returns before any work. Each add saturates at 255 (200 + 100 gives 255), in the
// accumulator cells when use_accum is set and in the mask bytes otherwise.
void add_run(MaskBuilder& b, std::int32_t y, std::int64_t x0, std::int64_t x1, std::uint8_t value) noexcept {
  std::size_t first;
  std::int64_t count, skipped;
  if (value == 0 || !clip_run(b, y, x0, x1, first, count, skipped)) return;
  if (b.use_accum) {
    std::uint16_t* p = b.accum.data() + first;
    for (std::int64_t i = 0; i < count; ++i) p[i] = static_cast<std::uint16_t>(std::min(255, p[i] + value));
  } else {
    std::uint8_t* p = b.mask.data() + first;
    for (std::int64_t i = 0; i < count; ++i) p[i] = static_cast<std::uint8_t>(std::min(255, p[i] + value));
  }
}

// Replaces mask bytes in both modes and never touches the accumulator; finish_accumulator later
// merges any accumulated value with these bytes.
void direct_run(MaskBuilder& b, std::int32_t y, std::int64_t x0, std::int64_t x1, std::uint8_t value) noexcept {
  std::size_t first;
  std::int64_t count, skipped;
  if (!clip_run(b, y, x0, x1, first, count, skipped)) return;
  std::fill_n(b.mask.data() + first, count, value);
}

// Writes values[0 .. n) at columns x0 … x0 + n − 1 of row y, as adds or as
// direct writes.
void put_row(MaskBuilder& b, std::int32_t y, std::int64_t x0, const std::uint8_t* values, std::int64_t n,
             bool direct) noexcept {
  std::size_t first;
  std::int64_t count, skipped;
  if (!clip_run(b, y, x0, x0 + n, first, count, skipped)) return;
  // Skips the source values whose columns fell left of the builder, so each value still lands on
  // its own column.
  const std::uint8_t* v = values + skipped;
  if (direct) {
    std::copy_n(v, count, b.mask.data() + first);
  } else if (b.use_accum) {
    std::uint16_t* p = b.accum.data() + first;
    for (std::int64_t i = 0; i < count; ++i) p[i] = static_cast<std::uint16_t>(std::min(255, p[i] + v[i]));
  } else {
    std::uint8_t* p = b.mask.data() + first;
    for (std::int64_t i = 0; i < count; ++i) p[i] = static_cast<std::uint8_t>(std::min(255, p[i] + v[i]));
  }
}

// Pixels from `from` to `to` (16.16, from ≤ to), rounded up.
std::int64_t pixels_between(std::int32_t from, std::int32_t to) noexcept {
  // Example: from 0x18000 (1.5) to 0x30000 (3.0) is (0x18000 + 0xFFFF) >> 16, which is 2 pixels.
  return ((std::int64_t{to} - from) + 0xFFFF) >> 16;
}

}  // namespace

MaskBuilder::MaskBuilder(std::int32_t left_, std::int32_t top_, std::int32_t width_, std::int32_t height_,
                         bool use_accum_)
    : left(left_), top(top_), width(width_), height(height_), use_accum(use_accum_) {
  // A negative width or height counts as zero, which gives no cells. The accumulator is sized only
  // in accumulator mode.
  const std::size_t cells = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  mask.assign(cells, 0);
  if (use_accum) accum.assign(cells, 0);
}

std::uint8_t tri(std::int32_t a, std::int32_t d) noexcept {
  // Both inputs drop to 1/32-pixel units. a5·d5·a5 >> 8 is then 256 × a·(a·d)/2, the triangle's
  // area on the 8-bit scale. Example: a 0x8000, d 0x10000 gives 16·32·16 >> 8 = 32, which is 0.125
  // of a pixel.
  const std::uint32_t a5 = static_cast<std::uint32_t>(a >> 11);
  const std::uint32_t d5 = static_cast<std::uint32_t>(d >> 11);
  return static_cast<std::uint8_t>((a5 * d5 * a5) >> 8);
}

std::uint8_t trap(std::int32_t l1, std::int32_t l2) noexcept {
  // The mean length in 16.16, shifted to the 8-bit scale. Example: 0x8000 and 0x4000 give 0x6000
  // >> 8 = 96, which is 0.375 of a pixel.
  return static_cast<std::uint8_t>(((std::int64_t{l1} + l2) / 2) >> 8);
}

std::uint8_t part(std::uint8_t alpha, std::uint8_t full) noexcept {
  // Example: alpha 255 in a slice of full 128 gives 127.
  return static_cast<std::uint8_t>((unsigned{alpha} * full) >> 8);
}

void add_coverage(MaskBuilder& b, std::int32_t x, std::int32_t y, std::uint8_t value) noexcept {
  add_run(b, y, x, std::int64_t{x} + 1, value);
}

void direct_write(MaskBuilder& b, std::int32_t x, std::int32_t y, std::uint8_t value) noexcept {
  direct_run(b, y, x, std::int64_t{x} + 1, value);
}

void cover_one_pixel(MaskBuilder& b, std::int32_t y, std::int32_t x, std::uint8_t alpha, std::uint8_t full_alpha,
                     bool no_direct) noexcept {
  // A full-height slice gives the pixel's final coverage, so it may replace the byte. Any shorter
  // slice has its alpha scaled by the slice's height and added.
  if (full_alpha == 255 && !no_direct) {
    direct_write(b, x, y, alpha);
  } else {
    add_coverage(b, x, y, part(alpha, full_alpha));
  }
}

void cover_two_pixels(MaskBuilder& b, std::int32_t y, std::int32_t x, std::uint8_t a1, std::uint8_t a2,
                      std::uint8_t full_alpha, bool no_direct) noexcept {
  const std::uint8_t values[2] = {a1, a2};
  // The two values are written as given, not scaled. They are written directly only in accumulator
  // mode for a full-height slice when direct writes are allowed, and added otherwise.
  put_row(b, y, x, values, 2, b.use_accum && full_alpha == 255 && !no_direct);
}

void cover_rect_run(MaskBuilder& b, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                    std::uint8_t left_alpha, std::uint8_t right_alpha) noexcept {
  if (height <= 0) return;
  // The run's rows are clipped to the builder before the loop, so a very tall run visits only
  // visible rows. Example: x 4, width 3 puts left_alpha at 4, 255 at 5 to 7 and right_alpha at 8.
  const std::int64_t right_col = std::int64_t{x} + width + 1;
  const std::int64_t first_row = std::max<std::int64_t>(y, b.top);
  const std::int64_t end_row = std::min(std::int64_t{y} + height, std::int64_t{b.top} + b.height);
  for (std::int64_t row = first_row; row < end_row; ++row) {
    const auto r = static_cast<std::int32_t>(row);
    // A zero alpha writes nothing, which leaves whatever the column already holds.
    if (left_alpha != 0) direct_run(b, r, x, std::int64_t{x} + 1, left_alpha);
    if (right_alpha != 0) direct_run(b, r, right_col, right_col + 1, right_alpha);
    if (width > 0) direct_run(b, r, std::int64_t{x} + 1, right_col, 255);
  }
}

void cover_trapezoid_row(MaskBuilder& b, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                         std::int32_t lr, std::int32_t l_inv, std::int32_t r_inv, std::uint8_t full_alpha,
                         bool no_direct) {
  if (ul > ur) return;
  // The crossing is estimated as the middle of the x range both edges share. Example: ul 0x10000,
  // ur 0x30000, ll 0x30000, lr 0x10000 gives lo 0x10000, hi 0x30000, and both bottom ends become
  // 0x20000.
  if (ll > lr) {
    // The edges cross inside the slice: both end at the estimated crossing.
    const std::int64_t lo = std::max(std::min(ul, ll), std::min(ur, lr));
    const std::int64_t hi = std::min(std::max(ul, ll), std::max(ur, lr));
    ll = lr = static_cast<std::int32_t>((lo + hi) / 2);
  }
  if (ul == ur && ll == lr) return;
  // Only the line of each edge matters for what is cut away.
  const std::int32_t l0 = std::min(ul, ll), l1 = std::max(ul, ll);
  const std::int32_t r0 = std::min(ur, lr), r1 = std::max(ur, lr);
  // join_left is the left edge's rightmost x rounded up to a pixel boundary, and join_right is the
  // right edge's leftmost x rounded down. Pixels between them are fully covered. If they cross,
  // both edges touch a shared column and the pixel walk handles it.
  const auto join_left = static_cast<std::int32_t>((std::int64_t{l1} + 0xFFFF) & ~std::int64_t{0xFFFF});
  const std::int32_t join_right = static_cast<std::int32_t>(static_cast<std::uint32_t>(r0) & ~0xFFFFu);
  if (join_left > join_right) {
    cover_row_general(b, y, l0, r0, l1, r1, l_inv, r_inv, full_alpha, no_direct);
    return;
  }
  if (l0 < join_left) {
    // n == 1 is one pixel whose covered part is a trapezoid measured from join_left. n == 2 splits
    // at join_left − 1 pixel: the triangle right of the edge in the first column, and full_alpha
    // less the triangle left of it in the second. Wider spans go to the general walk with a
    // vertical right edge (FIXED_MAX).
    const std::int64_t n = pixels_between(l0, join_left);
    if (n == 1) {
      cover_one_pixel(b, y, l0 >> 16, trap(join_left - l0, join_left - l1), full_alpha, no_direct);
    } else if (n == 2) {
      const std::int32_t first = join_left - FIXED_ONE - l0;
      const std::int32_t second = l1 - (join_left - FIXED_ONE);
      cover_two_pixels(b, y, l0 >> 16, tri(first, l_inv), wrap8_sub(full_alpha, tri(second, l_inv)), full_alpha,
                       no_direct);
    } else {
      cover_row_general(b, y, l0, join_left, l1, join_left, l_inv, FIXED_MAX, full_alpha, no_direct);
    }
  }
  if (join_left < join_right) {
    const std::int64_t x0 = join_left >> 16, x1 = join_right >> 16;
    // Interior columns take 255 directly in accumulator mode for a full-height slice; otherwise
    // full_alpha is added.
    if (b.use_accum && full_alpha == 255 && !no_direct) {
      direct_run(b, y, x0, x1, 255);
    } else {
      add_run(b, y, x0, x1, full_alpha);
    }
  }
  if (r1 > join_right) {
    // Mirrors the left side: the spans run from join_right to r1, and the triangles swap between
    // the two columns.
    const std::int64_t n = pixels_between(join_right, r1);
    if (n == 1) {
      cover_one_pixel(b, y, r0 >> 16, trap(r0 - join_right, r1 - join_right), full_alpha, no_direct);
    } else if (n == 2) {
      const std::int32_t first = join_right + FIXED_ONE - r0;
      const std::int32_t second = r1 - (join_right + FIXED_ONE);
      cover_two_pixels(b, y, r0 >> 16, wrap8_sub(full_alpha, tri(first, r_inv)), tri(second, r_inv), full_alpha,
                       no_direct);
    } else {
      cover_row_general(b, y, join_right, r0, join_right, r1, FIXED_MAX, r_inv, full_alpha, no_direct);
    }
  }
}

void cover_row_general(MaskBuilder& b, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                       std::int32_t lr, std::int32_t l_inv, std::int32_t r_inv, std::uint8_t full_alpha,
                       bool no_direct) {
  // Every caller hands in ordered ends; anything else would index outside
  // the scratch rows, so it covers nothing.
  if (ul > ll || ur > lr || ul > ur || ll > lr) return;
  const std::int32_t first_col = ul >> 16;
  const std::int32_t end_col = ceil_pixel(lr);
  // The slice spans columns floor(ul) up to ceil(lr). With a single column, the covered part is
  // one trapezoid, which cover_one_pixel handles.
  const std::int64_t len = std::int64_t{end_col} - first_col;
  if (len < 1) return;
  if (len == 1) {
    cover_one_pixel(b, y, first_col, trap(ur - ul, lr - ll), full_alpha, no_direct);
    return;
  }
  // Index i stands for column first_col + i.
  std::vector<std::uint8_t>& cov = b.cov;
  std::vector<std::uint8_t>& tmp = b.tmp;
  // One cell more than the slice's width, so an edge that reaches the last column still indexes
  // inside the scratch rows.
  const auto size = static_cast<std::size_t>(len + 1);
  cov.assign(size, full_alpha);
  tmp.assign(size, 0);
  const auto px = [](std::int64_t column) { return column * FIXED_ONE; };

  // Cut away what lies left of the left edge.
  const std::int32_t ul_col = first_col, ll_col = ceil_pixel(ll);
  // The left edge spans exactly two columns. The first loses full_alpha less the triangle right of
  // the edge, and the second loses the triangle left of it.
  if (std::int64_t{ul_col} + 2 == ll_col) {
    const auto first = static_cast<std::int32_t>(px(ul_col + std::int64_t{1}) - ul);
    const auto second = static_cast<std::int32_t>(ll - px(ul_col + std::int64_t{1}));
    cov[0] = floored_sub(cov[0], wrap8_sub(full_alpha, tri(first, l_inv)));
    cov[1] = floored_sub(cov[1], tri(second, l_inv));
  } else {
    const auto l = static_cast<std::int32_t>(ul - px(ul_col));
    const auto r = static_cast<std::int32_t>(ll - px(ul_col));
    // k is the number of columns the left edge crosses, counted from ul's column. With k == 1 the
    // part cut away is the trapezoid of widths l and r, scaled by the slice's height.
    const std::int32_t k = ceil_pixel(r);
    if (k == 1) {
      tmp[0] = part(trap(l, r), full_alpha);
    } else if (k >= 2) {
      // In the edge's last column, the part left of the edge is a triangle: last is its width and
      // last_h its height. Multiplying two 16.16 values, halving and scaling to 8 bits comes to >>
      // 25.
      const std::int64_t last = r - px(k - 1);
      const std::int64_t last_h = (last * l_inv) >> 16;
      tmp[static_cast<std::size_t>(k - 1)] = static_cast<std::uint8_t>((last * last_h) >> 25);
      // acc is the height left of the edge at the middle of each column further left. It starts
      // half a step past last_h and grows by l_inv per column; >> 8 takes it from 16.16 to the
      // 8-bit scale.
      std::int32_t acc = clamp_i32(last_h + (l_inv >> 1));
      for (std::int32_t i = k - 2; i >= 1; --i) {
        tmp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((acc >> 8) & 0xFF);
        acc = sat_add(acc, l_inv);
      }
      tmp[0] = wrap8_sub(full_alpha, tri(FIXED_ONE - l, l_inv));
    }
    for (std::int64_t i = 0; i < std::int64_t{ll_col} - ul_col; ++i) {
      cov[static_cast<std::size_t>(i)] = floored_sub(cov[static_cast<std::size_t>(i)], tmp[static_cast<std::size_t>(i)]);
    }
  }

  // Cut away what lies right of the right edge.
  const std::int32_t ur_col = ur >> 16, lr_col = end_col;
  if (std::int64_t{ur_col} + 2 == lr_col) {
    const auto first = static_cast<std::int32_t>(px(ur_col + std::int64_t{1}) - ur);
    const auto second = static_cast<std::int32_t>(lr - px(ur_col + std::int64_t{1}));
    const auto i = static_cast<std::size_t>(len - 2);
    cov[i] = floored_sub(cov[i], tri(first, r_inv));
    cov[i + 1] = floored_sub(cov[i + 1], wrap8_sub(full_alpha, tri(second, r_inv)));
  } else {
    // tmp still holds the left edge's values, so it is cleared before reuse. o is the offset of
    // ur's column in the scratch row.
    std::fill(tmp.begin(), tmp.end(), 0);
    const std::int64_t o = std::int64_t{ur_col} - first_col;
    const auto l = static_cast<std::int32_t>(ur - px(ur_col));
    const auto r = static_cast<std::int32_t>(lr - px(ur_col));
    const std::int32_t k = ceil_pixel(r);
    if (k == 1) {
      // The mean of the widths right of the edge at top and bottom, (1 − l) and (1 − r), on the
      // 8-bit scale. Example: l 0x4000, r 0xC000 gives 0x10000 >> 9 = 128.
      tmp[static_cast<std::size_t>(o)] = part(static_cast<std::uint8_t>(((0x20000 - l - r) >> 9) & 0xFF), full_alpha);
    } else if (k >= 2) {
      // The first column loses the triangle right of the edge. Middle columns lose more at each
      // step of r_inv, and the last loses full_alpha less the triangle left of the edge.
      const std::int64_t first = FIXED_ONE - l;
      const std::int64_t first_h = (first * r_inv) >> 16;
      tmp[static_cast<std::size_t>(o)] = static_cast<std::uint8_t>((first * first_h) >> 25);
      std::int32_t acc = clamp_i32(first_h + (r_inv >> 1));
      for (std::int32_t i = 1; i <= k - 2; ++i) {
        tmp[static_cast<std::size_t>(o + i)] = static_cast<std::uint8_t>((acc >> 8) & 0xFF);
        acc = sat_add(acc, r_inv);
      }
      tmp[static_cast<std::size_t>(o + k - 1)] =
          wrap8_sub(full_alpha, tri(static_cast<std::int32_t>(r - px(k - 1)), r_inv));
    }
    for (std::int64_t i = o; i < len; ++i) {
      cov[static_cast<std::size_t>(i)] = floored_sub(cov[static_cast<std::size_t>(i)], tmp[static_cast<std::size_t>(i)]);
    }
  }

  // Direct only in accumulator mode for a full-height slice, matching cover_trapezoid_row's
  // interior, so the row's bytes replace what the mask held there.
  put_row(b, y, first_col, cov.data(), len, b.use_accum && full_alpha == 255 && !no_direct);
}

CoverageMask finish_accumulator(MaskBuilder&& b) {
  CoverageMask out;
  out.left = b.left;
  out.top = b.top;
  out.width = b.width;
  out.height = b.height;
  // In 8-bit mode the mask is already the result.
  if (b.use_accum) {
    const std::size_t n = b.mask.size();
    std::uint8_t* m = b.mask.data();
    const std::uint16_t* a = b.accum.data();
    const auto merge = [m, a](std::size_t i) {
      // Accumulated coverage within 8 of either end is snapped to it.
      unsigned s = a[i];
      // Sums below 8 leave the byte unchanged, and sums of 248 or more count as 255.
      if (s < 8) return;  // the merge of 0 with d is d: the byte stays
      s = s >= 248 ? 255 : s;
      const unsigned d = m[i];
      // Plain form: min(255, s + d - (s·d + 127) / 255), which is s when d is 0.
      m[i] = d == 0 ? static_cast<std::uint8_t>(s)
                    : static_cast<std::uint8_t>(std::min(255u, s + d - (s * d + 127) / 255));
    };
    // Most of a large mask was written directly (its inside) or not at all:
    // its accumulator cells are 0 there, and blocks of zero cells are passed
    // over whole (no cell below 8 changes its byte).
    constexpr std::size_t BLOCK = 16;
    std::size_t i = 0;
    // A block of 16 zero cells is skipped after one OR pass, since merging zeros changes nothing.
    // The cells left after the last whole block are merged one by one.
    for (; i + BLOCK <= n; i += BLOCK) {
      unsigned any = 0;
      for (std::size_t k = 0; k < BLOCK; ++k) any |= a[i + k];
      if (any == 0) continue;
      for (std::size_t k = 0; k < BLOCK; ++k) merge(i + k);
    }
    for (; i < n; ++i) merge(i);
  }
  // The mask moves into the result, and the accumulator and scratch rows are released with the
  // builder.
  out.bytes = std::move(b.mask);
  b.accum = {};
  b.cov = {};
  b.tmp = {};
  return out;
}

}  // namespace drovmere
