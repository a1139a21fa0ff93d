// The editor's frame through the scripted GUI context: nothing before the
// window's set-up, the sync with the link, the status copy, the plate layout
// and its key, control values, the zoom click, the zoom buttons a screen
// cannot hold and the repaint requests.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/control_values.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/siphash.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/plate/plate_tiles.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

class EditorFrame : public EditorTest {
 protected:
  void SetUp() override { make_editor(); }

  // Changes the link's current patch as another writer would.
  template <typename Change>
  void change_shared(Change change, bool raise_generation) {
    {
      auto patch = link().lock_patch();
      change(*patch->sequence);
    }
    if (raise_generation) link().raise_generation();
  }
};

TEST_F(EditorFrame, DoesNothingBeforeTheWindowsSetUp) {
  // The frame callback runs, but the set-up callback never ran.
  gui_.run_frame({0.5, {gui::key_press(gui::Key::s, {.ctrl = true, .command = true})}},
                 [&](gui::Context& ctx) { editor_frame(*handle_->state(), ctx); });
  FrameOutcome outcome;
  gui_.run_frame({0.6}, [&](gui::Context& ctx) { outcome = draw_editor(state(), ctx); });

  EXPECT_FALSE(outcome.ran);
  EXPECT_TRUE(gui_.repaints().empty());
  EXPECT_EQ(state().sends.seen_generation, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(state().view.layout_key, 0u);
  EXPECT_FALSE(state().readout.has_value());  // the save key was not handled
}

TEST_F(EditorFrame, FirstFrameCopiesTheSequenceAndLaysThePlateOutAgain) {
  // A change of the shared patch that raised no generation: the state built
  // before it does not have it, the first frame copies it all the same.
  change_shared([](Sequence& s) { s.patterns[0].length = 5; }, false);
  ASSERT_NE(state().strip.sequence.patterns[0].length, 5);
  open();
  frame(0.1);
  EXPECT_EQ(state().strip.sequence.patterns[0].length, 5);
  EXPECT_EQ(state().sends.seen_generation, link().generation());
  EXPECT_EQ(state().view.layout_key, plate_layout_key(state().strip));
  EXPECT_NE(state().view.layout_key, 0u);
}

TEST_F(EditorFrame, CopiesTheSharedSequenceOnlyWhenTheGenerationMoved) {
  open();
  frame(0.1);
  change_shared([](Sequence& s) { s.patterns[3].swing = 123; }, false);
  frame(0.2);
  EXPECT_NE(state().strip.sequence.patterns[3].swing, 123) << "copied without a new generation";

  change_shared([](Sequence& s) { s.patterns[4].swing = 456; }, true);
  frame(0.3);
  EXPECT_EQ(state().strip.sequence.patterns[3].swing, 123);
  EXPECT_EQ(state().strip.sequence.patterns[4].swing, 456);
  EXPECT_EQ(state().strip.sequence, *link().lock_patch()->sequence);
  EXPECT_EQ(state().sends.seen_generation, link().generation());
}

TEST_F(EditorFrame, EditorsOwnSendIsNotCopiedBack) {
  open();
  frame(0.1);
  // An edit of pattern 2 that is sent, and one of pattern 5 that is not yet:
  // a copy of the shared sequence would lose the second.
  state().strip.sequence.patterns[2].swing = 250;
  state().strip.sequence.patterns[5].swing = 500;
  const std::uint64_t before = link().generation();
  ASSERT_TRUE(send_working_pattern(state().sends, state().strip.sequence, 2));
  ASSERT_EQ(link().generation(), before + 1);
  frame(0.2);
  EXPECT_EQ(state().strip.sequence.patterns[5].swing, 500);
  EXPECT_EQ(link().lock_patch()->sequence->patterns[2].swing, 250);
}

TEST_F(EditorFrame, SyncKeepsTheSelectionInsideTheCopiedPattern) {
  struct Case {
    std::string name;
    std::uint64_t pattern;
    std::uint64_t step;
    std::uint8_t new_length;
    std::uint64_t expected_pattern;
    std::uint64_t expected_step;
  };
  const std::vector<Case> cases = {
      {"step beyond the new length moves to its last step", 1, 40, 16, 1, 15},
      {"step inside the length stays", 1, 10, 16, 1, 10},
      {"last step of the new length stays", 1, 15, 16, 1, 15},
      {"pattern beyond 7 is limited to 7", 9, 3, 4, 7, 3},
      {"one-step pattern", 1, 63, 1, 1, 0},
  };
  open();
  frame(0.1);
  double now = 0.2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state().strip.selected_pattern = c.pattern;
    state().strip.selected_step = c.step;
    change_shared([&](Sequence& s) { s.patterns[c.expected_pattern].length = c.new_length; }, true);
    frame(now += 0.1);
    EXPECT_EQ(state().strip.selected_pattern, c.expected_pattern);
    EXPECT_EQ(state().strip.selected_step, c.expected_step);
  }
}

TEST_F(EditorFrame, PoisonedPresetLockSkipsTheCopyButRecordsTheGeneration) {
  open();
  frame(0.1);
  const Sequence before = state().strip.sequence;
  change_shared([](Sequence& s) { s.patterns[6].swing = 700; }, true);
  try {
    auto held = link().lock_patch();
    throw std::runtime_error("a holder fails");
  } catch (const std::runtime_error&) {
  }
  frame(0.2);
  EXPECT_EQ(state().strip.sequence, before);
  EXPECT_EQ(state().sends.seen_generation, link().generation());
}

TEST_F(EditorFrame, FollowsThePlayingPositionAndTransposeEveryFrame) {
  open();
  frame(0.1);
  link().status().position.store(5 + (3 << 8) + (2 << 16));
  link().status().transpose.store(-7);
  frame(0.2);
  EXPECT_EQ(state().strip.playing, 5 + (3 << 8) + (2 << 16));
  EXPECT_EQ(state().strip.transpose, -7);
  link().status().position.store(-1);
  link().status().transpose.store(0);
  frame(0.3);
  EXPECT_EQ(state().strip.playing, -1);
  EXPECT_EQ(state().strip.transpose, 0);
}

TEST(PlateLayoutKey, HashesNoteCountRecordFlagAndPattern) {
  struct Case {
    std::string name;
    std::uint8_t notes;
    bool record;
    std::uint64_t pattern;
    std::uint8_t record_byte;  // what the key holds of the flag
  };
  const std::vector<Case> cases = {
      {"empty step, recording", 0, true, 3, 1},
      {"empty step, not recording", 0, false, 3, 0},
      {"notes hide the record flag", 2, true, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripState strip;
    strip.selected_pattern = c.pattern;
    strip.selected_step = 9;
    strip.record = c.record;
    strip.sequence.patterns[c.pattern].steps[9].note_count = c.notes;
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 8; ++i) bytes.push_back(i == 0 ? c.notes : 0);
    bytes.push_back(c.record_byte);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(c.pattern >> (8 * i)));
    EXPECT_EQ(plate_layout_key(strip), siphash13(0, 0, bytes));
  }
}

TEST_F(EditorFrame, LaysThePlateOutAgainOnlyWhenItsKeyChanges) {
  change_shared(
      [](Sequence& s) {
        s.patterns[0].steps[0].note_count = 0;
        s.patterns[0].steps[1].note_count = 0;
        s.patterns[0].steps[2].note_count = 2;
        s.patterns[0].steps[3].note_count = 2;
        s.patterns[0].length = 16;
      },
      true);
  open();
  frame(0.1);
  // A mark in the layout shows whether it was made again.
  const auto mark = [&] { state().view.layout.height = -1.0f; };
  const auto remade = [&] { return state().view.layout.height != -1.0f; };

  struct Case {
    std::string name;
    std::function<void(StripState&)> change;
    bool remade;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](StripState&) {}, false},
      {"another empty step", [](StripState& s) { s.selected_step = 1; }, false},
      {"record on over an empty step", [](StripState& s) { s.record = true; }, true},
      {"a step with two notes", [](StripState& s) { s.selected_step = 2; }, true},
      {"record off over a step with notes", [](StripState& s) { s.record = false; }, false},
      {"another step with two notes", [](StripState& s) { s.selected_step = 3; }, false},
      {"another pattern", [](StripState& s) { s.selected_pattern = 4; }, true},
  };
  double now = 0.2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mark();
    c.change(state().strip);
    frame(now += 0.1);
    EXPECT_EQ(remade(), c.remade);
    EXPECT_EQ(state().view.layout_key, plate_layout_key(state().strip));
    if (c.remade) {
      EXPECT_EQ(state().view.layout.strip_layout, layout_plate(state().strip).strip_layout);
    }
  }
}

TEST_F(EditorFrame, ControlValuesAreTheParametersPlainValues) {
  // Every control of the plate reads back the plain value its parameter
  // holds, through the travel curve and its inverse.
  const ControlValues values_before = build_control_values(params(), state().view.layout);
  for (std::size_t m = 0; m < state().view.layout.modules.size(); ++m) {
    const ModuleLayout& module = state().view.layout.modules[m];
    for (std::size_t c = 0; c < module.face_controls.size(); ++c) {
      const FaceControl& control = module.face_controls[c];
      SCOPED_TRACE(control.id);
      Param* param = params().param_by_id(control.id);
      ASSERT_NE(param, nullptr);
      EXPECT_NEAR(values_before[m][c], param->plain(), 1e-4 * (1.0 + std::fabs(param->plain())));
      const double target = control.kind == ControlKind::switch_
                                ? static_cast<double>(control.options.size() - 1)
                                : control.min + 0.3 * (control.max - control.min);
      param->set_plain(static_cast<float>(target));
      const double read = control_plain_value(params(), control);
      EXPECT_NEAR(read, param->plain(), 1e-4 * (1.0 + std::fabs(param->plain())));
    }
  }
}

TEST(ControlPlainValue, ControlWithoutParameterStopsTheProgram) {
  const SynthParams params;
  FaceControl control;
  control.id = "no_such_control";
  EXPECT_DEATH((void)control_plain_value(params, control), "the face has no parameter for no_such_control");
}

TEST(SelectedZoomButton, ByTheNearestFactor) {
  struct Case {
    float zoom;
    std::uint8_t button;
  };
  const Case cases[] = {{1.0f, 0},  {1.5f, 1},  {2.0f, 2},   {1.505f, 1}, {1.995f, 2},
                        {1.25f, 0}, {1.52f, 0}, {0.5f, 0},   {3.0f, 0},   {std::nanf(""), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    EXPECT_EQ(selected_zoom_button(c.zoom), c.button);
  }
}

TEST_F(EditorFrame, ZoomClickSetsTheZoomAndAsksForTheZoomedPlatesSize) {
  open();
  struct Case {
    float zoom;
    WindowSizeF32 size;
  };
  const Case cases[] = {{1.5f, {1890.0f, 1350.0f}}, {2.0f, {2520.0f, 1800.0f}}, {1.0f, {1260.0f, 900.0f}}};
  double now = 0.1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    gui_.clear_records();
    gui_.run_frame({now += 0.1}, [&](gui::Context& ctx) {
      FrameWork work = read_frame_inputs(ctx);
      work.zoom_click = c.zoom;
      apply_zoom_click(ctx, work);
    });
    ASSERT_EQ(gui_.zoom_requests().size(), 1u);
    EXPECT_EQ(gui_.zoom_requests()[0].zoom, c.zoom);
    ASSERT_EQ(gui_.window_size_requests().size(), 1u);
    EXPECT_EQ(gui_.window_size_requests()[0].size.width, c.size.width);
    EXPECT_EQ(gui_.window_size_requests()[0].size.height, c.size.height);
    // The next frame has the new zoom and the window's new size.
    FrameWork next;
    gui_.run_frame({now += 0.1}, [&](gui::Context& ctx) { next = read_frame_inputs(ctx); });
    EXPECT_EQ(next.zoom, c.zoom);
    EXPECT_EQ(next.scale, c.zoom);
    EXPECT_EQ(gui_.logical_size().width, c.size.width);
  }
}

TEST_F(EditorFrame, NoZoomClickTouchesNeitherZoomNorWindow) {
  open();
  frame(0.1);
  frame(0.2);
  EXPECT_TRUE(gui_.zoom_requests().empty());
  EXPECT_TRUE(gui_.window_size_requests().empty());
}

// Per screen width and display scale: the zoom buttons whose factor would
// make the plate (1260 points) wider than the screen are disabled, the window
// opens within the screen (a display scale whose 100 % would not fit starts
// at the largest that does), and, where a row draws a frame (one row per
// set of disabled buttons, at the smaller scales: a frame renders the whole
// view), the zoom tile the window is given is the buttons' picture with
// those buttons disabled.
TEST_F(EditorFrame, ZoomButtonsThatWouldNotFitTheScreenAreDisabled) {
  struct Case {
    const char* name;
    float screen;  // work area width, pixels
    float dpi_scale;
    std::uint8_t disabled;  // bit k: button k (100 %, 150 %, 200 %)
    float opens_at;         // display scale
    bool drawn = false;     // a frame is drawn and its zoom tile compared
  };
  const Case cases[] = {
      {"1920 at 1: 200 % would be 2520", 1920, 1.0f, 0b100, 1.0f, true},
      {"1920 at 1.5: 150 % would be 2835", 1920, 1.5f, 0b110, 1.5f, true},
      {"1920 at 2: 100 % would be 2520", 1920, 2.0f, 0b110, 1920.0f / 1260.0f},
      {"1920 at 3", 1920, 3.0f, 0b110, 1920.0f / 1260.0f},
      {"2560 at 1", 2560, 1.0f, 0b000, 1.0f, true},
      {"2560 at 1.5: 200 % would be 3780", 2560, 1.5f, 0b110, 1.5f},
      {"2520 at 1: 200 % just fits", 2520, 1.0f, 0b000, 1.0f},
      {"2519 at 1", 2519, 1.0f, 0b100, 1.0f},
      {"1890 at 1: 150 % just fits", 1890, 1.0f, 0b100, 1.0f},
      {"1889 at 1", 1889, 1.0f, 0b110, 1.0f},
      {"2835 at 1.5: 150 % just fits", 2835, 1.5f, 0b100, 1.5f},
      {"1600 at 1", 1600, 1.0f, 0b110, 1.0f},
      {"1260 at 0.5: 200 % just fits", 1260, 0.5f, 0b000, 0.5f},
      {"800 at 0.5: 150 % would be 945", 800, 0.5f, 0b110, 0.5f},
      {"5040 at 2: 200 % just fits", 5040, 2.0f, 0b000, 2.0f},
      {"7680 at 3: 6 pixels per point", 7680, 3.0f, 0b000, 3.0f},
  };
  double now = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui::ScriptedContext::Options options;
    options.dpi_scale = c.dpi_scale;
    options.work_area = WindowSizeF32{c.screen, 4320.0f};
    gui::ScriptedContext gui(options);
    gui.open(*handle_->glue(), setter_, now += 0.1);
    if (c.drawn) gui.frame({now += 0.1});
    FrameWork work;
    gui.run_frame({now += 0.1}, [&](gui::Context& ctx) { work = read_frame_inputs(ctx); });
    EXPECT_EQ(work.disabled_zoom_buttons, c.disabled);
    EXPECT_EQ(work.selected_zoom_button, 0);
    EXPECT_FLOAT_EQ(gui.dpi_scale(), c.opens_at);
    EXPECT_LE(std::lround(gui.logical_size().width * gui.dpi_scale()), std::lround(c.screen)) << "within the screen";

    if (!c.drawn) {
      gui.close();
      continue;
    }
    std::optional<std::vector<std::uint8_t>> zoom_tile;
    for (const gui::TextureRecord& record : gui.texture_records()) {
      if (record.action == gui::TextureAction::allocate && record.name == "zoom") zoom_tile = record.pixels;
    }
    ASSERT_TRUE(zoom_tile.has_value()) << "the zoom buttons are in view";
    const Canvas expected = render_zoom_buttons(state().view.layout, 0, 0, 0, work.scale, c.disabled);
    EXPECT_TRUE(*zoom_tile == canvas_to_rgba8(expected)) << "the zoom tile shows the disabled buttons";
    gui.close();
  }
}

TEST_F(EditorFrame, KeepsTheScrollOffsetWholeAndInRange) {
  open();
  frame(0.1);
  const float largest = state().view.layout.height - 900.0f;
  ASSERT_GT(largest, 0.0f);
  struct Case {
    float scroll;
    float expected;
  };
  const Case cases[] = {{-20.0f, 0.0f}, {10.5f, 11.0f}, {10.4f, 10.0f}, {1e9f, std::round(largest)}};
  double now = 0.2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scroll);
    state().view.scroll = c.scroll;
    frame(now += 0.1);
    EXPECT_EQ(state().view.scroll, c.expected);
  }
}

// A stopped editor with nothing moving asks for no frame; while the
// sequencer runs (its running flag, or a playing position the strip shows)
// frames follow at least every 0.03 s.
TEST_F(EditorFrame, FramesFollowOnlyARunningSequencer) {
  struct Case {
    const char* name;
    std::uint8_t running;
    std::int64_t position;
    std::optional<double> delay;  // none: no frame asked for
  };
  const std::vector<Case> cases = {
      {"stopped", 0, -1, std::nullopt},
      {"running flag set", 1, -1, MAX_FRAME_GAP_S},
      {"playing position", 0, 2 + (1 << 8), MAX_FRAME_GAP_S},
      {"running and playing", 1, 5, MAX_FRAME_GAP_S},
  };
  open();
  double now = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link().status().running.store(c.running);
    link().status().position.store(c.position);
    gui_.clear_records();
    const FrameOutcome outcome = draw(now += 0.1);
    ASSERT_TRUE(outcome.ran);
    if (!c.delay) {
      EXPECT_EQ(outcome.next.kind, NextFrame::Kind::none);
      EXPECT_TRUE(gui_.repaints().empty());
      continue;
    }
    EXPECT_EQ(outcome.next, (NextFrame{NextFrame::Kind::after, *c.delay}));
    ASSERT_EQ(gui_.repaints().size(), 1u);
    EXPECT_DOUBLE_EQ(gui_.repaints()[0].delay, *c.delay);
  }
}

TEST_F(EditorFrame, ActiveGestureAsksForTheNextFrameAtOnce) {
  open();
  frame(0.05);
  // A press held on the first control's body: its gesture stays active.
  const Rect body = state().view.layout.modules[0].placements[0].body;
  const float x = body.x + body.width / 2;
  const float y = body.y + body.height / 2 - state().view.scroll;
  gui_.clear_records();
  EXPECT_EQ(draw(0.1, {gui::primary_press(x, y)}).next.kind, NextFrame::Kind::now);
  EXPECT_NE(state().pointer.drag.phase, DragPhase::idle);
  ASSERT_EQ(gui_.repaints().size(), 1u);
  EXPECT_EQ(gui_.repaints()[0].delay, 0.0);
}

TEST_F(EditorFrame, FrameJustAfterAFreshLineGoesStale) {
  open();
  frame(1.0);
  state().change_marks[1] = ChangeMark{0, 1.0};
  gui_.clear_records();
  // 1.495 s after the change, 5 ms are left: the next frame 25 ms later.
  EXPECT_NEAR(draw(2.495).next.delay, 0.025, 1e-9);
  ASSERT_EQ(gui_.repaints().size(), 1u);
  EXPECT_NEAR(gui_.repaints()[0].delay, 0.025, 1e-9);
}

}  // namespace
}  // namespace drovmere
