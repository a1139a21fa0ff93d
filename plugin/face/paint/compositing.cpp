#include "plugin/face/paint/compositing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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

// (The canvas's window: the pixels it holds.)
PixelRange on_canvas(const Canvas& canvas, const CoverageMask& mask) noexcept {
  const PixelRegion& w = canvas.window;
  return {std::max<std::int64_t>(mask.left, w.x0), std::min<std::int64_t>(std::int64_t{mask.left} + mask.width, w.x1),
          std::max<std::int64_t>(mask.top, w.y0), std::min<std::int64_t>(std::int64_t{mask.top} + mask.height, w.y1)};
}

// Row y of the canvas indexed by column: element x is pixel (x, y), for the
// columns of the window.
struct CanvasRow {
  Rgba* held;       // the pixel at the window's left edge
  std::int64_t x0;  // the window's left edge
  Rgba& operator[](std::int64_t x) const noexcept { return held[x - x0]; }
};
CanvasRow canvas_row(Canvas& canvas, std::int64_t y) noexcept {
  return {canvas.row(static_cast<std::uint32_t>(y)), canvas.window.x0};
}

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

// (Copied as whole 16 bytes: a pixel is four packed floats in lane order.)
Floats4 load(const Rgba& p) noexcept {
  Floats4 v;
  std::memcpy(&v, &p, sizeof v);
  return v;
}
void store(Rgba& p, Floats4 v) noexcept { std::memcpy(static_cast<void*>(&p), &v, sizeof v); }

// composite(pixel, k, colour) on the four channels at once.
void composite4(Rgba& pixel, float k, Floats4 premultiplied) noexcept {
  const Floats4 v = premultiplied * k;
  const float a = v[3];
  if (!(a > 0.0f)) return;
  const float keep = 1.0f - a;
  store(pixel, v + load(pixel) * keep);
}

static_assert(sizeof(Rgba) == sizeof(Floats4), "a pixel is four packed floats");

// The four channels of a pixel as bytes at o: each clamped to 0..1, times
// 255, rounded half away from zero; NaN gives 0. Plain form, per channel:
// saturate_cast<uint8>(round_half_away(clamp(v) × 255)). The scaled value
// lies in 0..255, where the truncation and the exact remainder (s − t is
// exact for t = trunc(s) there) decide the rounding without a library call,
// four lanes at once (the same byte for every float; the tests sweep them).
using Ints4 = std::int32_t __attribute__((vector_size(16)));
using Bytes4 = std::uint8_t __attribute__((vector_size(4)));

void pixel_bytes(Floats4 v, std::uint8_t* o) noexcept {
  const Floats4 zero{}, one = zero + 1.0f;
  v = v > zero ? (v < one ? v : one) : zero;  // NaN fails the first test and becomes 0
  const Floats4 s = v * 255.0f;
  Ints4 t = __builtin_convertvector(s, Ints4);
  t -= s - __builtin_convertvector(t, Floats4) >= 0.5f;  // a true lane is −1
  const Bytes4 bytes = __builtin_convertvector(t, Bytes4);
  std::memcpy(o, &bytes, sizeof bytes);
}

}  // namespace

CoverageMask box_mask(const Canvas& canvas, const RoundedBox& box) { return box_mask(canvas, box, canvas.window); }

CoverageMask box_mask(const Canvas& canvas, const RoundedBox& box, const PixelRegion& within) {
  const float s = canvas.scale;
  const float l = box.left * s, t = box.top * s, r = box.right * s, b = box.bottom * s, radius = box.radius * s;
  // Nothing reads a box's coverage off the canvas's window, so the mask stops
  // at its edges: a panel many times the size of a band costs only the band.
  const auto limit = [](std::uint32_t n) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(n, std::numeric_limits<std::int32_t>::max()));
  };
  const PixelClip clip{limit(within.x0), limit(within.y0), limit(within.x1), limit(within.y1)};
  if (!(clip.x0 < clip.x1 && clip.y0 < clip.y1)) return {};
  return fill_path(box.rounded_top_only == 1 ? rounded_top_path(l, t, r, b, radius)
                                             : rounded_rect_path(l, t, r, b, radius),
                   clip);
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
  // A layer whose colour does not change along a row (solid, or a gradient
  // running straight up such as the panels' brushing) is looked up once per
  // row: the same colour the pixel-by-pixel lookup gives.
  const bool row_constant = shader.constant_along_rows();
  const bool nearly_vertical = shader.nearly_vertical();
  const bool clear_ends = shader.clear_beyond_ends();
  const float first = shader.first_offset(), last = shader.last_offset();
  // A gradient is taken at every covered pixel's centre: the columns'
  // centres once, not once per row.
  std::vector<float> centres;
  if (!row_constant) {
    centres.resize(static_cast<std::size_t>(range.x1 - range.x0));
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
      centres[static_cast<std::size_t>(x - range.x0)] = centre(x, canvas.scale);
    }
  }
  const auto centre_x = [&centres, x0 = range.x0](std::int64_t x) { return centres[static_cast<std::size_t>(x - x0)]; };
  const Floats4 solid4 = load(solid_colour);
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    const std::uint8_t* row = mask_row(mask, y);
    const std::uint8_t* clip_row = clip != nullptr ? mask_row(*clip, y) : nullptr;
    if (row == nullptr || (clip != nullptr && clip_row == nullptr)) continue;  // outside the clip: coverage 0
    const CanvasRow out = canvas_row(canvas, y);
    const float py = centre(y, canvas.scale);
    // The covered pixels of columns [x0, x1): each is handed to `paint` with
    // its coverage k > 0; runs of zero mask bytes are passed over.
    const auto each_covered = [&](std::int64_t x0, std::int64_t x1, const auto& paint) {
      for (std::int64_t x = x0; x < x1; ++x) {
        if (row[x] == 0) {  // a run of zero bytes is passed over whole
          x = next_covered(row, x, x1);
          if (x == x1) break;
        }
        float k = COVERAGE.fraction[row[x]];
        if (clip_row != nullptr) k *= COVERAGE.fraction[clip_row[x]];
        if (k > 0.0f) paint(x, k);
      }
    };
    if (row_constant) {
      const Floats4 colour = solid ? solid4 : load(shader.at(centre(range.x0, canvas.scale), py));
      if (!(colour[3] > 0.0f)) continue;  // composites to nothing in this row
      each_covered(range.x0, range.x1, [&](std::int64_t x, float k) { composite4(out[x], k, colour); });
      continue;
    }
    if (nearly_vertical) {
      // Along a row the position is a monotonic function of x (every step
      // of it rounds monotonically), so where it is equal at both ends of a
      // run it is equal throughout, and so is the colour: one lookup per run
      // of equal positions, found by galloping.
      std::int64_t run_end = range.x0;  // the first column past the current run
      Floats4 colour{};
      each_covered(range.x0, range.x1, [&](std::int64_t x, float k) {
        if (x >= run_end) {
          const float t = shader.position(centre_x(x), py);
          const auto same = [&](std::int64_t c) { return shader.position(centre_x(c), py) == t; };
          std::int64_t good = x, step = 1;
          while (good + step < range.x1 && same(good + step)) {
            good += step;
            step *= 2;
          }
          for (step /= 2; step > 0; step /= 2) {
            if (good + step < range.x1 && same(good + step)) good += step;
          }
          run_end = good + 1;
          colour = load(shader.colour_at_position(t));
        }
        composite4(out[x], k, colour);
      });
      continue;
    }
    std::int64_t x0 = range.x0, x1 = range.x1;
    if (clear_ends) {
      // Only where first < position < last does the layer paint: each of the
      // two conditions holds on one side of a single column, since the
      // position is monotonic in x; binary searches find both.
      const auto inside_first = [&](std::int64_t x) { return shader.position(centre_x(x), py) > first; };
      const auto inside_last = [&](std::int64_t x) { return shader.position(centre_x(x), py) < last; };
      // The first column in [lo, hi) where `holds` changes to `to`, or hi.
      const auto edge = [](std::int64_t lo, std::int64_t hi, bool to, const auto& holds) {
        while (lo < hi) {
          const std::int64_t mid = lo + (hi - lo) / 2;
          if (holds(mid) == to) {
            hi = mid;
          } else {
            lo = mid + 1;
          }
        }
        return lo;
      };
      const bool rising = shader.position(centre_x(x1 - 1), py) >= shader.position(centre_x(x0), py);
      if (rising) {
        x0 = edge(x0, x1, true, inside_first);
        x1 = edge(x0, x1, false, inside_last);
      } else {
        x0 = edge(x0, x1, true, inside_last);
        x1 = edge(x0, x1, false, inside_first);
      }
    }
    each_covered(x0, x1, [&](std::int64_t x, float k) { composite(out[x], k, shader.at(centre_x(x), py)); });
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
    const CanvasRow out = canvas_row(canvas, y);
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
      const float c_inner = in_inner(x) ? COVERAGE.fraction[inner_row[x]] : 0.0f;
      const float k = std::max(COVERAGE.fraction[outer_row[x]] - c_inner, 0.0f);
      if (k > 0.0f) composite4(out[x], k, premultiplied);
      x = next_covered(outer_row, x + 1, range.x1);
    }
  }
}

void paint_in_layer(Canvas& canvas, const std::function<void(Canvas&)>& body) {
  // The scratch canvas shares the origin too, so a body painter that places
  // itself by plate position lands where it would on the canvas itself; and
  // the window, so it holds the same pixels.
  Canvas scratch(canvas.width, canvas.height, canvas.scale, canvas.origin_x, canvas.origin_y, canvas.snap,
                 canvas.window);
  body(scratch);
  const std::size_t n = std::min(scratch.pixels.size(), canvas.pixels.size());
  // Per pixel: a = 0.38·s.alpha; when a > 0 the pixel becomes 0.38·s +
  // (1 − a)·pixel, the alpha channel included (its 0.38·s.alpha is a).
  for (std::size_t i = 0; i < n; ++i) composite4(canvas.pixels[i], DISABLED_OPACITY, load(scratch.pixels[i]));
}

std::vector<std::uint8_t> canvas_to_rgba8(const Canvas& canvas) {
  std::vector<std::uint8_t> out(canvas.pixels.size() * 4);
  std::uint8_t* o = out.data();
  for (const Rgba& p : canvas.pixels) {
    pixel_bytes(load(p), o);
    o += 4;
  }
  return out;
}

}  // namespace drovmere
