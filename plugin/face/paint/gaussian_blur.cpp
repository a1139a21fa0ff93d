#include "plugin/face/paint/gaussian_blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace drovmere {
namespace {

// Outputs computed side by side. A fixed count lets the compiler turn the
// inner loop into vector operations at -O2; each output still sums its
// products in the order of the taps, exactly as the plain loop would.
constexpr std::size_t LANES = 8;

// out[x] = Σ_j w[j] × in[x + j] for x in [a, b).
void convolve_span(const float* in, float* out, std::size_t a, std::size_t b, const float* w,
                   std::size_t taps) noexcept {
  std::size_t x = a;
  for (; x + LANES <= b; x += LANES) {
    float acc[LANES] = {};
    for (std::size_t j = 0; j < taps; ++j) {
      const float wj = w[j];
      const float* src = in + x + j;
      for (std::size_t l = 0; l < LANES; ++l) acc[l] += wj * src[l];
    }
    std::memcpy(out + x, acc, sizeof acc);
  }
  for (; x < b; ++x) {
    float acc = 0.0f;
    for (std::size_t j = 0; j < taps; ++j) acc += w[j] * in[x + j];
    out[x] = acc;
  }
}

// out[x] = Σ_j w[j] × rows[j][x] for x in [a, b).
void convolve_rows(const float* const* rows, float* out, std::size_t a, std::size_t b, const float* w,
                   std::size_t taps) noexcept {
  std::size_t x = a;
  for (; x + LANES <= b; x += LANES) {
    float acc[LANES] = {};
    for (std::size_t j = 0; j < taps; ++j) {
      const float wj = w[j];
      const float* src = rows[j] + x;
      for (std::size_t l = 0; l < LANES; ++l) acc[l] += wj * src[l];
    }
    std::memcpy(out + x, acc, sizeof acc);
  }
  for (; x < b; ++x) {
    float acc = 0.0f;
    for (std::size_t j = 0; j < taps; ++j) acc += w[j] * rows[j][x];
    out[x] = acc;
  }
}

// Calls f(a, b) for every maximal run [a, b) of indices below n where
// copy[i] is false.
template <typename F>
void for_each_computed_span(const std::vector<std::uint8_t>& copy, std::size_t n, F&& f) {
  std::size_t i = 0;
  while (i < n) {
    while (i < n && copy[i] != 0) ++i;
    const std::size_t a = i;
    while (i < n && copy[i] == 0) ++i;
    if (a < i) f(a, i);
  }
}

// Fills every index whose copy flag is set from its left neighbour.
void fill_copies(const std::vector<std::uint8_t>& copy, float* out, std::size_t n) noexcept {
  for (std::size_t i = 1; i < n; ++i) {
    if (copy[i] != 0) out[i] = out[i - 1];
  }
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
  const std::size_t taps = kernel.size();
  const std::size_t w = width, h = height;
  if (taps < 3 || taps % 2 == 0 || w == 0 || h == 0 || grid.size() < w * h) return;
  const std::size_t radius = taps / 2;
  const float* k = kernel.data();
  std::vector<float> tmp(w * h);

  // Rows. The row is padded with R copies of its edge values on either side,
  // so output x reads padded[x .. x + 2R].
  std::vector<float> padded(w + 2 * radius);
  std::vector<std::uint32_t> equal_run(padded.size());
  std::vector<std::uint8_t> copy(std::max(w, h));
  for (std::size_t y = 0; y < h; ++y) {
    const float* in = grid.data() + y * w;
    float* out = tmp.data() + y * w;
    if (y > 0 && std::memcmp(in, in - w, w * sizeof(float)) == 0) {
      std::memcpy(out, out - w, w * sizeof(float));
      continue;
    }
    std::fill_n(padded.begin(), radius, in[0]);
    std::copy_n(in, w, padded.begin() + static_cast<std::ptrdiff_t>(radius));
    std::fill_n(padded.begin() + static_cast<std::ptrdiff_t>(radius + w), radius, in[w - 1]);
    // equal_run[i]: how many values from i on equal padded[i].
    const std::size_t n = padded.size();
    equal_run[n - 1] = 1;
    for (std::size_t i = n - 1; i-- > 0;) equal_run[i] = padded[i] == padded[i + 1] ? equal_run[i + 1] + 1 : 1;
    // Output x equals output x - 1 when padded[x - 1 .. x + 2R] are all equal.
    copy[0] = 0;
    for (std::size_t x = 1; x < w; ++x) copy[x] = equal_run[x - 1] >= taps + 1 ? 1 : 0;
    for_each_computed_span(copy, w, [&](std::size_t a, std::size_t b) { convolve_span(padded.data(), out, a, b, k, taps); });
    fill_copies(copy, out, w);
  }

  // Columns. Row y reads the rows clamp(y - R .. y + R); it equals row y - 1
  // when every row from clamp(y - 1 - R) to clamp(y + R) is the same, and
  // column x equals column x - 1 wherever the two columns are the same.
  std::vector<std::size_t> run_end(h);  // the last row of the run of equal rows holding y
  run_end[h - 1] = h - 1;
  for (std::size_t y = h - 1; y-- > 0;) {
    run_end[y] = std::memcmp(tmp.data() + y * w, tmp.data() + (y + 1) * w, w * sizeof(float)) == 0 ? run_end[y + 1] : y;
  }
  std::fill(copy.begin(), copy.end(), 0);
  if (w > 1) {
    std::fill(copy.begin() + 1, copy.begin() + static_cast<std::ptrdiff_t>(w), 1);
    for (std::size_t y = 0; y < h; ++y) {
      const float* row = tmp.data() + y * w;
      for (std::size_t x = 1; x < w; ++x) copy[x] &= row[x] == row[x - 1] ? 1 : 0;
    }
  }
  std::vector<const float*> rows(taps);
  const auto r = static_cast<std::ptrdiff_t>(radius);
  for (std::size_t y = 0; y < h; ++y) {
    float* out = grid.data() + y * w;
    const auto yi = static_cast<std::ptrdiff_t>(y);
    if (y > 0 && run_end[clamp_index(yi - 1 - r, h)] >= clamp_index(yi + r, h)) {
      std::memcpy(out, out - w, w * sizeof(float));
      continue;
    }
    for (std::size_t j = 0; j < taps; ++j) rows[j] = tmp.data() + clamp_index(yi + static_cast<std::ptrdiff_t>(j) - r, h) * w;
    for_each_computed_span(copy, w, [&](std::size_t a, std::size_t b) { convolve_rows(rows.data(), out, a, b, k, taps); });
    fill_copies(copy, out, w);
  }
}

}  // namespace drovmere
