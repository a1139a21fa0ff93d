// The box painter: shrinking boxes, snapping, the order of the four stages
// and of each list, borders, drop and inner shadows (sharp, spread, blurred)
// against the edge's error function and a direct two-dimensional blur, and
// shadows at and beyond the canvas's edges.

#include "plugin/face/paint/box_painter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/gaussian_blur.hpp"

namespace drovmere {
namespace {

constexpr Rgba RED{1, 0, 0, 1}, BLUE{0, 0, 1, 1}, BLACK{0, 0, 0, 1}, WHITE{1, 1, 1, 1};

Canvas filled(std::uint32_t w, std::uint32_t h, float scale, const Rgba& colour, std::uint8_t snap = 1) {
  Canvas c(w, h, scale, 0, 0, snap);
  for (Rgba& p : c.pixels) p = premultiply(colour);
  return c;
}


BoxStyle style_of(RoundedBox box, std::vector<FillLayer> fills = {}, std::vector<BoxShadow> shadows = {}) {
  BoxStyle s;
  s.box = box;
  s.fills = std::move(fills);
  s.shadows = std::move(shadows);
  return s;
}

TEST(ShrinkBox, ShrinksGrowsAndCollapses) {
  struct Case {
    const char* name;
    RoundedBox box;
    float amount;
    RoundedBox want;
  };
  const Case cases[] = {
      {"shrink by 1", {10, 20, 50, 40, 6, 0}, 1, {11, 21, 49, 39, 5, 0}},
      {"radius floors at 0", {10, 20, 50, 40, 2, 0}, 3, {13, 23, 47, 37, 0, 0}},
      {"radius limited to half the new height", {0, 0, 100, 10, 12, 0}, 1, {1, 1, 99, 9, 4, 0}},
      {"collapses where right would pass left", {10, 10, 14, 30, 1, 0}, 3, {13, 13, 13, 27, 0, 0}},
      {"collapses in both directions", {10, 10, 14, 12, 0, 0}, 5, {15, 15, 15, 15, 0, 0}},
      {"grows with a negative amount", {10, 10, 20, 20, 3, 0}, -2, {8, 8, 22, 22, 5, 0}},
      {"a negative radius grows from 0", {10, 10, 20, 20, -4, 0}, -1, {9, 9, 21, 21, 0, 0}},
      {"the rounded-top flag is kept", {0, 0, 30, 30, 8, 1}, 2, {2, 2, 28, 28, 6, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shrink_box(c.box, c.amount), c.want);
  }
  BoxStyle s = style_of({0, 0, 10, 10, 4, 0});
  s.border_width = 6;
  EXPECT_EQ(inner_box(s), (RoundedBox{6, 6, 6, 6, 0, 0}));
  EXPECT_EQ(move_box({1, 2, 3, 4, 5, 1}, 10, -1), (RoundedBox{11, 1, 13, 3, 5, 1}));
}

TEST(DrawBox, EmptyStyleLeavesTheCanvasUnchanged) {
  Canvas c = filled(40, 30, 1.5f, {0.2f, 0.3f, 0.4f, 1});
  const Canvas before = c;
  draw_box(c, style_of({5, 5, 20, 15, 3, 0}));
  EXPECT_EQ(c.pixels, before.pixels);
}

TEST(DrawBox, SnapsTheBoxToWholeUnitsAndMovesItsGradients) {
  FillLayer::Linear g;
  g.stops = {{0, RED}, {30, BLUE}};
  g.left = 10.3f;
  g.top = 5.5f;
  g.right = 40.49f;
  g.bottom = 20.5f;
  g.angle = 90;
  const FillLayer layer{g};
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    Canvas snapped(120, 60, scale);
    draw_box(snapped, style_of({10.3f, 5.5f, 40.49f, 20.5f, 0, 0}, {layer}));
    // The same box painted by hand at (10, 6, 40, 21) with the layer moved by
    // the change of the top-left corner.
    Canvas want(120, 60, scale, 0, 0, 0);
    paint_layer(want, box_mask(want, {10, 6, 40, 21, 0, 0}), translate_layer(layer, 10.0f - 10.3f, 6.0f - 5.5f));
    EXPECT_EQ(snapped.pixels, want.pixels);
    const FillLayer moved_layer = translate_layer(layer, 10.0f - 10.3f, 6.0f - 5.5f);
    const auto& moved = std::get<FillLayer::Linear>(moved_layer.value);
    EXPECT_NEAR(moved.left, 10.0f, 1e-5f);
    EXPECT_NEAR(moved.top, 6.0f, 1e-5f);
    // A canvas without the snap flag paints the box as it is.
    Canvas plain(120, 60, scale, 0, 0, 0);
    draw_box(plain, style_of({10.3f, 5.5f, 40.49f, 20.5f, 0, 0}, {layer}));
    Canvas by_hand(120, 60, scale, 0, 0, 0);
    paint_layer(by_hand, box_mask(by_hand, {10.3f, 5.5f, 40.49f, 20.5f, 0, 0}), layer);
    EXPECT_EQ(plain.pixels, by_hand.pixels);
  }
}

TEST(DrawBox, BorderWidthsOnASnappingCanvas) {
  struct Case {
    const char* name;
    float width;
    int painted;  // columns from the left edge that take the border colour
  };
  const Case cases[] = {{"0.4 paints as 1", 0.4f, 1}, {"2.7 paints as 2", 2.7f, 2}, {"0 paints no border", 0.0f, 0},
                        {"3 stays 3", 3.0f, 3},       {"negative is no border", -2.0f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas = filled(60, 60, 1, BLACK);
    BoxStyle s = style_of({10, 10, 50, 50, 0, 0});
    s.border_colour = RED;
    s.border_width = c.width;
    draw_box(canvas, s);
    for (int x = 8; x < 16; ++x) {
      const bool border = x >= 10 && x < 10 + c.painted;
      EXPECT_EQ(canvas.at(static_cast<std::uint32_t>(x), 30), border ? RED : BLACK) << "column " << x;
    }
    EXPECT_EQ(canvas.at(49, 30), c.painted > 0 ? RED : BLACK);
    EXPECT_EQ(canvas.at(50, 30), BLACK);
  }
}

TEST(DrawBox, BorderWiderThanHalfTheBoxTakesTheWholeBox) {
  Canvas canvas = filled(30, 30, 1, BLACK);
  BoxStyle s = style_of({10, 10, 20, 18, 0, 0}, {solid(BLUE)});
  s.border_colour = RED;
  s.border_width = 5;
  draw_box(canvas, s);
  for (std::uint32_t y = 10; y < 18; ++y)
    for (std::uint32_t x = 10; x < 20; ++x) EXPECT_EQ(canvas.at(x, y), RED) << x << ", " << y;
  EXPECT_EQ(canvas.at(9, 12), BLACK);
}

TEST(DrawBox, FirstListedLayerAndShadowLieOnTop) {
  // Layers [A, B]: B first, A over it.
  Canvas c = filled(20, 20, 1, BLACK);
  const Rgba half_red{1, 0, 0, 0.5f};
  draw_box(c, style_of({0, 0, 20, 20, 0, 0}, {solid(half_red), solid(BLUE)}));
  EXPECT_EQ(c.at(10, 10), (Rgba{0.5f, 0, 0.5f, 1}));
  // Drop shadows [S1, S2]: S2 first, S1 over it.
  Canvas d = filled(40, 40, 1, BLACK);
  draw_box(d, style_of({10, 10, 20, 20, 0, 0}, {}, {{0, 5, 0, 0, half_red, 0}, {0, 5, 0, 0, BLUE, 0}}));
  EXPECT_EQ(d.at(15, 22), (Rgba{0.5f, 0, 0.5f, 1}));
  // Inner shadows [S1, S2] likewise, and both over the fill.
  Canvas e = filled(40, 40, 1, BLACK);
  draw_box(e, style_of({10, 10, 30, 30, 0, 0}, {solid(WHITE)}, {{0, 0, 0, 20, half_red, 1}, {0, 0, 0, 20, BLUE, 1}}));
  EXPECT_EQ(e.at(20, 20), (Rgba{0.5f, 0, 0.5f, 1}));
  // The stages: drop shadow, fill, inner shadow, border.
  Canvas f = filled(40, 40, 1, BLACK);
  BoxStyle all = style_of({10, 10, 30, 30, 0, 0}, {solid(WHITE)},
                          {{0, 0, 0, 4, RED, 0}, {0, 3, 0, 0, RED, 1}, {3, 0, 0, 0, BLUE, 1}});
  all.border_colour = {0, 1, 0, 1};
  all.border_width = 1;
  draw_box(f, all);
  EXPECT_EQ(f.at(8, 20), RED);            // the drop shadow outside the box
  EXPECT_EQ(f.at(10, 20), (Rgba{0, 1, 0, 1}));  // the border over everything
  EXPECT_EQ(f.at(12, 20), BLUE);          // the inner shadow over the fill
  EXPECT_EQ(f.at(12, 12), RED);           // the first inner shadow over the second
  EXPECT_EQ(f.at(20, 20), WHITE);         // the fill where no shadow reaches
}

TEST(DrawShadow, SharpDropShadowIsABandBelowTheBox) {
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    Canvas c = filled(static_cast<std::uint32_t>(50 * scale), static_cast<std::uint32_t>(40 * scale), scale, WHITE);
    draw_box(c, style_of({10, 10, 30, 20, 0, 0}, {}, {{0, 4, 0, 0, RED, 0}}));
    const auto at = [&](float ux, float uy) {
      return c.at(static_cast<std::uint32_t>(ux * scale), static_cast<std::uint32_t>(uy * scale));
    };
    EXPECT_EQ(at(15, 20.2f), RED);   // just below the box
    EXPECT_EQ(at(29.6f, 23.8f), RED);  // the band's far corner
    EXPECT_EQ(at(15, 24.2f), WHITE);  // 4 units down it ends
    EXPECT_EQ(at(9.6f, 22), WHITE);   // no wider than the box
    EXPECT_EQ(at(30.2f, 22), WHITE);
    EXPECT_EQ(at(20, 15), WHITE);     // nothing under the box itself
    EXPECT_EQ(at(20, 19.8f), WHITE);
  }
}

// The coverage of a blurred straight edge at distance d outside it (plate
// units) for a Gaussian of standard deviation sigma (plate units).
double edge_coverage(double d, double sigma) { return 0.5 * std::erfc(d / (sigma * std::sqrt(2.0))); }

TEST(DrawShadow, BlurredEdgeFollowsTheGaussianInPlateUnits) {
  // A large box, a blur of 8 units (sigma 4): across the middle of the right
  // edge the shadow's alpha falls as the Gaussian's tail, at every scale.
  for (const float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    Canvas c(static_cast<std::uint32_t>(140 * scale), static_cast<std::uint32_t>(120 * scale), scale);
    draw_box(c, style_of({20, 20, 80, 100, 0, 0}, {}, {{0, 0, 8, 0, BLACK, 0}}));
    const auto row = static_cast<std::uint32_t>(60 * scale);
    for (std::uint32_t x = static_cast<std::uint32_t>(80 * scale); x < c.width; ++x) {
      const double d = (x + 0.5) / scale - 80.0;
      ASSERT_NEAR(c.at(x, row).a, edge_coverage(d, 4.0), 2e-3) << "column " << x;
    }
    // Inside the box the shadow is clipped away.
    EXPECT_EQ(c.at(static_cast<std::uint32_t>(79.6f * scale), row).a, 0.0f);
  }
}

TEST(DrawShadow, InnerShadowShowsAlongTheInsideOfTheEdge) {
  const float scale = 2;
  Canvas c(200, 200, scale);
  draw_box(c, style_of({10, 10, 90, 90, 0, 0}, {}, {{0, 0, 8, 0, BLACK, 1}}));
  const std::uint32_t row = 100;
  for (std::uint32_t x = 20; x < 100; ++x) {
    const double d = (x + 0.5) / scale - 10.0;  // distance inside the left edge
    ASSERT_NEAR(c.at(x, row).a, edge_coverage(d, 4.0), 2e-3) << "column " << x;
  }
  EXPECT_EQ(c.at(19, row).a, 0.0f);  // outside the box: clipped away
}

TEST(DrawShadow, NegativeSpreadShowsOnlyBeyondTheBox) {
  Canvas c(80, 80, 1);
  draw_box(c, style_of({20, 20, 60, 60, 0, 0}, {}, {{0, 0, 10, -3, BLACK, 0}}));
  Canvas wide(80, 80, 1);
  draw_box(wide, style_of({20, 20, 60, 60, 0, 0}, {}, {{0, 0, 10, 0, BLACK, 0}}));
  for (std::uint32_t y = 20; y < 60; ++y)
    for (std::uint32_t x = 20; x < 60; ++x) ASSERT_EQ(c.at(x, y).a, 0.0f);
  // Beyond the box it is visible, and fainter than without the spread.
  EXPECT_GT(c.at(61, 40).a, 0.05f);
  EXPECT_LT(c.at(61, 40).a, wide.at(61, 40).a);
  EXPECT_NEAR(c.at(61, 40).a, edge_coverage(1.5 + 3.0, 5.0), 3e-3);
}

TEST(DrawShadow, InnerShadowWhoseSpreadCollapsesTheHoleCoversTheInnerBox) {
  Canvas c = filled(40, 40, 1, WHITE);
  draw_box(c, style_of({10, 10, 30, 20, 0, 0}, {}, {{0, 0, 0, 5, RED, 1}}));
  for (std::uint32_t y = 10; y < 20; ++y)
    for (std::uint32_t x = 10; x < 30; ++x) ASSERT_EQ(c.at(x, y), RED) << x << ", " << y;
  EXPECT_EQ(c.at(9, 15), WHITE);
  // With a blur the grid stays 1 everywhere, so the colour is full too.
  Canvas b = filled(40, 40, 1, WHITE);
  draw_box(b, style_of({10, 10, 30, 20, 0, 0}, {}, {{0, 0, 6, 5, RED, 1}}));
  const Rgba p = b.at(20, 15);
  EXPECT_NEAR(p.r, 1.0f, 1e-5f);
  EXPECT_NEAR(p.g, 0.0f, 1e-5f);
  EXPECT_NEAR(p.a, 1.0f, 1e-5f);
}

TEST(DrawShadow, ShadowsStayOnTheCanvas) {
  // Boxes at, across and far beyond the canvas's edges, with blurs reaching
  // out of it; the sanitiser builds catch any write outside.
  const BoxShadow drop{3, 3, 12, 2, BLACK, 0}, inner{-2, 2, 10, 1, RED, 1};
  const RoundedBox boxes[] = {{-30, -30, 10, 10, 4, 0}, {25, 25, 70, 70, 8, 0}, {-500, -500, -400, -400, 4, 0},
                              {1e6f, 1e6f, 2e6f, 2e6f, 4, 0}, {0, 0, 40, 40, 6, 1}};
  for (const RoundedBox& b : boxes) {
    Canvas c(40, 40, 1.5f);
    draw_box(c, style_of(b, {solid(WHITE)}, {drop, inner}));
    for (const Rgba& p : c.pixels) ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.a));
  }
  // Far away, nothing is painted at all.
  Canvas far(40, 40, 1.5f);
  draw_box(far, style_of({-500, -500, -400, -400, 4, 0}, {}, {drop}));
  EXPECT_EQ(far.pixels, Canvas(40, 40, 1.5f).pixels);
}

TEST(DrawShadow, AbsurdBlursPaintNothingBadly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const float blur : {nan, inf, -5.0f, 1e30f}) {
    SCOPED_TRACE(blur);
    Canvas c = filled(30, 30, 1, WHITE);
    draw_box(c, style_of({10, 10, 20, 20, 0, 0}, {}, {{0, 0, blur, 0, BLACK, 0}, {0, 0, blur, 0, RED, 1}}));
    for (const Rgba& p : c.pixels) ASSERT_TRUE(std::isfinite(p.r) && std::isfinite(p.g) && std::isfinite(p.a));
  }
}

// The blurred coverage of a shape by a direct two-dimensional convolution in
// double precision, the edges repeated beyond the region.
std::vector<double> direct_shadow(const Canvas& canvas, const RoundedBox& shape, bool inset, const PixelRegion& r,
                                  float sigma) {
  const CoverageMask m = box_mask(canvas, shape);
  const int w = static_cast<int>(r.width()), h = static_cast<int>(r.height());
  const std::vector<float> k = gaussian_kernel(sigma * canvas.scale);
  const int radius = static_cast<int>(k.size() / 2);
  const auto grid = [&](int i, int j) {
    i = std::clamp(i, 0, w - 1);
    j = std::clamp(j, 0, h - 1);
    const double c = m.at(std::int64_t{r.x0} + i, std::int64_t{r.y0} + j) / 255.0;
    return inset ? 1.0 - c : c;
  };
  std::vector<double> out(static_cast<std::size_t>(w * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      double acc = 0;
      if (k.empty()) {
        acc = grid(x, y);
      } else {
        for (int j = -radius; j <= radius; ++j)
          for (int i = -radius; i <= radius; ++i)
            acc += double{k[static_cast<std::size_t>(i + radius)]} * k[static_cast<std::size_t>(j + radius)] * grid(x + i, y + j);
      }
      out[static_cast<std::size_t>(y * w + x)] = acc;
    }
  }
  return out;
}

// One shadow painted the plain way: the whole region, its grid from
// shadow_coverage, the clip from box_mask, pixel by pixel.
void plain_shadow(Canvas& canvas, const BoxStyle& style, const BoxShadow& sh) {
  const bool inset = sh.inset != 0;
  const RoundedBox p = inner_box(style);
  const RoundedBox shape = inset ? shrink_box(move_box(p, sh.dx, sh.dy), sh.spread)
                                 : shrink_box(move_box(style.box, sh.dx, sh.dy), -sh.spread);
  const RoundedBox around = inset ? p : shape;
  const float reach = std::fabs(sh.dy) + std::fabs(sh.dx) + std::fabs(sh.spread) + 1.5f * sh.blur + 2.0f;
  const float s = canvas.scale;
  const auto limit = [](float v, std::uint32_t n) { return static_cast<std::uint32_t>(std::clamp(v, 0.0f, static_cast<float>(n))); };
  const PixelRegion r{limit(std::floor((around.left - reach) * s), canvas.width), limit(std::floor((around.top - reach) * s), canvas.height),
                      limit(std::ceil((around.right + reach) * s), canvas.width), limit(std::ceil((around.bottom + reach) * s), canvas.height)};
  const std::vector<float> grid = shadow_coverage(canvas, shape, inset, r, sh.blur * 0.5f);
  const CoverageMask clip = box_mask(canvas, inset ? p : style.box);
  for (std::uint32_t y = r.y0; y < r.y1; ++y)
    for (std::uint32_t x = r.x0; x < r.x1; ++x) {
      const float c = clip.at(x, y) / 255.0f;
      const float k = (inset ? c : 1.0f - c) * grid[(y - r.y0) * r.width() + (x - r.x0)];
      if (k > 0.0f) composite(canvas.at(x, y), k, premultiply(sh.colour));
    }
}

TEST(DrawShadow, EqualsThePlainPixelByPixelPainting) {
  // Fractional boxes on a canvas that does not snap, so edges fall inside
  // pixels; shadows sharp and blurred, spread both ways, cut by the canvas.
  const Rgba tint{0.8f, 0.6f, 0.5f, 0.7f};
  const BoxShadow shadows[] = {
      {0, 2, 0, 0, tint, 0},       {1.3f, -0.7f, 0, 1.6f, tint, 0}, {0, 3, 5, -1.2f, tint, 0}, {-2, 4, 7, 2, tint, 0},
      {0, 1, 0, 0, tint, 1},       {0.6f, -1.4f, 0, -0.8f, tint, 1}, {0, 4, 10, -3, tint, 1}, {4, 0, 8, -5, tint, 1},
      {0, 0, 3, 30, tint, 1},
  };
  const RoundedBox boxes[] = {{10.3f, 8.6f, 70.2f, 41.7f, 9.5f, 0}, {-6.2f, 20.1f, 40.4f, 64.9f, 12, 1}};
  for (const float scale : {1.0f, 1.5f}) {
    for (const RoundedBox& box : boxes) {
      for (const BoxShadow& sh : shadows) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale << ", box left " << box.left << ", shadow " << sh.dx << ","
                                          << sh.dy << "," << sh.blur << "," << sh.spread << " inset " << int{sh.inset});
        BoxStyle style = style_of(box);
        style.border_width = 1.5f;
        Canvas fast = filled(static_cast<std::uint32_t>(80 * scale), static_cast<std::uint32_t>(60 * scale), scale, {0.1f, 0.2f, 0.3f, 1}, 0);
        Canvas plain = fast;
        draw_shadow(fast, style, sh);
        plain_shadow(plain, style, sh);
        ASSERT_EQ(fast.pixels, plain.pixels);
      }
    }
  }
}

TEST(ShadowCoverage, MatchesADirectTwoDimensionalBlur) {
  struct Case {
    const char* name;
    float scale;
    RoundedBox shape;
    bool inset;
    PixelRegion region;
    float sigma;
  };
  const Case cases[] = {
      {"drop, rounded", 1.0f, {12, 10, 40, 30, 6, 0}, false, {0, 0, 56, 44}, 3.0f},
      {"drop at scale 1.5, region cut by the canvas", 1.5f, {4.3f, 3.1f, 30.2f, 21.7f, 5, 0}, false, {0, 0, 60, 45}, 2.5f},
      {"inset, rounded top only", 2.0f, {10, 10, 30, 26, 7, 1}, true, {10, 12, 70, 60}, 2.0f},
      {"collapsed hole", 1.0f, {20, 20, 20, 20, 0, 0}, true, {5, 5, 35, 35}, 4.0f},
      {"no blur", 2.0f, {5.2f, 5.7f, 15.1f, 12.9f, 2, 0}, false, {4, 4, 40, 40}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Canvas canvas(80, 80, c.scale);
    const std::vector<float> got = shadow_coverage(canvas, c.shape, c.inset, c.region, c.sigma);
    const std::vector<double> want = direct_shadow(canvas, c.shape, c.inset, c.region, c.sigma);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 5e-6) << "index " << i;
  }
  const Canvas canvas(10, 10, 1);
  EXPECT_TRUE(shadow_coverage(canvas, {1, 1, 5, 5, 0, 0}, false, {4, 4, 4, 9}, 2.0f).empty());
  EXPECT_TRUE(shadow_coverage(canvas, {1, 1, 5, 5, 0, 0}, false, {6, 6, 2, 2}, 2.0f).empty());
}

}  // namespace
}  // namespace drovmere
