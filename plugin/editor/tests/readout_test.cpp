// Readout messages and what each module's readout window shows: the message
// in the topmost visible module for 1.5 s, a changed control's line in its
// module for 1.5 s, the module's title otherwise; with no module's window in
// view, the message in the strip's status window.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "plugin/editor/readout_choice.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_tiles.hpp"
#include "plugin/editor/readout_message.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

TEST(ReadoutMessage, FillsFifteenColumnsWithAtLeastOneSpace) {
  struct Case {
    std::string label;
    std::string value;
    std::string second;
    std::string line1;
    std::string line2;
  };
  const std::vector<Case> cases = {
      {"OCTAVE", "4", "", "OCTAVE        4", "               "},
      {"PRESET", "NO FILE", "", "PRESET  NO FILE", "               "},
      {"PRESET", "LOADED", "WITH CHANGES", "PRESET   LOADED", "WITH CHANGES   "},
      {"PRESET", "SAVED", "", "PRESET    SAVED", "               "},
      {"PRESET", "NOT LOADED", "", "PRESET NOT LOAD", "               "},  // 17 characters, cut
      {"PRESET", "NOT SAVED", "", "PRESET NOT SAVE", "               "},   // 16 characters, cut
      {"PRESET", "LOADED!!", "", "PRESET LOADED!!", "               "},    // exactly 14 + 1
      {"\xC3\x84" "BC", "\xE2\x88\x92" "1", "", "\xC3\x84" "BC          \xE2\x88\x92" "1", "               "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label + " " + c.value);
    const ReadoutMessage m = readout_message(c.label, c.value, c.second, 2.5);
    EXPECT_EQ(m.line1.text(), c.line1);
    EXPECT_EQ(m.line2.text(), c.line2);
    EXPECT_EQ(m.time, 2.5);
  }
}

// A plate of modules whose readout windows lie at the given heights.
PlateLayout plate_with_readouts(const std::vector<std::pair<float, float>>& windows) {
  PlateLayout layout;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    ModuleLayout module;
    module.title = "Module " + std::to_string(i);
    module.readout = {0.0f, windows[i].first, 100.0f, windows[i].second};
    layout.modules.push_back(module);
  }
  return layout;
}

// render_readout puts a window's first line 17 below its top, 28 high, and
// the second 30 below the first, 20 high: the lines of a window at 100 span
// 117 to 167, those of one at 600 span 617 to 667.
TEST(ReadoutTarget, FirstModuleWhoseLinesAreWholeInTheView) {
  const PlateLayout layout = plate_with_readouts({{100, 84}, {100, 84}, {600, 84}});
  struct Case {
    std::string name;
    float scroll;
    float view_height;
    std::optional<std::size_t> target;
  };
  const std::vector<Case> cases = {
      {"top of the plate", 0, 900, 0},
      {"first line's top at the view's top", 117, 900, 0},
      {"a unit of the first line cut", 118, 900, 2},
      {"only the window's bottom edge in view", 183, 900, 2},
      {"window's bottom edge at the view's top", 184, 900, 2},
      {"second line's bottom at the view's bottom", 0, 167, 0},
      {"a unit of the second line cut", 0, 166, std::nullopt},
      {"window's top in view, its lines not", 0, 101, std::nullopt},
      {"the last window's first line cut", 618, 900, std::nullopt},
      {"scrolled past every window", 700, 900, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readout_target(layout, c.scroll, c.view_height), c.target);
  }
}

class ReadoutWindows : public EditorTest {
 protected:
  void SetUp() override {
    make_editor();
    open();
    frame(10.0);
  }

  // What every module shows at `now`.
  std::vector<ModuleReadout> at(double now) { return draw(now).readouts; }

  [[nodiscard]] ModuleReadout idle(std::size_t m) const {
    return {idle_readout(handle_->state()->state.view.layout.modules[m].title), true};
  }
  ModuleReadout control_line(std::size_t m, std::size_t c) {
    const ModuleLayout& module = state().view.layout.modules[m];
    const FaceControl& control = module.face_controls[c];
    return {{control_readout_line(control, control_plain_value(params(), control)), readout_chars(control.label)},
            false};
  }
};

TEST_F(ReadoutWindows, EveryModuleShowsItsTitleWhenNothingHappened) {
  const std::vector<ModuleReadout> readouts = at(10.1);
  ASSERT_EQ(readouts.size(), state().view.layout.modules.size());
  for (std::size_t m = 0; m < readouts.size(); ++m) {
    SCOPED_TRACE(state().view.layout.modules[m].title);
    EXPECT_EQ(readouts[m], idle(m));
  }
}

TEST_F(ReadoutWindows, ChangedControlShowsItsLineForOneAndAHalfSeconds) {
  const std::size_t m = 2;
  const std::size_t c = 1;
  ASSERT_GT(state().view.layout.modules[m].face_controls.size(), c);
  state().change_marks[m] = ChangeMark{c, 10.0};
  // The line shows the value the parameter holds now.
  params().param_by_id(state().view.layout.modules[m].face_controls[c].id)->set_normalised(0.75f);

  struct Case {
    double now;
    bool shown;
  };
  const Case cases[] = {{10.0, true}, {11.0, true}, {11.499, true}, {11.5, false}, {12.0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.now);
    const std::vector<ModuleReadout> readouts = at(k.now);
    EXPECT_EQ(readouts[m], k.shown ? control_line(m, c) : idle(m));
    EXPECT_EQ(readouts[m + 1], idle(m + 1));
  }
}

TEST_F(ReadoutWindows, MessageWinsInTheTopmostVisibleModuleOnly) {
  const std::size_t target = *readout_target(state().view.layout, 0.0f, 900.0f);
  const std::size_t other = target + 3;
  state().change_marks[target] = ChangeMark{0, 10.0};
  state().change_marks[other] = ChangeMark{0, 10.0};
  show_readout(state().readout, "OCTAVE", "4", "", 10.2);

  const std::vector<ModuleReadout> readouts = at(10.5);
  EXPECT_EQ(readouts[target].lines[0].text(), "OCTAVE        4");
  EXPECT_EQ(readouts[target].lines[1].text(), std::string(15, ' '));
  EXPECT_FALSE(readouts[target].idle);
  EXPECT_EQ(readouts[other], control_line(other, 0));

  // Each ends by its own time: at 11.6 the mark (10.0) is stale and the
  // message (10.2) is not; at 11.75 both are.
  EXPECT_EQ(at(11.6)[target].lines[0].text(), "OCTAVE        4");
  EXPECT_EQ(at(11.75)[target], idle(target));
}

TEST_F(ReadoutWindows, SecondMessageReplacesTheFirstAndRunsFromItsOwnTime) {
  const std::size_t target = *readout_target(state().view.layout, 0.0f, 900.0f);
  show_readout(state().readout, "OCTAVE", "4", "", 10.0);
  show_readout(state().readout, "OCTAVE", "5", "", 11.0);
  EXPECT_EQ(at(11.0)[target].lines[0].text(), "OCTAVE        5");
  EXPECT_EQ(at(12.4)[target].lines[0].text(), "OCTAVE        5");
  EXPECT_EQ(at(12.5)[target], idle(target));
}

TEST_F(ReadoutWindows, MessageGoesToTheFirstModuleWhoseWindowIsInView) {
  const PlateLayout& layout = state().view.layout;
  show_readout(state().readout, "PRESET", "SAVED", "", 10.0);
  const Rect first = layout.modules[0].readout;
  // Scrolled until the first module's window has just left the view; the
  // next row's windows lie further down than one view: no module shows it.
  state().view.scroll = first.y + first.height;
  ASSERT_FALSE(readout_target(layout, state().view.scroll, 900.0f).has_value());
  std::vector<ModuleReadout> readouts = at(10.1);
  for (std::size_t m = 0; m < readouts.size(); ++m) EXPECT_EQ(readouts[m], idle(m)) << m;

  // Further down, the first module in layout order whose window is in view.
  state().view.scroll = layout.modules[1].readout.y - 100.0f;
  const std::optional<std::size_t> target = readout_target(layout, state().view.scroll, 900.0f);
  ASSERT_TRUE(target.has_value());
  ASSERT_NE(*target, 0u);
  readouts = at(10.2);
  EXPECT_EQ(readouts[0], idle(0));
  EXPECT_EQ(readouts[*target].lines[0].text(), "PRESET    SAVED");
  for (std::size_t m = *target + 1; m < readouts.size(); ++m) EXPECT_EQ(readouts[m], idle(m)) << m;
}

// The bytes of the tile texture last uploaded under `name` by the frames
// after `frame`; empty when none.
std::vector<std::uint8_t> texture_bytes(const gui::ScriptedContext& gui, const std::string& name,
                                        std::uint64_t frame) {
  std::map<std::uint64_t, std::string> names;
  std::vector<std::uint8_t> bytes;
  for (const gui::TextureRecord& record : gui.texture_records()) {
    if (record.action == gui::TextureAction::allocate) names[record.id.index] = record.name;
    if (record.frame > frame && record.action != gui::TextureAction::free && names[record.id.index] == name) {
      bytes = record.pixels;
    }
  }
  return bytes;
}

TEST_F(ReadoutWindows, WithNoReadoutWindowInViewTheStatusWindowShowsTheMessage) {
  const PlateLayout& layout = state().view.layout;
  const Rect status = layout.strip_layout.status_window;
  // Scrolled past every module's readout window, the status window in view.
  float scroll = 0.0f;
  for (const ModuleLayout& module : layout.modules) scroll = std::max(scroll, module.readout.y + module.readout.height);
  ASSERT_LT(scroll, status.y + status.height) << "the status window lies below every readout window";
  state().view.scroll = std::round(scroll);
  ASSERT_FALSE(readout_target(layout, state().view.scroll, 900.0f).has_value());
  frame(10.1);

  // X raises the octave; its message shows in the status window.
  const FrameOutcome shown = draw(10.2, {gui::key_press(gui::Key::x)});
  ASSERT_TRUE(state().readout.has_value());
  for (std::size_t m = 0; m < shown.readouts.size(); ++m) EXPECT_EQ(shown.readouts[m], idle(m)) << m;
  const StripLayout& strip = layout.strip_layout;
  const TileImage with_message = tile_image(render_strip_head_showing(
      strip, state().strip, message_status_lines("OCTAVE        4", std::string(15, ' ')), 1.0f));
  const TileImage own_lines = tile_image(render_strip_head(strip, state().strip, 1.0f));
  ASSERT_NE(with_message.rgba, own_lines.rgba) << "the message's lines look other than the status";
  EXPECT_EQ(texture_bytes(gui_, "head", gui_.frames() - 1), with_message.rgba);
  EXPECT_EQ(shown.next.kind, NextFrame::Kind::after) << "a frame comes when the message is due to end";

  // The status window's own lines are back once the message is 1.5 s old.
  frame(11.69);
  EXPECT_TRUE(texture_bytes(gui_, "head", gui_.frames() - 1).empty()) << "the message still shows at 1.49 s";
  frame(11.71);
  EXPECT_EQ(texture_bytes(gui_, "head", gui_.frames() - 1), own_lines.rgba);

  // With a module's readout window in view the message goes there and the
  // status window keeps its own lines.
  state().view.scroll = std::round(scroll) - 100.0f;
  ASSERT_TRUE(readout_target(layout, state().view.scroll, 900.0f).has_value());
  const FrameOutcome in_module = draw(12.0, {gui::key_press(gui::Key::z)});
  EXPECT_EQ(in_module.readouts[*readout_target(layout, state().view.scroll, 900.0f)].lines[0].text(),
            "OCTAVE        3");
  EXPECT_TRUE(texture_bytes(gui_, "head", gui_.frames() - 1).empty()) << "the head keeps its own lines";
}

// Where a message goes over the plate's own layout, by scroll position and
// view height: to the first module whose readout window has both its lines
// whole in the view (render_readout: from 17 to 67 below the window's top),
// else to the strip's status window when both its lines are whole in the
// view (from 10 to 46 below its top), else nowhere. A window of which only
// an edge shows never takes it.
TEST_F(ReadoutWindows, AMessageGoesWhereBothItsLinesAreWholeOnScreen) {
  const PlateLayout& layout = state().view.layout;
  const auto module_named = [&](const std::string& id) {
    for (std::size_t m = 0; m < layout.modules.size(); ++m) {
      if (layout.modules[m].id == id) return m;
    }
    ADD_FAILURE() << "no module " << id;
    return std::size_t{0};
  };
  const std::size_t sequencer = module_named("sequencer");
  const std::size_t delay = module_named("delay");
  const float readout = layout.modules[sequencer].readout.y;
  const float delay_readout = layout.modules[delay].readout.y;
  const float status = layout.strip_layout.status_window.y;
  const float end = layout.height - 900.0f;
  ASSERT_GT(status, readout + 84.0f) << "the status window lies below the sequencer's readout window";
  // Three wheel steps (150 units) above the plate's end only the bottom edge
  // of the sequencer's readout window is in view.
  ASSERT_LT(readout + 17.0f, end - 150.0f);
  ASSERT_GT(readout + 84.0f, end - 150.0f);
  const std::string STATUS = "status";
  const std::string NONE = "none";
  struct Case {
    std::string name;
    float scroll;
    float view_height;
    std::string shown_in;  // a module's id, STATUS or NONE
  };
  const std::vector<Case> cases = {
      {"the sequencer's lines whole at the view's top", readout + 17, 900, "sequencer"},
      {"its first line cut by a unit", readout + 18, 900, STATUS},
      {"only its window's bottom edge in view", readout + 80, 900, STATUS},
      {"the plate's end", end, 900, STATUS},
      {"three wheel steps above the plate's end", end - 150, 900, STATUS},
      {"the delay row's lines whole at the view's top", delay_readout + 17, 900, "delay"},
      {"the delay row's lines cut, the sequencer's whole", delay_readout + 18, 900, "sequencer"},
      {"a short view: the status lines whole at its bottom", status + 46 - 300, 300, STATUS},
      {"a short view: the status's second line cut by a unit", status + 45 - 300, 300, NONE},
      {"a short view: the status's first line at its top", status + 10, 300, STATUS},
      {"a short view: the status's first line cut by a unit", status + 11, 300, NONE},
  };
  double now = 20.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show_readout(state().readout, "PRESET", "SAVED", "", now);
    const std::optional<std::size_t> target = readout_target(layout, c.scroll, c.view_height);
    const std::optional<std::array<ReadoutLine, 2>> in_status =
        status_window_message(layout, state().readout, now, c.scroll, c.view_height);
    if (c.shown_in == STATUS || c.shown_in == NONE) {
      EXPECT_FALSE(target.has_value()) << layout.modules[target.value_or(0)].id;
      EXPECT_EQ(in_status.has_value(), c.shown_in == STATUS);
    } else {
      ASSERT_TRUE(target.has_value());
      EXPECT_EQ(layout.modules[*target].id, c.shown_in);
      EXPECT_FALSE(in_status.has_value());
    }
    if (c.view_height != 900) continue;
    // Through a frame at the window's own view height: the modules' windows
    // and the head tile show it as chosen.
    state().view.scroll = c.scroll;
    const std::uint64_t before = gui_.frames();
    const FrameOutcome outcome = draw(now += 0.1);
    for (std::size_t m = 0; m < outcome.readouts.size(); ++m) {
      const bool shows = layout.modules[m].id == c.shown_in;
      EXPECT_EQ(outcome.readouts[m].lines[0].text() == "PRESET    SAVED", shows) << layout.modules[m].id;
    }
    const std::vector<std::uint8_t> head = texture_bytes(gui_, "head", before);
    const TileImage with_message = tile_image(render_strip_head_showing(
        layout.strip_layout, state().strip, message_status_lines("PRESET    SAVED", std::string(15, ' ')), 1.0f));
    EXPECT_EQ(!head.empty() && head == with_message.rgba, c.shown_in == STATUS);
    // Past the message's time, for the next row.
    frame(now += 2.0);
  }
}

}  // namespace
}  // namespace drovmere
