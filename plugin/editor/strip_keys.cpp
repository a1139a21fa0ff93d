/*
 * Routes a key press on a focused strip region to a handler chosen by what is focused: an open
 * choice list first, then a typed field, a choice field or a step key, and otherwise a press of
 * the region's action. Each handler returns done for a key it used and goes_on for one the
 * focus-independent keys should still see. Moving the selected step also moves a step-key focus
 * through focus_follows_step.
 */
#include "plugin/editor/strip_keys.hpp"

#include <algorithm>
#include <cstdint>

#include "plugin/editor/choice_list.hpp"
#include "plugin/editor/editor_actions.hpp"
#include "plugin/editor/step_entry.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/face/strip/strip_texts.hpp"

namespace drovmere {
namespace {

// Signed, so page moves from near step 0 can go negative before the clamp.
constexpr auto PAGE_STEPS = static_cast<std::int64_t>(STEPS_PER_PAGE);

bool is_press_key(gui::Key key) noexcept { return key == gui::Key::enter || key == gui::Key::space; }

// The keys that type into a number: the digits, Minus and Period.
bool is_number_key(gui::Key key) noexcept {
  return (key >= gui::Key::num_0 && key <= gui::Key::num_9) || key == gui::Key::minus || key == gui::Key::period;
}

KeyUse choice_list_key(PointerFocus& pointer, StripState& strip, EditorSends& sends, gui::Key key) {
  switch (key) {
    case gui::Key::arrow_down: move_choice_highlight(pointer, 1); return KeyUse::done;
    case gui::Key::arrow_up: move_choice_highlight(pointer, -1); return KeyUse::done;
    case gui::Key::escape: close_choice_list(pointer); return KeyUse::done;
    case gui::Key::enter:
    case gui::Key::space:
      // Only reached with pointer.choice set, since handle_strip_key checks it before calling.
      pick_choice(pointer, strip, sends, pointer.choice->row);
      return KeyUse::done;
    default: return KeyUse::goes_on;
  }
}

KeyUse typed_field_key(StripState& strip, EditorSends& sends, EditorAction field, gui::Key key) {
  switch (key) {
    case gui::Key::arrow_up: step_field(strip, sends, field.code, field.index, 1); return KeyUse::done;
    case gui::Key::arrow_down: step_field(strip, sends, field.code, field.index, -1); return KeyUse::done;
    case gui::Key::escape: cancel_entry(strip); return KeyUse::done;
    case gui::Key::backspace:
      if (!entry_backspace(strip)) open_entry(strip, field);
      return KeyUse::done;
    // With no entry open, commit_entry does nothing, so Enter counts as used and changes nothing.
    case gui::Key::enter: commit_entry(strip, sends); return KeyUse::done;
    default:
      // The character itself follows as a text event and lands in the entry
      // opened here.
      if (!entry_open(strip) && is_number_key(key)) open_entry(strip, field);
      return KeyUse::goes_on;
  }
}

KeyUse choice_field_key(PointerFocus& pointer, StripState& strip, EditorSends& sends, EditorAction field,
                        gui::Key key) {
  if (is_press_key(key)) {
    open_choice_list(pointer, strip, field.code, field.index);
    return KeyUse::done;
  }
  if (key == gui::Key::arrow_up || key == gui::Key::arrow_down) {
    step_choice(strip, sends, field.code, key == gui::Key::arrow_up ? 1 : -1);
    return KeyUse::done;
  }
  return KeyUse::goes_on;
}

KeyUse step_key_key(PointerFocus& pointer, StripState& strip, EditorSends& sends, const PianoKeys& piano,
                    EditorAction field, gui::Key key) {
  // The pattern's length is held to 1..64, so length - 1 is a valid last step even for a length of
  // 0.
  const auto length = static_cast<std::int64_t>(std::clamp<std::uint64_t>(selected_pattern(strip).length, 1, 64));
  const auto s = static_cast<std::int64_t>(selected_step_index(strip));
  // Signed, so a move left from step 0 gives -1 and is clamped to 0 instead of wrapping.
  std::int64_t to = s;
  switch (key) {
    case gui::Key::arrow_left: to = s - 1; break;
    case gui::Key::arrow_right: to = s + 1; break;
    case gui::Key::home: to = 0; break;
    case gui::Key::end: to = length - 1; break;
    case gui::Key::page_up: to = s - PAGE_STEPS; break;
    case gui::Key::page_down: to = s + PAGE_STEPS; break;
    case gui::Key::backspace:
    case gui::Key::del: clear_step(strip, sends); return KeyUse::done;
    case gui::Key::enter:
    case gui::Key::space:
      apply_action(strip, sends, piano, field.code, field.index);
      return KeyUse::done;
    default: return KeyUse::goes_on;
  }
  // Example: with length 16 and the selected step at 40, Arrow Right gives 41 and clamps to 15;
  // Home gives 0 from anywhere.
  const auto step = static_cast<std::uint64_t>(std::clamp<std::int64_t>(to, 0, length - 1));
  strip.selected_step = step;
  focus_follows_step(pointer.focus, step);
  return KeyUse::done;
}

}  // namespace

void focus_follows_step(FaceTarget& focus, std::uint64_t step) noexcept {
  if (focus.is_region() && focus.action().code == EditorAction::select_step) {
    // The region index is the step's place within its page.
    focus = FaceTarget::region({EditorAction::select_step, step % STEPS_PER_PAGE});
  }
}

KeyUse handle_strip_key(PointerFocus& pointer, StripState& strip, EditorSends& sends, const PianoKeys& piano,
                        const gui::KeyEvent& key) {
  // Releases, and foci that are no region, pass on untouched before the focus is shown.
  if (!key.pressed || !pointer.focus.is_region()) return KeyUse::goes_on;
  const EditorAction field = pointer.focus.action();
  pointer.focus_visible = true;
  // An open list takes the keys first, whatever field holds the focus.
  if (pointer.choice) return choice_list_key(pointer, strip, sends, key.key);
  if (is_typed_field(field.code)) return typed_field_key(strip, sends, field, key.key);
  if (is_choice_field(field.code)) return choice_field_key(pointer, strip, sends, field, key.key);
  if (field.code == EditorAction::select_step) return step_key_key(pointer, strip, sends, piano, field, key.key);
  // Other regions use only Enter and Space.
  if (!is_press_key(key.key)) return KeyUse::goes_on;
  apply_action(strip, sends, piano, field.code, field.index);
  if (field.code == EditorAction::delete_note)
    pointer.focus = FaceTarget::region({EditorAction::step_probability, 0});
  return KeyUse::done;
}

}  // namespace drovmere
