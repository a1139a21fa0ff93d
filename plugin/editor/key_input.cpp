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
#include "plugin/face/strip/strip_layout.hpp"

namespace drovmere {
namespace {

constexpr std::uint8_t SEMITONES_PER_OCTAVE = 12;

// Rule 1: Tab and Shift+Tab move the focus to the next or previous entry of
// the focus order, wrapping at both ends, show it and scroll it into view.
void move_focus(PointerFocus& pointer, StripState& strip, EditorSends& sends, EditorView& view, bool backwards,
                float view_height) {
  commit_entry(strip, sends);
  close_choice_list(pointer);
  const std::vector<FaceTarget> order = focus_order(view.layout, strip);
  if (order.empty()) return;
  const auto found = std::find(order.begin(), order.end(), pointer.focus);
  std::size_t next = 0;
  if (found == order.end()) {
    next = backwards ? order.size() - 1 : 0;
  } else {
    const auto at = static_cast<std::size_t>(found - order.begin());
    next = backwards ? (at + order.size() - 1) % order.size() : (at + 1) % order.size();
  }
  pointer.focus = order[next];
  pointer.focus_visible = true;

  std::optional<Rect> rect;
  if (pointer.focus.is_control()) {
    rect = view.layout.modules.at(pointer.focus.first).placements.at(pointer.focus.second).cell;
  } else {
    rect = find_region(view.layout.strip_layout, pointer.focus.action());
  }
  if (rect) scroll_into_view(view, *rect, view_height);
}

// Rule 2: keys on a focused knob, fader or switch. True when the key was
// used up.
bool focused_control_key(PointerFocus& pointer, std::vector<std::optional<ChangeMark>>& marks,
                         const ControlParams& controls, const gui::KeyEvent& key, double now) {
  const std::uint64_t module = pointer.focus.first;
  const std::uint64_t index = pointer.focus.second;
  const FaceControl& control = face_control_at(controls.layout, module, index);
  Param& param = control_param(controls.params, control);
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
    case gui::Key::escape: pointer.focus_visible = false; return true;
    default: return false;
  }
  pointer.focus_visible = true;
  set_param_once(controls, pointer.drag, param, std::clamp(param.normalised() + change, 0.0f, 1.0f));
  mark_change(marks, module, index, now);
  return true;
}

// The piano keys. A press plays the key's pitch once (repeats and a key
// already held play nothing) and records it; a release ends the note unless
// another held key plays the same pitch (possible after an octave change),
// and the last release may move the selection on (`focus` with it).
void piano_key(PianoKeys& piano, StripState& strip, EditorSends& sends, FaceTarget& focus, const gui::KeyEvent& key,
               std::uint8_t semitone) {
  const auto code = static_cast<std::uint8_t>(key.key);
  std::vector<HeldKey>& held = piano.held_keys;
  const auto same_key = [&](const HeldKey& h) { return h.key == code; };
  if (key.pressed) {
    if (key.repeat || std::any_of(held.begin(), held.end(), same_key)) return;
    const auto pitch = static_cast<std::uint8_t>(semitone + SEMITONES_PER_OCTAVE * piano.octave);
    held.push_back({code, pitch});
    // A note-on the full ring refuses is lost; the key is held and recorded
    // all the same.
    send_note_on(sends, strip.sequence, std::min(pitch, MAX_PITCH), COMPUTER_KEY_VELOCITY);
    record_note(piano, strip, sends, pitch, COMPUTER_KEY_VELOCITY);
    return;
  }
  const auto it = std::find_if(held.begin(), held.end(), same_key);
  if (it == held.end()) return;
  const std::uint8_t pitch = it->pitch;
  held.erase(it);
  if (std::none_of(held.begin(), held.end(), [&](const HeldKey& h) { return h.pitch == pitch; })) {
    send_note_off(sends, strip.sequence, std::min(pitch, MAX_PITCH));
  }
  if (held.empty() && piano.held_midi.empty()) advance_recorded_step(piano, strip, focus);
}

void octave_key(PianoKeys& piano, std::optional<ReadoutMessage>& readout, bool up, double now) {
  const std::uint8_t before = piano.octave;
  piano.octave = up ? std::min<std::uint8_t>(before + 1, HIGHEST_OCTAVE)
                    : std::max<std::uint8_t>(before - 1, LOWEST_OCTAVE);
  if (piano.octave != before) show_readout(readout, "OCTAVE", std::to_string(piano.octave), "", now);
}

// Rules 4 to 8: the keys that act whatever has the focus, and every release.
// A reload ends the pointer's gesture first (through `controls`); a piano
// key's release may move the selection and a step key's focus with it.
void common_key(PianoKeys& piano, StripState& strip, EditorSends& sends, std::optional<ReadoutMessage>& readout,
                PointerFocus& pointer, const ControlParams& controls, const GuiContextHandle& gui,
                const gui::KeyEvent& key, double now) {
  const std::optional<std::uint8_t> semitone = piano_semitone(key.key);
  // A release of a held piano key ends its note before any modifier or an
  // open entry is looked at, so no note is left sounding.
  if (!key.pressed) {
    if (semitone) piano_key(piano, strip, sends, pointer.focus, key, *semitone);
    return;
  }
  if (key.modifiers.ctrl || key.modifiers.command) {
    if (key.repeat) return;
    if (key.key == gui::Key::s) {
      save_patch(sends, readout, strip.sequence, now);
    } else if (key.key == gui::Key::o) {
      // The load sets every parameter, the one a held knob changes too.
      end_gesture_where_it_stands(controls, pointer.drag);
      reload_patch(sends, readout, strip.sequence, gui, now);
    }
    return;
  }
  if (key.modifiers.alt || key.modifiers.mac_cmd || entry_open(strip)) return;
  if (semitone) {
    piano_key(piano, strip, sends, pointer.focus, key, *semitone);
    return;
  }
  if (key.repeat) return;
  if (key.key == gui::Key::x) octave_key(piano, readout, true, now);
  if (key.key == gui::Key::z) octave_key(piano, readout, false, now);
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

void handle_key_event(PointerFocus& pointer, StripState& strip, EditorSends& sends, PianoKeys& piano, EditorView& view,
                      std::optional<ReadoutMessage>& readout, std::vector<std::optional<ChangeMark>>& marks,
                      SynthParams& params, const GuiContextHandle& gui, const gui::KeyEvent& key, double now,
                      float view_height) {
  // Keys never lay the plate out again (the frame does, after all the
  // input), so `controls` reads the view's layout while a key may move the
  // view's scroll.
  const ControlParams controls{view.layout, params, gui.param_setter()};
  if (key.pressed) {
    if (key.key == gui::Key::tab) {
      move_focus(pointer, strip, sends, view, key.modifiers.shift, view_height);
      return;
    }
    if (pointer.focus.is_control() && focused_control_key(pointer, marks, controls, key, now)) return;
    if (pointer.focus.is_region() && handle_strip_key(pointer, strip, sends, piano, key) == KeyUse::done) return;
  }
  common_key(piano, strip, sends, readout, pointer, controls, gui, key, now);
}

}  // namespace drovmere
