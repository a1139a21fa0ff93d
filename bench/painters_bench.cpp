// The painters as the faceplate uses them, at 2 pixels per unit unless the
// argument says otherwise (the argument is the scale in tenths):
// - draw_box with the heaviest shadow recipes: the well (five inner shadows,
//   blurs of 10 and 8) of a readout window and of a knob, the module panel
//   (an outer blur of 24) and the tooltip card (an outer blur of 28), each on
//   the canvas of its tile;
// - draw_text of a 15-character readout line with its glow, and of an
//   engraved label;
// - a knob's control tile without its LEDs (well, cap, pointer, label, term),
//   to set the two above against;
// - the blur alone over a panel shadow's region, against the plain separable
//   loops without the flat-run shortcuts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench/contact_sheets/sample_recipes.hpp"
#include "plugin/face/plate/control_painter.hpp"
#include "plugin/face/plate/plate_styles.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/paint/box_painter.hpp"
#include "plugin/face/paint/gaussian_blur.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/soft_shape.hpp"
#include "plugin/face/text/draw_text.hpp"

namespace {

using namespace drovmere;

float scale_of(const benchmark::State& state) { return static_cast<float>(state.range(0)) / 10.0f; }

// A tile canvas of w × h units with a margin of m units around the element.
Canvas tile(float w, float h, float m, float scale) {
  return Canvas(static_cast<std::uint32_t>((w + 2 * m) * scale), static_cast<std::uint32_t>((h + 2 * m) * scale), scale);
}

// Paints the style again and again on one canvas.
void run_draw_box(benchmark::State& state, const BoxStyle& style, Canvas c) {
  for (auto _ : state) {
    draw_box(c, style);
    benchmark::DoNotOptimize(c.pixels.data());
  }
  state.counters["pixels"] = static_cast<double>(c.pixels.size());
}

void BM_DrawBoxReadoutWell(benchmark::State& state) {
  run_draw_box(state, body_recipe({12, 12, 352, 96, 12, 0}), tile(340, 84, 12, scale_of(state)));
}
BENCHMARK(BM_DrawBoxReadoutWell)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_DrawBoxKnobWell(benchmark::State& state) {
  run_draw_box(state, body_recipe({12, 12, 76, 76, 32, 0}), tile(64, 64, 12, scale_of(state)));
}
BENCHMARK(BM_DrawBoxKnobWell)->Arg(20)->Unit(benchmark::kMicrosecond);

// A module panel, 400 × 340 units, on a plate band of 1260 × 256 units that it
// crosses, its drop shadow reaching into the band.
void BM_DrawBoxPanel(benchmark::State& state) {
  const float scale = scale_of(state);
  run_draw_box(state, panel_style({20, -100, 420, 240, 12, 0}),
               Canvas(static_cast<std::uint32_t>(1260 * scale), static_cast<std::uint32_t>(256 * scale), scale));
}
BENCHMARK(BM_DrawBoxPanel)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_DrawBoxCard(benchmark::State& state) {
  run_draw_box(state, card_style({36, 36, 326, 236, 8, 0}), tile(290, 200, 36, scale_of(state)));
}
BENCHMARK(BM_DrawBoxCard)->Arg(20)->Unit(benchmark::kMicrosecond);

// Draws the text again and again on one canvas.
void run_draw_text(benchmark::State& state, const char* text, const TextStyle& style, Canvas c, float x, float y) {
  for (auto _ : state) {
    draw_text(c, text, style, x, y);
    benchmark::DoNotOptimize(c.pixels.data());
  }
}

void BM_DrawTextReadoutLine(benchmark::State& state) {
  run_draw_text(state, "CUTOFF  1.20kHz", {glow_shadows(palette::LIGHT), palette::LIGHT, 20, 28, 0},
                tile(340, 84, 12, scale_of(state)), 33, 29);
}
BENCHMARK(BM_DrawTextReadoutLine)->Arg(10)->Arg(15)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_DrawTextReadoutLineNoShadows(benchmark::State& state) {
  run_draw_text(state, "CUTOFF  1.20kHz", {{}, palette::LIGHT, 20, 28, 0}, tile(340, 84, 12, scale_of(state)), 33, 29);
}
BENCHMARK(BM_DrawTextReadoutLineNoShadows)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_DrawTextEngravedLabel(benchmark::State& state) {
  run_draw_text(state, "CUTOFF", {engraved_shadows(), palette::LIGHT, 13, 20, 0}, tile(100, 100, 12, scale_of(state)), 20, 90);
}
BENCHMARK(BM_DrawTextEngravedLabel)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_KnobTileWithoutLeds(benchmark::State& state) {
  const float scale = scale_of(state);
  const float cx = 12 + 50, cy = 12 + 50;
  const BoxStyle well = body_recipe({cx - 32, cy - 32, cx + 32, cy + 32, 32, 0});
  const BoxStyle cap = sheets::knob_cap_style({cx - 26, cy - 26, cx + 26, cy + 26, 26, 0}, false);
  const BoxStyle term = term_plate_style({cx - 40, cy + 66, cx + 40, cy + 82, 3, 0});
  const TextStyle label{engraved_shadows(), palette::LIGHT, 13, 20, 0};
  const TextStyle term_text{engraved_shadows(), palette::BROWN, 11, 16, 0.88f};
  for (auto _ : state) {
    Canvas c = tile(100, 150, 12, scale);
    draw_box(c, well);
    draw_box(c, cap);
    soft_shape(c, cx - 26, cy - 26, 4, 15, 40);
    draw_text(c, "CUTOFF", label, cx - 22, cy + 42);
    draw_box(c, term);
    draw_text(c, "FREQ", term_text, cx - 32, cy + 67);
    benchmark::DoNotOptimize(c.pixels.data());
  }
}
BENCHMARK(BM_KnobTileWithoutLeds)->Arg(20)->Unit(benchmark::kMicrosecond);

// The panel's outer shadow region at scale 2 (its shape plus 48 units).
std::vector<float> panel_grid(std::uint32_t& w, std::uint32_t& h) {
  w = (400 + 96) * 2;
  h = (340 + 96) * 2;
  std::vector<float> g(static_cast<std::size_t>(w) * h, 0.0f);
  for (std::uint32_t y = 96; y < h - 96; ++y)
    for (std::uint32_t x = 96; x < w - 96; ++x) g[static_cast<std::size_t>(y) * w + x] = 1.0f;
  return g;
}

void BM_BlurPanelShadow(benchmark::State& state) {
  std::uint32_t w = 0, h = 0;
  const std::vector<float> source = panel_grid(w, h);
  const std::vector<float> k = gaussian_kernel(24.0f);
  std::vector<float> g;
  for (auto _ : state) {
    g = source;
    gaussian_blur(g, w, h, k);
    benchmark::DoNotOptimize(g.data());
  }
}
BENCHMARK(BM_BlurPanelShadow)->Unit(benchmark::kMicrosecond);

void BM_BlurPanelShadowPlainLoops(benchmark::State& state) {
  std::uint32_t w = 0, h = 0;
  const std::vector<float> source = panel_grid(w, h);
  const std::vector<float> k = gaussian_kernel(24.0f);
  const int r = static_cast<int>(k.size() / 2);
  std::vector<float> g, tmp(source.size());
  for (auto _ : state) {
    g = source;
    for (int y = 0; y < static_cast<int>(h); ++y)
      for (int x = 0; x < static_cast<int>(w); ++x) {
        float acc = 0;
        for (int i = -r; i <= r; ++i) acc += k[static_cast<std::size_t>(i + r)] * g[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(std::clamp(x + i, 0, static_cast<int>(w) - 1))];
        tmp[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = acc;
      }
    for (int y = 0; y < static_cast<int>(h); ++y)
      for (int x = 0; x < static_cast<int>(w); ++x) {
        float acc = 0;
        for (int j = -r; j <= r; ++j) acc += k[static_cast<std::size_t>(j + r)] * tmp[static_cast<std::size_t>(std::clamp(y + j, 0, static_cast<int>(h) - 1)) * w + static_cast<std::size_t>(x)];
        g[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = acc;
      }
    benchmark::DoNotOptimize(g.data());
  }
}
BENCHMARK(BM_BlurPanelShadowPlainLoops)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
