// The scan converter against two established anti-aliasing rasterisers on a
// fixed corpus: Cairo's A8 fill and FreeType's smooth rasteriser
// (FT_Outline_Render with FT_RASTER_FLAG_AA into a gray bitmap). The corpus
// holds rounded boxes, rings and glyph-like curved outlines, small and large,
// at scales 1, 1.5 and 2; each shape is filled into a mask of its own bounds.
// Conics go to the peers as the equivalent cubic quarter arcs, quadratics as
// exact cubics (Cairo) or conic points (FreeType). After the runs the
// program prints, per shape, our time over each peer's and the corpus
// medians.

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/scan/fill_path.hpp"
#include "plugin/face/scan/tests/raster_corpus.hpp"

namespace {

using namespace drovmere;
using drovmere::testing::NamedPath;

// ------------------------------------------------------------------ peers

struct Bounds {
  int left, top, width, height;
};
// Takes the pixel rectangle that our own fill_path gives the path, so each peer fills a mask of
// the same origin and size. It fills the path once to find it.
Bounds bounds_of(const Path& p) {
  const CoverageMask m = fill_path(p);
  return {m.left, m.top, m.width, m.height};
}

// Cubic control points for a segment: exact for quadratics, the usual
// circle-arc handles (4/3 (√2 − 1) of the way to the corner) for conics.
void cubic_controls(const PathSegment& s, Point& c1, Point& c2) {
  // For a quadratic, handles two thirds of the way to the control point reproduce the curve
  // exactly. For a conic, p1 is taken as the corner of a quarter arc: p0=(0,1), p1=(1,1) and
  // p2=(1,0) give c1=(0.552,1) and c2=(1,0.552).
  const float k = s.kind == PathSegment::Kind::quad ? 2.0f / 3.0f : 0.55228475f;
  c1 = {s.p0.x + k * (s.p1.x - s.p0.x), s.p0.y + k * (s.p1.y - s.p0.y)};
  c2 = {s.p2.x + k * (s.p1.x - s.p2.x), s.p2.y + k * (s.p1.y - s.p2.y)};
}

// Owns an A8 surface sized to the path's bounds and a context drawing into it. Both are made once
// per benchmark, outside the timed loop, and are destroyed together.
struct CairoFill {
  cairo_surface_t* surface;
  cairo_t* cr;
  Bounds b;
  explicit CairoFill(const Path& p) : b(bounds_of(p)) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_A8, b.width, b.height);
    cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_fill_rule(cr, p.non_zero ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    // Shifts the path so its point (left, top) lands on pixel (0, 0) of the surface.
    cairo_translate(cr, -b.left, -b.top);
  }
  ~CairoFill() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void fill(const Path& p) {
    // Clears the mask so every iteration starts from zero coverage. Stride times height also
    // covers row padding, and flush before and mark_dirty after bracket the direct write to the
    // bytes.
    cairo_surface_flush(surface);
    std::fill_n(cairo_image_surface_get_data(surface),
                static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) * b.height, 0);
    cairo_surface_mark_dirty(surface);
    // NaN never compares equal, so the first segment always opens a subpath. After that, a move_to
    // is issued only where a segment does not start at the previous end.
    Point last{NAN, NAN};
    for (const PathSegment& s : p.segments) {
      if (!(s.p0 == last)) cairo_move_to(cr, s.p0.x, s.p0.y);
      if (s.kind == PathSegment::Kind::line) {
        cairo_line_to(cr, s.p1.x, s.p1.y);
        last = s.p1;
      } else {
        Point c1, c2;
        cubic_controls(s, c1, c2);
        cairo_curve_to(cr, c1.x, c1.y, c2.x, c2.y, s.p2.x, s.p2.y);
        last = s.p2;
      }
    }
    // cairo_fill consumes the current path, so the next call rebuilds it from the segments.
    cairo_fill(cr);
    cairo_surface_flush(surface);
  }
};

// Builds the outline and the gray bitmap once, so fill() times only the clear and the render. The
// outline and bitmap point into the member vectors, which must not grow afterwards.
struct FreeTypeFill {
  FT_Library library = nullptr;
  std::vector<FT_Vector> points;
  std::vector<unsigned char> tags;
  std::vector<short> contours;
  std::vector<unsigned char> pixels;
  FT_Outline outline{};
  FT_Bitmap bitmap{};
  Bounds b;
  explicit FreeTypeFill(const Path& p) : b(bounds_of(p)) {
    FT_Init_FreeType(&library);
    // FreeType's y axis points up: flip within the mask's bounds; 26.6 units.
    const auto pt = [&](Point q) {
      return FT_Vector{static_cast<FT_Pos>(std::lround((q.x - b.left) * 64)),
                       static_cast<FT_Pos>(std::lround((b.top + b.height - q.y) * 64))};
    };
    Point last{NAN, NAN};
    for (const PathSegment& s : p.segments) {
      if (!(s.p0 == last)) {
        // FreeType records the index of each contour's last point, so a new start closes the
        // previous contour at the point just before it.
        if (!points.empty()) contours.push_back(static_cast<short>(points.size() - 1));
        points.push_back(pt(s.p0));
        tags.push_back(FT_CURVE_TAG_ON);
      }
      if (s.kind == PathSegment::Kind::line) {
        points.push_back(pt(s.p1));
        tags.push_back(FT_CURVE_TAG_ON);
        last = s.p1;
      } else if (s.kind == PathSegment::Kind::quad) {
        points.push_back(pt(s.p1));
        // A quadratic maps directly to one off-curve conic point followed by the on-curve end.
        tags.push_back(FT_CURVE_TAG_CONIC);
        points.push_back(pt(s.p2));
        tags.push_back(FT_CURVE_TAG_ON);
        last = s.p2;
      } else {
        Point c1, c2;
        // A conic becomes a cubic with the same handles as on the Cairo path.
        cubic_controls(s, c1, c2);
        points.push_back(pt(c1));
        tags.push_back(FT_CURVE_TAG_CUBIC);
        points.push_back(pt(c2));
        tags.push_back(FT_CURVE_TAG_CUBIC);
        points.push_back(pt(s.p2));
        tags.push_back(FT_CURVE_TAG_ON);
        last = s.p2;
      }
    }
    // Closes the final contour, which the loop otherwise closes only at the next move.
    contours.push_back(static_cast<short>(points.size() - 1));
    outline.n_points = static_cast<short>(points.size());
    outline.n_contours = static_cast<short>(contours.size());
    outline.points = points.data();
    outline.tags = reinterpret_cast<char*>(tags.data());
    outline.contours = contours.data();
    outline.flags = p.non_zero ? FT_OUTLINE_NONE : FT_OUTLINE_EVEN_ODD_FILL;
    pixels.assign(static_cast<std::size_t>(b.width) * b.height, 0);
    bitmap.rows = static_cast<unsigned>(b.height);
    bitmap.width = static_cast<unsigned>(b.width);
    // A positive pitch stores the top row first, so with the y flip, row 0 of pixels is the mask's
    // top row, as in ours and Cairo's.
    bitmap.pitch = b.width;
    bitmap.buffer = pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  }
  ~FreeTypeFill() { FT_Done_FreeType(library); }
  void fill() {
    // Clears the bitmap each iteration, matching the clear in CairoFill::fill.
    std::fill(pixels.begin(), pixels.end(), 0);
    FT_Raster_Params params{};
    params.target = &bitmap;
    params.source = &outline;
    params.flags = FT_RASTER_FLAG_AA;
    FT_Outline_Render(library, &outline, &params);
  }
};

void register_corpus() {
  // Static, so the path pointers captured below stay valid when the benchmarks run after this
  // function returns.
  static const std::vector<NamedPath> shapes = drovmere::testing::raster_corpus();
  for (const NamedPath& s : shapes) {
    const Path* path = &s.path;
    benchmark::RegisterBenchmark(("ours/" + s.name).c_str(), [path](benchmark::State& state) {
      // Each iteration builds and returns a fresh mask, while each peer's surface or outline is
      // made once before its loop.
      for (auto _ : state) benchmark::DoNotOptimize(fill_path(*path));
    });
    benchmark::RegisterBenchmark(("cairo/" + s.name).c_str(), [path](benchmark::State& state) {
      CairoFill f(*path);
      for (auto _ : state) f.fill(*path);
    });
    // The three names share the part after the prefix, which is how main pairs them.
    benchmark::RegisterBenchmark(("freetype/" + s.name).c_str(), [path](benchmark::State& state) {
      FreeTypeFill f(*path);
      for (auto _ : state) {
        f.fill();
        benchmark::DoNotOptimize(f.pixels.data());
      }
    });
  }
}

// The compositing painters on a canvas of 360 × 180 pixels, small enough to
// stay in the cache so the painters' own work is timed (ours only; no peer
// and no ratio): a layer through a box's mask (solid, linear, radial,
// clipped), a ring, a disabled body and the byte conversion.
void register_painters() {
  // Static storage lets the lambdas below use these layers without capturing them.
  static const FillLayer solid{FillLayer::Solid{{0.55f, 0.47f, 0.43f, 0.8f}}};
  static const FillLayer linear = [] {
    FillLayer::Linear g;
    g.stops = {{0, {0.2f, 0.2f, 0.2f, 1}}, {60, {0.6f, 0.5f, 0.4f, 1}}, {140, {0.1f, 0.1f, 0.1f, 0.9f}}};
    g.left = 10;
    g.top = 10;
    g.right = 230;
    g.bottom = 110;
    g.angle = 180;
    return FillLayer{g};
  }();
  static const FillLayer radial = [] {
    FillLayer::Radial g;
    g.stops = {{0, {0.9f, 0.9f, 0.9f, 1}}, {20, {0.3f, 0.3f, 0.3f, 1}}, {26, {0, 0, 0, 0.5f}}};
    g.centre_x = 36;
    g.centre_y = 36;
    return FillLayer{g};
  }();
  struct Case {
    const char* name;
    const FillLayer* layer;
    RoundedBox box;
    bool clipped;
  };
  // Static, so the reference to each case that the lambdas capture outlives this function.
  static const Case cases[] = {
      {"paint/solid_box_large", &solid, {10, 10, 230, 110, 14, 0}, false},
      {"paint/linear_box_large", &linear, {10, 10, 230, 110, 14, 0}, false},
      {"paint/radial_knob", &radial, {10, 10, 62, 62, 26, 0}, false},
      {"paint/solid_box_clipped", &solid, {10, 10, 230, 110, 14, 0}, true},
  };
  for (const Case& c : cases) {
    benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& state) {
      Canvas canvas(360, 180, 1.5f);
      // Both masks are built before the loop, so only paint_layer is timed.
      const CoverageMask mask = box_mask(canvas, c.box);
      const CoverageMask clip = box_mask(canvas, {40, 0, 160, 120, 30, 0});
      for (auto _ : state) {
        paint_layer(canvas, mask, *c.layer, c.clipped ? &clip : nullptr);
        benchmark::DoNotOptimize(canvas.pixels.data());
      }
    });
  }
  benchmark::RegisterBenchmark("paint/ring_border", [](benchmark::State& state) {
    Canvas canvas(360, 180, 1.5f);
    for (auto _ : state) {
      // The inner box sits 2 units inside the outer one, so only a thin border is filled.
      fill_ring(canvas, {10, 10, 230, 110, 14, 0}, {12, 12, 228, 108, 12, 0}, {0.79f, 0.73f, 0.69f, 1});
      benchmark::DoNotOptimize(canvas.pixels.data());
    }
  });
  benchmark::RegisterBenchmark("paint/disabled_button", [](benchmark::State& state) {
    Canvas canvas(240, 90, 1.5f);
    for (auto _ : state) {
      // The mask is rebuilt on every iteration here, so its cost is timed along with the painting.
      paint_in_layer(canvas, [](Canvas& c) { paint_layer(c, box_mask(c, {4, 4, 150, 50, 6, 0}), solid); });
      benchmark::DoNotOptimize(canvas.pixels.data());
    }
  });
  benchmark::RegisterBenchmark("paint/to_rgba8", [](benchmark::State& state) {
    Canvas canvas(360, 180, 1.5f);
    // Painted once before the loop, so only the byte conversion of non-empty content is timed.
    paint_layer(canvas, box_mask(canvas, {10, 10, 230, 110, 14, 0}), linear);
    for (auto _ : state) benchmark::DoNotOptimize(canvas_to_rgba8(canvas));
  });
}

// Keeps every run's time per iteration (ns) and reports as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Runs of one benchmark (iterations and the median aggregate) share a function name, so a later
  // run overwrites the earlier entry.
  std::map<std::string, double> ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
        // Real time per iteration in the run's unit; none of these benchmarks sets a unit, so it
        // is the default nanoseconds.
        ns[r.run_name.function_name] = r.GetAdjustedRealTime();
      }
    }
    // Hands the runs on unchanged, so the usual console table still prints.
    ConsoleReporter::ReportRuns(runs);
  }
};

// Takes a copy to sort. An even count averages the middle pair: {1,3,2,4} sorts to 1,2,3,4 and
// gives 2.5. Callers must pass at least one value.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  // Consumes the library's own flags, such as a filter, from argc and argv.
  benchmark::Initialize(&argc, argv);
  register_corpus();
  register_painters();
  RatioReporter reporter;
  // Registration has to come before this call, which runs the selected benchmarks and feeds the
  // reporter.
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-22s %10s %10s %10s %9s %9s %9s\n", "shape", "ours ns", "cairo ns", "ft ns", "/cairo", "/ft",
              "/faster");
  std::vector<double> vs_cairo, vs_ft, vs_best;
  // The map is ordered, so rows come out sorted by name.
  for (const auto& [name, ours] : reporter.ns) {
    // A prefix test: only our runs start a row, which skips the peers and the paint/ cases.
    if (name.rfind("ours/", 0) != 0) continue;
    const std::string shape = name.substr(5);
    const auto c = reporter.ns.find("cairo/" + shape), f = reporter.ns.find("freetype/" + shape);
    // A shape is left out when either peer's run was filtered away.
    if (c == reporter.ns.end() || f == reporter.ns.end()) continue;
    // With ours 800, cairo 1000 and freetype 1600: rc 0.80, rf 0.50 and rb 800/1000 = 0.80.
    const double rc = ours / c->second, rf = ours / f->second, rb = ours / std::min(c->second, f->second);
    vs_cairo.push_back(rc);
    vs_ft.push_back(rf);
    vs_best.push_back(rb);
    std::printf("%-22s %10.0f %10.0f %10.0f %9.2f %9.2f %9.2f\n", shape.c_str(), ours, c->second, f->second, rc, rf,
                rb);
  }
  // The three vectors grow together, so checking one guarantees median gets values.
  if (!vs_best.empty()) {
    std::printf("\nmedian time ratio (ours / peer; below 1 is faster): cairo %.2f, freetype %.2f, faster of the two %.2f\n",
                median(vs_cairo), median(vs_ft), median(vs_best));
  }
  benchmark::Shutdown();
  return 0;
}
