// The editor's poll between frames while nothing moves, and its whole frame
// while a knob is dragged, at 2 pixels per point:
// the editor over a real parameter set and link, run through the scripted GUI
// context as the window runs it (input, the drag, the tile plan, the tiles
// the new value touches rendered on the tile workers and uploaded, the
// painting). The filter's cutoff knob is held and the pointer moves up and
// down by a few points every frame, so that every frame shows a new value.
//
// Wall-clock time and the CPU time of the whole process (the tile workers
// included) per frame, in milliseconds; run it pinned to one core (taskset)
// for the frame's time on one core: bench/run-editor-frame-bench does.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/window/scripted_context.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/editor_handle.hpp"
#include "plugin/link/link.hpp"
#include "plugin/params/synth_params.hpp"

namespace {

using namespace drovmere;

constexpr float PIXELS_PER_POINT = 2.0f;
constexpr double FRAME_SECONDS = 1.0 / 60.0;

// The editor's window, open at 100 % on a screen of 2 pixels per point
// (tiles at scale 2, as at 200 % on a screen of 1), with the plate scrolled so that the
// knob lies well inside the view.
struct OpenEditor {
  std::shared_ptr<SynthParams> params = std::make_shared<SynthParams>();
  Link::Parts parts = Link::create(params, std::nullopt);
  EditorHandle handle{params, parts.link};
  gui::ScriptedContext gui{gui::ScriptedContext::Options{.dpi_scale = PIXELS_PER_POINT}};
  gui::RecordingParamSetter setter;
  double now = 0.0;

  OpenEditor() {
    gui.open(*handle.glue(), setter, now);
    frame({});
  }
  ~OpenEditor() { gui.close(); }
  OpenEditor(const OpenEditor&) = delete;
  OpenEditor& operator=(const OpenEditor&) = delete;

  EditorState& state() { return handle.state()->state; }
  void frame(std::vector<gui::InputEvent> events) {
    now += FRAME_SECONDS;
    gui.frame({now, std::move(events)});
  }
  // The body of the first control with this id.
  std::optional<Rect> body_of(const std::string& id) {
    for (const ModuleLayout& module : state().view.layout.modules) {
      for (std::size_t c = 0; c < module.face_controls.size(); ++c) {
        if (module.face_controls[c].id == id) return module.placements[c].body;
      }
    }
    return std::nullopt;
  }
};

// The cutoff knob held: pressed and moved far enough that the press became a
// drag. Made once, so that the benchmark's rounds time the drag alone.
struct HeldKnob {
  OpenEditor editor;
  float x = 0.0f;  // where the press was, in points
  float y = 0.0f;
  std::string error;

  HeldKnob() {
    const std::optional<Rect> body = editor.body_of("cutoff");
    if (!body) {
      error = "no cutoff knob on the plate";
      return;
    }
    const Rect& area = editor.gui.input().root_rect;
    const float view_height = area.height;
    editor.state().view.scroll =
        std::round(std::clamp(body->y - 100.0f, 0.0f, std::max(editor.state().view.layout.height - view_height, 0.0f)));
    editor.frame({});
    x = area.x + body->x + body->width / 2;
    y = area.y + body->y + body->height / 2 - editor.state().view.scroll;
    editor.frame({gui::primary_press(x, y)});
    editor.frame({gui::pointer_to(x, y - 10.0f)});
    editor.frame({gui::pointer_to(x, y)});
    editor.gui.clear_records();
    editor.setter.clear();
    if (editor.gui.input().pixels_per_point != PIXELS_PER_POINT || editor.state().pointer.drag.phase != DragPhase::dragging) {
      error = "the knob is not held at 2 pixels per point";
    }
  }
};

void BM_KnobDragEditorFrame(benchmark::State& bench) {
  static HeldKnob held;
  if (!held.error.empty()) {
    bench.SkipWithError(held.error.c_str());
    return;
  }
  OpenEditor& editor = held.editor;
  const float x = held.x;
  const float y = held.y;

  // The pointer goes up 40 points in steps of 2 and down again.
  int step = 0;
  std::size_t uploads = 0;
  for (auto _ : bench) {
    step = (step + 1) % 40;
    const float lift = 2.0f * static_cast<float>(step < 20 ? step : 40 - step);
    editor.frame({gui::pointer_to(x, y - lift)});
    uploads += editor.gui.texture_records().size();
    editor.gui.clear_records();
    editor.setter.clear();
  }
  if (uploads < static_cast<std::size_t>(bench.iterations())) {
    bench.SkipWithError("a frame of the drag uploaded no tile: the knob did not move");
  }
  bench.counters["uploads/frame"] =
      benchmark::Counter(static_cast<double>(uploads) / static_cast<double>(bench.iterations()));
}
BENCHMARK(BM_KnobDragEditorFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The window's poll between frames on an idle editor (nothing changed since
// its last frame): the glue's callback as the window runs it, 40 times a
// second while nothing moves, the state's lock included. It reads the
// parameter rows' store count (and the parameters of the controls outside
// the rows) to see whether a value changed since it was drawn.
void BM_IdleEditorPoll(benchmark::State& bench) {
  static OpenEditor editor;
  const EditorPollCallback& poll = editor.handle.glue()->poll;
  bool asked = false;
  for (auto _ : bench) asked = poll() || asked;
  if (asked) bench.SkipWithError("an idle editor's poll asked for a frame");
}
BENCHMARK(BM_IdleEditorPoll)->Unit(benchmark::kNanosecond);

}  // namespace

int main(int argc, char** argv) {
  // The program's allocator settings (plugin/main.cpp): blocks of 4 MB or
  // more mapped for themselves, an arena's free top above 16 MB given back.
  // With glibc's own moving thresholds the figures would be another
  // program's: a frame's canvases would come on fresh pages.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
