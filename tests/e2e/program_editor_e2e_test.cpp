// The drovmere program's editor worked as a user works it, under a private
// Xvfb and a private JACK server, with xdotool: a click on the sequencer's
// switch starts the demo sequence, whose notes come out of midi_output at the
// times the engine plays them; the A key plays a note that sounds on the
// output; a knob dragged with the mouse changes its parameter and its
// readout window shows the new value (compared pixel for pixel with the
// offline composer's picture); Ctrl+S saves the --preset file and Ctrl+O
// loads it again with the verdict "LOADED", and never replaces a file the
// program could not load, nor one another program wrote or created at the
// path; clicks on the sequencer strip's
// keys while the sequence plays edit what comes out of midi_output.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/params/param_table.hpp"
#include "framework/tests/support/missing_tool.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/patch_commands.hpp"
#include "plugin/editor/readout_choice.hpp"
#include "plugin/editor/readout_message.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/readout.hpp"
#include "plugin/params/synth_params.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/preset/patch_reader.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "tests/e2e/faceplate_harness.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/e2e/program_harness.hpp"
#include "tests/e2e/x11_harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

const std::string TITLE = "Drovmere";
constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;
constexpr std::uint32_t RATE = 48000;
constexpr std::uint64_t PERIOD = 256;
constexpr int WINDOW_WIDTH = 1260;        // the window at 100 %, in pixels
constexpr float VIEW_HEIGHT = 900.0f;  // the window at 100 %, in points (= pixels here)
constexpr float WHEEL_LINE = 50.0f;    // points the plate moves per wheel notch

std::uint64_t seconds(double s) { return static_cast<std::uint64_t>(s * RATE); }

// The line the program logs at the start for a --preset file not there yet.
std::string preset_not_there_yet(const std::string& file) {
  return "[info] [drovmere_plugin] Drovmere: the --preset file " + file + " doesn't exist yet; Ctrl+S will create it";
}

// The plate as the editor lays it out when it opens on the default patch.
PlateLayout program_layout() {
  StripState strip;
  strip.sequence = default_sequence();
  return layout_plate(strip);
}

struct Found {
  std::size_t module = 0;
  std::size_t control = 0;
};
std::optional<Found> find_control(const PlateLayout& layout, std::string_view id) {
  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    const auto& controls = layout.modules[m].face_controls;
    for (std::size_t c = 0; c < controls.size(); ++c) {
      if (controls[c].id == id) return Found{m, c};
    }
  }
  return std::nullopt;
}

// The note-ons the engine plays from the start of the demo sequence, as
// (frame, pitch), over `frames` frames.
std::vector<std::pair<std::uint64_t, int>> reference_note_ons(std::uint64_t frames) {
  auto engine = std::make_unique<Engine>(RATE);
  engine->load_sequence(default_sequence());
  engine->restart_transport();
  std::vector<std::pair<std::uint64_t, int>> out;
  std::vector<float> l(PERIOD);
  std::vector<float> r(PERIOD);
  for (std::uint64_t done = 0; done < frames; done += PERIOD) {
    engine->process(l, r);
    while (const auto event = engine->pop_note_event()) {
      if ((event->flags & NOTE_EVENT_ON) != 0) out.emplace_back(event->time, event->note);
    }
  }
  return out;
}

class ProgramEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    DROVMERE_REQUIRE_X_TOOLS();
    DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
    dir_ = make_temp_dir();
    server_ = std::make_unique<JackServer>(RATE, PERIOD);
    ASSERT_TRUE(server_->ready()) << server_->failure();
    xvfb_ = std::make_unique<XvfbServer>(SCREEN_WIDTH, SCREEN_HEIGHT);
    ASSERT_TRUE(xvfb_->ready()) << "Xvfb did not start";
  }
  void TearDown() override {
    if (program_) {
      end_program(*program_, [this] {
        if (window_ != 0) send_close_request(xvfb_->display(), window_);
      });
    }
    program_.reset();
    xvfb_.reset();
    server_.reset();
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // The program on the display with its window open and its audio playing.
  void start(std::vector<std::string> args) {
    args.insert(args.begin(), {"-b", "jack"});
    program_ = std::make_unique<Subprocess>(
        program_path(), args, std::map<std::string, std::string>{{"DROVMERE_LOG", "stderr"}, {"DISPLAY", xvfb_->display()}});
    ASSERT_TRUE(program_is_playing(*program_));
    const auto id = find_window(xvfb_->display(), TITLE, 30000ms);
    ASSERT_TRUE(id.has_value()) << program_->err();
    window_ = *id;
    ASSERT_EQ(x({"windowfocus", "--sync", std::to_string(window_)}), 0);
    std::this_thread::sleep_for(300ms);  // the opening's frames
  }

  // The program with its midi_output connected to the recorder's input.
  void start_recorded(JackTestClient& recorder, std::vector<std::string> args = {}) {
    ASSERT_TRUE(recorder.ok());
    args.insert(args.end(), {"--connect-jack-midi-output", recorder.port("midi_in")});
    ASSERT_NO_FATAL_FAILURE(start(args));
    ASSERT_TRUE(eventually(
        [&] { return ports_connected(recorder.client(), PROGRAM_CLIENT + ":midi_output", recorder.port("midi_in")); }));
  }

  // Scrolls the sequencer's switch into view; `at` is its centre in the
  // window.
  void show_sequencer_switch(const PlateLayout& layout, std::pair<float, float>& at) {
    const std::optional<Found> run = find_control(layout, "sequencer");
    ASSERT_TRUE(run.has_value());
    const Rect body = layout.modules[run->module].placements[run->control].body;
    ASSERT_NO_FATAL_FAILURE(scroll_to_show(layout, body));
    at = centre(body);
    ASSERT_GT(at.second, 0.0f);
    ASSERT_LT(at.second, VIEW_HEIGHT);
  }

  // xdotool with these arguments; its exit status.
  int x(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_x_command(xvfb_->display(), args).status;
  }
  int key(const std::string& keys) { return x({"key", "--window", std::to_string(window_), keys}); }
  int move_to(float px, float py) {
    return x({"mousemove", "--window", std::to_string(window_), std::to_string(static_cast<int>(std::lround(px))),
              std::to_string(static_cast<int>(std::lround(py)))});
  }
  // Scrolls the plate with the wheel (one notch is one line, 50 points)
  // so that a rectangle lies about 300 points below the view's top.
  void scroll_to_show(const PlateLayout& layout, const Rect& r) {
    const float largest = std::max(layout.height - VIEW_HEIGHT, 0.0f);
    const int notches = static_cast<int>(std::max(r.y - 300.0f, 0.0f) / WHEEL_LINE);
    if (notches > 0) {
      ASSERT_NO_FATAL_FAILURE(scroll_by(layout, notches, SynthParams{}, r));
    }
    scroll_ = std::min(static_cast<float>(notches) * WHEEL_LINE, largest);
  }
  // Turns the wheel `notches` down over the plate, then waits until the
  // window shows the plate scrolled that far: `still` (a rectangle of the
  // plate that nothing animates, with the controls at `params`) equal to the
  // composer's picture of it. A click aimed at the new view is hit-tested
  // against the view last drawn, so it must wait for that frame; on a loaded
  // machine the frame can come well after the wheel's events.
  void scroll_by(const PlateLayout& layout, int notches, const SynthParams& params, const Rect& still) {
    ASSERT_EQ(move_to(600, 450), 0);
    ASSERT_EQ(x({"click", "--repeat", std::to_string(notches), "--delay", "5", "5"}), 0);
    const int scroll = static_cast<int>(std::min(scroll_ + static_cast<float>(notches) * WHEEL_LINE,
                                                 std::max(layout.height - VIEW_HEIGHT, 0.0f)));
    // The pointer off the window, so that nothing is hovered.
    ASSERT_TRUE(move_pointer_away(xvfb_->display(), SCREEN_WIDTH, SCREEN_HEIGHT));
    StripState strip;
    strip.sequence = default_sequence();
    const FaceplateImage picture = compose_faceplate(layout, strip, window_view(layout, params), 1.0f, 2);
    const PixelBox box = window_pixels(still, scroll);
    ASSERT_GE(box.top, 0);
    ASSERT_LE(box.bottom, static_cast<int>(VIEW_HEIGHT));
    EXPECT_TRUE(eventually(
        [&] {
          const Screenshot shot = capture();
          return !shot.empty() && compare_pixels(shot, picture, box, scroll).differing == 0;
        },
        20000ms))
        << "the window never showed the plate scrolled down to " << scroll;
  }
  [[nodiscard]] Screenshot capture() const {
    return screenshot(xvfb_->display(), window_, WINDOW_WIDTH, static_cast<int>(VIEW_HEIGHT));
  }
  // The window point of a plate rectangle's centre at the current scroll.
  [[nodiscard]] std::pair<float, float> centre(const Rect& r) const {
    return {r.x + r.width / 2, r.y + r.height / 2 - scroll_};
  }

  // Saves with Ctrl+S and waits until the file holds a patch that `ready`
  // accepts; returns it.
  std::optional<Patch> save_and_read(const std::string& file, const std::function<bool(const Patch&)>& ready) {
    EXPECT_EQ(key("ctrl+s"), 0);
    return read_when(file, [&](const std::string&, const Patch& patch) { return ready(patch); });
  }

  // Ctrl+O, then Ctrl+S: the patch `file` holds once its text is no longer
  // `loaded` (a text the save does not write byte for byte), within 10 s.
  std::optional<Patch> load_save_and_read(const std::string& file, const std::string& loaded) {
    EXPECT_EQ(key("ctrl+o"), 0);
    EXPECT_EQ(key("ctrl+s"), 0);
    return read_when(file, [&](const std::string& text, const Patch&) { return text != loaded; });
  }

  // The patch `file` holds once `ready` takes its text and patch, within 10 s.
  std::optional<Patch> read_when(const std::string& file,
                                 const std::function<bool(const std::string&, const Patch&)>& ready) {
    std::optional<Patch> patch;
    eventually(
        [&] {
          const std::string text = read_file(file);
          const PatchReadResult read = read_patch_json(text, Patch{});
          if (read.ok() && ready(text, *read.patch)) patch = read.patch;
          return patch.has_value();
        },
        10000ms);
    return patch;
  }

  std::string dir_;
  std::unique_ptr<JackServer> server_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<Subprocess> program_;
  unsigned long window_ = 0;
  float scroll_ = 0.0f;
};

// A click on the sequencer's switch starts the demo sequence: its note-ons
// leave midi_output with the pitches and the spacing, to the frame, that the
// engine plays from the sequence's start.
TEST_F(ProgramEditor, ClickingTheSequencerSwitchPlaysTheDemoSequence) {
  JackTestClient recorder("e2e_recorder", false, 1, true);
  ASSERT_NO_FATAL_FAILURE(start_recorded(recorder));
  const PlateLayout layout = program_layout();
  std::pair<float, float> sequencer;
  ASSERT_NO_FATAL_FAILURE(show_sequencer_switch(layout, sequencer));
  const auto [sx, sy] = sequencer;

  Anchor from(4 * PERIOD);
  recorder.record_after(from, 0, seconds(6.0));
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(move_to(sx, sy), 0);
  ASSERT_EQ(x({"click", "1"}), 0);
  ASSERT_TRUE(eventually([&] { return recorder.recording_done(); }, 20000ms));

  std::vector<std::pair<std::uint64_t, int>> played;
  for (const JackTestClient::RecordedMidi& m : recorder.midi()) {
    if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) played.emplace_back(m.frame, m.bytes[1]);
  }
  ASSERT_GE(played.size(), 12u) << "the sequence did not play; " << program_->err();
  const auto expected = reference_note_ons(seconds(8.0));
  ASSERT_GE(expected.size(), played.size());
  // Compared from the first note on, over the first three seconds of notes.
  const std::uint64_t first = played.front().first;
  const std::uint64_t expected_first = expected.front().first;
  std::size_t compared = 0;
  for (std::size_t i = 0; i < played.size() && played[i].first - first < seconds(3.0); ++i, ++compared) {
    SCOPED_TRACE(i);
    EXPECT_EQ(played[i].second, expected[i].second);
    EXPECT_EQ(played[i].first - first, expected[i].first - expected_first);
  }
  EXPECT_GE(compared, 10u);
}

// The A key plays a note (C3, MIDI 48, at the starting octave) through the
// audio side: the output, silent before, sounds while the key is down.
TEST_F(ProgramEditor, TypingAPlaysANote) {
  JackTestClient recorder("e2e_recorder", false, 1, false);
  ASSERT_TRUE(recorder.ok());
  ASSERT_NO_FATAL_FAILURE(start({}));
  std::string error;
  const JackApi* api = load_jack(error);
  ASSERT_NE(api, nullptr) << error;
  ASSERT_EQ(api->connect(recorder.client(), (PROGRAM_CLIENT + ":output_1").c_str(),
                                     recorder.port("in_1").c_str()),
            0);
  Anchor from(4 * PERIOD);
  recorder.record_after(from, 0, seconds(2.5));
  std::this_thread::sleep_for(300ms);
  // Held until the recording ends: a loaded machine may handle the press
  // late, and a press and release handled in one frame would sound for no
  // time at all.
  ASSERT_EQ(x({"keydown", "--window", std::to_string(window_), "a"}), 0);
  ASSERT_TRUE(eventually([&] { return recorder.recording_done(); }, 20000ms));
  ASSERT_EQ(x({"keyup", "--window", std::to_string(window_), "a"}), 0);
  const std::vector<float>& audio = recorder.audio(0);
  double loudest = 0.0;
  for (std::uint64_t at = 0; at + seconds(0.1) <= audio.size(); at += seconds(0.1)) {
    loudest = std::max(loudest, rms(audio, at, at + seconds(0.1)));
  }
  EXPECT_LT(rms(audio, 0, seconds(0.2)), 1e-4) << "not silent before the key";
  EXPECT_GT(loudest, 1e-3) << "the key played nothing; " << program_->err();
}

// A module's readout window in a screenshot of the window against the
// offline composer's picture of the plate with that window showing `lines`
// (everything else at rest, the controls at the parameters' values as the
// window quantises them): pixel for pixel over the window's rectangle.
struct ReadoutCheck {
  PixelBox box;          // the window's pixels in the screenshot
  int scroll = 0;        // the plate's rows above the view
  FaceplateImage picture;

  ReadoutCheck(const PlateLayout& layout, std::size_t module, int scroll_units, const SynthParams& params,
               const std::optional<std::array<ReadoutLine, 2>>& lines)
      : box(window_pixels(layout.modules.at(module).readout, scroll_units)), scroll(scroll_units) {
    StripState strip;
    strip.sequence = default_sequence();
    FaceplateView view = window_view(layout, params);
    if (lines) {
      view.readouts[module] = *lines;
      view.idle[module] = 0;
    }
    picture = compose_faceplate(layout, strip, view, 1.0f, 2);
  }
  [[nodiscard]] bool in_view() const { return box.top >= 0 && box.bottom <= static_cast<int>(VIEW_HEIGHT); }
  [[nodiscard]] PixelComparison compare(const Screenshot& shot) const {
    return compare_pixels(shot, picture, box, scroll);
  }
  [[nodiscard]] bool shown_in(const Screenshot& shot) const { return !shot.empty() && compare(shot).differing == 0; }
};

// A knob dragged upward with the mouse takes a higher value, which the saved
// patch holds; while the drag's change is fresh the knob's readout window
// shows the knob's line with that value; a file changed on disk comes back
// with Ctrl+O, whose verdict "LOADED" the topmost visible readout window
// shows; and the next Ctrl+S saves what was loaded.
TEST_F(ProgramEditor, DragKnobSaveAndReload) {
  const std::string file = dir_ + "/patch.json";
  ASSERT_NO_FATAL_FAILURE(start({"--preset", file}));
  const PlateLayout layout = program_layout();
  const std::optional<Found> cutoff = find_control(layout, "cutoff");
  ASSERT_TRUE(cutoff.has_value());
  const std::size_t index = param_index("cutoff");
  ASSERT_LT(index, PARAM_COUNT);
  const float before = Patch{}.values[index];
  const FaceControl& control = layout.modules[cutoff->module].face_controls[cutoff->control];

  const Rect body = layout.modules[cutoff->module].placements[cutoff->control].body;
  ASSERT_NO_FATAL_FAILURE(scroll_to_show(layout, body));
  const auto [kx, ky] = centre(body);
  ASSERT_GT(ky, 0.0f);
  ASSERT_LT(ky, VIEW_HEIGHT);
  const int scroll = static_cast<int>(scroll_);
  ASSERT_EQ(static_cast<float>(scroll), scroll_) << "the view must lie on whole pixels";

  // The knob's module's window at rest, to tell when the drag's line has
  // gone again.
  const SynthParams defaults;
  const ReadoutCheck idle(layout, cutoff->module, scroll, defaults, std::nullopt);
  ASSERT_TRUE(idle.in_view()) << "the knob's readout window is out of view";

  // The drag, then captures of the window until its readout has gone back
  // to rest (1.5 s after the last change); the last capture that was not at
  // rest shows the line of the drag's final value. A loaded machine may take
  // no capture within that time: the drag is then made again, further up.
  Screenshot shown;
  for (int attempt = 0; attempt < 3 && shown.empty(); ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_EQ(move_to(kx, ky), 0);
    ASSERT_EQ(x({"mousedown", "1"}), 0);
    for (int i = 1; i <= 8; ++i) {
      ASSERT_EQ(move_to(kx, ky - 5.0f * static_cast<float>(i)), 0);
      std::this_thread::sleep_for(30ms);
    }
    ASSERT_EQ(x({"mouseup", "1"}), 0);
    ASSERT_TRUE(move_pointer_away(xvfb_->display(), SCREEN_WIDTH, SCREEN_HEIGHT));
    ASSERT_TRUE(eventually(
        [&] {
          const Screenshot shot = capture();
          if (shot.empty()) return false;
          if (idle.shown_in(shot)) return true;
          shown = shot;
          return false;
        },
        20000ms))
        << "the knob's readout window did not come back to rest";
  }
  ASSERT_FALSE(shown.empty()) << "no capture showed the drag's readout";

  const std::optional<Patch> saved = save_and_read(file, [&](const Patch& p) { return p.values[index] != before; });
  ASSERT_TRUE(saved.has_value()) << "the drag changed nothing that was saved; " << program_->err();
  EXPECT_GT(saved->values[index], before);

  // The value as the window reads it back from the host parameter.
  SynthParams dragged;
  Param* param = dragged.param_by_id("cutoff");
  ASSERT_NE(param, nullptr);
  param->set_plain(saved->values[index]);
  const double value = build_control_values(dragged, layout)[cutoff->module][cutoff->control];
  const std::array<ReadoutLine, 2> line{control_readout_line(control, value), readout_chars(control.label)};
  std::cout << "dragged to " << saved->values[index] << "; the readout window shows \"" << line[0].text() << "\" / \""
            << line[1].text() << "\"\n";
  const ReadoutCheck drag(layout, cutoff->module, scroll, dragged, line);
  const PixelComparison compared = drag.compare(shown);
  for (const std::string& pixel : compared.first) std::cout << pixel << "\n";
  EXPECT_EQ(compared.differing, 0u) << "the readout window does not show the knob's new value (largest difference "
                                    << compared.largest << ")";

  // Changed on disk, loaded with Ctrl+O, saved again: the file's change stays.
  Patch changed = *saved;
  changed.name = "Reloaded";
  changed.values[index] = 440.0f;
  std::ofstream(file, std::ios::trunc) << write_patch_json(changed);

  // The verdict shows in the topmost readout window in view; a load without
  // warnings writes nothing to the log (a failed one would log "couldn't
  // load", checked below).
  const std::optional<std::size_t> target = readout_target(layout, scroll_, VIEW_HEIGHT);
  ASSERT_TRUE(target.has_value());
  SynthParams reloaded;
  reloaded.param_by_id("cutoff")->set_plain(440.0f);
  const ReadoutMessage verdict = readout_message(PRESET_LABEL, VERDICT_LOADED, "", 0.0);
  const ReadoutCheck loaded(layout, *target, scroll, reloaded, std::array<ReadoutLine, 2>{verdict.line1, verdict.line2});
  ASSERT_TRUE(loaded.in_view());
  bool verdict_seen = false;
  for (int attempt = 0; attempt < 3 && !verdict_seen; ++attempt) {
    ASSERT_EQ(key("ctrl+o"), 0);
    verdict_seen = eventually([&] { return loaded.shown_in(capture()); }, 5000ms);
  }
  EXPECT_TRUE(verdict_seen) << "the readout window never showed \"" << verdict.line1.text() << "\"";

  const std::optional<Patch> again = save_and_read(file, [&](const Patch& p) { return p.name == "Reloaded"; });
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->values[index], 440.0f) << "the reloaded value was not kept";
  // The only line: at the start, that the file was not there yet.
  EXPECT_EQ(log_lines(program_->err()), std::vector<std::string>{preset_not_there_yet(file)});
}

// A hand-edited patch with one trailing comma, which the start-up load could
// not load, is not replaced by Ctrl+S: the log says why and the file keeps
// its bytes. Mended and loaded again with Ctrl+O, it is saved as usual.
TEST_F(ProgramEditor, CtrlSKeepsAPatchThatCouldNotBeLoaded) {
  const std::string file = dir_ + "/mine.json";
  Patch mine;
  mine.name = "Mine";
  const std::string good = write_patch_json(mine);
  std::string broken = good;
  broken.insert(broken.find_last_not_of(" \n", broken.rfind('}') - 1) + 1, ",");
  std::ofstream(file, std::ios::trunc) << broken;
  ASSERT_NO_FATAL_FAILURE(start({"--preset", file}));
  const std::string load_failed = "couldn't load " + file + ": it isn't a complete JSON file (trailing comma at line ";
  ASSERT_TRUE(eventually([&] { return program_->err().find(load_failed) != std::string::npos; }, 10000ms))
      << program_->err();

  ASSERT_EQ(key("ctrl+s"), 0);
  const std::string refused = "couldn't save " + file + ": its last load failed (";
  ASSERT_TRUE(eventually([&] { return program_->err().find(refused) != std::string::npos; }, 10000ms))
      << program_->err();
  EXPECT_EQ(read_file(file), broken);

  // Mended by hand, with a blank line more than a save writes, so the save
  // shows.
  const std::string mended = good + "\n";
  std::ofstream(file, std::ios::trunc) << mended;
  const std::optional<Patch> saved = load_save_and_read(file, mended);
  EXPECT_TRUE(saved.has_value()) << "the mended file was not saved; it holds:\n"
                                 << read_file(file) << "\n"
                                 << program_->err();
  if (saved) {
    EXPECT_EQ(saved->name, "Mine");
  }
  const std::string log = program_->err();
  EXPECT_EQ(log.find(refused), log.rfind(refused)) << "the second save was refused too:\n" << log;
}

// The file's identity and modification time: a save renames a new file over
// the old one, so the same inode and time mean the file was not replaced.
std::optional<std::pair<ino_t, std::int64_t>> file_mark(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return std::pair{info.st_ino, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Ctrl+S replaces only what the program has seen at the --preset path. A
// file another program created there before the first Ctrl+S is kept, and so
// is the file Ctrl+S wrote once another program has rewritten it (the tempo
// and the name changed by hand): the log says which and how to go on, and
// the file keeps its bytes, inode and modification time. With the path
// empty again, Ctrl+S saves; after Ctrl+O of the rewritten file, Ctrl+S saves
// what was loaded.
TEST_F(ProgramEditor, CtrlSKeepsWhatAnotherProgramWrote) {
  const std::string file = dir_ + "/new.json";
  ASSERT_NO_FATAL_FAILURE(start({"--preset", file}));
  ASSERT_FALSE(std::filesystem::exists(file)) << "the window opened on a file: it has seen one";
  Patch their_patch;
  their_patch.name = "Theirs";
  their_patch.sequence->tempo = 97000;
  // A blank line more than a save writes, so that a save shows.
  const std::string theirs = write_patch_json(their_patch) + "\n";
  const std::string way_on = "; Ctrl+O takes the file's content; or move it away, then save";

  const auto expect_kept = [&](const std::string& reason) {
    const auto mark = file_mark(file);
    ASSERT_TRUE(mark.has_value());
    const std::string line = "couldn't save " + file + ": " + reason + way_on;
    ASSERT_EQ(key("ctrl+s"), 0);
    EXPECT_TRUE(eventually([&] { return program_->err().find(line) != std::string::npos; }, 10000ms))
        << program_->err();
    EXPECT_EQ(read_file(file), theirs);
    EXPECT_EQ(file_mark(file), mark) << "the file was replaced";
  };

  std::ofstream(file, std::ios::trunc) << theirs;
  ASSERT_NO_FATAL_FAILURE(expect_kept("another program created it after Drovmere found nothing there"));

  std::filesystem::remove(file);
  const std::optional<Patch> ours = save_and_read(file, [](const Patch&) { return true; });
  ASSERT_TRUE(ours.has_value()) << "nothing was saved where nothing was; " << program_->err();
  EXPECT_NE(ours->name, "Theirs");

  std::ofstream(file, std::ios::trunc) << theirs;
  ASSERT_NO_FATAL_FAILURE(expect_kept("another program changed it since Drovmere last loaded or saved it"));

  const std::optional<Patch> saved = load_save_and_read(file, theirs);
  EXPECT_TRUE(saved.has_value()) << "the loaded file was not saved; it holds:\n"
                                 << read_file(file) << "\n"
                                 << program_->err();
  if (saved) {
    EXPECT_EQ(saved->name, "Theirs");
    EXPECT_EQ(saved->sequence->tempo, 97000);
  }
}

// The strip worked with the mouse while the demo sequence plays: pattern key
// B (whose first step holds more notes than A's), "Only B", then every step
// key of B's page, which empties its steps, and step 01 once more, which
// gives the empty step a note at the last played pitch (60, as nothing was
// played). Each click lays the strip out anew; the program lives on, and
// midi_output then plays pattern B as edited: pitch 60 once a pass, every
// 96000 frames (12 steps of 1/12 at 120 BPM).
TEST_F(ProgramEditor, StripClicksWhileTheSequencePlaysEditWhatItPlays) {
  // One audio input: a recording lasts as long as its audio.
  JackTestClient recorder("e2e_recorder", false, 1, true);
  const std::string file = dir_ + "/patch.json";
  ASSERT_NO_FATAL_FAILURE(start_recorded(recorder, {"--preset", file}));
  const PlateLayout layout = program_layout();
  std::pair<float, float> sequencer;
  ASSERT_NO_FATAL_FAILURE(show_sequencer_switch(layout, sequencer));
  const auto [sx, sy] = sequencer;
  ASSERT_EQ(move_to(sx, sy), 0);
  ASSERT_EQ(x({"click", "1"}), 0);

  // Down to the strip, the wheel's notches from here, no further than the
  // shortest plate the clicks make (a step without notes) lets the view go,
  // so that nothing the clicks aim at moves.
  const StripLayout& strip = layout.strip_layout;
  StripState emptied;
  emptied.sequence = default_sequence();
  emptied.selected_pattern = 1;
  emptied.sequence.patterns[1].steps[0] = Step{};
  const float shortest = layout_plate(emptied).height;
  ASSERT_LT(shortest, layout.height);
  const float wanted = std::min(strip.head_rect.y - 60.0f, shortest - VIEW_HEIGHT);
  const int notches = static_cast<int>((wanted - scroll_) / WHEEL_LINE);
  ASSERT_GT(notches, 0);
  // The view's top rows, above the strip, hold nothing that moves while the
  // sequence plays; the sequencer's switch is on.
  SynthParams playing;
  playing.param_by_id("sequencer")->set_plain(1.0f);
  const float top = scroll_ + static_cast<float>(notches) * WHEEL_LINE;
  ASSERT_NO_FATAL_FAILURE(scroll_by(layout, notches, playing, Rect{0.0f, top, 1200.0f, 40.0f}));
  scroll_ = top;

  std::vector<EditorAction> clicks = {{EditorAction::select_pattern, 1}, {EditorAction::chain_reset, 0}};
  const std::uint64_t b_length = default_sequence().patterns[1].length;
  for (std::uint64_t k = 0; k < b_length; ++k) clicks.push_back({EditorAction::select_step, k});
  clicks.push_back({EditorAction::select_step, 0});
  for (const EditorAction& action : clicks) {
    SCOPED_TRACE(::testing::Message() << "click on " << static_cast<int>(action.code) << "/" << action.index);
    const std::optional<Rect> region = find_region(strip, action);
    ASSERT_TRUE(region.has_value());
    const auto [cx, cy] = centre(*region);
    ASSERT_GT(cy, 0.0f);
    ASSERT_LT(cy, VIEW_HEIGHT);
    ASSERT_EQ(move_to(cx, cy), 0);
    ASSERT_EQ(x({"click", "1"}), 0);
    std::this_thread::sleep_for(150ms);
    ASSERT_TRUE(program_->running()) << program_->err();
  }

  // Once a save holds the edited pattern (the clicks are handled in their
  // order, and the save after them), two passes of B are recorded.
  const std::optional<Patch> saved = save_and_read(file, [&](const Patch& p) {
    const Pattern& b = p.sequence->patterns[1];
    bool emptied = b.steps[0].note_count == 1 && b.steps[0].notes[0].pitch == 60;
    for (std::size_t s = 1; s < b_length; ++s) emptied = emptied && b.steps[s].note_count == 0;
    return emptied && p.sequence->chain_length == 1 && p.sequence->chain[0] == 1;
  });
  ASSERT_TRUE(saved.has_value()) << "the clicks' edits were not saved; " << program_->err();
  recorder.record_from(recorder.frame_now() + seconds(0.5), seconds(4.5));
  ASSERT_TRUE(eventually([&] { return recorder.recording_done(); }, 30000ms));
  ASSERT_TRUE(program_->running()) << program_->err();
  std::vector<std::pair<std::uint64_t, int>> played;
  for (const JackTestClient::RecordedMidi& m : recorder.midi()) {
    if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0) played.emplace_back(m.frame, m.bytes[1]);
  }
  ASSERT_GE(played.size(), 2u) << "the edited pattern played nothing; " << program_->err();
  for (std::size_t i = 0; i < played.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(played[i].second, 60) << "only the note the click added plays";
    if (i > 0) {
      EXPECT_EQ(played[i].first - played[i - 1].first, seconds(2.0)) << "once a pass of pattern B";
    }
  }
  EXPECT_EQ(log_lines(program_->err()), std::vector<std::string>{preset_not_there_yet(file)});
}

// Once the JACK server has gone, the editor no longer sends to the audio
// side: a hundred piano keys (far more messages than the link's ring holds,
// and nothing drains it any more) refuse nothing, a switch moved from the
// keyboard still changes its parameter, and Ctrl+S saves what the editor
// shows.
TEST_F(ProgramEditor, AfterTheServerWentAwayEditsAndSavesGoOn) {
  const std::string file = dir_ + "/after.json";
  ASSERT_NO_FATAL_FAILURE(start({"--preset", file}));
  ASSERT_EQ(::kill(server_->pid(), SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return program_->err().find("the JACK server stopped") != std::string::npos; }, 10000ms))
      << program_->err();
  server_->stop(SIGKILL);  // reaps jackd, and clears what it left behind

  // Each key is a note-on and a note-off: 200 messages.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(x({"type", "--window", std::to_string(window_), "asdfghjkas"}), 0);
  // Tab focuses the first control, the main oscillator's shape; End moves it
  // to its last option, the custom shape (4).
  ASSERT_EQ(key("Tab"), 0);
  ASSERT_EQ(key("End"), 0);
  std::this_thread::sleep_for(300ms);
  const std::size_t shape = param_index("osc1_wave");
  ASSERT_LT(shape, PARAM_COUNT);
  const float before = Patch{}.values[shape];
  const std::optional<Patch> saved = save_and_read(file, [&](const Patch& p) { return p.values[shape] != before; });
  ASSERT_TRUE(saved.has_value()) << "nothing with the new shape was saved; the file holds:\n"
                                 << read_file(file) << "\n" << program_->err();
  EXPECT_EQ(saved->values[shape], 4.0f);
  EXPECT_EQ(program_->err().find("couldn't save"), std::string::npos) << program_->err();

  ASSERT_TRUE(send_close_request(xvfb_->display(), window_));
  EXPECT_EQ(program_->wait(10s), 1) << program_->err();
}

}  // namespace
}  // namespace drovmere::e2e
