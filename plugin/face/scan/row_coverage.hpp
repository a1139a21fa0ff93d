#pragma once
// The bodies of the row coverers (see mask_builder.hpp for what each one
// computes), inline and specialised by accumulation mode: fill_path's walks
// call them for every slice, so they compile into the walks without a call
// or a test of the mode per write. mask_builder.cpp wraps them as the public
// operations. Internal to the scan converter.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/face/scan/fixed_point.hpp"
#include "plugin/face/scan/mask_builder.hpp"

namespace drovmere::row_coverage {

constexpr std::uint8_t floored_sub(std::uint8_t a, std::uint8_t b) noexcept {
  return a > b ? static_cast<std::uint8_t>(a - b) : 0;
}

// 8-bit coverage subtraction that wraps modulo 256.
constexpr std::uint8_t wrap8_sub(std::uint8_t a, std::uint8_t b) noexcept { return static_cast<std::uint8_t>(a - b); }

// min(255, a + b): every add saturates at a full pixel.
constexpr std::uint8_t add_sat(std::uint8_t a, std::uint8_t b) noexcept {
  const unsigned s = unsigned{a} + b;
  return static_cast<std::uint8_t>(s > 255 ? 255 : s);
}

constexpr std::uint8_t tri(std::int32_t a, std::int32_t d) noexcept {
  const std::uint32_t a5 = static_cast<std::uint32_t>(a >> 11);
  const std::uint32_t d5 = static_cast<std::uint32_t>(d >> 11);
  return static_cast<std::uint8_t>((a5 * d5 * a5) >> 8);
}

constexpr std::uint8_t trap(std::int32_t l1, std::int32_t l2) noexcept {
  return static_cast<std::uint8_t>(((std::int64_t{l1} + l2) / 2) >> 8);
}

constexpr std::uint8_t part(std::uint8_t alpha, std::uint8_t full) noexcept {
  return static_cast<std::uint8_t>((unsigned{alpha} * full) >> 8);
}

// Sixteen bytes at a time, for the runs of adds and the merge: GCC's vector
// extension (plain SSE2 on x86-64, whatever the target has elsewhere).
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

inline Bytes16 load16(const std::uint8_t* p) noexcept {
  Bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store16(std::uint8_t* p, Bytes16 v) noexcept { std::memcpy(p, &v, sizeof v); }

// Lane-wise min(255, a + b): the wrapped sum, or all ones where it wrapped.
inline Bytes16 add_sat16(Bytes16 a, Bytes16 b) noexcept {
  const Bytes16 s = a + b;
  return s | __builtin_convertvector(s < a, Bytes16);  // a true lane is −1, which converts to 255
}

// p[i] = min(255, p[i] + value) for i in [0, n).
inline void add_sat_fill(std::uint8_t* p, std::int32_t n, std::uint8_t value) noexcept {
  std::int32_t i = 0;
  if (n >= 16) {
    const Bytes16 v = Bytes16{} + value;
    for (; i + 16 <= n; i += 16) store16(p + i, add_sat16(load16(p + i), v));
  }
  for (; i < n; ++i) p[i] = add_sat(p[i], value);
}

// p[i] = min(255, p[i] + v[i]) for i in [0, n).
inline void add_sat_row(std::uint8_t* p, const std::uint8_t* v, std::int32_t n) noexcept {
  std::int32_t i = 0;
  for (; i + 16 <= n; i += 16) store16(p + i, add_sat16(load16(p + i), load16(v + i)));
  for (; i < n; ++i) p[i] = add_sat(p[i], v[i]);
}

// n bytes of v at p: short runs (the usual inside a slice) by a few
// overlapping stores rather than a call.
inline void fill_bytes(std::uint8_t* p, std::int64_t n, std::uint8_t v) noexcept {
  if (n >= 16) {
    std::memset(p, v, static_cast<std::size_t>(n));
    return;
  }
  const std::uint64_t w8 = 0x0101010101010101ull * v;
  if (n >= 8) {
    std::memcpy(p, &w8, 8);
    std::memcpy(p + n - 8, &w8, 8);
  } else if (n >= 4) {
    const auto w4 = static_cast<std::uint32_t>(w8);
    std::memcpy(p, &w4, 4);
    std::memcpy(p + n - 4, &w4, 4);
  } else if (n > 0) {
    p[0] = v;
    p[n - 1] = v;
    p[n / 2] = v;
  }
}

// Pixels from `from` to `to` (16.16, from ≤ to), rounded up.
constexpr std::int64_t pixels_between(std::int32_t from, std::int32_t to) noexcept {
  return ((std::int64_t{to} - from) + 0xFFFF) >> 16;
}

// One row of the builder. Every write of a slice goes to one pixel row, so
// the row is looked up (and clipped) once; each write then only clips its
// columns. Direct writes go to the mask; adds to the mask in 8-bit mode and
// to the accumulator's row in accumulator mode.
template <bool ACCUM>
class RowWriter {
 public:
  // False when row y lies outside the builder (or it has no columns):
  // every write to it is dropped.
  bool open(MaskBuilder& b, std::int32_t y) noexcept {
    const std::int64_t row = std::int64_t{y} - b.top;
    if (row < 0 || row >= b.height || b.width <= 0) return false;
    b_ = &b;
    row_ = static_cast<std::int32_t>(row);
    left_ = b.left;
    width_ = b.width;
    mask_ = b.mask.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(b.width);
    return true;
  }

  void direct(std::int64_t x, std::uint8_t v) noexcept {
    const std::int64_t c = x - left_;
    if (static_cast<std::uint64_t>(c) < static_cast<std::uint64_t>(width_)) mask_[c] = v;
  }

  void add(std::int64_t x, std::uint8_t v) {
    const std::int64_t c = x - left_;
    if (v == 0 || static_cast<std::uint64_t>(c) >= static_cast<std::uint64_t>(width_)) return;
    std::uint8_t* p = adds(static_cast<std::int32_t>(c), static_cast<std::int32_t>(c) + 1) + c;
    *p = add_sat(*p, v);
  }

  // Columns [x0, x1).
  void direct_run(std::int64_t x0, std::int64_t x1, std::uint8_t v) noexcept {
    std::int32_t c0, c1;
    if (clip(x0, x1, c0, c1)) fill_bytes(mask_ + c0, c1 - c0, v);
  }

  void add_run(std::int64_t x0, std::int64_t x1, std::uint8_t v) {
    if constexpr (!ACCUM) {
      if (v == 255) {  // adding 255 saturates whatever was there: the same as writing 255
        direct_run(x0, x1, 255);
        return;
      }
    }
    std::int32_t c0, c1;
    if (v == 0 || !clip(x0, x1, c0, c1)) return;
    add_sat_fill(adds(c0, c1) + c0, c1 - c0, v);
  }

  // values[0 .. n) at columns x0 … x0 + n − 1, as adds or as direct writes.
  void put(std::int64_t x0, const std::uint8_t* values, std::int64_t n, bool direct) {
    std::int32_t c0, c1;
    if (!clip(x0, x0 + n, c0, c1)) return;
    const std::uint8_t* v = values + (c0 + left_ - x0);
    if (direct) {
      std::memcpy(mask_ + c0, v, static_cast<std::size_t>(c1 - c0));
    } else {
      add_sat_row(adds(c0, c1) + c0, v, c1 - c0);
    }
  }

 private:
  bool clip(std::int64_t x0, std::int64_t x1, std::int32_t& c0, std::int32_t& c1) const noexcept {
    const std::int64_t a = std::max<std::int64_t>(x0 - left_, 0);
    const std::int64_t z = std::min<std::int64_t>(x1 - left_, width_);
    c0 = static_cast<std::int32_t>(a);
    c1 = static_cast<std::int32_t>(z);
    return a < z;
  }
  // The row that takes adds to cells [c0, c1).
  std::uint8_t* adds(std::int32_t c0, std::int32_t c1) {
    if constexpr (ACCUM) {
      return b_->accum.span(row_, c0, c1);
    } else {
      (void)c0;
      (void)c1;
      return mask_;
    }
  }

  MaskBuilder* b_ = nullptr;
  std::uint8_t* mask_ = nullptr;
  std::int64_t left_ = 0;
  std::int32_t width_ = 0;
  std::int32_t row_ = 0;
};

// The single writes and runs by pixel coordinates, for callers that write
// one of them to a row.
template <bool ACCUM>
inline void add_run(MaskBuilder& b, std::int32_t y, std::int64_t x0, std::int64_t x1, std::uint8_t value) {
  RowWriter<ACCUM> w;
  if (w.open(b, y)) w.add_run(x0, x1, value);
}

inline void direct_run(MaskBuilder& b, std::int32_t y, std::int64_t x0, std::int64_t x1, std::uint8_t value) noexcept {
  RowWriter<false> w;
  if (w.open(b, y)) w.direct_run(x0, x1, value);
}

template <bool ACCUM>
inline void cover_one_pixel(RowWriter<ACCUM>& w, std::int32_t x, std::uint8_t alpha, std::uint8_t full_alpha,
                            bool no_direct) {
  if (full_alpha == 255 && !no_direct) {
    w.direct(x, alpha);
  } else {
    w.add(x, part(alpha, full_alpha));
  }
}

// In 8-bit mode always two adds; in accumulator mode direct writes for a
// full slice that may overwrite.
template <bool ACCUM>
inline void cover_two_pixels(RowWriter<ACCUM>& w, std::int32_t x, std::uint8_t a1, std::uint8_t a2,
                             std::uint8_t full_alpha, bool no_direct) {
  if (ACCUM && full_alpha == 255 && !no_direct) {
    w.direct(x, a1);
    w.direct(std::int64_t{x} + 1, a2);
  } else {
    w.add(x, a1);
    w.add(std::int64_t{x} + 1, a2);
  }
}

inline void cover_rect_run(MaskBuilder& b, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                           std::uint8_t left_alpha, std::uint8_t right_alpha) noexcept {
  if (height <= 0) return;
  const std::int64_t first_row = std::max<std::int64_t>(std::int64_t{y} - b.top, 0);
  const std::int64_t end_row = std::min<std::int64_t>(std::int64_t{y} + height - b.top, b.height);
  if (first_row >= end_row) return;
  // Columns relative to the mask; each write below is skipped when its
  // column lies outside. Left, right and middle are written in that order.
  const std::int64_t left_col = std::int64_t{x} - b.left;
  const std::int64_t right_col = left_col + width + 1;
  const bool put_left = left_alpha != 0 && left_col >= 0 && left_col < b.width;
  const bool put_right = right_alpha != 0 && right_col >= 0 && right_col < b.width;
  const std::int64_t m0 = std::max<std::int64_t>(left_col + 1, 0);
  const std::int64_t m1 = std::min<std::int64_t>(right_col, b.width);
  const bool put_middle = width > 0 && m0 < m1;
  for (std::int64_t row = first_row; row < end_row; ++row) {
    std::uint8_t* p = b.mask.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(b.width);
    if (put_left) p[left_col] = left_alpha;
    if (put_right) p[right_col] = right_alpha;
    if (put_middle) fill_bytes(p + m0, m1 - m0, 255);
  }
}

// `scratch` is the builder's row for slices too wide for the stack buffer.
template <bool ACCUM>
void cover_row_general(RowWriter<ACCUM>& w, std::vector<std::uint8_t>& scratch, std::int32_t ul, std::int32_t ur,
                       std::int32_t ll, std::int32_t lr, std::int32_t l_inv, std::int32_t r_inv,
                       std::uint8_t full_alpha, bool no_direct) {
  // Every caller hands in ordered ends; anything else would index outside
  // the scratch row, so it covers nothing.
  if (ul > ll || ur > lr || ul > ur || ll > lr) return;
  const std::int32_t first_col = ul >> 16;
  const std::int32_t end_col = ceil_pixel(lr);
  const std::int64_t len = std::int64_t{end_col} - first_col;
  if (len < 1) return;
  if (len == 1) {
    cover_one_pixel(w, first_col, trap(ur - ul, lr - ll), full_alpha, no_direct);
    return;
  }
  // Index i stands for column first_col + i. Each column starts at the
  // slice's full coverage and loses, by floored subtraction, what lies left
  // of the left edge and right of the right edge. (The plain form computes
  // each side's losses into a zeroed second row first; every loss below is
  // subtracted as soon as it is known, over the same columns.)
  constexpr std::int64_t LOCAL_CELLS = 128;  // covers nearly every slice without touching the heap
  std::uint8_t local[LOCAL_CELLS];
  std::uint8_t* cov = local;
  if (len > LOCAL_CELLS) {
    if (scratch.size() < static_cast<std::size_t>(len)) scratch.resize(static_cast<std::size_t>(len));
    cov = scratch.data();
  }
  fill_bytes(cov, len, full_alpha);
  const auto px = [](std::int64_t column) { return column * FIXED_ONE; };
  const auto lose = [cov](std::int64_t i, std::uint8_t v) { cov[i] = floored_sub(cov[i], v); };

  // Cut away what lies left of the left edge.
  const std::int32_t ul_col = first_col, ll_col = ceil_pixel(ll);
  if (std::int64_t{ul_col} + 2 == ll_col) {
    const auto first = static_cast<std::int32_t>(px(ul_col + std::int64_t{1}) - ul);
    const auto second = static_cast<std::int32_t>(ll - px(ul_col + std::int64_t{1}));
    lose(0, wrap8_sub(full_alpha, tri(first, l_inv)));
    lose(1, tri(second, l_inv));
  } else {
    const auto l = static_cast<std::int32_t>(ul - px(ul_col));
    const auto r = static_cast<std::int32_t>(ll - px(ul_col));
    // The losses fall on columns [0, k) and apply to [0, ll_col − ul_col),
    // the same range (positions stay within ±2^29, so r is exact); the
    // guard only keeps a write from ever leaving the row.
    const std::int32_t k = ceil_pixel(r);
    const std::int64_t apply = std::min<std::int64_t>(std::int64_t{ll_col} - ul_col, len);
    const auto lose_left = [&](std::int64_t i, std::uint8_t v) {
      if (i < apply) lose(i, v);
    };
    if (k == 1) {
      lose_left(0, part(trap(l, r), full_alpha));
    } else if (k >= 2) {
      const std::int64_t last = r - px(k - 1);
      const std::int64_t last_h = (last * l_inv) >> 16;
      lose_left(k - 1, static_cast<std::uint8_t>((last * last_h) >> 25));
      std::int32_t acc = clamp_i32(last_h + (l_inv >> 1));
      for (std::int32_t i = k - 2; i >= 1; --i) {
        lose_left(i, static_cast<std::uint8_t>((acc >> 8) & 0xFF));
        acc = sat_add(acc, l_inv);
      }
      lose_left(0, wrap8_sub(full_alpha, tri(FIXED_ONE - l, l_inv)));
    }
  }

  // Cut away what lies right of the right edge.
  const std::int32_t ur_col = ur >> 16, lr_col = end_col;
  if (std::int64_t{ur_col} + 2 == lr_col) {
    const auto first = static_cast<std::int32_t>(px(ur_col + std::int64_t{1}) - ur);
    const auto second = static_cast<std::int32_t>(lr - px(ur_col + std::int64_t{1}));
    lose(len - 2, tri(first, r_inv));
    lose(len - 1, wrap8_sub(full_alpha, tri(second, r_inv)));
  } else {
    const std::int64_t o = std::int64_t{ur_col} - first_col;
    const auto l = static_cast<std::int32_t>(ur - px(ur_col));
    const auto r = static_cast<std::int32_t>(lr - px(ur_col));
    // Losses on columns [o, o + k), applied to [o, len): the same range.
    const std::int32_t k = ceil_pixel(r);
    const auto lose_right = [&](std::int64_t i, std::uint8_t v) {
      if (i >= 0 && i < len) lose(i, v);
    };
    if (k == 1) {
      lose_right(o, part(static_cast<std::uint8_t>(((0x20000 - l - r) >> 9) & 0xFF), full_alpha));
    } else if (k >= 2) {
      const std::int64_t first = FIXED_ONE - l;
      const std::int64_t first_h = (first * r_inv) >> 16;
      lose_right(o, static_cast<std::uint8_t>((first * first_h) >> 25));
      std::int32_t acc = clamp_i32(first_h + (r_inv >> 1));
      for (std::int32_t i = 1; i <= k - 2; ++i) {
        lose_right(o + i, static_cast<std::uint8_t>((acc >> 8) & 0xFF));
        acc = sat_add(acc, r_inv);
      }
      lose_right(o + k - 1, wrap8_sub(full_alpha, tri(static_cast<std::int32_t>(r - px(k - 1)), r_inv)));
    }
  }

  w.put(first_col, cov, len, ACCUM && full_alpha == 255 && !no_direct);
}

template <bool ACCUM>
inline void cover_trapezoid_row(MaskBuilder& b, std::int32_t y, std::int32_t ul, std::int32_t ur, std::int32_t ll,
                                std::int32_t lr, std::int32_t l_inv, std::int32_t r_inv, std::uint8_t full_alpha,
                                bool no_direct) {
  if (ul > ur) return;
  if (ll > lr) {
    // The edges cross inside the slice: both end at the estimated crossing.
    const std::int64_t lo = std::max(std::min(ul, ll), std::min(ur, lr));
    const std::int64_t hi = std::min(std::max(ul, ll), std::max(ur, lr));
    ll = lr = static_cast<std::int32_t>((lo + hi) / 2);
  }
  if (ul == ur && ll == lr) return;
  // Every write of the slice goes to row y: outside the builder, nothing to do.
  RowWriter<ACCUM> w;
  if (!w.open(b, y)) return;
  // Only the line of each edge matters for what is cut away.
  const std::int32_t l0 = std::min(ul, ll), l1 = std::max(ul, ll);
  const std::int32_t r0 = std::min(ur, lr), r1 = std::max(ur, lr);
  const auto join_left = static_cast<std::int32_t>((std::int64_t{l1} + 0xFFFF) & ~std::int64_t{0xFFFF});
  const std::int32_t join_right = static_cast<std::int32_t>(static_cast<std::uint32_t>(r0) & ~0xFFFFu);
  if (join_left > join_right) {
    cover_row_general(w, b.cov, l0, r0, l1, r1, l_inv, r_inv, full_alpha, no_direct);
    return;
  }
  if (l0 < join_left) {
    const std::int64_t n = pixels_between(l0, join_left);
    if (n == 1) {
      cover_one_pixel(w, l0 >> 16, trap(join_left - l0, join_left - l1), full_alpha, no_direct);
    } else if (n == 2) {
      const std::int32_t first = join_left - FIXED_ONE - l0;
      const std::int32_t second = l1 - (join_left - FIXED_ONE);
      cover_two_pixels(w, l0 >> 16, tri(first, l_inv), wrap8_sub(full_alpha, tri(second, l_inv)), full_alpha,
                       no_direct);
    } else {
      cover_row_general(w, b.cov, l0, join_left, l1, join_left, l_inv, FIXED_MAX, full_alpha, no_direct);
    }
  }
  if (join_left < join_right) {
    const std::int64_t x0 = join_left >> 16, x1 = join_right >> 16;
    if (ACCUM && full_alpha == 255 && !no_direct) {
      w.direct_run(x0, x1, 255);
    } else {
      w.add_run(x0, x1, full_alpha);
    }
  }
  if (r1 > join_right) {
    const std::int64_t n = pixels_between(join_right, r1);
    if (n == 1) {
      cover_one_pixel(w, r0 >> 16, trap(r0 - join_right, r1 - join_right), full_alpha, no_direct);
    } else if (n == 2) {
      const std::int32_t first = join_right + FIXED_ONE - r0;
      const std::int32_t second = r1 - (join_right + FIXED_ONE);
      cover_two_pixels(w, r0 >> 16, wrap8_sub(full_alpha, tri(first, r_inv)), tri(second, r_inv), full_alpha,
                       no_direct);
    } else {
      cover_row_general(w, b.cov, join_right, r0, join_right, r1, FIXED_MAX, r_inv, full_alpha, no_direct);
    }
  }
}

}  // namespace drovmere::row_coverage
