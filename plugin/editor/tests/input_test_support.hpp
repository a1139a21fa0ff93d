#pragma once
// Shared pieces of the pointer and keyboard tests: an open editor whose
// frames are scripted one by one, the controls of the plate found by kind,
// screen points of plate rectangles, and the note messages sent.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/editor/tests/editor_test_support.hpp"

namespace drovmere::editor_test {

class InputTest : public EditorTest {
 protected:
  void SetUp() override { fresh_editor(); }

  // A new editor over a new parameter set and link (`file`: its --preset
  // file), its window open and one frame run: each case of a table that
  // changes the sequence or the parameters starts here.
  void fresh_editor(const std::optional<std::string>& file = std::nullopt) {
    if (handle_) close();
    make_editor(file);
    open();
    step({});
  }

  // One frame, a tenth of a second after the last, with these events.
  FrameOutcome step(std::vector<gui::InputEvent> events, std::optional<bool> focused = std::nullopt,
                    gui::Modifiers held = {}) {
    now_ += 0.1;
    gui::ScriptedFrame script{now_, std::move(events)};
    script.window_focused = focused;
    script.modifiers = held;
    FrameOutcome outcome;
    gui_.run_frame(script, [&](gui::Context& ctx) { outcome = draw_editor(state(), ctx); });
    return outcome;
  }

  // The first control of this kind (and, when given, this many options).
  [[nodiscard]] std::pair<std::size_t, std::size_t> find_control(ControlKind kind,
                                                                 std::optional<std::size_t> options = std::nullopt) {
    const PlateLayout& layout = state().view.layout;
    for (std::size_t m = 0; m < layout.modules.size(); ++m) {
      const ModuleLayout& module = layout.modules[m];
      for (std::size_t c = 0; c < module.face_controls.size(); ++c) {
        const FaceControl& control = module.face_controls[c];
        if (control.kind == kind && (!options || control.options.size() == *options)) return {m, c};
      }
    }
    ADD_FAILURE() << "no such control on the plate";
    return {0, 0};
  }
  [[nodiscard]] const FaceControl& control_at(std::pair<std::size_t, std::size_t> at) {
    return state().view.layout.modules[at.first].face_controls[at.second];
  }
  [[nodiscard]] Param& param_of(std::pair<std::size_t, std::size_t> at) {
    return *params().param_by_id(control_at(at).id);
  }
  [[nodiscard]] const Rect& body_of(std::pair<std::size_t, std::size_t> at) {
    return state().view.layout.modules[at.first].placements[at.second].body;
  }

  // Scrolls so that a plate rectangle lies well inside the view; takes
  // effect with the next frame.
  void bring_into_view(const Rect& r) {
    const float largest = std::max(state().view.layout.height - view_height(), 0.0f);
    state().view.scroll = std::round(std::clamp(r.y - 100.0f, 0.0f, largest));
  }
  [[nodiscard]] float view_height() const { return gui_.input().root_rect.height; }
  // The screen point of a plate point at the state's scroll.
  [[nodiscard]] gui::Pos2 screen(float x, float y) const {
    const Rect& area = gui_.input().root_rect;
    return {area.x + x, area.y + y - handle_->state()->state.view.scroll};
  }
  [[nodiscard]] gui::Pos2 centre(const Rect& r) const { return screen(r.x + r.width / 2, r.y + r.height / 2); }

  // The note messages waiting in the ring, as "on <pitch>" and "off <pitch>";
  // other messages as "pattern <slot>", "settings" or "other".
  std::vector<std::string> notes_sent() {
    std::vector<std::string> out;
    for (const LinkMessage& m : drain_ring()) {
      switch (m.kind()) {
        case LinkMessage::Kind::note_on: {
          const LinkMessage::NoteOn on = m.note_on();
          EXPECT_EQ(on.velocity, 0.75f);
          out.push_back("on " + std::to_string(on.pitch));
          break;
        }
        case LinkMessage::Kind::note_off: out.push_back("off " + std::to_string(m.note_off().pitch)); break;
        case LinkMessage::Kind::write_pattern:
          out.push_back("pattern " + std::to_string(m.write_pattern().slot));
          break;
        case LinkMessage::Kind::sequence_settings: out.push_back("settings"); break;
        default: out.push_back("other"); break;
      }
    }
    return out;
  }

  double now_ = 1.0;
};

}  // namespace drovmere::editor_test
