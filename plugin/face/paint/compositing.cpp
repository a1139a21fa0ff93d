#include "plugin/face/paint/compositing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/base/numeric.hpp"
#include "plugin/face/scan/fill_path.hpp"
#include "plugin/face/scan/path.hpp"

namespace drovmere {
namespace {

// The part of a mask's rectangle that lies on the canvas, as half-open
// pixel ranges; empty when they do not overlap.
struct PixelRange {
  std::int64_t x0, x1, y0, y1;
  [[nodiscard]] bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
};

PixelRange on_canvas(const Canvas& canvas, const CoverageMask& mask) noexcept {
  return {std::max<std::int64_t>(mask.left, 0),
          std::min<std::int64_t>(std::int64_t{mask.left} + mask.width, canvas.width),
          std::max<std::int64_t>(mask.top, 0),
          std::min<std::int64_t>(std::int64_t{mask.top} + mask.height, canvas.height)};
}

// byte / 255 for every mask byte: the coverage k of the compositing rule,
// looked up instead of divided for every pixel (the same quotients).
constexpr std::array<float, 256> COVERAGE = [] {
  std::array<float, 256> table{};
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<float>(i) / 255.0f;
  return table;
}();

// The pixel centre's local plate coordinate of pixel index i.
float centre(std::int64_t i, float scale) noexcept { return (static_cast<float>(i) + 0.5f) / scale; }

// The row of a mask's bytes indexed by canvas column (valid for the
// columns inside the mask), or null when canvas row y lies outside it.
const std::uint8_t* mask_row(const CoverageMask& m, std::int64_t y) noexcept {
  const std::int64_t j = y - m.top;
  if (j < 0 || j >= m.height || m.bytes.empty()) return nullptr;
  return m.bytes.data() + j * m.width - m.left;
}

// The first column in [x, end) whose byte is not 0, or end. Coverage 0
// composites nothing, and masks are mostly 0 or 255 in long runs, so the
// zeros are passed over eight at a time.
std::int64_t next_covered(const std::uint8_t* row, std::int64_t x, std::int64_t end) noexcept {
  while (x + 8 <= end) {
    std::uint64_t word;
    std::memcpy(&word, row + x, sizeof word);
    if (word != 0) break;
    x += 8;
  }
  while (x < end && row[x] == 0) ++x;
  return x;
}

// The four channels of a pixel at once. The compositing rule is the same
// expression in every channel: alpha' = k·a + (1 − k·a)·alpha, and each
// colour channel c' = k·c + (1 − k·a)·c, so one vector operation does
// exactly what composite() does channel by channel.
using Floats4 = float __attribute__((vector_size(16)));

Floats4 load(const Rgba& p) noexcept { return Floats4{p.r, p.g, p.b, p.a}; }
void store(Rgba& p, Floats4 v) noexcept { p = {v[0], v[1], v[2], v[3]}; }

// composite(pixel, k, colour) on the four channels at once.
void composite4(Rgba& pixel, float k, Floats4 premultiplied) noexcept {
  const Floats4 v = premultiplied * k;
  const float a = v[3];
  if (!(a > 0.0f)) return;
  const float keep = 1.0f - a;
  store(pixel, v + load(pixel) * keep);
}

static_assert(sizeof(Rgba) == sizeof(Floats4), "a pixel is four packed floats");

// A channel as a byte: clamped to 0..1, times 255, rounded half away from
// zero; NaN gives 0. Plain form: saturate_cast<uint8>(round_half_away(
// clamp(v) × 255)). The scaled value lies in 0..255, where the truncation
// and the exact remainder decide the rounding without a library call
// (the same byte for every float; the tests sweep them).
std::uint8_t channel_byte(float v) noexcept {
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  const float s = v * 255.0f;
  if (!(s >= 0.0f)) return 0;  // NaN
  const auto t = static_cast<std::int32_t>(s);
  return static_cast<std::uint8_t>(t + (s - static_cast<float>(t) >= 0.5f ? 1 : 0));
}

}  // namespace

CoverageMask box_mask(const Canvas& canvas, const RoundedBox& box) {
  const float s = canvas.scale;
  const float l = box.left * s, t = box.top * s, r = box.right * s, b = box.bottom * s, radius = box.radius * s;
  return fill_path(box.rounded_top_only == 1 ? rounded_top_path(l, t, r, b, radius)
                                             : rounded_rect_path(l, t, r, b, radius));
}

void paint_layer(Canvas& canvas, const CoverageMask& mask, const FillLayer& layer, const CoverageMask* clip) {
  PixelRange range = on_canvas(canvas, mask);
  if (range.empty()) return;
  const LayerShader shader(layer);
  const bool solid = shader.is_solid();
  const Rgba solid_colour = solid ? shader.at(0.0f, 0.0f) : Rgba{};
  if (solid && !(solid_colour.a > 0.0f)) return;  // composites to nothing anywhere
  // Outside the clip's rectangle the coverage is 0: only its columns count.
  if (clip != nullptr) {
    range.x0 = std::max<std::int64_t>(range.x0, clip->left);
    range.x1 = std::min<std::int64_t>(range.x1, std::int64_t{clip->left} + clip->width);
    if (range.empty()) return;
  }
  // A gradient is taken at every covered pixel's centre: the columns'
  // centres once, not once per row.
  std::vector<float> centres;
  if (!solid) {
    centres.resize(static_cast<std::size_t>(range.x1 - range.x0));
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
      centres[static_cast<std::size_t>(x - range.x0)] = centre(x, canvas.scale);
    }
  }
  const Floats4 solid4 = load(solid_colour);
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    const std::uint8_t* row = mask_row(mask, y);
    const std::uint8_t* clip_row = clip != nullptr ? mask_row(*clip, y) : nullptr;
    if (row == nullptr || (clip != nullptr && clip_row == nullptr)) continue;  // outside the clip: coverage 0
    Rgba* out = canvas.pixels.data() + y * canvas.width;
    const float py = centre(y, canvas.scale);
    for (std::int64_t x = next_covered(row, range.x0, range.x1); x < range.x1;
         x = next_covered(row, x + 1, range.x1)) {
      float k = COVERAGE[row[x]];
      if (clip_row != nullptr) k *= COVERAGE[clip_row[x]];
      if (!(k > 0.0f)) continue;
      if (solid) {
        composite4(out[x], k, solid4);
      } else {
        // (The shader's colour comes back as separate floats: the scalar
        // rule takes it as it is.)
        composite(out[x], k, shader.at(centres[static_cast<std::size_t>(x - range.x0)], py));
      }
    }
  }
}

void fill_ring(Canvas& canvas, const RoundedBox& outer, const RoundedBox& inner, const Rgba& colour) {
  const CoverageMask m_outer = box_mask(canvas, outer);
  const PixelRange range = on_canvas(canvas, m_outer);
  if (range.empty()) return;
  const CoverageMask m_inner = box_mask(canvas, inner);
  const Floats4 premultiplied = load(premultiply(colour));
  // The inner mask's columns on this canvas; 0 coverage elsewhere.
  const std::int64_t inner_x0 = std::max<std::int64_t>(range.x0, m_inner.left);
  const std::int64_t inner_x1 = std::min<std::int64_t>(range.x1, std::int64_t{m_inner.left} + m_inner.width);
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    const std::uint8_t* outer_row = mask_row(m_outer, y);
    const std::uint8_t* inner_row = mask_row(m_inner, y);
    if (outer_row == nullptr) continue;
    Rgba* out = canvas.pixels.data() + y * canvas.width;
    // A pixel the outer box does not cover has k = max(0 − c_inner, 0) = 0.
    // Inside the inner box's columns k > 0 exactly where the outer byte
    // exceeds the inner one (coverage grows with the byte), so where the
    // two boxes agree (the hole, where both are full) eight pixels are
    // passed over at a time.
    const auto in_inner = [&](std::int64_t x) { return inner_row != nullptr && x >= inner_x0 && x < inner_x1; };
    std::int64_t x = next_covered(outer_row, range.x0, range.x1);
    while (x < range.x1) {
      if (in_inner(x) && x + 8 <= inner_x1 && std::memcmp(outer_row + x, inner_row + x, 8) == 0) {
        x = next_covered(outer_row, x + 8, range.x1);
        continue;
      }
      const float c_inner = in_inner(x) ? COVERAGE[inner_row[x]] : 0.0f;
      const float k = std::max(COVERAGE[outer_row[x]] - c_inner, 0.0f);
      if (k > 0.0f) composite4(out[x], k, premultiplied);
      x = next_covered(outer_row, x + 1, range.x1);
    }
  }
}

void paint_in_layer(Canvas& canvas, const std::function<void(Canvas&)>& body) {
  // The scratch canvas shares the origin too, so a body painter that places
  // itself by plate position lands where it would on the canvas itself.
  Canvas scratch(canvas.width, canvas.height, canvas.scale, canvas.origin_x, canvas.origin_y, canvas.snap);
  body(scratch);
  const std::size_t n = std::min(scratch.pixels.size(), canvas.pixels.size());
  // Per pixel: a = 0.38·s.alpha; when a > 0 the pixel becomes 0.38·s +
  // (1 − a)·pixel, the alpha channel included (its 0.38·s.alpha is a).
  for (std::size_t i = 0; i < n; ++i) composite4(canvas.pixels[i], DISABLED_OPACITY, load(scratch.pixels[i]));
}

std::vector<std::uint8_t> canvas_to_rgba8(const Canvas& canvas) {
  std::vector<std::uint8_t> out(canvas.pixels.size() * 4);
  std::size_t o = 0;
  for (const Rgba& p : canvas.pixels) {
    out[o++] = channel_byte(p.r);
    out[o++] = channel_byte(p.g);
    out[o++] = channel_byte(p.b);
    out[o++] = channel_byte(p.a);
  }
  return out;
}

}  // namespace drovmere
