// The drovmere program's window under a private Xvfb (Mesa's software
// OpenGL, no window manager), on the dummy audio backend: a control changed
// with the mouse or a key shows its new value at once. The program's
// parameter setter hands a value to the audio side, which applies it after
// its next block, so the frame that handled the input still holds the old
// value; the window must draw the new one all the same, without waiting for
// anything else to happen. A double click on a fader and on a knob, a click
// on a switch and End on a focused fader: each time the module's readout
// window shows the control's line with its new value (compared pixel for
// pixel with the offline composer's picture) within 0.25 s, measured from
// the moment before the test sends the input that sets the value (the
// second press of a double click) through the X server's test extension.
//
// What this guards: that the frame which set a value asks for the next
// frame at once. A window that does not shows the new value only at its next
// deadline, 0.32 to 0.68 s after the input here. At the dummy backend's
// default period (10.7 ms) that next frame already finds the value taken
// up, so this test does not tell whether the editor's later safeguards work
// (its poll noticing a parameter that no longer holds the value drawn, and
// the frames that follow a set value for 0.1 s): with both switched off it
// passes. The editor's late-values tests, whose audio side takes values up
// only when the test says, hold those.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/params/param_table.hpp"
#include "framework/tests/support/missing_tool.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/readout.hpp"
#include "plugin/params/synth_params.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "tests/e2e/faceplate_harness.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/e2e/program_harness.hpp"
#include "tests/e2e/x11_harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string TITLE = "Drovmere";
constexpr int SCREEN_WIDTH = 1600;
constexpr int SCREEN_HEIGHT = 1000;

// The change is to be on screen before any deadline of the window would
// bring a frame: a window that drew the old value waits for its next one
// instead, the tooltip's 0.35 s after a click on the control the pointer
// rests on (0.32 s after the input at the soonest here) or the readout
// line's 1.5 s. The input takes the X server, the window's event wait, the
// frames, the software renderer and the copy to the window: 23 to 87 ms in
// 11 runs of the test (4 inputs each) on a quiet machine and beside six busy
// processes, and once in 20 inputs 186 ms with the machine's processors
// oversubscribed (a load of 13 on 8 cores).
constexpr auto DEADLINE = 250ms;
// A double click's two clicks are this far apart, well inside the time
// that makes two clicks a double click (0.4 s).
constexpr auto DOUBLE_CLICK_GAP = 60ms;
// How long a click holds the button down (as long as xdotool's click).
constexpr auto CLICK_HOLD = 12ms;
// How long the test waits for a picture that never comes.
constexpr auto GIVE_UP = 3000ms;

std::string shots_dir() {
  std::filesystem::create_directories(DROVMERE_WINDOW_SHOTS_DIR);
  return DROVMERE_WINDOW_SHOTS_DIR;
}

// The plate as the editor lays it out when it opens on the default patch.
PlateLayout program_layout() {
  StripState strip;
  strip.sequence = *Patch().sequence;
  return layout_plate(strip);
}

struct Found {
  std::size_t module = 0;
  std::size_t control = 0;
};
Found find_control(const PlateLayout& layout, std::string_view id) {
  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    const auto& controls = layout.modules[m].face_controls;
    for (std::size_t c = 0; c < controls.size(); ++c) {
      if (controls[c].id == id) return Found{m, c};
    }
  }
  ADD_FAILURE() << "no control " << id;
  return {};
}

// The plain value of the parameter `id` at a normalised position.
float plain_at(std::string_view id, float normalised) {
  const SynthParams params;
  return params.param_by_id(std::string(id))->unnormalise(normalised);
}

// The window's pixels of a plate rectangle (the view at the plate's top)
// against the same pixels of a composed picture.
bool box_shows(const Screenshot& box_pixels, const PixelBox& box, const FaceplateImage& picture) {
  if (box_pixels.width != box.right - box.left || box_pixels.height != box.bottom - box.top) return false;
  for (int y = box.top; y < box.bottom; ++y) {
    for (int x = box.left; x < box.right; ++x) {
      const auto seen = box_pixels.at(x - box.left, y - box.top);
      const std::uint8_t* made = &picture.rgba[(static_cast<std::size_t>(y) * picture.width + x) * 4];
      for (int k = 0; k < 3; ++k) {
        if (seen[k] != made[k]) return false;
      }
    }
  }
  return true;
}

class ControlChange : public ::testing::Test {
 protected:
  void SetUp() override {
    DROVMERE_REQUIRE_X_TOOLS();
    dir_ = make_temp_dir();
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
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }

  // The program on the dummy backend with `patch` as its --preset file, its
  // window open, focused and done with its opening frames.
  void start(const Patch& patch) {
    const std::string file = dir_ + "/patch.json";
    std::ofstream(file) << write_patch_json(patch);
    ASSERT_TRUE(move_pointer_away(xvfb_->display(), SCREEN_WIDTH, SCREEN_HEIGHT));
    program_ = std::make_unique<Subprocess>(
        program_path(), std::vector<std::string>{"-b", "dummy", "--preset", file},
        std::map<std::string, std::string>{{"DROVMERE_LOG", "stderr"}, {"DISPLAY", xvfb_->display()}});
    const auto id = find_window(xvfb_->display(), TITLE, 30000ms);
    ASSERT_TRUE(id.has_value()) << program_->err();
    window_ = *id;
    ASSERT_EQ(x({"windowfocus", "--sync", std::to_string(window_)}), 0);
    std::this_thread::sleep_for(1s);  // the opening's frames
  }

  int x(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_x_command(xvfb_->display(), args).status;
  }
  int move_to(float px, float py) {
    return x({"mousemove", "--window", std::to_string(window_), std::to_string(static_cast<int>(std::lround(px))),
              std::to_string(static_cast<int>(std::lround(py)))});
  }

  // The time from the moment before `input` (which sends the input) to the
  // first capture of the readout window's box that shows the composed
  // picture; none when none did within GIVE_UP.
  std::optional<Clock::duration> time_to_show(const PixelBox& box, const FaceplateImage& picture,
                                              const std::function<bool()>& input) {
    const auto capture = [&] {
      return capture_box(xvfb_->display(), window_, box.left, box.top, box.right - box.left, box.bottom - box.top);
    };
    EXPECT_FALSE(box_shows(capture(), box, picture)) << "the readout window shows the new value before the input";
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(input());
    for (Clock::time_point now = Clock::now(); now - start < GIVE_UP; now = Clock::now()) {
      if (box_shows(capture(), box, picture)) return Clock::now() - start;
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

  std::string dir_;
  std::unique_ptr<XvfbServer> xvfb_;
  std::unique_ptr<Subprocess> program_;
  unsigned long window_ = 0;
};

// A click of the left button where the pointer is; whether the server took it.
bool click(TestInput& send) {
  if (!send.button(1, true)) return false;
  std::this_thread::sleep_for(CLICK_HOLD);
  return send.button(1, false);
}

TEST_F(ControlChange, ANewValueIsOnScreenAtOnce) {
  enum class Input { click, double_click, end_key };
  struct Case {
    const char* name;
    const char* id;
    float from;  // normalised, in the --preset file
    float to;    // normalised, after the input
    // A click on the control gives it the keyboard focus first; the pointer
    // then leaves, and End goes down (and stays down until the picture is
    // in, so that no release brings a frame).
    bool focus_first;
    Input input;  // the pointer resting on the control
  };
  const SynthParams defaults;
  const auto default_of = [&](const char* id) {
    const Param& param = *defaults.param_by_id(id);
    return param.normalise(param.default_plain());
  };
  const std::vector<Case> cases = {
      {"a double click on the Octave fader", "harmonic_2", 1.0f, default_of("harmonic_2"), false, Input::double_click},
      {"a double click on the Drift knob", "osc2_detune", 0.9f, default_of("osc2_detune"), false, Input::double_click},
      // Main shape's five positions: saw (2/4) steps to square (3/4).
      {"a click on the Main shape switch", "osc1_wave", 0.5f, 0.75f, false, Input::click},
      {"End on the focused Fifth fader", "harmonic_3", 0.25f, 1.0f, true, Input::end_key},
  };

  Patch patch;
  for (const Case& c : cases) patch.values[param_index(c.id)] = plain_at(c.id, c.from);
  ASSERT_NO_FATAL_FAILURE(start(patch));
  TestInput send(xvfb_->display());
  ASSERT_EQ(send.failure(), "");
  const PlateLayout layout = program_layout();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Found at = find_control(layout, c.id);
    const ModuleLayout& module = layout.modules[at.module];
    const FaceControl& control = module.face_controls[at.control];
    const Rect body = module.placements[at.control].body;
    ASSERT_LT(body.bottom(), 900.0f) << "the control lies in the view at the plate's top";
    ASSERT_LT(module.readout.bottom(), 900.0f);

    // What the module's readout window shows once the value has changed.
    SynthParams after;
    after.param_by_id(c.id)->set_normalised(c.to);
    const double value = control_plain_value(after, control);
    StripState strip;
    strip.sequence = *Patch().sequence;
    FaceplateView view = window_view(layout, after);
    view.readouts[at.module] = {control_readout_line(control, value), readout_chars(control.label)};
    view.idle[at.module] = 0;
    const FaceplateImage picture = compose_faceplate(layout, strip, view, 1.0f, 2);
    const PixelBox box = window_pixels(module.readout, 0);
    std::cout << c.name << ": the readout window is to show \"" << view.readouts[at.module][0].text() << "\"\n";

    // The pointer rests on the control, long enough for its tooltip.
    ASSERT_EQ(move_to(body.x + body.width / 2, body.y + body.height / 2), 0);
    if (c.focus_first) {
      ASSERT_EQ(x({"click", "1"}), 0);
      ASSERT_TRUE(move_pointer_away(xvfb_->display(), SCREEN_WIDTH, SCREEN_HEIGHT));
    }
    std::this_thread::sleep_for(600ms);

    // A double click's first click sets nothing: the clock starts with the
    // second.
    if (c.input == Input::double_click) {
      ASSERT_TRUE(click(send));
      std::this_thread::sleep_for(DOUBLE_CLICK_GAP);
    }
    const std::function<bool()> input = [&] { return c.input == Input::end_key ? send.key("End", true) : click(send); };
    const std::optional<Clock::duration> shown = time_to_show(box, picture, input);
    if (c.input == Input::end_key) {
      EXPECT_TRUE(send.key("End", false));
    }
    if (!shown) {
      EXPECT_TRUE(save_png(xvfb_->display(), window_, shots_dir() + "/control-change-" + c.id + ".png"));
      ADD_FAILURE() << "the readout window never showed the new value; " << program_->err();
      continue;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*shown).count();
    std::cout << c.name << ": on screen " << ms << " ms after the input\n";
    RecordProperty(c.id, std::to_string(ms));
    EXPECT_LE(*shown, DEADLINE) << "the new value came " << ms << " ms after the input";

    // The line goes again 1.5 s after the change; the pointer leaves.
    ASSERT_TRUE(move_pointer_away(xvfb_->display(), SCREEN_WIDTH, SCREEN_HEIGHT));
    std::this_thread::sleep_for(2s);
  }
  ASSERT_TRUE(program_->running()) << program_->err();
}

}  // namespace
}  // namespace drovmere::e2e
