#include "plugin/face/paint/compositing.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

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

constexpr float coverage(std::uint8_t byte) noexcept { return static_cast<float>(byte) / 255.0f; }

// coverage() of every byte, for the per-pixel loops.
struct CoverageTable {
  std::array<float, 256> of{};
  constexpr CoverageTable() noexcept {
    for (std::size_t b = 0; b < 256; ++b) of[b] = coverage(static_cast<std::uint8_t>(b));
  }
};
constexpr CoverageTable COVERAGE;

// The pixel centre's local plate coordinate of pixel index i.
float centre(std::int64_t i, float scale) noexcept { return (static_cast<float>(i) + 0.5f) / scale; }

}  // namespace

CoverageMask box_mask(const Canvas& canvas, const RoundedBox& box) {
  const float s = canvas.scale;
  const float l = box.left * s, t = box.top * s, r = box.right * s, b = box.bottom * s, radius = box.radius * s;
  // Nothing reads a box's coverage off the canvas, so the mask stops at its
  // edges: a panel many times the size of a band costs only the band.
  const auto limit = [](std::uint32_t n) {
    return static_cast<std::int32_t>(std::min<std::uint32_t>(n, std::numeric_limits<std::int32_t>::max()));
  };
  const PixelClip canvas_pixels{0, 0, limit(canvas.width), limit(canvas.height)};
  return fill_path(box.rounded_top_only == 1 ? rounded_top_path(l, t, r, b, radius)
                                             : rounded_rect_path(l, t, r, b, radius),
                   canvas_pixels);
}

void paint_layer(Canvas& canvas, const CoverageMask& mask, const FillLayer& layer, const CoverageMask* clip) {
  const PixelRange range = on_canvas(canvas, mask);
  if (range.empty()) return;
  const LayerShader shader(layer);
  // A layer whose colour does not change along a row (solid, or a gradient
  // running straight up such as the panels' brushing) is looked up once per
  // row: the same colour the pixel-by-pixel lookup gives.
  const bool row_constant = shader.constant_along_rows();
  const bool nearly_vertical = shader.nearly_vertical();
  const bool clear_ends = shader.clear_beyond_ends();
  const float first = shader.first_offset(), last = shader.last_offset();
  const auto& k_of = COVERAGE.of;
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    const std::uint8_t* row = mask.bytes.data() + (y - mask.top) * mask.width - mask.left;
    Rgba* out = canvas.pixels.data() + y * canvas.width;
    const float py = centre(y, canvas.scale);
    if (row_constant) {
      const Rgba colour = shader.at(centre(range.x0, canvas.scale), py);
      if (!(colour.a > 0.0f)) continue;  // composites to nothing in this row
      for (std::int64_t x = range.x0; x < range.x1; ++x) {
        float k = k_of[row[x]];
        if (clip != nullptr) k *= k_of[clip->at(x, y)];
        if (!(k > 0.0f)) continue;
        composite(out[x], k, colour);
      }
      continue;
    }
    if (nearly_vertical) {
      // Along a row the position is a monotonic function of x (every step
      // of it rounds monotonically), so where it is equal at both ends of a
      // run it is equal throughout, and so is the colour: one lookup per run
      // of equal positions, found by galloping.
      std::int64_t run_end = range.x0;  // the first column past the current run
      Rgba colour;
      for (std::int64_t x = range.x0; x < range.x1; ++x) {
        float k = k_of[row[x]];
        if (clip != nullptr) k *= k_of[clip->at(x, y)];
        if (!(k > 0.0f)) continue;
        if (x >= run_end) {
          const float t = shader.position(centre(x, canvas.scale), py);
          const auto same = [&](std::int64_t c) { return shader.position(centre(c, canvas.scale), py) == t; };
          std::int64_t good = x, step = 1;
          while (good + step < range.x1 && same(good + step)) {
            good += step;
            step *= 2;
          }
          for (step /= 2; step > 0; step /= 2) {
            if (good + step < range.x1 && same(good + step)) good += step;
          }
          run_end = good + 1;
          colour = shader.colour_at_position(t);
        }
        composite(out[x], k, colour);
      }
      continue;
    }
    std::int64_t x0 = range.x0, x1 = range.x1;
    if (clear_ends) {
      // Only where first < position < last does the layer paint: each of the
      // two conditions holds on one side of a single column, since the
      // position is monotonic in x; binary searches find both.
      const auto inside_first = [&](std::int64_t x) { return shader.position(centre(x, canvas.scale), py) > first; };
      const auto inside_last = [&](std::int64_t x) { return shader.position(centre(x, canvas.scale), py) < last; };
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
      const bool rising = shader.position(centre(x1 - 1, canvas.scale), py) >= shader.position(centre(x0, canvas.scale), py);
      if (rising) {
        x0 = edge(x0, x1, true, inside_first);
        x1 = edge(x0, x1, false, inside_last);
      } else {
        x0 = edge(x0, x1, true, inside_last);
        x1 = edge(x0, x1, false, inside_first);
      }
    }
    for (std::int64_t x = x0; x < x1; ++x) {
      float k = k_of[row[x]];
      if (clip != nullptr) k *= k_of[clip->at(x, y)];
      if (!(k > 0.0f)) continue;
      composite(out[x], k, shader.at(centre(x, canvas.scale), py));
    }
  }
}

void fill_ring(Canvas& canvas, const RoundedBox& outer, const RoundedBox& inner, const Rgba& colour) {
  const CoverageMask m_outer = box_mask(canvas, outer);
  const PixelRange range = on_canvas(canvas, m_outer);
  if (range.empty()) return;
  const CoverageMask m_inner = box_mask(canvas, inner);
  const Rgba premultiplied = premultiply(colour);
  const auto& k_of = COVERAGE.of;
  // The inner mask's columns on this canvas, for whole-row reads.
  const std::int64_t in_x0 = std::clamp<std::int64_t>(m_inner.left, range.x0, range.x1);
  const std::int64_t in_x1 = std::clamp<std::int64_t>(std::int64_t{m_inner.left} + m_inner.width, in_x0, range.x1);
  for (std::int64_t y = range.y0; y < range.y1; ++y) {
    Rgba* out = canvas.pixels.data() + y * canvas.width;
    const std::uint8_t* o = m_outer.bytes.data() + (y - m_outer.top) * m_outer.width - m_outer.left;
    const bool inner_row = y >= m_inner.top && y < std::int64_t{m_inner.top} + m_inner.height;
    const std::uint8_t* i = inner_row ? m_inner.bytes.data() + (y - m_inner.top) * m_inner.width - m_inner.left : nullptr;
    for (std::int64_t x = range.x0; x < range.x1; ++x) {
      // The inner coverage is 0 outside its mask's rectangle.
      const std::uint8_t inner_byte = inner_row && x >= in_x0 && x < in_x1 ? i[x] : 0;
      const float k = std::max(k_of[o[x]] - k_of[inner_byte], 0.0f);
      if (!(k > 0.0f)) continue;
      composite(out[x], k, premultiplied);
    }
  }
}

void paint_in_layer(Canvas& canvas, const std::function<void(Canvas&)>& body) {
  // The scratch canvas shares the origin too, so a body painter that places
  // itself by plate position lands where it would on the canvas itself.
  Canvas scratch(canvas.width, canvas.height, canvas.scale, canvas.origin_x, canvas.origin_y, canvas.snap);
  body(scratch);
  const std::size_t n = std::min(scratch.pixels.size(), canvas.pixels.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Rgba& s = scratch.pixels[i];
    const float a = DISABLED_OPACITY * s.a;
    if (!(a > 0.0f)) continue;
    Rgba& p = canvas.pixels[i];
    const float keep = 1.0f - a;
    p.r = DISABLED_OPACITY * s.r + keep * p.r;
    p.g = DISABLED_OPACITY * s.g + keep * p.g;
    p.b = DISABLED_OPACITY * s.b + keep * p.b;
    p.a = a + keep * p.a;
  }
}

std::vector<std::uint8_t> canvas_to_rgba8(const Canvas& canvas) {
  // Each channel clamped to 0..1 (NaN to 0), times 255, rounded half away
  // from zero. For 0 <= x <= 255 that rounding is floor(x + 0.5) taken in
  // double, where the sum is exact (in single precision 0.49999997 + 0.5
  // would round up to 1), and the truncating conversion floors. The four
  // channels of a pixel go through it as one vector (GCC's vector
  // extension), lane for lane the same operations.
  typedef float Floats __attribute__((vector_size(16)));
  typedef double Doubles __attribute__((vector_size(32)));
  typedef std::int32_t Ints __attribute__((vector_size(16)));
  std::vector<std::uint8_t> out(canvas.pixels.size() * 4);
  const Floats zero{0, 0, 0, 0}, one{1, 1, 1, 1};
  const Doubles half{0.5, 0.5, 0.5, 0.5};
  std::uint8_t* o = out.data();
  for (const Rgba& p : canvas.pixels) {
    Floats v;
    std::memcpy(&v, &p, sizeof v);
    v = v > zero ? (v < one ? v : one) : zero;
    const Ints bytes = __builtin_convertvector(__builtin_convertvector(v * 255.0f, Doubles) + half, Ints);
    for (int k = 0; k < 4; ++k) *o++ = static_cast<std::uint8_t>(bytes[k]);
  }
  return out;
}

}  // namespace drovmere
