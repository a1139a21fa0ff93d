// Save and reload: their verdicts in the readout, their log lines, the keys
// that run them, and the sends a save or reload has to get out first.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/patch_commands.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"
#include "plugin/link/link_operations.hpp"
#include "plugin/link/patch_file_io.hpp"

namespace drovmere {
namespace {

using editor_test::changed_patch;
using editor_test::CTRL;
using editor_test::EditorTest;
using editor_test::LogCapture;

class PatchCommands : public EditorTest {
 protected:
  // Opens the window on an editor whose --preset is `file` (none: no
  // --preset); a file that exists is loaded by the opening, so tests start
  // from there.
  void start(const std::optional<std::string>& file) {
    make_editor(file);
    open();
    frame(1.0);
  }
  GuiContextHandle& handle() { return *state().gui; }
  // The commands on the parts of the editor's state they take.
  PatchVerdict reload(double time) {
    EditorState& s = state();
    return reload_patch(s.sends, s.readout, s.strip.sequence, handle(), time);
  }
  PatchVerdict save(double time) {
    EditorState& s = state();
    return save_patch(s.sends, s.readout, s.strip.sequence, time);
  }
  [[nodiscard]] std::string line1() { return state().readout->line1.text(); }
  [[nodiscard]] std::string line2() { return state().readout->line2.text(); }
};

TEST_F(PatchCommands, WithoutAFileNameBothSayNoFileAndLogNothing) {
  start(std::nullopt);
  const LogCapture log;
  EXPECT_EQ(reload(2.0), (PatchVerdict{"NO FILE", ""}));
  EXPECT_EQ(line1(), "PRESET  NO FILE");
  EXPECT_EQ(state().readout->time, 2.0);
  EXPECT_EQ(save(3.0), (PatchVerdict{"NO FILE", ""}));
  EXPECT_EQ(line1(), "PRESET  NO FILE");
  EXPECT_EQ(line2(), std::string(15, ' '));
  EXPECT_EQ(state().readout->time, 3.0);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(PatchCommands, ReloadVerdictsAndLogLines) {
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: the file is missing
    PatchVerdict verdict;
    std::string line1;
    std::string line2;
    std::vector<std::string> log;  // after "info [drovmere_plugin::editor] Drovmere: "
  };
  const std::string file = "patch.json";
  const std::string path = path_of(file);
  const std::vector<Case> cases = {
      {"a patch", write_patch_json(changed_patch()), {"LOADED", ""}, "PRESET   LOADED", "", {}},
      {"three repairs",
       R"({"format": "drovmere-patch", "values": {"cutoff": "high", "res": [], "pan": {}}})",
       {"LOADED", "WITH CHANGES"},
       "PRESET   LOADED",
       "WITH CHANGES",
       {path + ": Brightness wasn't a number, so it stays as it was.",
        path + ": Ring wasn't a number, so it stays as it was.",
        path + ": Left or right wasn't a number, so it stays as it was."}},
      {"missing",
       std::nullopt,
       {"NOT LOADED", ""},
       "PRESET NOT LOAD",
       "",
       {"couldn't load " + path + ": No such file or directory (os error 2)"}},
      {"not a patch",
       R"({"format": "something else"})",
       {"NOT LOADED", ""},
       "PRESET NOT LOAD",
       "",
       {"couldn't load " + path + R"(: it isn't a Drovmere patch (no "format": "drovmere-patch"))"}},
  };
  start(file);
  double now = 2.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / file);
    if (c.content) write_file(file, *c.content);
    const LogCapture log;
    EXPECT_EQ(reload(now += 1.0), c.verdict);
    EXPECT_EQ(line1(), c.line1);
    EXPECT_EQ(line2(), readout_chars(c.line2).text());
    EXPECT_EQ(state().readout->time, now);
    std::vector<std::string> expected;
    for (const std::string& text : c.log) expected.push_back("info [drovmere_plugin::editor] Drovmere: " + text);
    EXPECT_EQ(log.lines(), expected);
  }
}

TEST_F(PatchCommands, ReloadSetsTheParametersAndTheNextFrameTakesTheSequence) {
  start("patch.json");
  write_file("patch.json", write_patch_json(changed_patch()));
  const std::uint64_t before = link().generation();
  reload(2.0);
  EXPECT_EQ(link().generation(), before + 1);
  EXPECT_FALSE(setter_.calls().empty());
  EXPECT_FLOAT_EQ(params().row_param(0).plain(), 800.0f);
  EXPECT_NE(state().strip.sequence.patterns[0].length, 5) << "the working copy follows at the next frame";
  frame(2.1);
  EXPECT_EQ(state().strip.sequence.patterns[0].length, 5);
  EXPECT_EQ(state().strip.sequence.patterns[1].swing, 300);
}

TEST_F(PatchCommands, SaveWritesThePatchAndSaysSaved) {
  start("out.json");
  params().row_param(0).set_plain(1234.0f);
  const LogCapture log;
  EXPECT_EQ(save(2.0), (PatchVerdict{"SAVED", ""}));
  EXPECT_EQ(line1(), "PRESET    SAVED");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(read_file("out.json"), write_patch_json(*link().lock_patch()));
  EXPECT_FLOAT_EQ(link().lock_patch()->values[0], 1234.0f);
}

TEST_F(PatchCommands, FailedSaveSaysNotSavedAndLogsWhy) {
  start("missing_dir/out.json");
  const LogCapture log;
  EXPECT_EQ(save(2.0), (PatchVerdict{"NOT SAVED", ""}));
  EXPECT_EQ(line1(), "PRESET NOT SAVE");
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("info [drovmere_plugin::editor] Drovmere: couldn't save " + path_of("missing_dir/out.json") +
                               ": No such file or directory",
                           0),
            0u)
      << lines[0];
}

TEST_F(PatchCommands, SaveAndReloadKeysNeedCtrlAndAPress) {
  start("keys.json");
  struct Case {
    std::string name;
    gui::InputEvent event;
    bool saved;
  };
  const std::vector<Case> cases = {
      {"S alone", gui::key_press(gui::Key::s), false},
      {"Ctrl+S released", gui::key_release(gui::Key::s, CTRL), false},
      {"Ctrl+S repeated", gui::key_repeat(gui::Key::s, CTRL), false},
      {"Ctrl+D", gui::key_press(gui::Key::d, CTRL), false},
      {"Ctrl+S", gui::key_press(gui::Key::s, CTRL), true},
  };
  double now = 2.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame(now += 0.1, {c.event});
    EXPECT_EQ(std::filesystem::exists(dir_ / "keys.json"), c.saved);
  }
  EXPECT_EQ(line1(), "PRESET    SAVED");
  EXPECT_EQ(state().readout->time, now);

  // Ctrl+O reloads what Ctrl+S wrote, after another change of the file.
  Patch other = changed_patch();
  other.values[0] = 2000.0f;
  write_file("keys.json", write_patch_json(other));
  frame(now += 0.1, {gui::key_press(gui::Key::o, CTRL)});
  EXPECT_EQ(line1(), "PRESET   LOADED");
  EXPECT_FLOAT_EQ(params().row_param(0).plain(), 2000.0f);
}

TEST_F(PatchCommands, SaveSendsWhatIsPendingFirst) {
  start("pending.json");
  fill_ring_leaving(0);
  state().strip.sequence.patterns[3].swing = 333;
  ASSERT_FALSE(send_working_pattern(state().sends, state().strip.sequence, 3));
  free_ring_slots(1);

  EXPECT_EQ(save(2.0), (PatchVerdict{"SAVED", ""}));
  EXPECT_TRUE(state().sends.pending_sends.empty());
  EXPECT_EQ(link().lock_patch()->sequence->patterns[3].swing, 333);
  EXPECT_NE(read_file("pending.json").find("\"swing\": 333"), std::string::npos);
}

TEST_F(PatchCommands, SaveWhileSendsStayPendingSaysNotSavedAndWritesNothing) {
  start("pending.json");
  fill_ring_leaving(0);
  state().strip.sequence.patterns[3].swing = 333;
  ASSERT_FALSE(send_working_pattern(state().sends, state().strip.sequence, 3));
  const LogCapture log;

  EXPECT_EQ(save(2.0), (PatchVerdict{"NOT SAVED", ""}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pending.json"));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info [drovmere_plugin::editor] Drovmere: couldn't save " +
                                                  path_of("pending.json") + ": " + QUEUE_FULL_TEXT});
  EXPECT_EQ(state().sends.pending_sends.size(), 1u);
}

// Once the audio side no longer runs, nothing drains the ring: the editor
// stops sending to it, so edits, a save and a reload go on as usual, and the
// file holds what the editor shows.
TEST_F(PatchCommands, AfterTheAudioSideStoppedASaveWritesWhatTheEditorHolds) {
  start("stopped.json");
  fill_ring_leaving(0);
  state().strip.sequence.patterns[3].swing = 333;
  ASSERT_FALSE(send_working_pattern(state().sends, state().strip.sequence, 3));
  ASSERT_FALSE(send_note_off(state().sends, state().strip.sequence, 64));
  EXPECT_EQ(save(2.0), (PatchVerdict{"NOT SAVED", ""})) << "while the audio side runs, it waits";

  link().audio_side_stopped();
  state().strip.sequence.patterns[5].length = 7;
  EXPECT_TRUE(send_working_pattern(state().sends, state().strip.sequence, 5));
  EXPECT_TRUE(send_note_on(state().sends, state().strip.sequence, 60, 0.75f));
  EXPECT_EQ(save(3.0), (PatchVerdict{"SAVED", ""}));
  EXPECT_TRUE(state().sends.pending_sends.empty());
  const std::string saved = read_file("stopped.json");
  EXPECT_NE(saved.find("\"swing\": 333"), std::string::npos);
  EXPECT_NE(saved.find("\"length\": 7"), std::string::npos);
  EXPECT_EQ(link().lock_patch()->sequence->patterns[5].length, 7);
  EXPECT_EQ(drain_ring().size(), 128u) << "nothing more went into the ring";

  write_file("stopped.json", write_patch_json(changed_patch()));
  EXPECT_EQ(reload(4.0).value, "LOADED");
}

TEST_F(PatchCommands, ReloadWithAFullRingSaysNotLoadedAndChangesNothing) {
  start("full.json");
  write_file("full.json", write_patch_json(changed_patch()));
  fill_ring_leaving(5);  // a patch needs 10 slots
  const std::uint64_t before = link().generation();
  const LogCapture log;
  EXPECT_EQ(reload(2.0), (PatchVerdict{"NOT LOADED", ""}));
  EXPECT_EQ(link().generation(), before);
  EXPECT_NE(params().row_param(0).plain(), 800.0f);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info [drovmere_plugin::editor] Drovmere: couldn't load " +
                                                  path_of("full.json") + ": " + QUEUE_FULL_TEXT});
}

TEST_F(PatchCommands, ReloadWaitsForPendingSendsAndGoesOutAfterThem) {
  start("order.json");
  write_file("order.json", write_patch_json(changed_patch()));
  fill_ring_leaving(0);
  ASSERT_FALSE(send_note_off(state().sends, state().strip.sequence, 64));
  EXPECT_EQ(reload(2.0).value, "NOT LOADED");
  EXPECT_EQ(state().sends.pending_sends.size(), 1u);

  drain_ring();
  EXPECT_EQ(reload(3.0).value, "LOADED");
  const std::vector<LinkMessage> messages = drain_ring();
  ASSERT_EQ(messages.size(), 11u);
  EXPECT_EQ(messages[0].kind(), LinkMessage::Kind::note_off);
  EXPECT_EQ(messages[0].note_off().pitch, 64);
  EXPECT_EQ(messages[1].kind(), LinkMessage::Kind::params_snapshot);
}

}  // namespace
}  // namespace drovmere
