/*
 * Turns GLFW's window callbacks into the editor's input events, queued in the order they arrive.
 * Keys and modifiers are mapped to the editor's own enums, typed characters become UTF-8 text, and
 * wheel, pointer and button callbacks become events of their own. The collector keeps the last
 * cursor position, so a button event carries where it happened, and it counts click series per
 * button. `take` hands over the queue, empties it, and converts pointer positions into points.
 */
#include "framework/window/glfw_events.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>  // ImTextCharToUtf8

#include <cmath>
#include <type_traits>
#include <variant>

namespace drovmere::gui {

// Letters and digits rely on both GLFW's codes and Key's values running in one unbroken order.
// Keypad digits map to the same Key as the top row, so GLFW_KEY_KP_3 gives num_0 + 3. Any key not
// listed gives nullopt, and on_key drops it.
std::optional<Key> key_from_glfw(int glfw_key) noexcept {
  if (glfw_key >= GLFW_KEY_A && glfw_key <= GLFW_KEY_Z) {
    return static_cast<Key>(static_cast<int>(Key::a) + (glfw_key - GLFW_KEY_A));
  }
  if (glfw_key >= GLFW_KEY_0 && glfw_key <= GLFW_KEY_9) {
    return static_cast<Key>(static_cast<int>(Key::num_0) + (glfw_key - GLFW_KEY_0));
  }
  if (glfw_key >= GLFW_KEY_KP_0 && glfw_key <= GLFW_KEY_KP_9) {
    return static_cast<Key>(static_cast<int>(Key::num_0) + (glfw_key - GLFW_KEY_KP_0));
  }
  switch (glfw_key) {
    case GLFW_KEY_DOWN: return Key::arrow_down;
    case GLFW_KEY_LEFT: return Key::arrow_left;
    case GLFW_KEY_RIGHT: return Key::arrow_right;
    case GLFW_KEY_UP: return Key::arrow_up;
    case GLFW_KEY_ESCAPE: return Key::escape;
    case GLFW_KEY_TAB: return Key::tab;
    case GLFW_KEY_BACKSPACE: return Key::backspace;
    case GLFW_KEY_ENTER:
    case GLFW_KEY_KP_ENTER: return Key::enter;
    case GLFW_KEY_SPACE: return Key::space;
    case GLFW_KEY_INSERT: return Key::insert;
    case GLFW_KEY_DELETE: return Key::del;
    case GLFW_KEY_HOME: return Key::home;
    case GLFW_KEY_END: return Key::end;
    case GLFW_KEY_PAGE_UP: return Key::page_up;
    case GLFW_KEY_PAGE_DOWN: return Key::page_down;
    case GLFW_KEY_MINUS:
    case GLFW_KEY_KP_SUBTRACT: return Key::minus;
    case GLFW_KEY_PERIOD:
    case GLFW_KEY_KP_DECIMAL: return Key::period;
    default: return std::nullopt;
  }
}

Modifiers modifiers_from_glfw(int glfw_mods) noexcept {
  Modifiers m;
  m.alt = (glfw_mods & GLFW_MOD_ALT) != 0;
  m.ctrl = (glfw_mods & GLFW_MOD_CONTROL) != 0;
  m.shift = (glfw_mods & GLFW_MOD_SHIFT) != 0;
  // command is set from ctrl, so shortcuts written for command answer to Ctrl.
  m.command = m.ctrl;
  return m;
}

void GlfwEventCollector::on_key(int key, int action, int mods) {
  const std::optional<Key> k = key_from_glfw(key);
  if (!k) return;
  KeyEvent e;
  e.key = *k;
  // Both a press and a repeat count as pressed; repeat marks the auto-repeated ones.
  e.pressed = action != GLFW_RELEASE;
  e.repeat = action == GLFW_REPEAT;
  e.modifiers = modifiers_from_glfw(mods);
  events_.emplace_back(e);
}

void GlfwEventCollector::on_char(unsigned int codepoint) {
  // Control characters type nothing; the keys that send them have key events.
  if (codepoint < 0x20 || (codepoint >= 0x7F && codepoint < 0xA0) || codepoint > 0x10FFFF) return;
  if (codepoint >= 0xD800 && codepoint < 0xE000) return;  // a lone surrogate is no character
  // Room for the up to four UTF-8 bytes of a code point plus the terminating zero.
  char utf8[5];
  ImTextCharToUtf8(utf8, codepoint);
  events_.emplace_back(TextEvent{utf8});
}

void GlfwEventCollector::on_scroll(double x_offset, double y_offset, int mods) {
  // GLFW counts one wheel notch as 1: a line.
  WheelEvent e;
  e.delta = {static_cast<float>(x_offset), static_cast<float>(y_offset)};
  e.unit = WheelUnit::line;
  e.modifiers = modifiers_from_glfw(mods);
  events_.emplace_back(e);
}

void GlfwEventCollector::on_cursor_pos(double x, double y) {
  // Stored because GLFW gives button callbacks no position: each button event takes the last
  // position seen here.
  cursor_x_ = x;
  cursor_y_ = y;
  events_.emplace_back(PointerMoveEvent{{static_cast<float>(x), static_cast<float>(y)}});
}

void GlfwEventCollector::on_cursor_enter(bool entered) {
  // Entering the window makes no event; only leaving it is reported.
  if (!entered) events_.emplace_back(PointerGoneEvent{});
}

void GlfwEventCollector::on_mouse_button(int button, int action, int mods, double time) {
  PointerButtonEvent e;
  switch (button) {
    case GLFW_MOUSE_BUTTON_LEFT: e.button = PointerButton::primary; break;
    case GLFW_MOUSE_BUTTON_RIGHT: e.button = PointerButton::secondary; break;
    case GLFW_MOUSE_BUTTON_MIDDLE: e.button = PointerButton::middle; break;
    default: return;
  }
  // held_clicks_ is indexed by the PointerButton value, so each button keeps its own count.
  const auto slot = static_cast<std::size_t>(e.button);
  e.pos = {static_cast<float>(cursor_x_), static_cast<float>(cursor_y_)};
  e.pressed = action == GLFW_PRESS;
  e.modifiers = modifiers_from_glfw(mods);
  // A press continues the series only for the same button, within MULTI_CLICK_SECONDS of the last
  // press and within MULTI_CLICK_PIXELS on each axis. For example, a second left press just after
  // the first and a pixel away gives clicks 2; anything else restarts the count at 1.
  if (e.pressed) {
    const bool continues = series_.button == button && time - series_.time <= MULTI_CLICK_SECONDS &&
                           std::fabs(cursor_x_ - series_.x) <= MULTI_CLICK_PIXELS &&
                           std::fabs(cursor_y_ - series_.y) <= MULTI_CLICK_PIXELS;
    series_.clicks = continues ? series_.clicks + 1 : 1;
    series_.button = button;
    series_.time = time;
    series_.x = cursor_x_;
    series_.y = cursor_y_;
    held_clicks_[slot] = series_.clicks;
  }
  // A release reports the count stored at its button's press, so the release of a double click
  // also says 2.
  e.clicks = held_clicks_[slot];
  events_.emplace_back(e);
}

std::vector<InputEvent> GlfwEventCollector::take(float pixels_per_point) {
  std::vector<InputEvent> out;
  // The swap leaves events_ empty for the next frame without copying the queue.
  out.swap(events_);
  for (InputEvent& event : out) {
    std::visit(
        [&](auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, PointerMoveEvent> || std::is_same_v<T, PointerButtonEvent>) {
            // Positions are queued as GLFW reports them and divided by the pixels per point passed
            // in, so 300 at 1.5 becomes 200 points.
            e.pos = {e.pos.x / pixels_per_point, e.pos.y / pixels_per_point};
          }
        },
        event);
  }
  return out;
}

}  // namespace drovmere::gui
