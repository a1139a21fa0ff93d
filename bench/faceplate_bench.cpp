// The whole faceplate and one knob-drag frame, at 2 pixels per unit:
// - the full faceplate through the offline composer (every tile rendered,
//   then laid into one picture) on 1 and on 8 worker threads;
// - a knob-drag frame: the dragged knob's control tile and its module's
//   readout window rendered again, on the frame's thread, the value moving
//   every iteration;
// - where the full faceplate's time goes: each kind of tile rendered alone on
//   one thread (bands, readout windows, controls by kind, the strip's tiles),
//   and the laying of the finished tiles into the picture.
//
// Times in milliseconds of wall-clock time.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/faceplate/scenes.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/face/plate/plate_tiles.hpp"

namespace {

using namespace drovmere;

constexpr float SCALE = 2.0f;

struct Scene {
  StripView state = scenes::default_state();
  PlateLayout plate = layout_plate(state);
  FaceplateView view = resting_view(plate, SCALE);
};

const Scene& scene() {
  static const Scene s;
  return s;
}

void BM_FullFaceplate(benchmark::State& state) {
  const Scene& s = scene();
  const auto workers = static_cast<unsigned>(state.range(0));
  for (auto _ : state) {
    const FaceplateImage image = compose_faceplate(s.plate, s.state, s.view, SCALE, workers);
    benchmark::DoNotOptimize(image.rgba.data());
  }
}
BENCHMARK(BM_FullFaceplate)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The filter's cutoff knob, dragged: its tile and the filter's readout, which
// shows the knob's value while it moves.
void BM_KnobDragFrame(benchmark::State& state) {
  const Scene& s = scene();
  std::size_t m = 0, k = 0;
  for (std::size_t i = 0; i < s.plate.modules.size(); ++i) {
    for (std::size_t j = 0; j < s.plate.modules[i].face_controls.size(); ++j) {
      if (s.plate.modules[i].face_controls[j].id == "cutoff") m = i, k = j;
    }
  }
  const ModuleLayout& module = s.plate.modules[m];
  const FaceControl& control = module.face_controls[k];
  const ControlFlags dragging{1, 1, 0};
  double value = control.min;
  for (auto _ : state) {
    value = value < control.max ? value + (control.max - control.min) / 97.0 : control.min;
    const Canvas tile = render_control_tile(module, k, absent_led_pattern(), dragging, SCALE, value);
    const std::array<ReadoutLine, 2> lines{control_readout_line(control, value), readout_chars(control.label)};
    const Canvas readout = render_readout(module, lines, 0, SCALE);
    benchmark::DoNotOptimize(tile.pixels.data());
    benchmark::DoNotOptimize(readout.pixels.data());
  }
}
BENCHMARK(BM_KnobDragFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The faceplate's jobs whose names start with `prefix`, and for controls,
// of one kind.
std::vector<TileJob> jobs_named(const std::string& prefix, int kind) {
  const Scene& s = scene();
  std::vector<TileJob> out;
  for (TileJob& job : faceplate_jobs(s.plate, s.state, s.view, SCALE)) {
    if (job.name.rfind(prefix, 0) != 0) continue;
    if (kind >= 0) {
      const std::size_t dash = job.name.find('-');
      const std::size_t m = std::stoul(job.name.substr(1, dash - 1)), i = std::stoul(job.name.substr(dash + 1));
      if (static_cast<int>(s.plate.modules[m].face_controls[i].kind) != kind) continue;
    }
    out.push_back(std::move(job));
  }
  return out;
}

void run_jobs(benchmark::State& state, const std::vector<TileJob>& jobs) {
  for (auto _ : state) {
    for (const TileJob& job : jobs) {
      const Canvas c = job.render();
      benchmark::DoNotOptimize(c.pixels.data());
    }
  }
  state.counters["tiles"] = static_cast<double>(jobs.size());
}

void BM_TilesBands(benchmark::State& state) { run_jobs(state, jobs_named("band", -1)); }
void BM_TilesReadouts(benchmark::State& state) { run_jobs(state, jobs_named("r", -1)); }
void BM_TilesKnobs(benchmark::State& state) { run_jobs(state, jobs_named("c", 0)); }
void BM_TilesFaders(benchmark::State& state) { run_jobs(state, jobs_named("c", 1)); }
void BM_TilesSwitches(benchmark::State& state) { run_jobs(state, jobs_named("c", 2)); }
void BM_TilesZoom(benchmark::State& state) { run_jobs(state, jobs_named("zoom", -1)); }
BENCHMARK(BM_TilesBands)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TilesReadouts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TilesKnobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TilesFaders)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TilesSwitches)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TilesZoom)->Unit(benchmark::kMillisecond)->UseRealTime();

// Laying the finished tiles into the picture.
void BM_PlaceTiles(benchmark::State& state) {
  const Scene& s = scene();
  const std::vector<TileJob> jobs = faceplate_jobs(s.plate, s.state, s.view, SCALE);
  const std::vector<TileImage> tiles = render_jobs(jobs, 8);
  for (auto _ : state) {
    const FaceplateImage image = place_tiles(tiles, s.plate.width, s.plate.height, SCALE, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(image.rgba.data());
  }
}
BENCHMARK(BM_PlaceTiles)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
