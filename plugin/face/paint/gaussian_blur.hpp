#pragma once
// The Gaussian blur behind box shadows and text shadows: a normalised kernel
// and a separable blur of a float grid, rows first, then columns.
//
// Pure; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace drovmere {

// The widest blur, as a standard deviation in pixels. The faceplate's widest
// shadow is a tenth of this even at four pixels per unit; the cap keeps the
// kernel and the buffers of an absurd style small instead of exhausting
// memory.
inline constexpr float MAX_BLUR_SIGMA_PX = 256.0f;

// Below this standard deviation (pixels) nothing is blurred.
inline constexpr float MIN_BLUR_SIGMA_PX = 0.01f;

// The 2R + 1 weights exp(-k² / (2 s²)) for k = -R .. R, R = ceil(3 s), each
// divided by their sum; s is sigma_px limited to MAX_BLUR_SIGMA_PX. Empty
// (no blur) when sigma_px is below MIN_BLUR_SIGMA_PX or NaN.
[[nodiscard]] std::vector<float> gaussian_kernel(float sigma_px);

// Blurs a width × height grid (row-major) in place with the kernel: every row
// is convolved, then every column of that result,
//   out(x) = Σ w(k) × in(clamp(x + k, 0, width - 1)),  k = -R .. R,
// summed in the order of k. Samples beyond the grid's edge repeat the edge
// value. An empty kernel, or one of even length, leaves the grid as it is.
//
// The work is bounded by where the grid changes: an output whose window of
// samples equals its left or upper neighbour's is copied from it, so long
// flat runs (the inside and outside of a box) cost almost nothing.
void gaussian_blur(std::span<float> grid, std::uint32_t width, std::uint32_t height, std::span<const float> kernel);

// Columns x0 .. x1 and rows y0 .. y1 of a grid (the ends excluded).
struct BlurWindow {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The same blur with only the outputs inside the window computed, each as the
// whole blur would give it; values outside the window are left as they were.
// For callers that use part of the result.
void gaussian_blur(std::span<float> grid, std::uint32_t width, std::uint32_t height, std::span<const float> kernel,
                   const BlurWindow& window);

}  // namespace drovmere
