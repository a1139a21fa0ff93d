#include "plugin/editor/key_input.hpp"

#include <algorithm>
#include <string>

#include "plugin/editor/choice_list.hpp"
#include "plugin/editor/control_changes.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/note_recording.hpp"
#include "plugin/editor/patch_commands.hpp"
#include "plugin/editor/played_keys.hpp"
#include "plugin/editor/readout_message.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/editor/step_entry.hpp"
#include "plugin/editor/step_notes.hpp"
#include "plugin/editor/strip_keys.hpp"

namespace drovmere {
namespace {

constexpr std::uint64_t STEPS_PER_PAGE = 16;
constexpr std::uint8_t SEMITONES_PER_OCTAVE = 12;

// Rule 1: Tab and Shift+Tab move the focus to the next or previous entry of
// the focus order, wrapping at both ends, show it and scroll it into view.
void move_focus(EditorState& state, bool backwards, float view_height) {
  commit_entry(state.strip, state.sends);
  close_choice_list(state.pointer);
  const std::vector<FaceTarget> order = focus_order(state.view.layout, state.strip);
  if (order.empty()) return;
  const auto found = std::find(order.begin(), order.end(), state.pointer.focus);
  std::size_t next = 0;
  if (found == order.end()) {
    next = backwards ? order.size() - 1 : 0;
  } else {
    const auto at = static_cast<std::size_t>(found - order.begin());
    next = backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
  }
  state.pointer.focus = order[next];
  state.pointer.focus_visible = true;

  std::optional<Rect> rect;
  if (state.pointer.focus.is_control()) {
    rect = state.view.layout.modules.at(state.pointer.focus.first).placements.at(state.pointer.focus.second).cell;
  } else {
    rect = find_region(state.view.layout.strip_layout, state.pointer.focus.action());
  }
  if (rect) scroll_into_view(state.view, *rect, view_height);
}

// Rule 2: keys on a focused knob, fader or switch. True when the key was
// used up.
bool focused_control_key(EditorState& state, const gui::KeyEvent& key, double now) {
  const std::uint64_t module = state.pointer.focus.first;
  const std::uint64_t index = state.pointer.focus.second;
  const FaceControl& control = face_control_at(state.view.layout, module, index);
  Param& param = control_param(*state.params, control);
  const bool is_switch = control.kind == ControlKind::switch_;
  const float step =
      is_switch ? 1.0f / static_cast<float>(std::max<std::size_t>(control.options.size(), 2) - 1)
                : (key.modifiers.shift ? CONTROL_FINE_KEY_STEP : CONTROL_KEY_STEP);
  const float page = is_switch ? step : CONTROL_PAGE_STEP;
  float change = 0.0f;
  switch (key.key) {
    case gui::Key::arrow_down:
    case gui::Key::arrow_left: change = -step; break;
    case gui::Key::arrow_up:
    case gui::Key::arrow_right: change = step; break;
    case gui::Key::page_up: change = page; break;
    case gui::Key::page_down: change = -page; break;
    case gui::Key::home: change = -CONTROL_END_STEP; break;
    case gui::Key::end: change = CONTROL_END_STEP; break;
    case gui::Key::escape: state.pointer.focus_visible = false; return true;
    default: return false;
  }
  state.pointer.focus_visible = true;
  set_param_once(state, param, std::clamp(param.normalised() + change, 0.0f, 1.0f));
  mark_change(state.change_marks, module, index, now);
  return true;
}

// The piano keys. A press plays the key's pitch once (repeats and a key
// already held play nothing) and records it; a release ends the note unless
// another held key plays the same pitch (possible after an octave change).
void piano_key(EditorState& state, const gui::KeyEvent& key, std::uint8_t semitone) {
  const auto code = static_cast<std::uint8_t>(key.key);
  std::vector<HeldKey>& held = state.piano.held_keys;
  const auto same_key = [&](const HeldKey& h) { return h.key == code; };
  if (key.pressed) {
    if (key.repeat || std::any_of(held.begin(), held.end(), same_key)) return;
    const auto pitch = static_cast<std::uint8_t>(semitone + SEMITONES_PER_OCTAVE * state.piano.octave);
    held.push_back({code, pitch});
    // A note-on the full ring refuses is lost; the key is held and recorded
    // all the same.
    send_note_on(state.sends, state.strip.sequence, std::min(pitch, MAX_PITCH), COMPUTER_KEY_VELOCITY);
    record_note(state.piano, state.strip, state.sends, pitch, COMPUTER_KEY_VELOCITY);
    return;
  }
  const auto it = std::find_if(held.begin(), held.end(), same_key);
  if (it == held.end()) return;
  const std::uint8_t pitch = it->pitch;
  held.erase(it);
  if (std::none_of(held.begin(), held.end(), [&](const HeldKey& h) { return h.pitch == pitch; })) {
    send_note_off(state.sends, state.strip.sequence, std::min(pitch, MAX_PITCH));
  }
  if (held.empty() && state.piano.held_midi.empty()) advance_recorded_step(state.piano, state.strip);
}

void octave_key(EditorState& state, bool up, double now) {
  const std::uint8_t before = state.piano.octave;
  state.piano.octave = up ? std::min<std::uint8_t>(before + 1, HIGHEST_OCTAVE)
                    : std::max<std::uint8_t>(before - 1, LOWEST_OCTAVE);
  if (state.piano.octave != before) show_readout(state.readout, "OCTAVE", std::to_string(state.piano.octave), "", now);
}

// Rules 4 to 8: the keys that act whatever has the focus, and every release.
void common_key(EditorState& state, const gui::KeyEvent& key, double now) {
  const std::optional<std::uint8_t> semitone = piano_semitone(key.key);
  // A release of a held piano key ends its note before any modifier or an
  // open entry is looked at, so no note is left sounding.
  if (!key.pressed) {
    if (semitone) piano_key(state, key, *semitone);
    return;
  }
  if (key.modifiers.ctrl || key.modifiers.command) {
    if (key.repeat) return;
    if (key.key == gui::Key::s) {
      save_patch(state, now);
    } else if (key.key == gui::Key::o) {
      // The load sets every parameter, the one a held knob changes too.
      end_gesture_where_it_stands(state);
      const std::shared_ptr<GuiContextHandle> gui = state.gui;
      reload_patch(state, *gui, now);
    }
    return;
  }
  if (key.modifiers.alt || key.modifiers.mac_cmd || entry_open(state.strip)) return;
  if (semitone) {
    piano_key(state, key, *semitone);
    return;
  }
  if (key.repeat) return;
  if (key.key == gui::Key::x) octave_key(state, true, now);
  if (key.key == gui::Key::z) octave_key(state, false, now);
}

}  // namespace

std::optional<std::uint8_t> piano_semitone(gui::Key key) noexcept {
  for (const PianoKey& piano : PIANO_KEYS) {
    if (piano.key == key) return piano.semitone;
  }
  return std::nullopt;
}

std::vector<FaceTarget> focus_order(const PlateLayout& layout, const StripState& strip) {
  std::vector<FaceTarget> order;
  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    for (std::size_t c = 0; c < layout.modules[m].placements.size(); ++c) order.push_back(FaceTarget::control(m, c));
  }
  const std::uint64_t selected_key = strip.selected_step % STEPS_PER_PAGE;
  for (const HitRegion& region : layout.strip_layout.regions) {
    if (region.action.code == EditorAction::select_step && region.action.index != selected_key) continue;
    order.push_back(FaceTarget::region(region.action));
  }
  return order;
}

void handle_key_event(EditorState& state, const gui::KeyEvent& key, double now, float view_height) {
  if (key.pressed) {
    if (key.key == gui::Key::tab) {
      move_focus(state, key.modifiers.shift, view_height);
      return;
    }
    if (state.pointer.focus.is_control() && focused_control_key(state, key, now)) return;
    if (state.pointer.focus.is_region() && handle_strip_key(state, key) == KeyUse::done) return;
  }
  common_key(state, key, now);
}

}  // namespace drovmere
