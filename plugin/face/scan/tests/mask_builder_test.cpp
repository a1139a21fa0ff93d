// Row coverage: the three formulas, the two kinds of write in both modes,
// the accumulator's merge, clipping, and slices against their exact area.

#include "plugin/face/scan/mask_builder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace drovmere {
namespace {

constexpr std::int32_t PX = 65536;

TEST(RowCoverage, Formulas) {
  struct Case {
    const char* name;
    int got, expected;
  };
  const Case cases[] = {
      {"tri: half a pixel at 45 degrees", tri(PX, PX), 128},
      {"tri: a quarter run", tri(PX / 2, PX), 32},
      {"tri wraps in 32 bits (steep edge)", tri(PX, 0x7FFFFFFF), static_cast<std::uint8_t>((32u * 1048575u * 32u) >> 8)},
      {"trap: full to empty", trap(PX, 0), 128},
      {"trap: just under a pixel", trap(PX, PX - 1), 255},
      {"part: half of full", part(255, 128), 127},
      {"part: full of full", part(255, 255), 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(RowCoverage, EightBitAddsSumAndDirectWritesReplace) {
  MaskBuilder b(0, 0, 4, 2, false);
  add_coverage(b, 1, 0, 200);
  add_coverage(b, 1, 0, 100);  // capped
  add_coverage(b, 2, 0, 20);
  add_coverage(b, 2, 0, 30);
  EXPECT_EQ(b.mask[1], 255);
  EXPECT_EQ(b.mask[2], 50);
  cover_one_pixel(b, 0, 2, 7, 255, false);  // full slice, direct allowed: overwrites
  EXPECT_EQ(b.mask[2], 7);
  cover_one_pixel(b, 0, 3, 200, 128, false);  // partial slice: adds part(200, 128)
  cover_one_pixel(b, 0, 3, 100, 255, true);   // no_direct: adds part(100, 255)
  EXPECT_EQ(b.mask[3], 100 + 99);
  // cover_two_pixels always adds in 8-bit mode.
  cover_two_pixels(b, 1, 0, 10, 20, 255, false);
  cover_two_pixels(b, 1, 0, 10, 20, 255, false);
  EXPECT_EQ(b.mask[4], 20);
  EXPECT_EQ(b.mask[5], 40);
}

TEST(RowCoverage, AccumulatorMerge) {
  struct Case {
    const char* name;
    std::uint8_t accumulated, direct, result;
  };
  const Case cases[] = {
      {"1 accumulated finishes as 0", 1, 0, 0},     {"7 finishes as 0", 7, 0, 0},
      {"8 stays", 8, 0, 8},                         {"247 stays", 247, 0, 247},
      {"248 finishes as 255", 248, 0, 255},         {"both 128 give 192", 128, 128, 192},
      {"direct alone", 0, 77, 77},                  {"full direct absorbs", 100, 255, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MaskBuilder b(0, 0, 1, 1, true);
    add_coverage(b, 0, 0, c.accumulated);
    EXPECT_EQ(b.mask[0], 0);  // adds go to the accumulator only
    if (c.direct != 0) direct_write(b, 0, 0, c.direct);
    const CoverageMask m = finish_accumulator(std::move(b));
    ASSERT_EQ(m.bytes.size(), 1u);
    EXPECT_EQ(m.bytes[0], c.result);
  }
}

TEST(RowCoverage, AccumulatorMergeOfEveryPair) {
  // Every accumulated value against every direct byte, merged in rows of
  // several widths (whole blocks of cells and the cells after them), against
  // the plain formula.
  const auto plain = [](int s, int d) {
    s = s < 8 ? 0 : (s >= 248 ? 255 : s);
    return std::min(255, s + d - (s * d + 127) / 255);
  };
  for (int width : {256, 253, 5}) {
    SCOPED_TRACE(width);
    MaskBuilder b(0, 0, width, 256, true);
    for (int s = 0; s < 256; ++s) {
      for (int c = 0; c < width; ++c) {
        add_coverage(b, c, s, static_cast<std::uint8_t>(s));
        direct_write(b, c, s, static_cast<std::uint8_t>((c * 7 + s) % 256));
      }
    }
    const CoverageMask m = finish_accumulator(std::move(b));
    int wrong = 0;
    for (int s = 0; s < 256; ++s) {
      for (int c = 0; c < width; ++c) {
        const int d = (c * 7 + s) % 256;
        if (m.bytes[static_cast<std::size_t>(s * width + c)] != plain(s, d) && ++wrong < 5) {
          ADD_FAILURE() << "accumulated " << s << ", direct " << d;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(RowCoverage, AccumulatorMergeOfSparsePlanesMatchesTheCellByCellMerge) {
  // Seeded planes with runs of zero cells (the inside of a large mask) among
  // scattered partial coverage, of lengths that end mid-block; every byte
  // against the merge written out per cell.
  std::uint64_t state = 0xACC0;
  const auto next = [&](std::uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33) % n;
  };
  for (const std::int32_t width : {1, 15, 16, 17, 100, 333}) {
    SCOPED_TRACE(width);
    MaskBuilder b(0, 0, width, 7, true);
    for (std::size_t i = 0; i < b.mask.size(); ++i) {
      // Every other row nearly empty, so whole blocks of zero cells occur.
      const bool sparse_row = (i / static_cast<std::size_t>(width)) % 2 == 0;
      if (next(sparse_row ? 60 : 4) == 0) {
        add_coverage(b, static_cast<std::int32_t>(i % static_cast<std::size_t>(width)),
                     static_cast<std::int32_t>(i / static_cast<std::size_t>(width)), static_cast<std::uint8_t>(next(256)));
      }
      if (next(3) == 0) b.mask[i] = static_cast<std::uint8_t>(next(256));
    }
    std::vector<std::uint8_t> expected = b.mask;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      unsigned s = b.accum[i];
      if (s < 8) continue;
      if (s >= 248) s = 255;
      const unsigned d = expected[i];
      expected[i] = static_cast<std::uint8_t>(d == 0 ? s : std::min(255u, s + d - (s * d + 127) / 255));
    }
    EXPECT_EQ(finish_accumulator(std::move(b)).bytes, expected);
  }
}

TEST(RowCoverage, AccumulatorModeWritesFullSlicesDirectly) {
  MaskBuilder b(0, 0, 4, 1, true);
  cover_two_pixels(b, 0, 0, 90, 91, 255, false);  // direct
  cover_two_pixels(b, 0, 2, 90, 91, 255, true);   // no_direct: adds
  EXPECT_EQ(b.mask[0], 90);
  EXPECT_EQ(b.mask[1], 91);
  EXPECT_EQ(b.mask[2], 0);
  EXPECT_EQ(b.accum[2], 90);
  EXPECT_EQ(b.accum[3], 91);
}

TEST(RowCoverage, WritesOutsideTheRectangleAreDropped) {
  for (bool accum : {false, true}) {
    SCOPED_TRACE(accum ? "accumulator" : "8-bit");
    MaskBuilder b(10, 20, 3, 2, accum);
    const std::pair<int, int> outside[] = {{9, 20}, {13, 20}, {10, 19}, {10, 22}, {-100000, 21}, {1 << 30, 20}};
    for (auto [x, y] : outside) {
      add_coverage(b, x, y, 50);
      direct_write(b, x, y, 50);
      cover_one_pixel(b, y, x, 50, 255, false);
    }
    cover_rect_run(b, 5, 10, 20, 5, 9, 9);       // rows above
    cover_rect_run(b, -1000, 22, 900, 100, 9, 9);  // rows below
    cover_trapezoid_row(b, 25, 0, 30 * PX, 0, 30 * PX, PX, PX, 255, false);
    const CoverageMask m = finish_accumulator(std::move(b));
    EXPECT_EQ(m.bytes, std::vector<std::uint8_t>(6, 0));
  }
}

TEST(RowCoverage, RectRunOfWidthZeroWritesTheTwoEdgeColumns) {
  MaskBuilder b(0, 0, 4, 3, false);
  cover_rect_run(b, 1, 0, 0, 2, 30, 40);
  const std::vector<std::uint8_t> expected = {0, 30, 40, 0, 0, 30, 40, 0, 0, 0, 0, 0};
  EXPECT_EQ(b.mask, expected);
  cover_rect_run(b, 0, 2, 2, 1, 0, 0);  // zero edge coverage: only the inside
  EXPECT_EQ(b.mask[8], 0);
  EXPECT_EQ(b.mask[9], 255);
  EXPECT_EQ(b.mask[10], 255);
  EXPECT_EQ(b.mask[11], 0);
  cover_rect_run(b, 0, 0, 2, 0, 9, 9);  // no height: nothing
  EXPECT_EQ(b.mask[0], 0);
}

TEST(RowCoverage, DegenerateSlices) {
  for (bool accum : {false, true}) {
    SCOPED_TRACE(accum ? "accumulator" : "8-bit");
    MaskBuilder b(0, 0, 8, 1, accum);
    cover_trapezoid_row(b, 0, 3 * PX, 3 * PX, 5 * PX, 5 * PX, PX, PX, 255, false);  // ul = ur, ll = lr
    cover_trapezoid_row(b, 0, 5 * PX, 3 * PX, 5 * PX, 6 * PX, PX, PX, 255, false);  // ul > ur
    cover_trapezoid_row(b, 0, PX, 6 * PX, PX, 6 * PX, PX, PX, 0, true);             // full_alpha 0
    const CoverageMask m = finish_accumulator(std::move(b));
    EXPECT_EQ(m.bytes, std::vector<std::uint8_t>(8, 0));
  }
}

TEST(RowCoverage, CrossingEdgesEndAtTheAveragedCrossing) {
  // Left edge 1 → 6, right edge 5 → 2: they cross inside the slice; both
  // bottoms become (max(1, 2) + min(6, 5)) / 2 = 3.5.
  MaskBuilder crossed(0, 0, 8, 1, false), straight(0, 0, 8, 1, false);
  const std::int32_t l_inv = PX / 5, r_inv = PX / 3;
  cover_trapezoid_row(crossed, 0, 1 * PX, 5 * PX, 6 * PX, 2 * PX, l_inv, r_inv, 255, false);
  cover_trapezoid_row(straight, 0, 1 * PX, 5 * PX, 7 * PX / 2, 7 * PX / 2, l_inv, r_inv, 255, false);
  EXPECT_EQ(crossed.mask, straight.mask);
  EXPECT_NE(crossed.mask, std::vector<std::uint8_t>(8, 0));
}

// Exact coverage of one pixel-row slice [0, h] between a left edge from ul
// to ll and a right edge from ur to lr (pixels), by fine integration.
double exact_slice(double ul, double ur, double ll, double lr, double h, int column) {
  double sum = 0;
  const int steps = 4000;
  for (int i = 0; i < steps; ++i) {
    const double t = (i + 0.5) / steps;
    const double l = ul + (ll - ul) * t, r = ur + (lr - ur) * t;
    sum += std::max(0.0, std::min(r, column + 1.0) - std::max(l, static_cast<double>(column)));
  }
  return sum / steps * h;
}

TEST(RowCoverage, TrapezoidRowsMatchTheirExactArea) {
  // Random slices whose edges do not cross, in both modes and slice heights;
  // each pixel within 10 steps of its exact area: the triangle formulas take
  // their runs and inverse slopes in 1/32 pixel (a >> 11), which is up to
  // 1/32 of the pixel's area per factor, plus 8-bit truncation.
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> pos(0.0, 12.0);
  for (int n = 0; n < 400; ++n) {
    double ul = pos(gen), ur = pos(gen), ll = pos(gen), lr = pos(gen);
    if (ul > ur) std::swap(ul, ur);
    if (ll > lr) std::swap(ll, lr);
    const bool accum = n % 2 == 1;
    const double h = n % 3 == 0 ? 0.5 : 1.0;
    const auto fx = [](double v) { return static_cast<std::int32_t>(std::lround(v * PX / 16) * 16); };
    const auto inv = [h](double a, double b) {
      const double dx = std::abs(b - a);
      return dx < 1.0 / 1024 ? 0x7FFFFFFF : static_cast<std::int32_t>(std::min(h / dx * PX, 2147483647.0));
    };
    const std::uint8_t full = static_cast<std::uint8_t>((static_cast<std::int64_t>(h * PX) * 255 + 0x8000) >> 16);
    MaskBuilder b(0, 0, 14, 1, accum);
    cover_trapezoid_row(b, 0, fx(ul), fx(ur), fx(ll), fx(lr), inv(ul, ll), inv(ur, lr), full, false);
    const CoverageMask m = finish_accumulator(std::move(b));
    for (int c = 0; c < 14; ++c) {
      SCOPED_TRACE(::testing::Message() << "slice " << n << " (" << ul << ", " << ur << ") -> (" << ll << ", " << lr
                                        << ") h " << h << ", column " << c);
      EXPECT_NEAR(m.bytes[static_cast<std::size_t>(c)], exact_slice(ul, ur, ll, lr, h, c) * 255.0, 10.0);
    }
  }
}

}  // namespace
}  // namespace drovmere
