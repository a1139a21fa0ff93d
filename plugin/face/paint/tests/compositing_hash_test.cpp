// The compositing painters over a seeded sequence of boxes, layers, clips,
// rings and disabled layers, hashed: every canvas's f32 bits and its 8-bit
// bytes feed one 64-bit hash per family, checked against the value recorded
// from the painters. Their arithmetic is fixed to the bit, so a change of
// how they work (loops, fast paths for solid layers, skipped empty runs)
// must leave every hash as it is. COMPOSITING_HASH_PRINT=1 prints the hashes
// found.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/base/numeric.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/scan/fill_path.hpp"
#include "plugin/face/scan/tests/hash_families.hpp"
#include "plugin/face/scan/tests/non_finite.hpp"

namespace drovmere {
namespace {

using testing::NaN;

using Random = testing::SeededRandom;

class CanvasHash : public testing::RunningHash {
 public:
  CanvasHash() : RunningHash(0x13198A2E03707344ull) {}
  void add(const Canvas& c) {
    mix(c.width | (std::uint64_t{c.height} << 32));
    for (const Rgba& p : c.pixels) {
      mix(bits(p.r) | (std::uint64_t{bits(p.g)} << 32));
      mix(bits(p.b) | (std::uint64_t{bits(p.a)} << 32));
    }
    const std::vector<std::uint8_t> bytes = canvas_to_rgba8(c);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      mix(bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (std::uint64_t{bytes[i + 3]} << 24));
    }
    count_item();
  }

 private:
  // Every NaN counts as one value: only its being NaN is meaningful.
  static std::uint32_t bits(float v) { return std::isnan(v) ? 0x7FC00000u : std::bit_cast<std::uint32_t>(v); }
};

Rgba random_colour(Random& r) {
  switch (r.integer(0, 7)) {
    case 0: return {r.uniform(0, 1), r.uniform(0, 1), r.uniform(0, 1), 1};
    case 1: return {r.uniform(0, 1), r.uniform(0, 1), r.uniform(0, 1), 0};
    case 2: return {r.uniform(-0.5f, 1.5f), r.uniform(-0.5f, 1.5f), r.uniform(0, 2), r.uniform(-0.2f, 1.2f)};
    default: return {r.uniform(0, 1), r.uniform(0, 1), r.uniform(0, 1), r.uniform(0, 1)};
  }
}

// A canvas of random size and scale over a random premultiplied background
// (transparent now and then), so source-over meets every kind of pixel.
Canvas random_canvas(Random& r) {
  const float scales[] = {1.0f, 1.5f, 2.0f, 0.75f, 1.25f};
  const auto w = static_cast<std::uint32_t>(r.integer(0, 9) == 0 ? r.integer(0, 3) : r.integer(4, 260));
  const auto h = static_cast<std::uint32_t>(r.integer(0, 9) == 0 ? r.integer(0, 3) : r.integer(4, 160));
  const float scale = scales[r.integer(0, 4)];
  const float origin_x = r.uniform(-50, 50), origin_y = r.uniform(-50, 50);
  Canvas c(w, h, scale, origin_x, origin_y, r.coin() ? 1 : 0);
  if (r.integer(0, 3) != 0) {
    for (Rgba& p : c.pixels) {
      const float a = r.uniform(0, 1);
      p = {r.uniform(0, 1) * a, r.uniform(0, 1) * a, r.uniform(0, 1) * a, a};
    }
  }
  return c;
}

RoundedBox random_box(Random& r, const Canvas& c) {
  const float w = static_cast<float>(c.width) / c.scale, h = static_cast<float>(c.height) / c.scale;
  const float l = r.uniform(-0.3f * w - 5, w), t = r.uniform(-0.3f * h - 5, h);
  const float bw = r.integer(0, 9) == 0 ? r.uniform(-3, 1) : r.uniform(0.2f, w * 0.9f + 4);
  const float bh = r.integer(0, 9) == 0 ? r.uniform(-3, 1) : r.uniform(0.2f, h * 0.9f + 4);
  const float radius = r.integer(0, 4) == 0 ? 0.0f : r.uniform(-1, 30);
  return {l, t, l + bw, t + bh, radius, static_cast<std::uint8_t>(r.integer(0, 5) == 0 ? 1 : 0)};
}

std::vector<GradientStop> random_stops(Random& r) {
  std::vector<GradientStop> stops;
  const int n = r.integer(1, 6);
  float offset = r.uniform(-10, 20);
  for (int i = 0; i < n; ++i) {
    stops.push_back({offset, random_colour(r)});
    offset += r.integer(0, 4) == 0 ? 0.0f : r.uniform(0, 40);  // equal offsets: hard edges
  }
  return stops;
}

FillLayer random_layer(Random& r, int kind) {
  if (kind == 0) return FillLayer{FillLayer::Solid{random_colour(r)}};
  const bool repeat = r.integer(0, 2) == 0;
  const float period = r.integer(0, 4) == 0 ? 0.0f : r.uniform(1, 60);
  if (kind == 1) {
    FillLayer::Linear g;
    g.stops = random_stops(r);
    g.repeat = repeat ? 1 : 0;
    g.period = period;
    g.left = r.uniform(-20, 100);
    g.top = r.uniform(-20, 100);
    g.right = g.left + r.uniform(-5, 150);
    g.bottom = g.top + r.uniform(-5, 100);
    const float angles[] = {0, 90, 180, 270, 45, -30};
    g.angle = r.coin() ? angles[r.integer(0, 5)] : r.uniform(-400, 400);
    return FillLayer{g};
  }
  FillLayer::Radial g;
  g.stops = random_stops(r);
  g.repeat = repeat ? 1 : 0;
  g.period = period;
  g.centre_x = r.uniform(-20, 150);
  g.centre_y = r.uniform(-20, 100);
  return FillLayer{g};
}

// A mask of a box, or now and then of a curvy non-box shape.
CoverageMask random_mask(Random& r, const Canvas& c) {
  if (r.integer(0, 4) != 0) return box_mask(c, random_box(r, c));
  Path p;
  const float cx = r.uniform(-10, static_cast<float>(c.width) + 10), cy = r.uniform(-10, static_cast<float>(c.height) + 10);
  const float rad = r.uniform(1, 80);
  const int n = r.integer(3, 9);
  for (int i = 0; i < n; ++i) {
    const float a0 = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    const float a1 = 6.2831853f * static_cast<float>(i + 1) / static_cast<float>(n);
    const float am = (a0 + a1) / 2;
    const float k = r.uniform(0.5f, 1.6f);
    p.segments.push_back(PathSegment::quad({cx + rad * std::cos(a0), cy + rad * std::sin(a0)},
                                           {cx + k * rad * std::cos(am), cy + k * rad * std::sin(am)},
                                           {cx + rad * std::cos(a1), cy + rad * std::sin(a1)}));
  }
  p.point_count = 2 * static_cast<std::uint64_t>(n) + 1;
  p.non_zero = true;
  return fill_path(p);
}

void paint_random_layers(Random& r, Canvas& c, int kind, bool clipped, int count) {
  for (int i = 0; i < count; ++i) {
    const CoverageMask mask = random_mask(r, c);
    const FillLayer layer = random_layer(r, kind < 0 ? r.integer(0, 2) : kind);
    if (clipped) {
      const CoverageMask clip = random_mask(r, c);
      paint_layer(c, mask, layer, &clip);
    } else {
      paint_layer(c, mask, layer);
    }
  }
}

// `canvases` random canvases from `seed`, each painted by `paint` (given
// the numbers and the canvas) and then hashed.
template <typename Paint>
void each_canvas(CanvasHash& h, std::uint64_t seed, int canvases, Paint paint) {
  Random r(seed);
  for (int i = 0; i < canvases; ++i) {
    Canvas c = random_canvas(r);
    paint(r, c);
    h.add(c);
  }
}

// Random layers of one kind (0 solid, 1 linear, 2 radial, −1 any), through
// a clip or not.
template <std::uint64_t SEED, int CANVASES, int KIND, bool CLIPPED, int LAYERS>
void layer_family(CanvasHash& h) {
  each_canvas(h, SEED, CANVASES, [](Random& r, Canvas& c) { paint_random_layers(r, c, KIND, CLIPPED, LAYERS); });
}

void rings(CanvasHash& h) {
  each_canvas(h, 35, 150, [](Random& r, Canvas& c) {
    for (int k = 0; k < 4; ++k) {
      const RoundedBox outer = random_box(r, c);
      RoundedBox inner;
      switch (r.integer(0, 4)) {
        case 0: inner = outer; break;
        case 1: inner = random_box(r, c); break;
        case 2: inner = {outer.right, outer.top, outer.left, outer.bottom, 0, 0}; break;  // covers nothing
        default: {
          const float border = r.uniform(0.1f, 6);
          inner = {outer.left + border, outer.top + border, outer.right - border, outer.bottom - border,
                   outer.radius - border, outer.rounded_top_only};
        }
      }
      fill_ring(c, outer, inner, random_colour(r));
    }
  });
}

void disabled_layers(CanvasHash& h) {
  each_canvas(h, 36, 80, [](Random& r, Canvas& c) {
    paint_random_layers(r, c, -1, false, 2);
    paint_in_layer(c, [&r](Canvas& scratch) {
      paint_random_layers(r, scratch, -1, r.coin(), 3);
      const RoundedBox outer = random_box(r, scratch), inner = random_box(r, scratch);
      fill_ring(scratch, outer, inner, random_colour(r));
    });
  });
}

// Colours beyond 0..1 and NaN, NaN boxes and stops: nothing may crash and
// what is painted stays fixed.
void odd_values(CanvasHash& h) {
  each_canvas(h, 37, 40, [](Random& r, Canvas& c) {
    const float odd[] = {NaN, -1, 2, 1e30f, -0.0f};
    Rgba colour = random_colour(r);
    colour.r = odd[r.integer(0, 4)];
    const CoverageMask mask = box_mask(c, random_box(r, c));
    paint_layer(c, mask, FillLayer{FillLayer::Solid{colour}});
    fill_ring(c, random_box(r, c), {NaN, 0, 10, 10, 0, 0}, colour);
    FillLayer::Linear g;
    g.stops = {{0, colour}, {NaN, random_colour(r)}, {5, random_colour(r)}};
    g.right = 40;
    g.angle = NaN;
    paint_layer(c, box_mask(c, random_box(r, c)), FillLayer{g});
  });
}

const testing::HashFamily<CanvasHash> FAMILIES[] = {
    {"solid layers", layer_family<31, 120, 0, false, 6>, 0xD06AAB761CE47EE5ull},
    {"linear gradients", layer_family<32, 80, 1, false, 4>, 0x88DDBB6A7ECAE562ull},
    {"radial gradients", layer_family<33, 80, 2, false, 4>, 0x8549F85DE8721C22ull},
    {"clipped layers", layer_family<34, 100, -1, true, 4>, 0xDAB924F3FA56E68Cull},
    {"rings", rings, 0x7AB1BEF3B99EFDA5ull},
    {"disabled layers", disabled_layers, 0x704A1C7CE15B31A2ull},
    {"odd values", odd_values, 0x69C784184D881B75ull},
};

TEST(CompositingHash, EveryCanvasStaysBitForBit) {
  testing::expect_recorded_hashes(FAMILIES, "COMPOSITING_HASH_PRINT", 30);
}

}  // namespace
}  // namespace drovmere
