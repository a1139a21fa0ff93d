// Values the host applies late: the program's parameter setter queues each
// value until the audio side's next block, so the frame whose input set it
// still reads, and draws, the old value. Every change of a control's value,
// whatever made it, is drawn all the same: the frame that set a value asks
// for the next frame at once, and the window's poll between frames brings a
// frame as soon as a control's parameter holds another value than the one
// drawn - and none while nothing changes.
//
// The audio side is played by the test: it applies the pending values
// between frames, as a block would.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/params/param_setter.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/tests/input_test_support.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/plate/plate_tiles.hpp"

namespace drovmere {
namespace {

using editor_test::CTRL;
using editor_test::InputTest;
using gui::Key;
using gui::key_press;
using gui::pointer_to;
using gui::primary_press;
using gui::primary_release;

using ControlAt = std::pair<std::size_t, std::size_t>;

class LateValues : public InputTest {
 protected:
  // An editor whose window opens over a queued setter, as the program's.
  void SetUp() override { fresh_late_editor(); }
  void TearDown() override {
    if (handle_) close();
  }

  void fresh_late_editor(const std::optional<std::string>& file = std::nullopt) {
    if (handle_) close();
    make_editor(file);
    std::vector<Param*> all;
    for (const ParamListEntry& entry : params().param_list()) all.push_back(entry.param);
    queued_ = std::make_unique<QueuedParamSetter>(std::move(all));
    gui_.open(*handle_->glue(), *queued_, now_);
    step({});
  }

  // What the audio side does after a block.
  void audio_block() { queued_->apply_pending(); }
  // One of the window's wake-ups, a poll interval after the last frame.
  bool poll() { return gui_.poll(now_ += 0.025); }

  // Scrolls the control's module so that its readout window and the
  // control lie in view, and rests the pointer on the control.
  void show(ControlAt at) {
    const ModuleLayout& module = state().view.layout.modules[at.first];
    state().view.scroll = std::round(module.readout.y - 20.0f);
    ASSERT_LT(body_of(at).bottom(), state().view.scroll + view_height()) << "the control is in view";
    step({});
    const gui::Pos2 p = centre(body_of(at));
    step({pointer_to(p.x, p.y)});
  }

  // Whether the control's tile and its module's readout window show the
  // parameter's value now: the value the frame drew for the control, and
  // the readout window's texture against a render of its line.
  ::testing::AssertionResult drawn_as_it_is(ControlAt at) {
    const FaceControl& control = control_at(at);
    const double value = control_plain_value(params(), control);
    const std::optional<ControlsRead>& read = state().view.controls_read;
    if (!read) return ::testing::AssertionFailure() << "no frame read the controls";
    if (read->values[at.first][at.second] != value) {
      return ::testing::AssertionFailure() << "the control was drawn at " << read->values[at.first][at.second]
                                           << ", its parameter holds " << value;
    }
    const ModuleLayout& module = state().view.layout.modules[at.first];
    const auto entry = state().view.tiles.entries().find("r" + std::to_string(at.first));
    if (entry == state().view.tiles.entries().end()) return ::testing::AssertionFailure() << "no readout tile";
    const std::array<ReadoutLine, 2> lines{control_readout_line(control, value), readout_chars(control.label)};
    const std::vector<std::uint8_t>* texture = gui_.texture_pixels(entry->second.texture);
    const float scale = gui_.input().pixels_per_point;
    if (texture == nullptr || *texture != canvas_to_rgba8(render_readout(module, lines, 0, scale))) {
      return ::testing::AssertionFailure() << "the readout window does not show \"" << lines[0].text() << "\"";
    }
    return ::testing::AssertionSuccess();
  }

  // The fader at its top, in view and focused, so that Home sets it to 0.
  void focus_fader_at_top(ControlAt at) {
    param_of(at).set_normalised(1.0f);
    ASSERT_NO_FATAL_FAILURE(show(at));
    state().pointer.focus = FaceTarget::control(at.first, at.second);
  }

  std::unique_ptr<QueuedParamSetter> queued_;
};

// A double click on a fader or a knob, a click on a switch, End on a focused
// fader: the frame of the input sets the value, which the parameter does not
// hold yet; the frame asks for the next at once; once the audio side has
// applied it, the next wake-up brings the frame that draws it, readout and
// all; after that, wake-ups draw nothing.
TEST_F(LateValues, EveryInputsChangeIsDrawnOnceTheAudioSideAppliedIt) {
  struct Case {
    const char* name;
    ControlKind kind;
    std::optional<std::size_t> options;
    float start;  // normalised; a double click's goes away from the default
    // The input; the events of its last frame set the value.
    std::function<std::vector<std::vector<gui::InputEvent>>(gui::Pos2)> input;
  };
  const auto double_click = [](gui::Pos2 p) {
    return std::vector<std::vector<gui::InputEvent>>{{primary_press(p.x, p.y, 1), primary_release(p.x, p.y, 1)},
                                                     {primary_press(p.x, p.y, 2)},
                                                     {primary_release(p.x, p.y, 2)}};
  };
  const std::vector<Case> cases = {
      {"a double click on a fader", ControlKind::fader, {}, -1.0f, double_click},
      {"a double click on a knob", ControlKind::knob, {}, -1.0f, double_click},
      {"a click on a switch", ControlKind::switch_, 4, 0.0f,
       [](gui::Pos2 p) {
         return std::vector<std::vector<gui::InputEvent>>{{primary_press(p.x, p.y)}, {primary_release(p.x, p.y)}};
       }},
      {"End on a focused fader", ControlKind::fader, {}, 0.35f,
       [](gui::Pos2) { return std::vector<std::vector<gui::InputEvent>>{{key_press(Key::end)}}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_late_editor();
    const ControlAt at = find_control(c.kind, c.options);
    Param& param = param_of(at);
    const float away_from_default = param.normalise(param.default_plain()) > 0.5f ? 0.05f : 0.95f;
    param.set_normalised(c.start < 0.0f ? away_from_default : c.start);
    ASSERT_NO_FATAL_FAILURE(show(at));
    state().pointer.focus = FaceTarget::control(at.first, at.second);
    state().pointer.focus_visible = true;
    const float before = param.plain();

    const std::vector<std::vector<gui::InputEvent>> frames = c.input(centre(body_of(at)));
    FrameOutcome last;
    for (const std::vector<gui::InputEvent>& events : frames) last = step(events);
    EXPECT_EQ(param.plain(), before) << "the value waits for the audio side";
    EXPECT_TRUE(queued_->has_pending());
    EXPECT_EQ(last.next.kind, NextFrame::Kind::now) << "the frame that set a value asks for the next at once";

    audio_block();
    ASSERT_NE(param.plain(), before) << "the input changed the value";
    const std::uint64_t frames_before = gui_.frames();
    EXPECT_TRUE(poll()) << "the wake-up after the audio side's block finds the value changed";
    EXPECT_EQ(gui_.frames(), frames_before + 1);
    EXPECT_TRUE(drawn_as_it_is(at));
    EXPECT_FALSE(poll()) << "drawn: the next wake-up finds nothing";
    EXPECT_EQ(gui_.frames(), frames_before + 1);
  }
}

// The frame asked for at once may come before the audio side's block: it
// draws the old value again, and the wake-up after the block draws the new.
TEST_F(LateValues, AFrameBeforeTheBlockIsFollowedByTheWakeUpAfterIt) {
  const ControlAt at = find_control(ControlKind::fader);
  Param& param = param_of(at);
  ASSERT_NO_FATAL_FAILURE(focus_fader_at_top(at));
  step({key_press(Key::home)});
  const FrameOutcome next = step({});
  EXPECT_EQ(next.next.kind, NextFrame::Kind::after) << "a frame that set nothing asks for no frame at once";
  EXPECT_EQ(param.normalised(), 1.0f) << "the value waits for the audio side";
  EXPECT_TRUE(drawn_as_it_is(at)) << "the old value, which the parameter still holds";
  EXPECT_FALSE(poll()) << "nothing changed yet";
  audio_block();
  EXPECT_EQ(param.normalised(), 0.0f);
  EXPECT_TRUE(poll());
  EXPECT_TRUE(drawn_as_it_is(at));
}

// The frames after the one that set a value come at the watch's pace, not
// the poll's: the first after the audio side's block draws the value, and
// the pace ends with it; a value that never arrives ends it after
// VALUE_WATCH_S.
TEST_F(LateValues, FramesFollowAValueSetAtThePaceUntilItIsDrawn) {
  const ControlAt at = find_control(ControlKind::fader);
  Param& param = param_of(at);
  ASSERT_NO_FATAL_FAILURE(focus_fader_at_top(at));
  const NextFrame pace{NextFrame::Kind::after, VALUE_WATCH_PACE_S};
  // A frame at the pace after the last.
  const auto paced_frame = [&] {
    now_ += VALUE_WATCH_PACE_S;
    FrameOutcome outcome;
    gui_.run_frame({now_, {}}, [&](gui::Context& ctx) { outcome = draw_editor(state(), ctx); });
    return outcome;
  };

  EXPECT_EQ(step({key_press(Key::home)}).next.kind, NextFrame::Kind::now);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(paced_frame().next, pace) << "frame " << i << " before the block";
    EXPECT_TRUE(drawn_as_it_is(at)) << "the old value, which the parameter still holds";
  }
  audio_block();
  ASSERT_EQ(param.normalised(), 0.0f);
  const FrameOutcome drawn = paced_frame();
  EXPECT_TRUE(drawn_as_it_is(at));
  EXPECT_EQ(drawn.next.kind, NextFrame::Kind::after);
  EXPECT_GT(drawn.next.delay, DEADLINE_MARGIN_S) << "drawn: the next frame waits for the readout line's end";

  // A value set to what the parameter holds never changes it: the pace
  // stops VALUE_WATCH_S after the set.
  EXPECT_EQ(step({key_press(Key::home)}).next.kind, NextFrame::Kind::now);
  const double set_at = now_;
  int paced = 0;
  for (FrameOutcome next = paced_frame(); next.next == pace; next = paced_frame()) {
    ++paced;
    ASSERT_LT(now_ - set_at, VALUE_WATCH_S + VALUE_WATCH_PACE_S) << "the pace goes on";
  }
  EXPECT_GE(now_ - set_at, VALUE_WATCH_S - 1e-9);
  EXPECT_GE(paced, 20);
}

// Values set by no input of the window: a patch file loaded with Ctrl+O
// (its values reach the parameters after the audio side's block) and a
// parameter changed by the host itself. The wake-up draws them.
TEST_F(LateValues, ValuesSetByALoadOrTheHostAreDrawnAtTheNextWakeUp) {
  fresh_late_editor("late.json");
  write_file("late.json", write_patch_json(editor_test::changed_patch()));
  const Param& first = params().row_param(0);
  const float before = first.plain();
  ASSERT_NE(before, 800.0f);
  const FrameOutcome loaded = step({key_press(Key::o, CTRL)});
  ASSERT_EQ(state().readout->line1.text(), "PRESET   LOADED");
  EXPECT_EQ(loaded.next.kind, NextFrame::Kind::now);
  EXPECT_EQ(first.plain(), before);
  audio_block();
  EXPECT_FLOAT_EQ(first.plain(), 800.0f);
  EXPECT_TRUE(poll());
  EXPECT_EQ(state().view.controls_read->values, build_control_values(params(), state().view.layout));
  EXPECT_FALSE(poll());

  // The host sets a parameter by itself (automation, a MIDI controller).
  const ControlAt at = find_control(ControlKind::knob);
  Param& param = param_of(at);
  param.set_normalised(param.normalised() > 0.5f ? 0.2f : 0.8f);
  EXPECT_TRUE(poll());
  EXPECT_EQ(state().view.controls_read->values[at.first][at.second], control_plain_value(params(), control_at(at)));
  EXPECT_FALSE(poll());
}

// The readings' check, which every wake-up of an idle window runs, looks at
// the rows' store count first: each kind of change is still seen, and once
// a store that changed nothing is seen, the count is the new mark.
TEST_F(LateValues, TheReadingsSeeEveryChangeWhateverStoredIt) {
  SynthParams& table = params();
  const PlateLayout& layout = state().view.layout;
  Param& row = param_of(find_control(ControlKind::knob));
  Param& outside = table.sequencer();  // a control's parameter that is no row of the table
  struct Case {
    const char* name;
    std::function<void()> change;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"nothing stored", [] {}, true},
      {"a row set to another value", [&] { row.set_normalised(row.normalised() > 0.5f ? 0.1f : 0.9f); }, false},
      {"a row set to the value it holds", [&] { row.set_plain(row.plain()); }, true},
      {"the sequencer switch, outside the rows", [&] { outside.set_plain(outside.plain() > 0.5f ? 0.0f : 1.0f); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlReadings readings(table, layout);
    EXPECT_TRUE(readings.hold());
    c.change();
    EXPECT_EQ(readings.hold(), c.holds);
    EXPECT_EQ(readings.hold(), c.holds) << "asked again";
  }
}

// Nothing changes: every wake-up answers no, no frame runs and none is
// asked for; a value set to what it already holds changes nothing either.
TEST_F(LateValues, AnIdleWindowDrawsNothing) {
  step({});
  gui_.clear_records();
  const std::uint64_t frames = gui_.frames();
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(poll()) << "wake-up " << i;
  const ControlAt at = find_control(ControlKind::knob);
  Param& param = param_of(at);
  param.set_plain(param.plain());
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(poll()) << "wake-up " << i << " after an unchanged value";
  EXPECT_EQ(gui_.frames(), frames);
  EXPECT_TRUE(gui_.repaints().empty());
  EXPECT_TRUE(gui_.texture_records().empty());
}

}  // namespace
}  // namespace drovmere
