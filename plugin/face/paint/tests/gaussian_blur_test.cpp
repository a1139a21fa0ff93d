// The Gaussian blur: kernel sizes and weights, the separable blur against a
// direct two-dimensional convolution, and its copy shortcuts against the
// plain loops bit for bit.

#include "plugin/face/paint/gaussian_blur.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace drovmere {
namespace {

TEST(GaussianKernel, SizesAndWeights) {
  struct Case {
    const char* name;
    float sigma_px;
    std::size_t taps;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each kernel has 2R + 1 taps, with R = ceil(3s): s = 6 gives R = 18 and 37 taps; s = 1 gives 7
  // taps; s = 0.01 gives ceil(0.03) = 1 and 3 taps. From the cap on, the kernel has 1537 taps, so
  // R = 768. Below 0.01, or for zero, negative or NaN values, the kernel is empty.
  const Case cases[] = {
      {"blur 6 at scale 2 is s = 6: R = 18", 6.0f * 0.5f * 2.0f, 37},
      {"s = 1: R = 3", 1.0f, 7},
      {"s = 0.5: R = ceil(1.5) = 2", 0.5f, 5},
      {"s = 0.01 still blurs: R = 1", 0.01f, 3},
      {"below 0.01 nothing is blurred", 0.0099f, 0},
      {"zero", 0.0f, 0},
      {"negative", -3.0f, 0},
      {"NaN", nan, 0},
      {"at the cap", MAX_BLUR_SIGMA_PX, 1537},
      {"beyond the cap", 1e9f, 1537},
      {"infinite", inf, 1537},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> w = gaussian_kernel(c.sigma_px);
    // ASSERT rather than EXPECT, so that a wrong size stops the case before the weights are
    // indexed.
    ASSERT_EQ(w.size(), c.taps);
    if (w.empty()) continue;
    double sum = 0;
    for (float v : w) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-5);
    // r is the index of the centre tap. The weights must mirror about it and never fall on the way
    // in towards it.
    const std::size_t r = w.size() / 2;
    for (std::size_t k = 0; k < r; ++k) EXPECT_EQ(w[k], w[w.size() - 1 - k]) << k;
    for (std::size_t k = 0; k < r; ++k) EXPECT_LE(w[k], w[k + 1]) << k;
  }
  // The weights follow exp(-k² / (2 s²)) relative to the centre.
  const std::vector<float> w = gaussian_kernel(6.0f);
  // For s = 6 the centre is at index 18. Offsets of 6, 12 and 18 (index 0) are one, two and three
  // sigma, giving exp(−0.5), exp(−2) and exp(−4.5).
  EXPECT_NEAR(w[18 + 6] / w[18], std::exp(-0.5), 1e-6);
  EXPECT_NEAR(w[18 + 12] / w[18], std::exp(-2.0), 1e-6);
  EXPECT_NEAR(w[0] / w[18], std::exp(-4.5), 1e-6);
}

// A direct two-dimensional convolution in double precision with the edge
// values repeated beyond the grid.
std::vector<double> direct_blur(const std::vector<float>& g, int w, int h, const std::vector<float>& k) {
  const int r = static_cast<int>(k.size() / 2);
  std::vector<double> out(g.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double acc = 0;
      for (int j = -r; j <= r; ++j) {
        for (int i = -r; i <= r; ++i) {
          // Clamping the sample coordinates repeats the edge pixels beyond the grid; the blur
          // under test must treat edges the same way to match.
          const int sx = std::clamp(x + i, 0, w - 1), sy = std::clamp(y + j, 0, h - 1);
          // The weight of the tap at (i, j) is the product of the two one-dimensional weights,
          // accumulated in double. The blur under test is allowed a small float error against
          // this.
          acc += double{k[static_cast<std::size_t>(i + r)]} * k[static_cast<std::size_t>(j + r)] * g[static_cast<std::size_t>(sy * w + sx)];
        }
      }
      out[static_cast<std::size_t>(y * w + x)] = acc;
    }
  }
  return out;
}

// The plain separable loops in single precision, every output summed in the
// order of the taps: what the shortcuts must reproduce exactly.
std::vector<float> plain_blur(const std::vector<float>& g, int w, int h, const std::vector<float>& k) {
  const int r = static_cast<int>(k.size() / 2);
  std::vector<float> tmp(g.size()), out(g.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float acc = 0;
      // The horizontal pass fills tmp and the vertical pass reads it. Each sum runs from tap −r to
      // tap r, and that order must be kept, because float addition is not associative and a
      // different order would break the bit-for-bit comparison.
      for (int i = -r; i <= r; ++i) acc += k[static_cast<std::size_t>(i + r)] * g[static_cast<std::size_t>(y * w + std::clamp(x + i, 0, w - 1))];
      tmp[static_cast<std::size_t>(y * w + x)] = acc;
    }
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      float acc = 0;
      for (int j = -r; j <= r; ++j) acc += k[static_cast<std::size_t>(j + r)] * tmp[static_cast<std::size_t>(std::clamp(y + j, 0, h - 1) * w + x)];
      out[static_cast<std::size_t>(y * w + x)] = acc;
    }
  }
  return out;
}

struct Grid {
  const char* name;
  int w, h;
  std::vector<float> values;
};

// Grids with the structures the shortcuts look for (flat runs, equal rows and
// columns, a box's shape) and without them.
std::vector<Grid> grids() {
  std::vector<Grid> out;
  // The fixed seed makes every call to grids() return the same values.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  {
    Grid g{"random", 37, 23, {}};
    for (int i = 0; i < g.w * g.h; ++i) g.values.push_back(u(rng));
    out.push_back(std::move(g));
  }
  {
    // The box's top row and left column are 0.4 rather than 1, so that its edges are not one flat
    // step.
    Grid g{"box with soft edges", 70, 50, std::vector<float>(70 * 50, 0.0f)};
    for (int y = 12; y < 38; ++y)
      for (int x = 15; x < 55; ++x) g.values[static_cast<std::size_t>(y * 70 + x)] = (y == 12 || x == 15) ? 0.4f : 1.0f;
    out.push_back(std::move(g));
  }
  {
    // The zero region, y < 20 and x ≥ 5, reaches the top edge and the right edge (x = 39), so runs
    // end at the grid's border.
    Grid g{"inverted box touching the edges", 40, 30, std::vector<float>(40 * 30, 1.0f)};
    for (int y = 0; y < 20; ++y)
      for (int x = 5; x < 40; ++x) g.values[static_cast<std::size_t>(y * 40 + x)] = 0.0f;
    out.push_back(std::move(g));
  }
  {
    Grid g{"runs that end near the window", 64, 9, {}};
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 64; ++x) g.values.push_back((x / 7 + y / 4) % 2 == 0 ? 1.0f : 0.25f);
    out.push_back(std::move(g));
  }
  {
    Grid g{"one row", 50, 1, {}};
    // With h = 1, every vertical tap clamps to the one row.
    for (int x = 0; x < 50; ++x) g.values.push_back(x < 20 ? 0.0f : 1.0f);
    out.push_back(std::move(g));
  }
  {
    Grid g{"one column", 1, 45, {}};
    for (int y = 0; y < 45; ++y) g.values.push_back(y % 11 == 0 ? 1.0f : 0.0f);
    out.push_back(std::move(g));
  }
  {
    // Every tap clamps to the one pixel, so the output is 0.7 times the sum of the weights.
    Grid g{"single pixel", 1, 1, {0.7f}};
    out.push_back(std::move(g));
  }
  return out;
}

TEST(GaussianBlur, MatchesTheDirectTwoDimensionalConvolution) {
  // Sigma 24 gives R = 72, wider than any grid here, so nearly every tap clamps.
  for (const float sigma : {0.6f, 2.0f, 5.5f, 24.0f}) {
    const std::vector<float> k = gaussian_kernel(sigma);
    for (const Grid& g : grids()) {
      SCOPED_TRACE(::testing::Message() << g.name << ", sigma " << sigma);
      std::vector<float> blurred = g.values;
      gaussian_blur(blurred, static_cast<std::uint32_t>(g.w), static_cast<std::uint32_t>(g.h), k);
      const std::vector<double> want = direct_blur(g.values, g.w, g.h, k);
      for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(blurred[i], want[i], 2e-6) << "index " << i;
    }
  }
}

TEST(GaussianBlur, ShortcutsGiveThePlainLoopsBitForBit) {
  for (const float sigma : {0.4f, 1.0f, 3.0f, 9.0f}) {
    const std::vector<float> k = gaussian_kernel(sigma);
    for (const Grid& g : grids()) {
      SCOPED_TRACE(::testing::Message() << g.name << ", sigma " << sigma);
      std::vector<float> blurred = g.values;
      gaussian_blur(blurred, static_cast<std::uint32_t>(g.w), static_cast<std::uint32_t>(g.h), k);
      // Vector equality compares floats exactly, with no tolerance.
      EXPECT_EQ(blurred, plain_blur(g.values, g.w, g.h, k));
    }
  }
}

// A thread keeps the blur's working buffers from one blur to the next (all
// but one too large to keep): the grids blurred in one order on one thread,
// in the other order on another and each on a fresh thread of its own
// (large after small and small after large, windows among them) give the
// same bits.
TEST(GaussianBlur, EveryThreadBlursTheSameWhateverItBlurredBefore) {
  struct Job {
    std::size_t grid;
    float sigma;
    BlurWindow window;
  };
  std::vector<Grid> all = grids();
  {
    // Larger than a thread keeps between blurs.
    Grid g{"large box", 700, 500, std::vector<float>(700 * 500, 0.0f)};
    for (int y = 100; y < 400; ++y)
      for (int x = 150; x < 600; ++x) g.values[static_cast<std::size_t>(y * 700 + x)] = 1.0f;
    all.push_back(std::move(g));
  }
  std::vector<Job> jobs;
  for (const float sigma : {0.7f, 3.0f, 11.0f}) {
    for (std::size_t g = 0; g < all.size(); ++g) {
      // The first window covers every grid whole; the second covers only part of each grid.
      jobs.push_back({g, sigma, {0, 0, 1000, 1000}});
      jobs.push_back({g, sigma, {3, 2, 20, 9}});
    }
  }
  const auto run = [&](const Job& job) {
    const Grid& g = all[job.grid];
    // Each job blurs its own copy of the grid, so the jobs never share output memory.
    std::vector<float> out = g.values;
    gaussian_blur(out, static_cast<std::uint32_t>(g.w), static_cast<std::uint32_t>(g.h), gaussian_kernel(job.sigma),
                  job.window);
    return out;
  };
  std::vector<std::vector<float>> forwards(jobs.size()), backwards(jobs.size()), fresh(jobs.size());
  {
    // Threads a and b run at the same time, in opposite job orders, and write to separate vectors.
    // Both are joined when the block ends, before their results are read.
    std::jthread a([&] {
      for (std::size_t i = 0; i < jobs.size(); ++i) forwards[i] = run(jobs[i]);
    });
    std::jthread b([&] {
      for (std::size_t i = jobs.size(); i-- > 0;) backwards[i] = run(jobs[i]);
    });
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // The temporary jthread is joined at the end of the statement. So each job runs alone on a new
    // thread, and the reference to i stays valid while the thread uses it.
    std::jthread([&] { fresh[i] = run(jobs[i]); });
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << all[jobs[i].grid].name << ", sigma " << jobs[i].sigma << ", job " << i);
    EXPECT_EQ(forwards[i], fresh[i]);
    EXPECT_EQ(backwards[i], fresh[i]);
  }
}

TEST(GaussianBlur, WindowComputesItsOutputsAsTheWholeBlurWould) {
  // The windows include one covering the whole grid, interior ones, ones reaching the grid's
  // edges, a single pixel, an empty one (x0 = x1) and one wholly outside every grid.
  const BlurWindow windows[] = {{0, 0, 1000, 1000}, {10, 5, 30, 18}, {0, 20, 7, 50}, {33, 0, 70, 2},
                                {15, 12, 16, 13}, {20, 20, 20, 30}, {100, 100, 200, 200}};
  for (const float sigma : {0.7f, 2.5f, 8.0f}) {
    const std::vector<float> k = gaussian_kernel(sigma);
    for (const Grid& g : grids()) {
      const auto w = static_cast<std::uint32_t>(g.w), h = static_cast<std::uint32_t>(g.h);
      std::vector<float> whole = g.values;
      gaussian_blur(whole, w, h, k);
      for (const BlurWindow& win : windows) {
        SCOPED_TRACE(::testing::Message() << g.name << ", sigma " << sigma << ", window " << win.x0 << "," << win.y0
                                          << " - " << win.x1 << "," << win.y1);
        std::vector<float> part = g.values;
        gaussian_blur(part, w, h, k, win);
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t{y} * w + x;
            // Windows are half-open: x1 and y1 are excluded.
            const bool inside = x >= win.x0 && x < win.x1 && y >= win.y0 && y < win.y1;
            // Pixels inside the window must match the whole blur bit for bit; pixels outside must
            // keep their input values.
            ASSERT_EQ(part[i], inside ? whole[i] : g.values[i]) << x << ", " << y;
          }
      }
    }
  }
}

TEST(GaussianBlur, FlatGridStaysFlatAndNothingBlursWithoutAKernel) {
  std::vector<float> flat(20 * 10, 1.0f);
  gaussian_blur(flat, 20, 10, gaussian_kernel(4.0f));
  // The weights sum to 1, so a constant grid stays constant to within float rounding.
  for (float v : flat) EXPECT_NEAR(v, 1.0f, 1e-6f);

  const std::vector<float> before{0.0f, 1.0f, 0.5f, 0.25f};
  std::vector<float> g = before;
  gaussian_blur(g, 2, 2, {});
  EXPECT_EQ(g, before);
  // Sigma 0.001 is below 0.01, so its kernel is empty and nothing changes.
  gaussian_blur(g, 2, 2, gaussian_kernel(0.001f));
  EXPECT_EQ(g, before);
  // Sizes that do not fit the grid, and empty grids, are left alone.
  gaussian_blur(g, 3, 2, gaussian_kernel(1.0f));
  EXPECT_EQ(g, before);
  std::vector<float> none;
  gaussian_blur(none, 0, 0, gaussian_kernel(1.0f));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace drovmere
