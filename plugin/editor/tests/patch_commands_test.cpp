// Save and reload: their verdicts in the readout, their log lines, the keys
// that run them, the sends a save or reload has to get out first, and the
// files a save must not replace (anything at the path but what the program
// last loaded from there or saved there).

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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

// The user a root test run becomes to meet a file it may not read: root
// reads a file of mode 000, anyone else may not.
constexpr uid_t OTHER_USER = 65534;
constexpr gid_t OTHER_GROUP = 65534;

// Runs `body` as a user who may not read a file of mode 000 in `folder`:
// this process's own user, or, under root, the other user in a child
// process, with `folder` and `file` handed to that user (the folder stays
// writable to it). The child's failures are reported on its output and fail
// the test; a user that cannot be taken fails it too.
void as_user_without_override(const std::filesystem::path& folder, const std::string& file,
                              const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  ASSERT_EQ(::chown(folder.c_str(), OTHER_USER, OTHER_GROUP), 0) << std::strerror(errno);
  ASSERT_EQ(::chown(file.c_str(), OTHER_USER, OTHER_GROUP), 0) << std::strerror(errno);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    // Groups first: once the user is changed, changing them is not allowed.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(OTHER_GROUP, OTHER_GROUP, OTHER_GROUP) != 0 ||
        ::setresuid(OTHER_USER, OTHER_USER, OTHER_USER) != 0) {
      std::fprintf(stderr, "couldn't become user %u: %s\n", static_cast<unsigned>(OTHER_USER), std::strerror(errno));
      std::fflush(stderr);
      std::_Exit(2);
    }
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child) << std::strerror(errno);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the case run as user " << OTHER_USER << " failed (its output is above); wait status " << status;
}

// The file's identity and bytes on disk as far as a save could change them:
// a save renames a new file over the old one, so an unchanged inode, size
// and modification time mean the file is the one that was there.
struct FileMark {
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  mode_t mode = 0;
  friend bool operator==(const FileMark&, const FileMark&) = default;
};
FileMark mark_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
  return {info.st_ino, info.st_size,
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
          info.st_mode & 07777};
}

const std::string EDITOR_LINE = "info [drovmere_plugin::editor] Drovmere: ";

// A valid patch with a comma before its closing brace.
std::string with_trailing_comma(std::string text) {
  const std::size_t brace = text.rfind('}');
  const std::size_t last = text.find_last_not_of(" \n", brace - 1);
  text.insert(last + 1, ",");
  return text;
}

// A file the start-up load could not load is never replaced by Ctrl+S, however
// often it is pressed: "NOT SAVED", the file as it was, and a log line that
// says why and how to go on. Mended (made readable) and loaded with Ctrl+O,
// it is saved as usual.
TEST_F(PatchCommands, CtrlSNeverReplacesAFileThatCouldNotBeLoaded) {
  struct Case {
    std::string name;
    std::string content;     // the file as the program first finds it
    bool unreadable;         // mode 000, read by a user who is not root
    std::string load_error;  // the start of the start-up load's error
  };
  const std::string good = write_patch_json(changed_patch());
  const std::vector<Case> cases = {
      {"a trailing comma", with_trailing_comma(good), false, "it isn't a complete JSON file (trailing comma at line "},
      {"truncated JSON", good.substr(0, good.size() / 2), false, "it isn't a complete JSON file ("},
      {"a file the program may not read", good, true, "Permission denied (os error 13)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case's editor goes, with its tile workers' threads: a child
    // process has none of them, and could neither join nor end them.
    handle_.reset();
    const std::string file = "mine.json";
    const std::string path = path_of(file);
    std::filesystem::remove(path);
    write_file(file, c.content);
    if (c.unreadable) {
      ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    }
    const auto run = [&] {
      if (c.unreadable) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const int error = errno;
        if (fd >= 0) ::close(fd);
        ASSERT_LT(fd, 0) << "the file is readable to this test's user: the case would prove nothing";
        ASSERT_EQ(error, EACCES) << std::strerror(error);
      }
      // The window closes at the end of the case, however it ends, so the
      // next case can open it again.
      struct Closing {
        std::function<void()> close;
        ~Closing() { close(); }
      };
      std::optional<Closing> closing;
      std::string load_error;
      {
        const LogCapture log;
        start(file);
        EXPECT_EQ(line1(), "PRESET NOT LOAD");
        closing.emplace([this] { close(); });
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string prefix = EDITOR_LINE + "couldn't load " + path + ": ";
        ASSERT_EQ(lines[0].rfind(prefix + c.load_error, 0), 0u) << lines[0];
        load_error = lines[0].substr(prefix.size());
      }
      const FileMark before = mark_of(path);
      params().row_param(0).set_plain(1234.0f);  // an edit a save would write
      double now = 2.0;
      for (int press = 0; press < 2; ++press) {
        const LogCapture log;
        frame(now += 1.0, {gui::key_press(gui::Key::s, CTRL)});
        EXPECT_EQ(line1(), "PRESET NOT SAVE");
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{EDITOR_LINE + "couldn't save " + path + ": " + unloaded_file_text(load_error)});
        EXPECT_EQ(mark_of(path), before);
      }
      // Mended: made readable, or written whole.
      if (c.unreadable) {
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << std::strerror(errno);
      }
      EXPECT_EQ(read_file(file), c.content) << "the bytes changed";
      write_file(file, good);
      frame(now += 1.0, {gui::key_press(gui::Key::o, CTRL)});
      EXPECT_EQ(line1(), "PRESET   LOADED");
      EXPECT_FLOAT_EQ(params().row_param(0).plain(), 800.0f);
      params().row_param(0).set_plain(1234.0f);
      const LogCapture log;
      frame(now += 1.0, {gui::key_press(gui::Key::s, CTRL)});
      EXPECT_EQ(line1(), "PRESET    SAVED");
      EXPECT_TRUE(log.lines().empty());
      EXPECT_EQ(read_file(file), write_patch_json(*link().lock_patch()));
      EXPECT_NE(read_file(file), good);
    };
    if (c.unreadable) {
      as_user_without_override(dir_, path, run);
    } else {
      run();
    }
  }
}

// The record is of the last load, whatever started it: a file that loaded
// at the start and fails to load with Ctrl+O later (edited by hand
// meanwhile) is not replaced either. A load that could not go out for a full
// queue took nothing: the failed load it followed still counts. A file moved
// away leaves nothing to lose: the save then writes a new one, and the next
// save replaces that, but not a file another program wrote there since.
TEST_F(PatchCommands, TheLastLoadDecidesAndAFileMovedAwayIsNoLongerInTheWay) {
  const std::string file = "mine.json";
  const std::string path = path_of(file);
  write_file(file, write_patch_json(changed_patch()));
  start(file);
  EXPECT_EQ(line1(), "PRESET   LOADED");
  EXPECT_EQ(save(2.0).value, "SAVED");

  const std::string broken = "{\"format\": \"drovmere-patch\",";
  write_file(file, broken);
  EXPECT_EQ(reload(3.0).value, "NOT LOADED");
  EXPECT_EQ(save(4.0).value, "NOT SAVED");
  EXPECT_EQ(read_file(file), broken);

  write_file(file, write_patch_json(changed_patch()));
  drain_ring();
  fill_ring_leaving(0);
  ASSERT_FALSE(send_note_off(state().sends, state().strip.sequence, 64));
  EXPECT_EQ(reload(5.0).value, "NOT LOADED") << "the pending note-off cannot go out";
  drain_ring();
  {
    const LogCapture log;
    EXPECT_EQ(save(6.0).value, "NOT SAVED");
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(EDITOR_LINE + "couldn't save " + path + ": its last load failed (it isn't a complete JSON file (", 0), 0u)
        << lines[0];
  }

  std::filesystem::rename(path, path_of("moved.json"));
  EXPECT_EQ(save(7.0).value, "SAVED");
  EXPECT_EQ(read_file("moved.json"), write_patch_json(changed_patch()));
  EXPECT_EQ(read_file(file), write_patch_json(*link().lock_patch()));
  EXPECT_EQ(save(8.0).value, "SAVED") << "what the save wrote is what the program saw there";
  write_file(file, "{}");
  EXPECT_EQ(save(9.0).value, "NOT SAVED") << "another program's file";
  EXPECT_EQ(read_file(file), "{}");
}

// The save table: a save replaces only what the program last loaded from
// its path or saved there. Each case starts the editor on a fresh link (the
// file, when there is one, is loaded as the window opens), lets the program
// and then another program act at the path, and presses Ctrl+S. Where
// something the program has not seen is at the path, nothing is written (the
// same bytes, inode and modification time) and the log says which case it is
// and how to go on; after Ctrl+O of that content (mended first where it does
// not load), Ctrl+S saves. What the program has seen, or nothing at all, is
// saved.
TEST_F(PatchCommands, ASaveReplacesOnlyWhatTheProgramHasSeen) {
  const std::string file = "mine.json";
  const std::string path = path_of(file);
  const std::string ours = write_patch_json(changed_patch());
  Patch their_patch;
  their_patch.name = "Theirs";
  their_patch.sequence->tempo = 97000;
  const std::string theirs = write_patch_json(their_patch);
  ASSERT_NE(theirs, ours);

  double now = 2.0;
  const auto press = [&](gui::Key key) { frame(now += 1.0, {gui::key_press(key, CTRL)}); };
  // The program's own actions.
  const auto program_saves = [&] {
    press(gui::Key::s);
    EXPECT_EQ(line1(), "PRESET    SAVED");
  };
  // A Ctrl+O the audio side has no room for: the ring cannot take the
  // patch's ten messages.
  const auto refused_load = [&] {
    drain_ring();
    fill_ring_leaving(5);
    press(gui::Key::o);
    EXPECT_EQ(line1(), "PRESET NOT LOAD");
    drain_ring();
  };
  // A Ctrl+O held back by an earlier send the full ring refused.
  const auto held_back_load = [&] {
    drain_ring();
    fill_ring_leaving(0);
    ASSERT_FALSE(send_note_off(state().sends, state().strip.sequence, 64));
    press(gui::Key::o);
    EXPECT_EQ(line1(), "PRESET NOT LOAD");
    drain_ring();
  };
  // Another program's actions.
  const auto rewrite = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const auto replace_by_rename = [&](const std::string& bytes) {
    write_file("new.tmp", bytes);
    std::filesystem::rename(path_of("new.tmp"), path);
  };
  // The file's own bytes written back, a second later by its clock.
  const auto touch = [&] {
    const std::string bytes = read_file(file);
    const FileMark before = mark_of(path);
    rewrite(bytes);
    const timespec times[2] = {{0, UTIME_OMIT}, {before.modified_ns / 1'000'000'000 + 1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
    ASSERT_NE(mark_of(path).modified_ns, before.modified_ns) << "not touched";
  };
  // The file's own bytes in a new file renamed over it.
  const auto same_bytes_renamed = [&] {
    const FileMark before = mark_of(path);
    replace_by_rename(read_file(file));
    ASSERT_NE(mark_of(path).inode, before.inode) << "not replaced";
  };

  const std::string way_on = "Ctrl+O takes the file's content; or move it away, then save";
  const std::string changed = "another program changed it since Drovmere last loaded or saved it; " + way_on;
  const std::string created = "another program created it after Drovmere found nothing there; " + way_on;
  struct Case {
    std::string name;
    std::optional<std::string> at_start;  // the file when the window opens
    std::function<void()> program;        // what the program does then
    std::function<void()> other;          // what another program does then
    std::string refusal;                  // the log's reason; empty: saved
    bool mend = false;                    // the content must be mended to load
  };
  const std::vector<Case> cases = {
      {"saved, then rewritten", std::nullopt, program_saves, [&] { rewrite(theirs); }, changed},
      {"saved, then replaced by rename", std::nullopt, program_saves, [&] { replace_by_rename(theirs); }, changed},
      {"loaded, then rewritten", ours, {}, [&] { rewrite(theirs); }, changed},
      {"rewritten, then a Ctrl+O refused by a full queue", ours, [&] {}, [&] {
         rewrite(theirs);
         refused_load();
       }, changed},
      {"created where nothing was at the start", std::nullopt, {}, [&] { write_file(file, theirs); }, created},
      {"created where a Ctrl+O found nothing", std::nullopt, [&] {
         press(gui::Key::o);
         EXPECT_EQ(line1(), "PRESET NOT LOAD");
       }, [&] { write_file(file, theirs); }, created},
      {"a failed load",
       "{}",
       {},
       {},
       "its last load failed (it isn't a Drovmere patch (no \"format\": \"drovmere-patch\")), and a save never "
       "replaces a file Drovmere couldn't load; mend it, then " + way_on,
       true},
      {"saved, then deleted", std::nullopt, program_saves, [&] { std::filesystem::remove(path); }, ""},
      {"nothing there, never looked at", std::nullopt, {}, {}, ""},
      {"saved, then touched with the same bytes", std::nullopt, program_saves, touch, ""},
      {"loaded, then touched with the same bytes", ours, {}, touch, ""},
      {"saved, then the same bytes renamed over it", std::nullopt, program_saves, same_bytes_renamed, ""},
      {"loaded, then a Ctrl+O refused by a full queue", ours, refused_load, {}, ""},
      {"loaded, then a Ctrl+O held back by a pending send", ours, held_back_load, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handle_.reset();
    std::filesystem::remove(path);
    if (c.at_start) write_file(file, *c.at_start);
    start(file);
    // The window closes at the end of the case, however it ends.
    struct Closing {
      std::function<void()> close;
      ~Closing() { close(); }
    } closing{[this] { close(); }};
    if (c.at_start) {
      ASSERT_EQ(line1(), c.at_start == ours ? "PRESET   LOADED" : "PRESET NOT LOAD") << "the start-up load";
    }
    if (c.program) c.program();
    if (c.other) c.other();
    const bool there = std::filesystem::exists(path);
    const std::string bytes_before = there ? read_file(file) : "";
    const FileMark before = there ? mark_of(path) : FileMark{};

    params().row_param(0).set_plain(1234.0f);  // an edit a save would write
    {
      const LogCapture log;
      press(gui::Key::s);
      if (c.refusal.empty()) {
        EXPECT_EQ(line1(), "PRESET    SAVED");
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
        EXPECT_EQ(read_file(file), write_patch_json(*link().lock_patch()));
        EXPECT_FLOAT_EQ(link().lock_patch()->values[0], 1234.0f);
        continue;
      }
      EXPECT_EQ(line1(), "PRESET NOT SAVE");
      EXPECT_EQ(log.lines(), std::vector<std::string>{EDITOR_LINE + "couldn't save " + path + ": " + c.refusal});
    }
    ASSERT_TRUE(there);
    EXPECT_EQ(read_file(file), bytes_before);
    EXPECT_EQ(mark_of(path), before) << "the file was replaced or written";

    // Ctrl+O takes the file's content; Ctrl+S then saves.
    if (c.mend) write_file(file, theirs);
    press(gui::Key::o);
    EXPECT_EQ(line1(), "PRESET   LOADED");
    EXPECT_EQ(link().lock_patch()->name, "Theirs");
    params().row_param(0).set_plain(1234.0f);
    const LogCapture log;
    press(gui::Key::s);
    EXPECT_EQ(line1(), "PRESET    SAVED");
    EXPECT_TRUE(log.lines().empty());
    const std::string saved = read_file(file);
    EXPECT_EQ(saved, write_patch_json(*link().lock_patch()));
    EXPECT_NE(saved.find("\"name\": \"Theirs\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"tempo\": 97"), std::string::npos) << saved;
    EXPECT_NE(saved, theirs);
  }
}

}  // namespace
}  // namespace drovmere
