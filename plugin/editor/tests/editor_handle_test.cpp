// The editor handle and the window's set-up: the window request, the glue's
// callbacks, the start-up patch loaded once across openings, the GUI handle,
// the font, and the start-up load when no window can open.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "plugin/editor/readout_message.hpp"
#include "plugin/face/text/embedded_font.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"
#include "plugin/editor/window_request.hpp"

namespace drovmere {
namespace {

using editor_test::changed_patch;
using editor_test::EditorTest;
using editor_test::LogCapture;

// The fixture is used as is: each test builds its editor with make_editor, which may name a
// start-up patch file, and then drives it with open, frame, draw and close.
class EditorSetUp : public EditorTest {};

// Every field of the window request is pinned to a plain value, so changing the size limits, the
// frame pacing or the OpenGL surface means changing this test too.
TEST(EditorWindowRequest, AsksForTheWindowOfThePlate) {
  const WindowRequest r = editor_window_request();
  EXPECT_EQ(r.title, "Drovmere");
  EXPECT_EQ(r.size_unit, WindowSizeUnit::logical);
  // Both limits are optional, so they are asserted before being dereferenced. The largest size is
  // twice the smallest on each side (2520 = 2 × 1260, 1800 = 2 × 900), and the initial size equals
  // the smallest.
  ASSERT_TRUE(r.smallest_size && r.largest_size);
  EXPECT_EQ(r.smallest_size->width, 1260.0f);
  EXPECT_EQ(r.smallest_size->height, 900.0f);
  EXPECT_EQ(r.largest_size->width, 2520.0f);
  EXPECT_EQ(r.largest_size->height, 1800.0f);
  EXPECT_EQ(r.initial_size.width, 1260u);
  EXPECT_EQ(r.initial_size.height, 900u);
  EXPECT_EQ(r.switches, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_EQ(r.further_settings, (std::array<std::uint8_t, 2>{1, 4}));
  // 15'625'000 ns is 15.625 ms between frames, which is 64 frames a second.
  EXPECT_EQ(r.frame_interval, std::chrono::nanoseconds(15'625'000));
  const OpenGlSettings& gl = r.opengl;
  EXPECT_EQ(gl.version_major, 3);
  EXPECT_EQ(gl.version_minor, 2);
  EXPECT_TRUE(gl.core_profile);
  EXPECT_EQ(gl.red_bits, 8);
  EXPECT_EQ(gl.green_bits, 8);
  EXPECT_EQ(gl.blue_bits, 8);
  EXPECT_EQ(gl.alpha_bits, 8);
  EXPECT_EQ(gl.depth_bits, 24);
  EXPECT_EQ(gl.stencil_bits, 8);
  EXPECT_EQ(gl.samples, 0);
  EXPECT_TRUE(gl.srgb_capable);
  EXPECT_TRUE(gl.double_buffered);
  EXPECT_FALSE(gl.vsync);
}

// Before any opening, the handle's geometry already holds the plate's logical 1260 × 900 at scale
// 1 with open false, and the glue carries the same geometry as the handle.
TEST_F(EditorSetUp, HandleOffersItsGlueAndAClosedWindowOfThePlatesSize) {
  make_editor();
  const Editor& editor = *handle_;
  ASSERT_NE(editor.glue(), nullptr);
  EXPECT_EQ(editor.glue()->request.title, "Drovmere");
  // All four callbacks must be filled. without_window is the one the headless tests below call
  // when no window opens.
  EXPECT_TRUE(editor.glue()->build && editor.glue()->frame && editor.glue()->without_window && editor.glue()->poll);
  // The poll interval bounds how late a played key can be noticed, so 30 ms is an upper limit and
  // not an exact value.
  EXPECT_LE(editor.glue()->poll_interval, std::chrono::milliseconds(30)) << "played keys wait at most 0.03 s";
  EXPECT_EQ(editor.glue()->geometry, handle_->geometry());
  const WindowGeometry g = handle_->geometry()->get();
  EXPECT_EQ(g.logical_width, 1260.0);
  EXPECT_EQ(g.logical_height, 900.0);
  EXPECT_EQ(g.scale_factor, 1.0f);
  EXPECT_FALSE(g.open);
  // The handle gives back the same params and link the fixture handed it.
  EXPECT_EQ(handle_->params(), params_);
  EXPECT_EQ(handle_->link(), link_);
}

// The host's word that the audio side stopped for good reaches the link,
// which from then on takes every send without writing it.
TEST_F(EditorSetUp, TheAudioSideStoppingStopsTheEditorsSends) {
  make_editor();
  // The callback has to exist before the next lines call it, so a missing one stops the test here.
  ASSERT_TRUE(handle_->glue()->audio_stopped);
  EXPECT_TRUE(link_->audio_side_running());
  handle_->glue()->audio_stopped();
  EXPECT_FALSE(link_->audio_side_running());
}

// Opening sets geometry.open. The first frame's inputs then report the full plate area at scale 1,
// and close sets open back to false.
TEST_F(EditorSetUp, FirstFrameIsThePlateAtZoomOne) {
  make_editor();
  open();
  EXPECT_TRUE(handle_->geometry()->get().open);
  FrameWork seen;
  // run_frame passes the context to the lambda, which copies out the frame inputs exactly as the
  // editor reads them.
  gui_.run_frame({0.1}, [&](gui::Context& ctx) { seen = read_frame_inputs(ctx); });
  EXPECT_EQ(seen.area.width, 1260.0f);
  EXPECT_EQ(seen.area.height, 900.0f);
  EXPECT_EQ(seen.scale, 1.0f);
  close();
  EXPECT_FALSE(handle_->geometry()->get().open);
}

// Each opening installs the font again and builds a fresh GUI handle. Two openings therefore leave
// two font records, each with family syne and the embedded font's full byte count.
TEST_F(EditorSetUp, EveryOpeningInstallsTheEmbeddedFontAndANewHandle) {
  make_editor();
  open();
  const std::shared_ptr<GuiContextHandle> first = state().gui;
  ASSERT_NE(first, nullptr);
  close();
  open();
  // The handles are compared by pointer, so the second opening must not reuse the first handle.
  EXPECT_NE(state().gui, first);
  ASSERT_EQ(gui_.fonts().size(), 2u);
  for (const gui::FontRecord& font : gui_.fonts()) {
    EXPECT_EQ(font.family, "syne");
    EXPECT_EQ(font.bytes, embedded_font().size());
  }
}

// A separate ScriptedContext that refuses fonts is opened on the same glue. Its single font
// attempt is recorded as unusable, and exactly one warning line results.
TEST_F(EditorSetUp, FontTheGuiCannotUseIsLoggedAsAWarning) {
  make_editor();
  const LogCapture log;
  gui::ScriptedContext refusing(gui::ScriptedContext::Options{.refuse_fonts = true});
  refusing.open(*handle_->glue(), setter_, 0.0);
  ASSERT_EQ(refusing.fonts().size(), 1u);
  ASSERT_FALSE(refusing.fonts()[0].usable);
  ASSERT_EQ(log.lines().size(), 1u);
  // rfind from position 0 only matches at the very start, so this checks that the line begins with
  // the level, target and text, whatever follows.
  EXPECT_EQ(log.lines()[0].rfind("warning [drovmere_plugin::editor] Drovmere: the embedded font couldn't be installed", 0),
            0u);
}

// The patch file is written after make_editor but before open, so it is read at the opening and
// not when the editor is built.
TEST_F(EditorSetUp, StartUpPatchIsLoadedAtTheFirstOpeningOnly) {
  make_editor("start.json");
  write_file("start.json", write_patch_json(changed_patch()));
  // The opening time of 0.25 becomes the readout's time, so the message's age counts from the
  // moment of loading.
  open(0.25);
  EXPECT_TRUE(state().loaded_once);
  ASSERT_TRUE(state().readout.has_value());
  EXPECT_EQ(state().readout->line1.text(), "PRESET   LOADED");
  EXPECT_EQ(state().readout->time, 0.25);
  // Row 0's plain value of 800 comes from changed_patch. A non-zero count of setter calls shows
  // the values went through the host setter.
  EXPECT_FLOAT_EQ(params().row_param(0).plain(), 800.0f);
  const std::size_t calls = setter_.calls().size();
  EXPECT_GT(calls, 0u);
  // After one frame, the strip holds the loaded sequence, and pattern 0's length of 5 comes from
  // the patch.
  frame(0.3);
  EXPECT_EQ(state().strip.sequence.patterns[0].length, 5);
  // The verdict shows like any other message.
  EXPECT_EQ(draw(0.4).readouts[*readout_target(state().view.layout, 0.0f, 900.0f)].lines[0].text(), "PRESET   LOADED");
  close();

  // A changed file and a second opening: nothing is loaded again.
  Patch other = changed_patch();
  other.values[0] = 5000.0f;
  write_file("start.json", write_patch_json(other));
  const std::uint64_t generation = link().generation();
  open(0.0);
  EXPECT_EQ(setter_.calls().size(), calls);
  EXPECT_EQ(link().generation(), generation);
  EXPECT_FLOAT_EQ(params().row_param(0).plain(), 800.0f);
  // The second opening starts with no readout and still installs the font, which gives the second
  // font record.
  EXPECT_FALSE(state().readout.has_value());
  EXPECT_EQ(gui_.fonts().size(), 2u);
}

// With no preset file named, opening and one frame load nothing, call no setter and log no info
// line. Other log levels are allowed.
TEST_F(EditorSetUp, WithoutPresetNothingIsLoadedOrShown) {
  make_editor();
  const LogCapture log;
  open();
  frame(0.1);
  EXPECT_FALSE(state().loaded_once);
  EXPECT_FALSE(state().readout.has_value());
  EXPECT_TRUE(setter_.calls().empty());
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("info"), std::string::npos) << line;
}

// A missing file does not count as the load. loaded_once stays false, so the next opening tries
// again and finds the file written in between, still without any info line.
TEST_F(EditorSetUp, PresetFileCreatedBetweenOpeningsIsLoadedByTheNextOne) {
  make_editor("later.json");
  const LogCapture log;
  open();
  EXPECT_FALSE(state().loaded_once);
  EXPECT_FALSE(state().readout.has_value());
  EXPECT_TRUE(setter_.calls().empty());
  close();

  write_file("later.json", write_patch_json(changed_patch()));
  open(0.5);
  EXPECT_TRUE(state().loaded_once);
  ASSERT_TRUE(state().readout.has_value());
  EXPECT_EQ(state().readout->line1.text(), "PRESET   LOADED");
  EXPECT_FLOAT_EQ(params().row_param(0).plain(), 800.0f);
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("info"), std::string::npos) << line;
}

// Unlike a missing file, a file that exists but fails to parse sets loaded_once. Repairing the
// file before the second opening then changes nothing: there is no readout and row 0 is not 800.
TEST_F(EditorSetUp, FailedStartUpLoadCountsAsTheOneLoad) {
  make_editor("broken.json");
  write_file("broken.json", "{ not json");
  const LogCapture log;
  open();
  EXPECT_TRUE(state().loaded_once);
  EXPECT_EQ(state().readout->line1.text(), "PRESET NOT LOAD");
  ASSERT_EQ(log.lines().size(), 1u);  // the failure
  EXPECT_NE(log.lines()[0].find("couldn't load " + path_of("broken.json")), std::string::npos);
  close();
  write_file("broken.json", write_patch_json(changed_patch()));
  open();
  EXPECT_FALSE(state().readout.has_value());
  EXPECT_NE(params().row_param(0).plain(), 800.0f);
}

// The readout, change mark and tooltip dwell stamped at time 100 under the first window's clock
// must not survive into a window whose clock restarts at 0. Every readout must be idle and the
// dwell gone.
TEST_F(EditorSetUp, LinesFromAnEarlierOpeningDoNotOutliveItsClock) {
  make_editor();
  open();
  frame(100.0);
  show_readout(state().readout, "OCTAVE", "4", "", 100.0);
  state().change_marks[0] = ChangeMark{0, 100.0};
  state().pointer.tooltip_dwell = TooltipDwell{0, 0, 100.0};
  close();
  open(0.0);  // the new window's clock starts at 0
  const FrameOutcome outcome = draw(0.1);
  for (std::size_t m = 0; m < outcome.readouts.size(); ++m) EXPECT_TRUE(outcome.readouts[m].idle) << m;
  EXPECT_FALSE(state().pointer.tooltip_dwell.has_value());
}

// The headless path runs the same one-time load through without_window with a fresh GUI handle. It
// logs at info level each value it had to keep and then the overall verdict.
TEST_F(EditorSetUp, WithoutAWindowTheStartUpPatchIsLoadedOnceAndLogged) {
  make_editor("headless.json");
  // res holds a string, so that value is kept with its own info line naming it Ring. cutoff 900
  // still lands in row 0, and the verdict reads LOADED WITH CHANGES.
  write_file("headless.json", R"({"format": "drovmere-patch", "values": {"cutoff": 900, "res": "x"}})");
  const LogCapture log;
  const auto gui = std::make_shared<GuiContextHandle>(setter_);
  handle_->glue()->without_window(gui);
  EXPECT_TRUE(state().loaded_once);
  EXPECT_FLOAT_EQ(params().row_param(0).plain(), 900.0f);
  const std::string path = path_of("headless.json");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "info [drovmere_plugin::editor] Drovmere: " + path + ": Ring wasn't a number, so it stays as it was.",
                             "info [drovmere_plugin::editor] Drovmere: start-up patch " + path + ": LOADED WITH CHANGES"}));
  // A second call logs nothing more, because the one load has already happened.
  handle_->glue()->without_window(gui);
  EXPECT_EQ(log.lines().size(), 2u);
}

// A missing file logs nothing and leaves loaded_once false. Once the file exists but holds []
// instead of a patch object, the load fails with a couldn't load line followed by a NOT LOADED
// verdict.
TEST_F(EditorSetUp, WithoutAWindowAFailedLoadIsLoggedAndAMissingFileIsNot) {
  make_editor("nowhere.json");
  const LogCapture log;
  const auto gui = std::make_shared<GuiContextHandle>(setter_);
  handle_->glue()->without_window(gui);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(state().loaded_once);

  write_file("nowhere.json", "[]");
  handle_->glue()->without_window(gui);
  const std::string path = path_of("nowhere.json");
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_NE(log.lines()[0].find("couldn't load " + path), std::string::npos);
  EXPECT_EQ(log.lines()[1], "info [drovmere_plugin::editor] Drovmere: start-up patch " + path + ": NOT LOADED");
}

}  // namespace
}  // namespace drovmere
