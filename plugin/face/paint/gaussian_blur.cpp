#include "plugin/face/paint/gaussian_blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace drovmere {
namespace {

// Eight floats, as one AVX register or two SSE ones (a GCC vector type;
// arithmetic on it works lane by lane, a float operand stands for all lanes).
typedef float Floats8 __attribute__((vector_size(32)));

// 8 × K outputs from x on, side by side: K sums of eight lanes each, kept in
// registers. Every output still adds its products in the order of the taps,
// exactly as the plain loop would.
template <std::size_t K>
[[gnu::always_inline]] inline void convolve_block(const float* const* rows, float* out, std::size_t x, const float* w,
                                                  std::size_t taps) noexcept {
  Floats8 acc[K] = {};
  for (std::size_t j = 0; j < taps; ++j) {
    const float wj = w[j];
    const float* src = rows[j] + x;
#pragma GCC unroll 4
    for (std::size_t k = 0; k < K; ++k) {
      Floats8 v;
      std::memcpy(&v, src + 8 * k, sizeof v);
      acc[k] += wj * v;
    }
  }
  std::memcpy(out + x, acc, sizeof acc);
}

// out[x] = Σ_j w[j] × rows[j][x] for x in [a, b). Along a row, rows[j] is
// the padded row moved on by j; along columns, the row j − R away. Blocks of
// 32 keep four sums going at once, so the adds of one do not wait on
// another's; blocks of 8 and single outputs finish the span.
[[gnu::always_inline]] inline void convolve_body(const float* const* rows, float* out, std::size_t a, std::size_t b,
                                                 const float* w, std::size_t taps) noexcept {
  std::size_t x = a;
  for (; x + 32 <= b; x += 32) convolve_block<4>(rows, out, x, w, taps);
  for (; x + 8 <= b; x += 8) convolve_block<1>(rows, out, x, w, taps);
  for (; x < b; ++x) {
    float acc = 0.0f;
    for (std::size_t j = 0; j < taps; ++j) acc += w[j] * rows[j][x];
    out[x] = acc;
  }
}

// The convolution built twice, for AVX2 (eight outputs in one instruction
// instead of two of four) and for the baseline; the first blur picks the one
// the processor runs. Neither fuses multiply and add, so both give the same
// bits. (A plain function pointer rather than the loader's target clones:
// those resolve before the sanitiser runtimes start and crash them.)
__attribute__((target("avx2"))) void convolve_avx2(const float* const* rows, float* out, std::size_t a,
                                                   std::size_t b, const float* w, std::size_t taps) noexcept {
  convolve_body(rows, out, a, b, w, taps);
}
void convolve_baseline(const float* const* rows, float* out, std::size_t a, std::size_t b, const float* w,
                       std::size_t taps) noexcept {
  convolve_body(rows, out, a, b, w, taps);
}
using Convolve = void (*)(const float* const*, float*, std::size_t, std::size_t, const float*, std::size_t) noexcept;
Convolve pick_convolve() noexcept { return __builtin_cpu_supports("avx2") ? convolve_avx2 : convolve_baseline; }

// Fills out[0, n): every maximal run [a, b) of indices whose copy flag is
// clear goes to compute(a, b); a run whose flag is set repeats the value just
// before it (index 0 never copies). Runs are handled left to right, so that
// value is always ready.
template <typename F>
void compute_or_copy(const std::uint8_t* copy, float* out, std::size_t n, F&& compute) {
  std::size_t i = 0;
  while (i < n) {
    const std::size_t a = i;
    if (copy[i] != 0 && i > 0) {
      while (i < n && copy[i] != 0) ++i;
      std::fill(out + a, out + i, out[a - 1]);
    } else {
      ++i;
      while (i < n && copy[i] == 0) ++i;
      compute(a, i);
    }
  }
}

// The blur's working buffers, kept by each thread from one blur to the
// next: a tile's shadows and glows blur dozens of grids, and fresh buffers
// cost an allocation and a fill each. Every element a blur reads it has
// written first, so what an earlier blur left in them is never seen.
struct BlurScratch {
  std::vector<float> tmp;
  std::vector<float> padded;
  std::vector<const float*> shifted;
  std::vector<std::uint32_t> equal_run;
  std::vector<std::uint8_t> copy;
  std::vector<std::size_t> run_end;
  std::vector<const float*> rows;
};

// A thread keeps no more than this of its row-blurred grid between blurs:
// the shadows of parts and controls fit, while a plate band's panel at 200 %
// (megabytes) is given back rather than held by every worker for the
// editor's life.
constexpr std::size_t KEPT_BLUR_BYTES = std::size_t{1} << 20;

// Makes the buffer at least n long; its elements keep whatever they held.
template <typename T>
T* at_least(std::vector<T>& buffer, std::size_t n) {
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

std::size_t clamp_index(std::ptrdiff_t i, std::size_t n) noexcept {
  return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(n) - 1));
}

}  // namespace

std::vector<float> gaussian_kernel(float sigma_px) {
  if (!(sigma_px >= MIN_BLUR_SIGMA_PX)) return {};
  const float s = std::min(sigma_px, MAX_BLUR_SIGMA_PX);
  const auto radius = static_cast<int>(std::ceil(3.0f * s));
  std::vector<float> w(static_cast<std::size_t>(2 * radius + 1));
  const float two_s2 = 2.0f * s * s;
  float sum = 0.0f;
  for (int k = -radius; k <= radius; ++k) {
    const float v = std::exp(-static_cast<float>(k * k) / two_s2);
    w[static_cast<std::size_t>(k + radius)] = v;
    sum += v;
  }
  for (float& v : w) v /= sum;
  return w;
}

void gaussian_blur(std::span<float> grid, std::uint32_t width, std::uint32_t height, std::span<const float> kernel) {
  gaussian_blur(grid, width, height, kernel, {0, 0, width, height});
}

void gaussian_blur(std::span<float> grid, std::uint32_t width, std::uint32_t height, std::span<const float> kernel,
                   const BlurWindow& window) {
  const std::size_t taps = kernel.size();
  const std::size_t w = width, h = height;
  if (taps < 3 || taps % 2 == 0 || w == 0 || h == 0 || grid.size() < w * h) return;
  const std::size_t wx0 = std::min<std::size_t>(window.x0, w), wx1 = std::clamp<std::size_t>(window.x1, wx0, w);
  const std::size_t wy0 = std::min<std::size_t>(window.y0, h), wy1 = std::clamp<std::size_t>(window.y1, wy0, h);
  const std::size_t ww = wx1 - wx0;
  if (ww == 0 || wy1 == wy0) return;
  const std::size_t radius = taps / 2;
  const auto r = static_cast<std::ptrdiff_t>(radius);
  const float* k = kernel.data();
  static const Convolve convolve_rows = pick_convolve();

  // Rows. The columns of the window need the rows R above and below it, and
  // of those rows the columns R either side of it (clamped to the grid). Each
  // row is padded with copies of its edge values, so output x reads
  // padded[x .. x + 2R]. tmp holds the window's columns of rows [hy0, hy1).
  const std::size_t hy0 = clamp_index(static_cast<std::ptrdiff_t>(wy0) - r, h);
  const std::size_t hy1 = clamp_index(static_cast<std::ptrdiff_t>(wy1 - 1) + r, h) + 1;
  const std::size_t cx0 = clamp_index(static_cast<std::ptrdiff_t>(wx0) - r, w);
  const std::size_t cx1 = clamp_index(static_cast<std::ptrdiff_t>(wx1 - 1) + r, w) + 1;
  thread_local BlurScratch scratch;
  const std::size_t n = ww + 2 * radius;  // a padded row
  float* const tmp = at_least(scratch.tmp, (hy1 - hy0) * ww);
  float* const padded = at_least(scratch.padded, n);
  const float** const shifted = at_least(scratch.shifted, taps);
  for (std::size_t j = 0; j < taps; ++j) shifted[j] = padded + j;
  std::uint32_t* const equal_run = at_least(scratch.equal_run, n);
  std::uint8_t* const copy = at_least(scratch.copy, ww);
  for (std::size_t y = hy0; y < hy1; ++y) {
    const float* in = grid.data() + y * w;
    float* out = tmp + (y - hy0) * ww;
    if (y > hy0 && std::memcmp(in + cx0, in - w + cx0, (cx1 - cx0) * sizeof(float)) == 0) {
      std::memcpy(out, out - ww, ww * sizeof(float));
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) padded[i] = in[clamp_index(static_cast<std::ptrdiff_t>(wx0 + i) - r, w)];
    // equal_run[i]: how many values from i on equal padded[i].
    equal_run[n - 1] = 1;
    for (std::size_t i = n - 1; i-- > 0;) equal_run[i] = padded[i] == padded[i + 1] ? equal_run[i + 1] + 1 : 1;
    // Output x equals output x - 1 when padded[x - 1 .. x + 2R] are all equal.
    copy[0] = 0;
    for (std::size_t x = 1; x < ww; ++x) copy[x] = equal_run[x - 1] >= taps + 1 ? 1 : 0;
    compute_or_copy(copy, out, ww, [&](std::size_t a, std::size_t b) { convolve_rows(shifted, out, a, b, k, taps); });
  }

  // Columns. Row y reads the rows clamp(y - R .. y + R); it equals row y - 1
  // when every row from clamp(y - 1 - R) to clamp(y + R) is the same, and
  // column x equals column x - 1 wherever the two columns are the same.
  const std::size_t th = hy1 - hy0;
  // The last row of the run of equal rows holding a row of tmp.
  std::size_t* const run_end = at_least(scratch.run_end, th);
  run_end[th - 1] = th - 1;
  for (std::size_t y = th - 1; y-- > 0;) {
    run_end[y] = std::memcmp(tmp + y * ww, tmp + (y + 1) * ww, ww * sizeof(float)) == 0 ? run_end[y + 1] : y;
  }
  std::fill(copy, copy + ww, 1);
  copy[0] = 0;
  // One row of each run of equal rows is enough.
  for (std::size_t y = 0; y < th; y = run_end[y] + 1) {
    const float* row = tmp + y * ww;
    for (std::size_t x = 1; x < ww; ++x) copy[x] &= row[x] == row[x - 1] ? 1 : 0;
  }
  const float** const rows = at_least(scratch.rows, taps);
  const auto tmp_row = [&](std::ptrdiff_t y) { return clamp_index(y, h) - hy0; };
  for (std::size_t y = wy0; y < wy1; ++y) {
    float* out = grid.data() + y * w + wx0;
    const auto yi = static_cast<std::ptrdiff_t>(y);
    if (y > wy0 && run_end[tmp_row(yi - 1 - r)] >= tmp_row(yi + r)) {
      std::memcpy(out, out - w, ww * sizeof(float));
      continue;
    }
    for (std::size_t j = 0; j < taps; ++j) rows[j] = tmp + tmp_row(yi + static_cast<std::ptrdiff_t>(j) - r) * ww;
    compute_or_copy(copy, out, ww, [&](std::size_t a, std::size_t b) { convolve_rows(rows, out, a, b, k, taps); });
  }
  if (scratch.tmp.size() * sizeof(float) > KEPT_BLUR_BYTES) scratch.tmp = {};
}

}  // namespace drovmere
