#pragma once
// The computer keyboard in the editor: Tab and Shift+Tab walk the keyboard
// focus over the controls and the strip's regions; the arrows, Page Up and
// Down, Home and End step a focused knob, fader or switch; keys on a focused
// strip region work it; the letters A W S E D F T G Y H U J K play notes as a
// small piano (recorded into steps while recording), X and Z shift its
// octave; Ctrl (the platform's command key) with S saves the patch file and
// with O reloads it.
//
// Window thread, inside the frame, with the state held.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/window/editor_glue.hpp"
#include "framework/window/gui_types.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/editor/editor_view.hpp"
#include "plugin/editor/piano_keys.hpp"
#include "plugin/editor/pointer_focus.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

// The computer-keyboard piano: a letter key and its semitone above the
// octave's C. A key's pitch is its semitone + 12 x octave: A plays 48 at
// octave 3, K plays 60.
struct PianoKey {
  gui::Key key;
  std::uint8_t semitone;
};
inline constexpr std::array<PianoKey, 13> PIANO_KEYS = {{
    {gui::Key::a, 12}, {gui::Key::w, 13}, {gui::Key::s, 14}, {gui::Key::e, 15}, {gui::Key::d, 16},
    {gui::Key::f, 17}, {gui::Key::t, 18}, {gui::Key::g, 19}, {gui::Key::y, 20}, {gui::Key::h, 21},
    {gui::Key::u, 22}, {gui::Key::j, 23}, {gui::Key::k, 24},
}};
static_assert(PIANO_KEYS.size() == 13, "one octave and its top C");

// The octave range of the piano; X goes up, Z down.
inline constexpr std::uint8_t LOWEST_OCTAVE = 1;
inline constexpr std::uint8_t HIGHEST_OCTAVE = 5;

// The semitone of a piano key; none for any other key.
[[nodiscard]] std::optional<std::uint8_t> piano_semitone(gui::Key key) noexcept;

// Keyboard steps of a focused control, in normalised units: a switch moves
// one option; a knob or fader 0.01 (0.001 with Shift), 0.1 for the page
// keys; Home and End go past either end.
inline constexpr float CONTROL_KEY_STEP = 0.01f;
inline constexpr float CONTROL_FINE_KEY_STEP = 0.001f;
inline constexpr float CONTROL_PAGE_STEP = 0.1f;
inline constexpr float CONTROL_END_STEP = 2.0f;

// Everything the keyboard focus can move over, in the order Tab walks it:
// every control of every module (module order, then control order), then
// the strip's regions in their order, of the step keys only the selected
// step's.
[[nodiscard]] std::vector<FaceTarget> focus_order(const PlateLayout& layout, const StripState& strip);

// One key event of the frame, at input time `now`; `view_height` is the
// height of the drawing area, for scrolling the new focus into view.
// Presses meet Tab, the focused control and the focused strip region first;
// every release, and the presses they leave, then meet the common keys.
// A release of a held piano key always ends its note, whatever modifiers are
// held or whatever entry is open.
//
// It changes the parts the keys act on: the focus and the control gesture
// (`pointer`), the working copy (`strip`) and its sends, the piano, the
// scroll of `view` (its layout is read), the readout message and the
// modules' change marks (`marks`); a focused control's parameter in `params`
// and a reloaded patch go through the GUI handle's setter.
void handle_key_event(PointerFocus& pointer, StripState& strip, EditorSends& sends, PianoKeys& piano, EditorView& view,
                      std::optional<ReadoutMessage>& readout, std::vector<std::optional<ChangeMark>>& marks,
                      SynthParams& params, const GuiContextHandle& gui, const gui::KeyEvent& key, double now,
                      float view_height);

}  // namespace drovmere
