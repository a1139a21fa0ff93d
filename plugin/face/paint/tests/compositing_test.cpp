// Compositing: box masks, layers through masks and clips, rings, the
// disabled layer and the byte conversion; probes at known pixels.

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/scan/tests/non_finite.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/base/numeric.hpp"
#include "plugin/face/scan/fill_path.hpp"

namespace drovmere {
namespace {

using testing::NaN;
// An opaque solid layer. By the first case of the compositing rule below, it leaves exactly {1, 0,
// 0, 1} wherever coverage is full, so tests can compare pixels with plain equality.
const FillLayer OPAQUE_RED{FillLayer::Solid{{1, 0, 0, 1}}};

// The canvas has origin 0, 0 and snap 0, and every pixel is set to `c` as given. Callers pass
// colours that are already premultiplied, or opaque.
Canvas filled(std::uint32_t w, std::uint32_t h, Rgba c, float scale = 1) {
  Canvas canvas(w, h, scale, 0, 0, 0);
  for (Rgba& p : canvas.pixels) p = c;
  return canvas;
}

// At scale 2 the box spans pixels 2.5..12.5 across and 4..8 down, so the mask starts at column 2
// and spans columns 2..12 (11) and rows 4..7 (4).
TEST(Compositing, BoxMaskScalesWithTheCanvas) {
  const Canvas canvas(40, 40, 2.0f);
  const CoverageMask m = box_mask(canvas, {1.25f, 2, 6.25f, 4, 0, 0});
  EXPECT_EQ(m.left, 2);
  EXPECT_EQ(m.top, 4);
  EXPECT_EQ(m.width, 11);
  EXPECT_EQ(m.height, 4);
  EXPECT_EQ(m.at(2, 5), 127);  // half a pixel at the left edge
  EXPECT_EQ(m.at(5, 5), 255);
  // The box covers pixels 0..20 with a radius of 8 pixels. `rounded_top_only` = 1 rounds only the
  // top corners, so (0, 0) falls outside the arc while the bottom-left pixel stays covered.
  const CoverageMask top = box_mask(canvas, {0, 0, 10, 10, 4, 1});
  EXPECT_EQ(top.at(0, 0), 0);     // rounded top corner
  EXPECT_EQ(top.at(0, 19), 255);  // square bottom corner
}

// Each box goes through both painters, the mask path and `fill_ring` with a default inner box, and
// the canvas must stay all zero.
TEST(Compositing, NothingPaintedForEmptyOrOutsideShapes) {
  struct Case {
    const char* name;
    RoundedBox box;
  };
  const Case cases[] = {
      {"right before left", {10, 0, 5, 10, 0, 0}},
      {"bottom above top", {0, 10, 10, 5, 2, 0}},
      {"zero width", {5, 0, 5, 10, 0, 0}},
      {"wholly outside right", {50, 0, 60, 10, 2, 0}},
      {"wholly outside above", {0, -30, 10, -20, 0, 0}},
      {"NaN edge", {NaN, 0, 10, 10, 0, 0}},
      {"infinite", {-std::numeric_limits<float>::infinity(), 0, 10, 10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(20, 20, 1.0f);
    paint_layer(canvas, box_mask(canvas, c.box), OPAQUE_RED);
    fill_ring(canvas, c.box, {}, {1, 1, 1, 1});
    // ASSERT stops a case at its first painted pixel, so one bad box gives one failure, not 400.
    for (const Rgba& p : canvas.pixels) ASSERT_EQ(p, Rgba{});
  }
}

TEST(Compositing, PartlyOutsidePaintsTheOverlapOnly) {
  Canvas canvas(10, 10, 1.0f);
  // The box runs -5..3 across and 6..20 down on a 10×10 canvas, so only columns 0..2 of rows 6..9
  // overlap. The loop checks that nothing is painted elsewhere.
  paint_layer(canvas, box_mask(canvas, {-5, 6, 3, 20, 0, 0}), OPAQUE_RED);
  for (std::uint32_t y = 0; y < 10; ++y) {
    for (std::uint32_t x = 0; x < 10; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const Rgba want = (x < 3 && y >= 6) ? Rgba{1, 0, 0, 1} : Rgba{};
      EXPECT_EQ(canvas.at(x, y), want);
    }
  }
  // A zero-sized canvas takes any mask without a write.
  Canvas none(0, 0, 1.0f);
  paint_layer(none, box_mask(none, {0, 0, 5, 5, 0, 0}), OPAQUE_RED);
  fill_ring(none, {0, 0, 5, 5, 0, 0}, {1, 1, 4, 4, 0, 0}, {1, 1, 1, 1});
  paint_in_layer(none, [](Canvas& c) { paint_layer(c, box_mask(c, {0, 0, 5, 5, 0, 0}), OPAQUE_RED); });
  // A 0×0 canvas converts to no bytes at all.
  EXPECT_TRUE(canvas_to_rgba8(none).empty());
}

// The layer colour is straight and the canvas is premultiplied. For half red over opaque blue: r =
// 1·0.5 + 0·0.5 = 0.5, b = 0·0.5 + 1·0.5 = 0.5, a = 0.5 + 1·0.5 = 1. Over a transparent pixel the
// colour simply comes out multiplied by its alpha.
TEST(Compositing, CompositingRule) {
  struct Case {
    const char* name;
    Rgba under, colour, want;
  };
  const Case cases[] = {
      {"opaque takes exactly the colour", {0.3f, 0.6f, 0.9f, 1}, {0.25f, 0.5f, 0.75f, 1}, {0.25f, 0.5f, 0.75f, 1}},
      {"half red over opaque blue", {0, 0, 1, 1}, {1, 0, 0, 0.5f}, {0.5f, 0, 0.5f, 1}},
      {"alpha 0 changes nothing", {0.1f, 0.2f, 0.3f, 0.4f}, {1, 1, 1, 0}, {0.1f, 0.2f, 0.3f, 0.4f}},
      {"over transparent", {}, {1, 0.5f, 0, 0.5f}, {0.5f, 0.25f, 0, 0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = filled(4, 4, c.under);
    paint_layer(canvas, box_mask(canvas, {0, 0, 4, 4, 0, 0}), FillLayer{FillLayer::Solid{c.colour}});
    // Pixel (2, 2) lies wholly inside the 4×4 box, so coverage there is full.
    const Rgba p = canvas.at(2, 2);
    // FLOAT_EQ allows a few ULPs here; exact bits are checked elsewhere.
    EXPECT_FLOAT_EQ(p.r, c.want.r);
    EXPECT_FLOAT_EQ(p.g, c.want.g);
    EXPECT_FLOAT_EQ(p.b, c.want.b);
    EXPECT_FLOAT_EQ(p.a, c.want.a);
  }
}

// The angle of 90 runs the gradient across, from left 10 to right 50, with red at t = 0 and blue
// at t = 40. The probes straddle the box's edge at pixels 59..61 and run to the canvas's edge.
TEST(Compositing, GradientsAreTakenAtPixelCentres) {
  FillLayer::Linear g;
  g.stops = {{0, {1, 0, 0, 1}}, {40, {0, 0, 1, 1}}};
  g.left = 10;
  g.right = 50;
  g.bottom = 10;
  g.angle = 90;
  const FillLayer layer{g};
  Canvas canvas(120, 20, 2.0f, 0, 0, 0);  // 2 pixels per unit
  paint_layer(canvas, box_mask(canvas, {0, 0, 60, 10, 0, 0}), layer);
  for (std::uint32_t x : {0u, 21u, 59u, 60u, 61u, 99u, 119u}) {
    SCOPED_TRACE(x);
    // Row 10's centre is 10.5 / 2 = 5.25 units, and each pixel's x centre is (x + 0.5) / 2 units.
    const Rgba want = layer_colour(layer, (x + 0.5f) / 2.0f, 5.25f);
    EXPECT_EQ(canvas.at(x, 10), want);
  }
  // Red falls from 1 to 0 over 40 units, so r = 1 − 19.75 / 40 = 0.50625. Taking it on row 3 shows
  // the value does not depend on y at this angle.
  EXPECT_FLOAT_EQ(canvas.at(59, 3).r, 0.5f + 0.25f / 40);  // centre at 29.75 units, t = 19.75
}

// The mask covers all ten columns and the clip only columns 2..4. Its bytes 255, 51, 0 scale
// coverage by 1, 0.2 and 0.
TEST(Compositing, ClipMaskScalesCoverage) {
  Canvas canvas(10, 1, 1.0f);
  const CoverageMask mask = box_mask(canvas, {0, 0, 10, 1, 0, 0});
  CoverageMask clip;
  clip.left = 2;
  clip.top = 0;
  clip.width = 3;
  clip.height = 1;
  clip.bytes = {255, 51, 0};
  paint_layer(canvas, mask, OPAQUE_RED, &clip);
  EXPECT_EQ(canvas.at(1, 0), Rgba{});  // outside the clip: coverage 0
  EXPECT_EQ(canvas.at(2, 0), (Rgba{1, 0, 0, 1}));
  // 51 / 255 = 0.2 of opaque red gives alpha 0.2.
  EXPECT_FLOAT_EQ(canvas.at(3, 0).a, 0.2f);
  EXPECT_EQ(canvas.at(4, 0), Rgba{});
  EXPECT_EQ(canvas.at(5, 0), Rgba{});
}

TEST(Compositing, Rings) {
  const RoundedBox outer{2, 2, 18, 18, 4, 0};
  {
    SCOPED_TRACE("inner equal to outer paints nothing");
    Canvas canvas(20, 20, 1.0f);
    fill_ring(canvas, outer, outer, {1, 1, 1, 1});
    for (const Rgba& p : canvas.pixels) ASSERT_EQ(p, Rgba{});
  }
  {
    SCOPED_TRACE("empty inner paints the whole box");
    Canvas ring(20, 20, 1.0f), box(20, 20, 1.0f);
    // A zero-sized inner box cuts nothing out, so the ring must equal, bit for bit, the outer box
    // painted as a solid layer.
    fill_ring(ring, outer, {5, 5, 5, 5, 0, 0}, {0, 1, 0, 1});
    paint_layer(box, box_mask(box, outer), FillLayer{FillLayer::Solid{{0, 1, 0, 1}}});
    EXPECT_EQ(ring.pixels, box.pixels);
  }
  {
    SCOPED_TRACE("a border of one unit");
    Canvas canvas(20, 20, 1.0f);
    // Square corners and a one-unit border at scale 1: columns 2 and 17 are border, column 3 is
    // the hole and column 1 lies outside.
    fill_ring(canvas, {2, 2, 18, 18, 0, 0}, {3, 3, 17, 17, 0, 0}, {0, 0, 1, 1});
    EXPECT_EQ(canvas.at(2, 10), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(canvas.at(17, 10), (Rgba{0, 0, 1, 1}));
    EXPECT_EQ(canvas.at(3, 10), Rgba{});
    EXPECT_EQ(canvas.at(1, 10), Rgba{});
  }
}

// The body paints opaque white over the left half of an opaque black canvas. Where it painted, the
// result has r = 0.38 and alpha 1, so the scratch canvas is laid over the canvas at a factor of
// 0.38.
TEST(Compositing, PaintInLayer) {
  Canvas canvas = filled(6, 6, {0, 0, 0, 1});
  canvas.origin_x = 120;
  canvas.origin_y = 45;
  canvas.snap = 1;
  float seen_x = -1, seen_y = -1, seen_scale = -1;
  int seen_snap = -1;
  paint_in_layer(canvas, [&](Canvas& scratch) {
    seen_x = scratch.origin_x;
    seen_y = scratch.origin_y;
    seen_scale = scratch.scale;
    seen_snap = scratch.snap;
    for (const Rgba& p : scratch.pixels) EXPECT_EQ(p, Rgba{});  // starts transparent
    paint_layer(scratch, box_mask(scratch, {0, 0, 3, 6, 0, 0}), FillLayer{FillLayer::Solid{{1, 1, 1, 1}}});
  });
  // The scratch canvas has the canvas's origin, so a body placed by plate
  // position lands in place.
  EXPECT_EQ(seen_x, 120);
  EXPECT_EQ(seen_y, 45);
  EXPECT_EQ(seen_scale, 1);
  EXPECT_EQ(seen_snap, 1);
  EXPECT_FLOAT_EQ(canvas.at(1, 1).r, 0.38f);
  EXPECT_FLOAT_EQ(canvas.at(1, 1).a, 1.0f);
  EXPECT_EQ(canvas.at(4, 1), (Rgba{0, 0, 0, 1}));  // untouched where the body is transparent
}

TEST(Compositing, CanvasToRgba8) {
  Canvas canvas(2, 1, 1.0f);
  // Expected bytes: -0.2 clamps to 0; 0.5·255 = 127.5 rounds up to 128; 1.7 clamps to 255; NaN
  // gives 0; 0.998·255 ≈ 254.49 gives 254; 0.0019608·255 ≈ 0.500004 gives 1. The channels are
  // converted as stored, not divided by alpha.
  canvas.pixels = {{-0.2f, 0.5f, 1.7f, 1}, {NaN, 0.001f, 0.998f, 0.0019608f}};
  const std::vector<std::uint8_t> bytes = canvas_to_rgba8(canvas);
  const std::vector<std::uint8_t> expected = {0, 128, 255, 255, 0, 0, 254, 1};
  EXPECT_EQ(bytes, expected);
}

TEST(Compositing, CanvasToRgba8AgreesWithThePlainRoundingForEveryKindOfFloat) {
  // Every 4099th float bit pattern (all signs, magnitudes, NaNs and
  // infinities), and every float near each rounding edge n / 255 ± ½ / 255,
  // against clamp, × 255, round half away from zero, saturate.
  const auto plain = [](float v) {
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    return saturate_cast<std::uint8_t>(round_half_away(v * 255.0f));
  };
  std::vector<float> values;
  // The counter is 64-bit so the `<=` test can end. Stepping by 4099 yields about a million
  // patterns.
  for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099) {
    values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(bits)));
  }
  for (int n = 0; n < 256; ++n) {
    // For each n, the walk starts 64 floats below (n + 0.5) / 255 and takes 128 floats in a row
    // across that edge. n = 255 lands above 1 and so tests the clamp.
    float v = (static_cast<float>(n) + 0.5f) / 255.0f;
    for (int i = 0; i < 64; ++i) v = std::nextafter(v, 0.0f);
    for (int i = 0; i < 128; ++i, v = std::nextafter(v, 2.0f)) values.push_back(v);
  }
  while (values.size() % 4 != 0) values.push_back(0.5f);
  Canvas canvas(static_cast<std::uint32_t>(values.size() / 4), 1, 1.0f);
  // The copy relies on Rgba being four floats in r, g, b, a order with no padding, so byte i
  // belongs to values[i]; the size check below confirms the count.
  std::memcpy(static_cast<void*>(canvas.pixels.data()), values.data(), values.size() * sizeof(float));
  const std::vector<std::uint8_t> bytes = canvas_to_rgba8(canvas);
  ASSERT_EQ(bytes.size(), values.size());
  int wrong = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Every mismatch is counted, but only the first four are reported.
    if (bytes[i] != plain(values[i]) && ++wrong < 5) ADD_FAILURE() << "value " << values[i];
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Compositing, PaintLayerMatchesThePixelByPixelLookup) {
  // Every kind of layer paint_layer takes a shortcut for (constant along a
  // row, nearly vertical, clear beyond its ends) and the plain ones, through
  // a rounded box on a seeded random canvas, against the plain loop:
  // composite(pixel, coverage, layer_colour at the pixel's centre).
  const auto linear = [](float angle, std::vector<GradientStop> stops, std::uint8_t repeat = 0, float period = 0) {
    FillLayer::Linear g;
    g.stops = std::move(stops);
    g.repeat = repeat;
    g.period = period;
    g.left = 7.3f;
    g.top = 5.1f;
    g.right = 61.7f;
    g.bottom = 33.9f;
    g.angle = angle;
    return FillLayer{g};
  };
  const Rgba a{0.8f, 0.7f, 0.6f, 0.5f}, b{0.1f, 0.2f, 0.9f, 1.0f}, clear{};
  const std::vector<GradientStop> opaque_ends{{0, b}, {10, a}, {20, a}, {30, b}};
  const std::vector<GradientStop> clear_ends{{3, clear}, {9, a}, {15, b}, {21, clear}};
  const struct {
    const char* name;
    FillLayer layer;
  } cases[] = {
      {"solid", FillLayer{FillLayer::Solid{a}}},
      {"straight up, constant along rows", linear(0, opaque_ends)},
      {"straight up, repeating", linear(0, {{0, a}, {1, a}, {1, clear}, {3, clear}}, 1, 3)},
      {"straight down, nearly vertical", linear(180, opaque_ends)},
      {"straight down, repeating", linear(180, {{0, a}, {1, a}, {1, b}, {13.5f, b}}, 1, 13.5f)},
      {"diagonal, clear beyond its ends", linear(116, clear_ends)},
      {"diagonal the other way, clear ends", linear(296, clear_ends)},
      {"diagonal, opaque ends", linear(116, opaque_ends)},
      {"across", linear(90, clear_ends)},
      {"unsorted stops", linear(116, {{20, a}, {5, clear}, {12, b}, {1, clear}})},
      {"radial", FillLayer{FillLayer::Radial{{{0, a}, {9, b}, {18, clear}}, 0, 0, 30, 20}}},
  };
  // This is a 64-bit linear congruential generator. Its top 24 bits divided by 2^24 give a float
  // in [0, 1) with no rounding, so the canvas is the same on every run.
  std::uint64_t state = 0xF111;
  const auto next = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<float>(state >> 40) / static_cast<float>(1 << 24);
  };
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    for (const auto& c : cases) {
      for (const bool clipped : {false, true}) {
        SCOPED_TRACE(::testing::Message() << c.name << " at " << scale << (clipped ? ", clipped" : ""));
        // Both canvases are 70×40 units: 70×40, 105×60 or 140×80 pixels.
        Canvas fast(static_cast<std::uint32_t>(70 * scale), static_cast<std::uint32_t>(40 * scale), scale);
        for (Rgba& p : fast.pixels) {
          const float alpha = next();
          p = {next() * alpha, next() * alpha, next() * alpha, alpha};
        }
        // The copy is taken before painting, so both canvases start from the same premultiplied
        // pixels.
        Canvas slow = fast;
        const CoverageMask mask = box_mask(fast, {4.2f, 3.7f, 66.1f, 36.4f, 9.5f, 0});
        // A clip narrower than the mask, so only some of its columns count.
        const CoverageMask clip = box_mask(fast, {21.3f, 1.2f, 47.9f, 30.6f, 6.5f, 0});
        paint_layer(fast, mask, c.layer, clipped ? &clip : nullptr);
        for (std::uint32_t y = 0; y < slow.height; ++y) {
          for (std::uint32_t x = 0; x < slow.width; ++x) {
            float k = static_cast<float>(mask.at(x, y)) / 255.0f;
            if (clipped) k *= static_cast<float>(clip.at(x, y)) / 255.0f;
            // `!(k > 0)` skips zero and NaN coverage, so uncovered pixels stay untouched, as they
            // must in `paint_layer`.
            if (!(k > 0.0f)) continue;
            const float px = (static_cast<float>(x) + 0.5f) / scale, py = (static_cast<float>(y) + 0.5f) / scale;
            composite(slow.at(x, y), k, layer_colour(c.layer, px, py));
          }
        }
        // The floats must be equal, not merely close: every shortcut has to match the plain loop
        // exactly.
        for (std::size_t i = 0; i < fast.pixels.size(); ++i) ASSERT_EQ(fast.pixels[i], slow.pixels[i]) << i;
      }
    }
  }
}

TEST(Compositing, CanvasToRgba8RoundsHalfAwayFromZeroAtEveryHalfStep) {
  // The values just below, at and just above every half step n + 0.5 of 255
  // (where a sum of 0.5 in single precision would round the wrong way), and
  // around every whole step, against round(clamp(v) × 255) done plainly.
  std::vector<float> values;
  // For every n there are nine consecutive floats centred on (n + 0.5) / 255 and nine on n / 255.
  for (int n = 0; n <= 255; ++n) {
    for (const float at : {(static_cast<float>(n) + 0.5f) / 255.0f, static_cast<float>(n) / 255.0f}) {
      float v = at;
      for (int i = 0; i < 4; ++i) v = std::nextafter(v, 0.0f);
      for (int i = 0; i < 9; ++i, v = std::nextafter(v, 2.0f)) values.push_back(v);
    }
  }
  // These two values lie just under half a step of 255, the case named above.
  values.push_back(0.49999997f / 255.0f);
  values.push_back(std::nextafter(0.5f, 0.0f) / 255.0f);
  Canvas canvas(static_cast<std::uint32_t>(values.size()), 1, 1.0f);
  // All four channels hold the value, but only the red byte is checked.
  for (std::size_t i = 0; i < values.size(); ++i) canvas.pixels[i] = {values[i], values[i], values[i], values[i]};
  const std::vector<std::uint8_t> bytes = canvas_to_rgba8(canvas);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const float v = std::clamp(values[i], 0.0f, 1.0f);
    // After the clamp, v is never negative, so std::round's half-away-from-zero rule amounts to
    // rounding halves up.
    const auto expected = static_cast<std::uint8_t>(std::round(v * 255.0f));
    ASSERT_EQ(bytes[4 * i], expected) << "value " << values[i];
  }
}

}  // namespace
}  // namespace drovmere
