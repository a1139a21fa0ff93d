// fill_path over a large seeded corpus, hashed: every mask's rectangle and
// bytes feed one 64-bit hash per family of shapes, checked against the value
// the scan converter gave when the family was recorded. The scan converter's
// numbers are fixed to the bit, so any change of how it works (memory
// layout, loops, fast paths) must leave every hash as it is. A mismatch
// names the family; FILL_PATH_HASH_PRINT=1 prints the hashes found.
//
// The families: the benchmark corpus at fractional offsets, rounded boxes and
// rounded tops at many sizes, positions, radii and scales through both
// walks, exact rectangles, rings, glyph-like outlines, stars, random convex
// and self-intersecting polygons and curves under both fill rules, conics of
// many weights, rotated boxes, and degenerate and hostile input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/base/numeric.hpp"
#include "hash_families.hpp"
#include "plugin/face/scan/fill_path.hpp"
#include "plugin/face/scan/tests/non_finite.hpp"
#include "raster_corpus.hpp"

namespace drovmere {
namespace {

using testing::NaN;
using testing::INF;

using Random = testing::SeededRandom;

// A running hash of masks: rectangle first, then the bytes eight at a time.
class MaskHash : public testing::RunningHash {
 public:
  // The seed is fixed. Changing it changes every family's value.
  MaskHash() : RunningHash(0x243F6A8885A308D3ull) {}
  void add(const CoverageMask& m) {
    // Casting through uint32 packs negative left and top values as their 32-bit two's-complement
    // bits, without sign-extending into the upper half.
    mix(static_cast<std::uint32_t>(m.left) | (std::uint64_t{static_cast<std::uint32_t>(m.top)} << 32));
    mix(static_cast<std::uint32_t>(m.width) | (std::uint64_t{static_cast<std::uint32_t>(m.height)} << 32));
    // Mixing the length keeps masks that differ only in trailing zero bytes apart, since the tail
    // word is zero-padded.
    mix(m.bytes.size());
    std::size_t i = 0;
    for (; i + 8 <= m.bytes.size(); i += 8) {
      std::uint64_t w;
      // memcpy reads the eight bytes without an unaligned or type-punned load.
      std::memcpy(&w, m.bytes.data() + i, 8);
      mix(w);
    }
    std::uint64_t tail = 0;
    // Packs the 0–7 leftover bytes low byte first. For example, an 11-byte mask gives one full
    // word from bytes 0–7 and a tail from bytes 8–10 at shifts 0, 8 and 16. The tail is mixed even
    // when no bytes are left over.
    for (std::size_t k = 0; i < m.bytes.size(); ++i, ++k) tail |= std::uint64_t{m.bytes[i]} << (8 * k);
    mix(tail);
    count_item();
  }
  void fill(const Path& p) { add(fill_path(p)); }
};

using testing::polygon_path;

// Builds one scale-and-offset matrix for transform_path. exact_rects passes scale −1 to mirror its
// rectangles.
Path moved(const Path& p, float dx, float dy, float scale = 1.0f) {
  return transform_path(p, {scale, 0, 0, scale, dx, dy});
}

// Fills the path under both walks and both rules where they make sense.
void fill_all_ways(MaskHash& h, Path p) {
  h.fill(p);
  // The flag is saved before it is cleared, since the last step depends on the caller's original
  // claim.
  const bool convex = p.convex;
  p.convex = false;
  p.non_zero = false;
  h.fill(p);
  p.non_zero = true;
  h.fill(p);
  if (!convex) {
    p.convex = true;  // a caller's wrong claim: must not crash, and stays fixed
    h.fill(p);
  }
}

// ------------------------------------------------------------------ families

void bench_corpus(MaskHash& h) {
  for (const testing::NamedPath& s : testing::raster_corpus()) {
    // The eight offsets run from (−0.9, −1.3) in steps of (0.37, 0.61). For example, k = 7 gives
    // (1.69, 2.97).
    for (int k = 0; k < 8; ++k) {
      h.fill(moved(s.path, 0.37f * static_cast<float>(k) - 0.9f, 0.61f * static_cast<float>(k) - 1.3f));
    }
    Path even_odd = s.path;
    even_odd.non_zero = !even_odd.non_zero;
    h.fill(even_odd);
  }
}

void rounded_boxes(MaskHash& h) {
  // Each family seeds its own generator, so changing one family's draws leaves the others'
  // sequences and hashes unchanged.
  Random r(11);
  const float sizes[] = {0.3f, 1.0f, 2.5f, 3.0f, 4.75f, 17.0f, 31.7f, 32.0f, 33.0f, 64.5f, 130.0f, 333.3f};
  const float radii[] = {0.0f, 0.5f, 2.0f, 7.3f, 1000.0f, -1.0f, NaN};
  const float scales[] = {1.0f, 1.25f, 1.5f, 2.0f};
  // This loop covers 12 sizes × 12 sizes × 7 radii, 1008 combinations, with three fills each. The
  // scale and position are drawn inside the loop, so the draws follow this exact loop order.
  for (float w : sizes) {
    for (float ht : sizes) {
      for (float radius : radii) {
        const float s = scales[r.integer(0, 3)];
        const float l = r.uniform(-40, 60), t = r.uniform(-40, 60);
        // The entry 1000 stands for max(w, ht), a radius larger than half the box. The list also
        // includes a negative radius and NaN.
        const float rad = radius == 1000.0f ? std::fmax(w, ht) : radius;
        Path p = rounded_rect_path(l * s, t * s, (l + w) * s, (t + ht) * s, rad * s);
        h.fill(p);
        p.convex = false;
        h.fill(p);
        h.fill(rounded_top_path(l * s, t * s, (l + w) * s, (t + ht) * s, rad * s));
      }
    }
  }
  // Quarter-pixel and whole-pixel positions, where the walks take their
  // whole-row and vertical-block paths.
  for (int i = 0; i < 300; ++i) {
    const float l = r.quarter(-20, 50), t = r.quarter(-20, 50);
    const float w = r.quarter(0, 120), ht = r.quarter(0, 90), rad = r.quarter(0, 30);
    h.fill(rounded_rect_path(l, t, l + w, t + ht, rad));
    h.fill(rounded_top_path(l, t, l + w, t + ht, rad));
    // The rounded variant places the same box on whole pixels.
    const float L = std::round(l), T = std::round(t);
    h.fill(rounded_rect_path(L, T, L + std::round(w), T + std::round(ht), std::round(rad)));
  }
}

void exact_rects(MaskHash& h) {
  Random r(12);
  for (int i = 0; i < 600; ++i) {
    const float l = r.uniform(-10, 30), t = r.uniform(-10, 30);
    // Every third rectangle is under 4 pixels wide, and every fifth is under 2 pixels tall.
    const float w = i % 3 == 0 ? r.uniform(0, 4) : r.uniform(0, 40);
    const float ht = i % 5 == 0 ? r.uniform(0, 2) : r.uniform(0, 40);
    const Path p = rounded_rect_path(l, t, l + w, t + ht, 0);
    h.fill(p);
    h.fill(moved(p, 0, 0, -1.0f));  // mirrored: the tag's corners reordered
  }
}

void rings(MaskHash& h) {
  Random r(13);
  for (int i = 0; i < 250; ++i) {
    const float s = i % 3 == 0 ? 1.0f : r.uniform(1, 2.5f);
    const float l = r.uniform(-10, 40), t = r.uniform(-10, 40);
    const float w = r.uniform(2, 220), ht = r.uniform(2, 120), rad = r.uniform(0, 40);
    const float border = i % 4 == 0 ? r.uniform(0.2f, 1.5f) : r.uniform(1, 12);
    const Path outer = rounded_rect_path(l * s, t * s, (l + w) * s, (t + ht) * s, rad * s);
    const Path inner = rounded_rect_path((l + border) * s, (t + border) * s, (l + w - border) * s,
                                         (t + ht - border) * s, std::fmax(rad - border, 0.0f) * s);
    Path ring = testing::ring_path(outer, inner);
    h.fill(ring);
    ring.non_zero = true;  // same direction: the hole fills under non-zero
    h.fill(ring);
    if (i % 5 == 0) {  // a few crossings checks off: many points per row
      ring.point_count = 100000;
      h.fill(ring);
    }
  }
}

void glyphs(MaskHash& h) {
  Random r(14);
  for (int i = 0; i < 160; ++i) {
    // Even iterations draw small sizes from 6 to 24; odd iterations draw large ones from 24 to
    // 160.
    const float size = i % 2 == 0 ? r.uniform(6, 24) : r.uniform(24, 160);
    const float dx = r.uniform(-20, 20), dy = r.uniform(-20, 20);
    h.fill(moved(testing::glyph_o_path(size), dx, dy));
    h.fill(moved(testing::glyph_s_path(size), dx, dy));
    // A blob of curvy contours: an outline, a hole and an island.
    Path blob;
    const float cx = r.uniform(0, 30), cy = r.uniform(0, 30);
    testing::add_curvy_contour(blob, testing::ellipse_points(cx, cy, size * 0.5f, size * 0.4f, r.integer(3, 12)),
                               r.uniform(-0.2f, 0.2f), false);
    testing::add_curvy_contour(blob, testing::ellipse_points(cx, cy, size * 0.3f, size * 0.2f, r.integer(3, 9)),
                               r.uniform(-0.2f, 0.2f), r.coin());
    // The island has a fixed four points and a fixed bend, so it draws nothing from the generator.
    testing::add_curvy_contour(blob, testing::ellipse_points(cx, cy, size * 0.1f, size * 0.1f, 4), 0.1f, false);
    fill_all_ways(h, blob);
  }
}

void stars(MaskHash& h) {
  Random r(15);
  for (int i = 0; i < 120; ++i) {
    const int n = r.integer(5, 200);
    // n is at least 5, so n / 2 is at least 2 and the guard never chooses 1.
    const int step = r.integer(1, n / 2 > 1 ? n / 2 : 1);
    const float cx = r.uniform(-10, 60), cy = r.uniform(-10, 60), rad = r.uniform(2, i % 4 == 0 ? 300 : 50);
    std::vector<Point> v;
    for (int k = 0; k < n; ++k) {
      // Vertex k takes angle index (k · step) mod n. When step shares a factor with n, vertices
      // repeat. For example, n = 6 and step = 2 visit 0, 2, 4, 0, 2, 4.
      const float a = 6.2831853f * static_cast<float>((k * step) % n) / static_cast<float>(n);
      // Even vertices sit at the full radius; odd vertices sit between 0.3 and 1.0 of it.
      const float rr = k % 2 == 0 ? rad : rad * r.uniform(0.3f, 1.0f);
      v.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    fill_all_ways(h, polygon_path(v, true, false));
  }
}

void convex_polygons(MaskHash& h) {
  Random r(16);
  for (int i = 0; i < 500; ++i) {
    const float cx = r.uniform(-30, 60), cy = r.uniform(-30, 60);
    const float rx = r.uniform(0.5f, i % 7 == 0 ? 400 : 40), ry = r.uniform(0.5f, i % 11 == 0 ? 300 : 40);
    std::vector<float> angles(static_cast<std::size_t>(r.integer(3, 24)));
    for (float& a : angles) a = r.uniform(0, 6.2831853f);
    // Sorting the angles walks the ellipse in order, so the polygon is convex, which the third
    // argument of polygon_path then claims.
    std::sort(angles.begin(), angles.end());
    const int grid = i % 3;  // free, quarter rows, whole pixels
    std::vector<Point> v;
    for (float a : angles) {
      Point q{cx + rx * std::cos(a), cy + ry * std::sin(a)};
      // grid 1 snaps only y to quarter rows, and grid 2 snaps both coordinates to whole pixels.
      if (grid == 1) q.y = std::round(q.y * 4.0f) / 4.0f;
      if (grid == 2) q = {std::round(q.x), std::round(q.y)};
      v.push_back(q);
    }
    fill_all_ways(h, polygon_path(v, false, true));
  }
}

void random_polygons(MaskHash& h) {
  Random r(17);
  for (int i = 0; i < 600; ++i) {
    const int n = r.integer(3, 14);
    // Every ninth polygon spans up to 500 pixels instead of 60.
    const float x0 = r.uniform(-20, 40), y0 = r.uniform(-20, 40), size = r.uniform(1, i % 9 == 0 ? 500 : 60);
    const bool quarter_rows = i % 2 == 0;
    std::vector<Point> v;
    for (int k = 0; k < n; ++k) {
      v.push_back({x0 + r.uniform(0, size), quarter_rows ? r.quarter(y0, y0 + size) : y0 + r.uniform(0, size)});
    }
    Path p = polygon_path(v, true, false);
    h.fill(p);
    p.non_zero = false;
    h.fill(p);
    p.point_count = 1000000;  // no crossing checks
    h.fill(p);
  }
}

void curves(MaskHash& h) {
  Random r(18);
  for (int i = 0; i < 500; ++i) {
    Path p;
    const float size = r.uniform(2, i % 8 == 0 ? 400 : 60);
    const float x0 = r.uniform(-20, 40), y0 = r.uniform(-20, 40);
    const int contours = r.integer(1, 3);
    for (int c = 0; c < contours; ++c) {
      const int n = r.integer(2, 7);
      std::vector<Point> v;
      for (int k = 0; k < n; ++k) v.push_back({x0 + r.uniform(0, size), y0 + r.uniform(0, size)});
      for (int k = 0; k < n; ++k) {
        const Point a = v[static_cast<std::size_t>(k)], b = v[static_cast<std::size_t>((k + 1) % n)];
        const float bend = size * r.uniform(-0.3f, 0.3f);
        const Point ctrl{(a.x + b.x) / 2 + bend, (a.y + b.y) / 2 + r.uniform(-0.3f, 0.3f) * size};
        // About one chord in six is a line. Of the rest, one in four is a conic and the others are
        // quadratics. The second draw happens only when the first is not 0, which shapes the
        // random sequence.
        if (r.integer(0, 5) == 0) {
          p.segments.push_back(PathSegment::line(a, b));
        } else if (r.integer(0, 3) == 0) {
          p.segments.push_back(PathSegment::conic(a, ctrl, b, r.uniform(0.05f, 4.0f)));
        } else {
          p.segments.push_back(PathSegment::quad(a, ctrl, b));
        }
      }
      // Counts n + 1 on-curve points and n controls per closed contour.
      p.point_count += 2 * static_cast<std::uint64_t>(n) + 1;
    }
    p.non_zero = true;
    h.fill(p);
    p.non_zero = false;
    h.fill(p);
  }
}

void conics(MaskHash& h) {
  Random r(19);
  const float weights[] = {QUARTER_CIRCLE_WEIGHT, 1.0f, 0.0f, 0.01f, 0.5f, 2.0f, 30.0f, -0.5f, NaN, INF};
  for (int i = 0; i < 400; ++i) {
    // Every third conic takes a weight from the fixed list, which includes zero, negative, NaN and
    // infinite weights. The others draw a weight between 0.05 and 3.
    const float w = i % 3 == 0 ? weights[r.integer(0, 9)] : r.uniform(0.05f, 3.0f);
    const Point a{r.uniform(-10, 80), r.uniform(-10, 80)}, c{r.uniform(-10, 80), r.uniform(-10, 80)};
    const Point b{r.uniform(-10, 80), r.uniform(-10, 80)};
    Path p;
    // The line from b back to a closes the single conic into a region.
    p.segments = {PathSegment::conic(a, c, b, w), PathSegment::line(b, a)};
    p.point_count = 4;
    fill_all_ways(h, p);
    // Circles of every size: four quarter arcs.
    const float rad = r.uniform(0.2f, i % 10 == 0 ? 500 : 40);
    const float x = r.uniform(-10, 40), y = r.uniform(-10, 40);
    // With the radius equal to half the side, the rounded box is a circle.
    h.fill(rounded_rect_path(x, y, x + 2 * rad, y + 2 * rad, rad));
  }
}

void rotated(MaskHash& h) {
  Random r(20);
  for (int i = 0; i < 200; ++i) {
    const float angle = r.uniform(0, 6.2831853f);
    const float c = std::cos(angle), s = std::sin(angle);
    const float w = r.uniform(1, 60), ht = r.uniform(1, 60), rad = r.uniform(0, 10);
    const Path base = rounded_rect_path(-w / 2, -ht / 2, w / 2, ht / 2, rad);
    // The matrix {c, s, −s, c, tx, ty} rotates the centred box by angle and then moves it.
    fill_all_ways(h, transform_path(base, {c, s, -s, c, r.uniform(-20, 60), r.uniform(-20, 60)}));
  }
}

void hostile(MaskHash& h) {
  const float big = 1e9f, huge = 3e38f;
  // These cases cover non-finite and enormous coordinates, widths just either side of 8192,
  // repeated and collinear points, two-point polygons, near-zero areas, doubled outlines and
  // self-crossing zigzags.
  const std::vector<std::vector<Point>> polygons = {
      {{NaN, 0}, {10, 0}, {10, 10}},
      {{NaN, NaN}, {NaN, NaN}, {NaN, NaN}},
      {{0, 0}, {INF, 0}, {10, 10}},
      {{-INF, -INF}, {INF, INF}, {0, 5}},
      {{0, 0}, {big, 0}, {big, big}},
      {{-huge, 0}, {huge, 10}, {0, 20}},
      {{0, 0}, {8191.5f, 0}, {8191.5f, 3}},
      {{0, 0}, {8192, 0}, {8192, 3}},
      {{-8191, -3}, {-8191, 3}, {8000, 0}},
      {{5, 5}, {5, 5}, {5, 5}},
      {{0, 3}, {40, 3}},
      {{0, 0}, {0, 40}},
      {{0.5f, 0.1f}, {0.5f, 0.12f}, {3, 0.11f}},
      {{0, 0}, {100, 0.01f}, {0, 0.02f}},
      {{0, 0}, {0.001f, 100}, {0.002f, 0}},
      {{1e-30f, 0}, {0, 1e-30f}, {-1e-30f, 0}},
      {{2, 2}, {2, 12}, {2, 2}, {2, 12}},
      {{0, 0}, {50, 0}, {50, 50}, {0, 50}, {0, 0}, {50, 0}, {50, 50}, {0, 50}},
      {{-5000, -5000}, {5000, -4999}, {-4999, 5000}},
      {{0, 0}, {40, 40}, {40, 0}, {0, 40}},
      {{0, 0}, {1000, 1}, {0, 2}, {1000, 3}, {0, 4}, {1000, 5}},
  };
  for (const std::vector<Point>& v : polygons) {
    // Each polygon is built twice: once under non-zero without a convex claim, and once under
    // even-odd with one. Both go through every fill_all_ways fill.
    fill_all_ways(h, polygon_path(v, true, false));
    fill_all_ways(h, polygon_path(v, false, true));
  }
  // Segments that never close, vertical edges that cancel or merge, a
  // horizontal line only, a quad whose ends share a quarter row, empty paths.
  Path open;
  open.segments = {PathSegment::line({0, 0}, {10, 20}), PathSegment::quad({3, 4}, {50, 9}, {6, 30})};
  open.point_count = 4;
  fill_all_ways(h, open);
  Path verticals;
  verticals.segments = {PathSegment::line({4, 0}, {4, 10}), PathSegment::line({4, 10}, {4, 0}),
                        PathSegment::line({4, 0}, {4, 5}),  PathSegment::line({4, 5}, {4, 12}),
                        PathSegment::line({9, 12}, {9, 3}), PathSegment::line({9, 3}, {9, 1})};
  // Seven points for six lines, counted as in the other families.
  verticals.point_count = 7;
  fill_all_ways(h, verticals);
  Path flat;
  flat.segments = {PathSegment::line({0, 5}, {40, 5}), PathSegment::quad({0, 5.01f}, {20, 5.05f}, {40, 5.02f})};
  // Neither flat nor the empty path sets point_count.
  fill_all_ways(h, flat);
  fill_all_ways(h, Path{});
  Path nan_curve;
  nan_curve.segments = {PathSegment::quad({0, 0}, {NaN, 40}, {20, 10}), PathSegment::conic({20, 10}, {INF, 5}, {0, 0}, 0.7f),
                        PathSegment::line({0, 0}, {20, 10})};
  fill_all_ways(h, nan_curve);
  // Tall and wide slivers, the mode threshold, a far sliver widening the mask.
  for (int w = 28; w <= 36; ++w) {
    for (int ht : {1, 2, 31, 32, 33}) {
      h.fill(rounded_rect_path(0.3f, 0.6f, static_cast<float>(w) - 0.2f, static_cast<float>(ht) + 0.2f, 1.5f));
      h.fill(polygon_path({{0.5f, 0.25f}, {static_cast<float>(w), 0.75f}, {1.0f, static_cast<float>(ht)}}, true, false));
    }
  }
  Path far = polygon_path({{0, 0}, {40, 0}, {40, 40}, {0, 40}}, true, false);
  // A half-pixel horizontal line far from the square.
  far.segments.push_back(PathSegment::line({900, 300}, {900.5f, 300}));
  h.fill(far);
  h.fill(polygon_path({{0, 0}, {0.2f, 700}, {0.4f, 0}}, true, false));
  h.fill(polygon_path({{0, 0}, {3000, 0.2f}, {0, 0.7f}}, true, true));
}

// Vertical lines at a few columns, of random lengths and directions, with
// slanted closers: every way two vertical edges merge, cancel or stay apart.
void vertical_soups(MaskHash& h) {
  Random r(21);
  for (int i = 0; i < 400; ++i) {
    Path p;
    const int n = r.integer(2, 10);
    for (int k = 0; k < n; ++k) {
      // x is one of four columns, 0, 7.5, 15 or 22.5. Odd iterations shift all columns by 0.3.
      const float x = static_cast<float>(r.integer(0, 3)) * 7.5f + (i % 2 == 0 ? 0.0f : 0.3f);
      const float y0 = r.quarter(0, 30);
      // Half of the lines end within three quarter-rows of their start, plus a jitter of ±0.01, so
      // they nearly cancel or merge. The rest end anywhere from 0 to 30.
      const float y1 = r.integer(0, 2) == 0 ? y0 + r.uniform(-0.01f, 0.01f) + r.quarter(-3, 3) : r.quarter(0, 30);
      p.segments.push_back(PathSegment::line({x, y0}, {x, y1}));
      if (r.integer(0, 3) == 0) p.segments.push_back(PathSegment::line({x, y1}, {x + r.uniform(-9, 9), y0}));
    }
    p.point_count = 2 * static_cast<std::uint64_t>(n) + 1;
    fill_all_ways(h, p);
  }
}

// Each entry pairs a name and a generator with the hash recorded for it. Any change to a
// generator's draws or fills changes that value. FILL_PATH_HASH_PRINT=1 prints the hash each
// family now gives.
const testing::HashFamily<MaskHash> FAMILIES[] = {
    {"bench corpus", bench_corpus, 0x5F0F5C57DED3B658ull},
    {"rounded boxes", rounded_boxes, 0x6623729EE180D10Bull},
    {"exact rectangles", exact_rects, 0x25E4B5605D77FE8Aull},
    {"rings", rings, 0x1C333D1E5C1533ACull},
    {"glyph-like outlines", glyphs, 0x4D4140375564F544ull},
    {"stars", stars, 0xE2C3DE2AD4F00885ull},
    {"convex polygons", convex_polygons, 0x65C7C7F5A685E32Cull},
    {"random polygons", random_polygons, 0xE26065A7D31A6CD7ull},
    {"curves", curves, 0x73B820E081199275ull},
    {"conics", conics, 0xCEC0D9BFCEA8B7B8ull},
    {"rotated boxes", rotated, 0x914DED62FD05BC45ull},
    {"vertical soups", vertical_soups, 0xC9BC2634A2FC127Full},
    {"hostile input", hostile, 0x3E503712848DCC5Cull},
};

TEST(FillPathHash, EveryMaskStaysByteForByte) {
  testing::expect_recorded_hashes(FAMILIES, "FILL_PATH_HASH_PRINT", 50);
}

}  // namespace
}  // namespace drovmere
