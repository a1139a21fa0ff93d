// The tiles through whole frames of the scripted GUI: what each frame
// renders (allocates or replaces), paints and frees when nothing changed, a
// knob moved, the view scrolled, the zoom changed, and the window opened
// again.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin/editor/tests/editor_test_support.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/tile_step.hpp"
#include "plugin/editor/tests/tile_test_support.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/plate/plate_tiles.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;
using editor_test::render_tiles;
using Names = std::set<std::string>;

class TileFrames : public EditorTest {
 protected:
  void SetUp() override {
    make_editor();
    open();
  }

  // Runs a frame and sorts out what it did to textures, by tile name.
  struct Did {
    Names rendered;                 // allocated or replaced
    std::vector<std::string> all;   // the same in order, with repeats
    Names allocated;
    Names freed;
    std::vector<std::string> painted;  // tile textures in painting order
  };
  Did run(double time, std::vector<gui::InputEvent> events = {}) {
    const std::size_t textures_before = gui_.texture_records().size();
    const std::size_t paints_before = gui_.paints().size();
    frame(time, std::move(events));
    Did did;
    const auto& records = gui_.texture_records();
    for (std::size_t r = textures_before; r < records.size(); ++r) {
      const gui::TextureRecord& record = records[r];
      if (record.action == gui::TextureAction::allocate) names_[record.id.index] = record.name;
      const std::string& name = names_[record.id.index];
      if (record.action == gui::TextureAction::free) {
        did.freed.insert(name);
      } else {
        did.rendered.insert(name);
        did.all.push_back(name);
        if (record.action == gui::TextureAction::allocate) did.allocated.insert(name);
      }
    }
    for (std::size_t p = paints_before; p < gui_.paints().size(); ++p) {
      if (const auto* paint = std::get_if<gui::TexturePaint>(&gui_.paints()[p].shape)) {
        did.painted.push_back(names_[paint->id.index]);
      }
    }
    return did;
  }

  std::map<std::uint64_t, std::string> names_;  // texture index -> tile name
};

Names as_set(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

TEST_F(TileFrames, TheFirstFrameRendersWhatIsInViewAndAnUnchangedFrameNothing) {
  const Did first = run(1.0);
  ASSERT_FALSE(first.painted.empty());
  EXPECT_EQ(first.rendered, as_set(first.painted)) << "every visible tile rendered, nothing else";
  EXPECT_EQ(first.all.size(), first.rendered.size()) << "each once";
  EXPECT_EQ(first.painted.front(), "band0");
  EXPECT_TRUE(first.rendered.count("zoom"));
  EXPECT_TRUE(first.rendered.count("r0"));
  EXPECT_TRUE(first.rendered.count("c0-0"));

  const Did second = run(1.1);
  EXPECT_TRUE(second.rendered.empty());
  EXPECT_TRUE(second.freed.empty());
  EXPECT_EQ(second.painted, first.painted) << "painted again from the cache";
}

// The painting order: bands, zoom buttons, then per module its readout window
// before its controls.
TEST_F(TileFrames, TilesArePaintedInVisitingOrder) {
  const Did first = run(1.0);
  const auto at = [&](const std::string& name) {
    return std::find(first.painted.begin(), first.painted.end(), name) - first.painted.begin();
  };
  EXPECT_LT(at("band0"), at("band1"));
  EXPECT_LT(at("band1"), at("zoom"));
  EXPECT_LT(at("zoom"), at("r0"));
  EXPECT_LT(at("r0"), at("c0-0"));
  EXPECT_LT(at("c0-0"), at("r1"));
}

TEST_F(TileFrames, AKnobChangeRendersItsTileAndItsReadoutWindowOnly) {
  run(1.0);
  const ModuleLayout& module = state().view.layout.modules[0];
  const std::size_t control = 0;
  Param* param = params().param_by_id(module.face_controls[control].id);
  ASSERT_NE(param, nullptr);
  // The change as a gesture makes it: the value and the module's mark.
  param->set_normalised(param->normalised() > 0.5f ? 0.1f : 0.9f);
  state().change_marks[0] = ChangeMark{control, 1.05};
  const Did moved = run(1.1);
  EXPECT_EQ(moved.rendered, (Names{"c0-0", "r0"}));
  EXPECT_TRUE(moved.allocated.empty()) << "replaced in place";
  // 1.5 s later the readout shows the title again; the knob stays.
  EXPECT_TRUE(run(1.2).rendered.empty());
  EXPECT_EQ(run(2.6).rendered, (Names{"r0"}));
}

// While a control moves, the first line of its readout window (where its
// value shows) is the only part of the window rendered again: the first
// value brings the control's label to the second line and renders the
// window whole, every further value uploads the first line's rectangle
// alone, and the texture always holds what a whole render gives, at 100 %
// and 200 %.
TEST_F(TileFrames, AKnobMovingUploadsOnlyItsReadoutsFirstLine) {
  double time = 1.0;
  for (const float zoom : {1.0f, 2.0f}) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    gui_.set_zoom_factor(zoom);
    run(time);
    time += 2.0;  // the last move's line has gone
    run(time);
    const ModuleLayout& module = state().view.layout.modules[0];
    std::size_t control = 0;
    while (module.face_controls[control].kind == ControlKind::switch_) ++control;
    const FaceControl& face = module.face_controls[control];
    Param* param = params().param_by_id(face.id);
    ASSERT_NE(param, nullptr);
    for (int k = 0; k < 12; ++k) {
      param->set_normalised(0.03f + 0.085f * static_cast<float>(k));
      state().change_marks[0] = ChangeMark{control, time};
      const std::size_t before = gui_.texture_records().size();
      frame(time);
      time += 0.05;
      const gui::TextureId texture = state().view.tiles.entries().at("r0").texture;
      std::vector<const gui::TextureRecord*> uploads;
      for (std::size_t r = before; r < gui_.texture_records().size(); ++r) {
        if (gui_.texture_records()[r].id == texture) uploads.push_back(&gui_.texture_records()[r]);
      }
      const double value = build_control_values(params(), state().view.layout)[0][control];
      const std::array<ReadoutLine, 2> lines{control_readout_line(face, value), readout_chars(face.label)};
      SCOPED_TRACE("line " + lines[0].text());
      ASSERT_EQ(uploads.size(), 1u);
      const gui::TextureSize size = *gui_.texture_size(texture);
      if (k == 0) {
        EXPECT_EQ(uploads[0]->action, gui::TextureAction::replace);
      } else {
        EXPECT_EQ(uploads[0]->action, gui::TextureAction::update);
        EXPECT_LE(std::uint64_t{uploads[0]->size.width} * uploads[0]->size.height * 2,
                  std::uint64_t{size.width} * size.height) << "the first line's part is less than half the window";
      }
      const float scale = gui_.input().pixels_per_point;
      EXPECT_TRUE(*gui_.texture_pixels(texture) == canvas_to_rgba8(render_readout(module, lines, 0, scale)))
          << "the texture differs from a whole render";
    }
  }
}

TEST_F(TileFrames, AMoveWithinOneStepOfTheTravelRendersNothing) {
  run(1.0);
  const ModuleLayout& module = state().view.layout.modules[0];
  std::size_t control = 0;
  while (module.face_controls[control].kind == ControlKind::switch_) ++control;
  Param* param = params().param_by_id(module.face_controls[control].id);
  param->set_normalised(0.5f);
  run(1.1);
  param->set_normalised(0.5f + 1e-6f);  // far less than 1/4096 of the travel
  EXPECT_TRUE(run(1.2).rendered.empty());
}

TEST_F(TileFrames, ScrollingRendersOnlyTilesComingIntoViewAndDropsFarOnes) {
  Did did = run(1.0);
  Names seen = as_set(did.painted);
  Names ever_freed;
  const float plate = state().view.layout.height;
  double t = 1.0;
  // Down the whole plate a wheel line at a time.
  for (int i = 0;
       i < 200 && state().view.scroll + 1.0f < plate - gui_.input().root_rect.height;
       ++i) {
    t += 0.05;
    const float before = state().view.scroll;
    did = run(t, {gui::wheel(-1.0f)});
    ASSERT_GT(state().view.scroll, before);
    SCOPED_TRACE("scroll " + std::to_string(state().view.scroll));
    for (const std::string& name : did.rendered) {
      EXPECT_FALSE(seen.count(name) && !ever_freed.count(name)) << name << " rendered again";
      EXPECT_TRUE(did.allocated.count(name)) << name << " comes into view: a new texture";
    }
    for (const std::string& name : did.painted) seen.insert(name);
    for (const std::string& name : did.freed) {
      EXPECT_FALSE(std::count(did.painted.begin(), did.painted.end(), name)) << "a visible tile is never dropped";
      ever_freed.insert(name);
    }
  }
  EXPECT_TRUE(ever_freed.count("band0")) << "the top band is far above the bottom of the plate";
  // Every entry left lies near the view.
  const float view = gui_.input().root_rect.height;
  for (const auto& [name, entry] : state().view.tiles.entries()) {
    SCOPED_TRACE(name);
    EXPECT_LT(entry.origin_y, state().view.scroll + 2.0f * view);
  }
  EXPECT_EQ(gui_.live_textures(), state().view.tiles.entries().size()) << "no texture leaks";
}

TEST_F(TileFrames, AZoomChangeRendersEveryVisibleTileOnce) {
  run(1.0);
  gui_.set_zoom_factor(1.5f);
  const Did zoomed = run(1.1);
  ASSERT_EQ(gui_.input().pixels_per_point, 1.5f);
  EXPECT_EQ(zoomed.rendered, as_set(zoomed.painted));
  EXPECT_EQ(zoomed.all.size(), zoomed.rendered.size()) << "each once";
  const Did after = run(1.2);
  EXPECT_TRUE(after.rendered.empty());
  // The uploaded images have the new density: the first band is 1260 units
  // wide.
  const TileEntry& band = state().view.tiles.entries().at("band0");
  EXPECT_EQ(gui_.texture_size(band.texture)->width, 1890u);
}

// The window closed and opened again: the textures of the old window are
// gone, so every visible tile is uploaded anew; nothing is replaced on a
// texture of the old window.
TEST_F(TileFrames, AReopenedWindowGetsNewTextures) {
  const Did first = run(1.0);
  close();
  open(2.0);
  const Did again = run(2.1);
  EXPECT_EQ(again.allocated, as_set(again.painted));
  EXPECT_EQ(again.allocated, as_set(first.painted));
  EXPECT_EQ(gui_.live_textures(), state().view.tiles.entries().size());
}

// A frame whose tiles' inputs equal the last frame's paints that frame's
// tiles again without planning them, and takes the controls' values as they
// were while no parameter changed. Whatever changed in between, a frame
// uploads and paints what a frame planned afresh would: after each change,
// a second frame at the same time with what was kept forgotten finds every
// texture current and paints the same, at the same places.
TEST_F(TileFrames, AFrameAfterAnyChangePaintsWhatAFreshPlanPaints) {
  const StripLayout& strip = state().view.layout.strip_layout;
  state().view.scroll = strip.rule_y - 100.0f;  // the strip in view, some controls above it
  const Rect key = strip.step_keys[3];
  const ModuleLayout& module = state().view.layout.modules.back();
  Param* knob = params().param_by_id(module.face_controls[0].id);
  ASSERT_NE(knob, nullptr);
  using Events = std::vector<gui::InputEvent>;
  // Each makes its change and gives the frame's events.
  struct Change {
    const char* name;
    std::function<Events()> make;
    double seconds;  // after the last frame
  };
  const auto none = [](const std::function<void()>& change) {
    return [change] {
      change();
      return Events{};
    };
  };
  const Change changes[] = {
      {"nothing", none([] {}), 0.03},
      {"the playing position", none([&] { link().status().position.store(1); }), 0.03},
      {"nothing while playing", none([] {}), 0.03},
      {"the next playing step", none([&] { link().status().position.store(2); }), 0.03},
      {"the transposition", none([&] { link().status().transpose.store(5); }), 0.03},
      {"a step's notes", none([&] { state().strip.sequence.patterns[0].steps[2].note_count = 0; }), 0.03},
      {"a knob's value", none([&] { knob->set_normalised(knob->normalised() > 0.5f ? 0.2f : 0.8f); }), 0.03},
      {"a readout message",
       none([&] { state().readout = ReadoutMessage{readout_chars("OCTAVE"), readout_chars("4"), 10.0}; }), 0.03},
      {"the message's end", none([] {}), 1.6},
      {"a wheel line up", [] { return Events{gui::wheel(1.0f)}; }, 0.03},
      {"the pointer over a step key",
       [&] { return Events{gui::pointer_to(key.x + key.width / 2, key.y + key.height / 2 - state().view.scroll)}; },
       0.03},
      {"the pointer resting there", none([] {}), 0.5},
      {"the pointer away", [] { return Events{gui::pointer_to(5.0f, 5.0f)}; }, 0.03},
      {"the zoom", none([&] { gui_.set_zoom_factor(1.5f); }), 0.03},
      {"stopped", none([&] { link().status().position.store(-1); }), 0.03},
  };
  // The texture paints of the frames since `before`.
  const auto texture_paints = [&](std::size_t before) {
    std::vector<std::pair<std::string, Rect>> out;
    for (std::size_t p = before; p < gui_.paints().size(); ++p) {
      if (const auto* paint = std::get_if<gui::TexturePaint>(&gui_.paints()[p].shape)) {
        out.emplace_back(names_.at(paint->id.index), paint->rect);
      }
    }
    return out;
  };
  double t = 10.0;
  run(t);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    t += change.seconds;
    const std::size_t before = gui_.paints().size();
    run(t, change.make());
    const auto kept = texture_paints(before);
    ASSERT_FALSE(kept.empty());
    ASSERT_NE(state().planned_from, nullptr) << "every tile of the plan rendered";
    state().planned_from.reset();
    state().view.controls_read.reset();
    const std::size_t fresh_before = gui_.paints().size();
    const Did fresh = run(t);
    EXPECT_TRUE(fresh.rendered.empty()) << "a fresh plan finds every texture current; first: "
                                        << (fresh.rendered.empty() ? "" : *fresh.rendered.begin());
    EXPECT_EQ(texture_paints(fresh_before), kept);
  }
}

// The names of the tiles a frame would render now, planned as the frame
// plans them (the state's slots as set, not as the pointer would set them).
Names planned(EditorState& state, gui::ScriptedContext& gui, double time) {
  Names names;
  gui.run_frame({time}, [&](gui::Context& ctx) {
    FrameWork frame = read_frame_inputs(ctx);
    frame.control_values = build_control_values(*state.params, state.view.layout);
    compute_mod_rings(state, frame);
    frame.readouts = choose_readouts(state.view.layout, state.change_marks, state.readout, frame.control_values,
                                     frame.now, state.view.scroll, frame.view_height);
    TilePlan plan = plan_tiles(state.view, state.strip, frame);
    for (const TileJob& job : plan.jobs) names.insert(job.name);
    std::vector<TileResult> results = render_tiles(plan.jobs, tile_workers());
    upload_tiles(state.view.tiles, ctx, results);
  });
  return names;
}

// A hovered step key: the two step keys involved render again; the other
// keys, and the head, settings and step editor, which draw no step key, are
// reused. A hovered head key renders the head alone.
TEST_F(TileFrames, AHoveredStepKeyRendersThatKeyAlone) {
  state().view.scroll = state().view.layout.strip_layout.rule_y - 100.0f;
  run(1.0);
  EXPECT_TRUE(planned(state(), gui_, 1.05).empty());
  state().strip.hover = {EditorAction::select_step, 5};
  EXPECT_EQ(planned(state(), gui_, 1.1), (Names{"step5"}));
  state().strip.hover = {EditorAction::select_step, 6};
  EXPECT_EQ(planned(state(), gui_, 1.2), (Names{"step5", "step6"}));
  state().strip.hover = {EditorAction::select_pattern, 2};
  EXPECT_EQ(planned(state(), gui_, 1.3), (Names{"head", "step6"}));
}

// A tooltip card is rendered once per control, flip and scale, painted last,
// and reused when it shows again.
TEST_F(TileFrames, ATooltipCardIsRenderedOnceAndPaintedLast) {
  run(1.0);
  Names names;
  std::vector<std::string> painted;
  const auto frame_with_tooltip = [&](double time) {
    names.clear();
    gui_.run_frame({time}, [&](gui::Context& ctx) {
      FrameWork frame = read_frame_inputs(ctx);
      frame.control_values = build_control_values(*state().params, state().view.layout);
      compute_mod_rings(state(), frame);
      frame.readouts = choose_readouts(state().view.layout, state().change_marks, state().readout, frame.control_values,
                                       frame.now, state().view.scroll, frame.view_height);
      frame.tooltip = TooltipTarget{0, 1, false};
      const std::size_t before = gui_.texture_records().size();
      draw_tiles(state(), ctx, frame);
      for (std::size_t r = before; r < gui_.texture_records().size(); ++r) names.insert(gui_.texture_records()[r].name);
    });
  };
  frame_with_tooltip(1.1);
  EXPECT_EQ(names, (Names{"tip0-1-false"}));
  const auto& paint = std::get<gui::TexturePaint>(gui_.paints().back().shape);
  EXPECT_EQ(paint.id, state().view.tiles.entries().at("tip0-1-false").texture) << "painted last";
  run(1.2);  // no tooltip: the card's texture stays (it is near the view)
  frame_with_tooltip(1.3);
  EXPECT_TRUE(names.empty()) << "reused";
}

}  // namespace
}  // namespace drovmere
