/*
 * Checks how GLFW callbacks become the GUI's input events: key codes become Key values with names,
 * modifier bits become Modifiers, codepoints become UTF-8 text, and cursor, button, enter and
 * scroll callbacks become pointer and wheel events. A GlfwEventCollector queues what each callback
 * yields, in arrival order. take(scale) hands that queue over, divides cursor positions by the
 * scale given at that moment to get points, and leaves the collector empty. Button events also
 * carry a click count that depends on the time, place and button of the press before.
 */
#include "framework/window/glfw_events.hpp"

#include <GLFW/glfw3.h>

#include <string>
#include <variant>

#include <gtest/gtest.h>

namespace drovmere::gui {
namespace {

// Keypad digits, keypad enter, keypad minus and the keypad decimal fold onto the same Key as their
// main-keyboard twins, so a Key alone never tells which of the two was struck.
TEST(GlfwKeys, ReportedKeysTranslate) {
  struct Case {
    const char* name;
    int glfw;
    Key key;
  };
  const Case cases[] = {
      {"A", GLFW_KEY_A, Key::a},
      {"S", GLFW_KEY_S, Key::s},
      {"Z", GLFW_KEY_Z, Key::z},
      {"0", GLFW_KEY_0, Key::num_0},
      {"9", GLFW_KEY_9, Key::num_9},
      {"keypad 7", GLFW_KEY_KP_7, Key::num_7},
      {"keypad 0", GLFW_KEY_KP_0, Key::num_0},
      {"down", GLFW_KEY_DOWN, Key::arrow_down},
      {"left", GLFW_KEY_LEFT, Key::arrow_left},
      {"right", GLFW_KEY_RIGHT, Key::arrow_right},
      {"up", GLFW_KEY_UP, Key::arrow_up},
      {"escape", GLFW_KEY_ESCAPE, Key::escape},
      {"tab", GLFW_KEY_TAB, Key::tab},
      {"backspace", GLFW_KEY_BACKSPACE, Key::backspace},
      {"enter", GLFW_KEY_ENTER, Key::enter},
      {"keypad enter", GLFW_KEY_KP_ENTER, Key::enter},
      {"space", GLFW_KEY_SPACE, Key::space},
      {"insert", GLFW_KEY_INSERT, Key::insert},
      {"delete", GLFW_KEY_DELETE, Key::del},
      {"home", GLFW_KEY_HOME, Key::home},
      {"end", GLFW_KEY_END, Key::end},
      {"page up", GLFW_KEY_PAGE_UP, Key::page_up},
      {"page down", GLFW_KEY_PAGE_DOWN, Key::page_down},
      {"minus", GLFW_KEY_MINUS, Key::minus},
      {"keypad minus", GLFW_KEY_KP_SUBTRACT, Key::minus},
      {"period", GLFW_KEY_PERIOD, Key::period},
      {"keypad decimal", GLFW_KEY_KP_DECIMAL, Key::period},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ASSERT rather than EXPECT: dereferencing an empty optional below would be undefined, so the
    // test stops at the first unmapped key instead.
    ASSERT_TRUE(key_from_glfw(c.glfw).has_value());
    EXPECT_EQ(*key_from_glfw(c.glfw), c.key);
  }
}

// Unmapped codes, modifier keys among them, give nullopt from key_from_glfw, and on_key then
// queues no event at all rather than a KeyEvent with some fallback key.
TEST(GlfwKeys, OtherKeysSendNothing) {
  for (const int glfw : {GLFW_KEY_UNKNOWN, GLFW_KEY_F1, GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_CONTROL, GLFW_KEY_COMMA,
                         GLFW_KEY_SEMICOLON, GLFW_KEY_KP_ADD, GLFW_KEY_CAPS_LOCK}) {
    SCOPED_TRACE(glfw);
    EXPECT_FALSE(key_from_glfw(glfw).has_value());
    GlfwEventCollector events;
    events.on_key(glfw, GLFW_PRESS, 0);
    EXPECT_TRUE(events.empty());
  }
}

// Letters and digits are named by their character and the rest are spelled out; del is named
// Delete, so a name need not match the enumerator.
TEST(GlfwKeys, KeyNamesFollowTheEnumeration) {
  EXPECT_EQ(key_name(Key::arrow_down), "ArrowDown");
  EXPECT_EQ(key_name(Key::del), "Delete");
  EXPECT_EQ(key_name(Key::period), "Period");
  EXPECT_EQ(key_name(Key::num_7), "7");
  EXPECT_EQ(key_name(Key::a), "A");
  EXPECT_EQ(key_name(Key::z), "Z");
}

// Each callback's mods bits stand alone and nothing carries over, so the release reports only alt
// although control was held at the press. The second and third KeyEvent fields read as pressed and
// repeat: a press is (true, false), a repeat is (true, true) and a release is (false, false).
TEST(GlfwEvents, PressRepeatAndReleaseKeepTheirModifiers) {
  GlfwEventCollector events;
  events.on_key(GLFW_KEY_S, GLFW_PRESS, GLFW_MOD_CONTROL);
  events.on_key(GLFW_KEY_S, GLFW_REPEAT, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT);
  events.on_key(GLFW_KEY_S, GLFW_RELEASE, GLFW_MOD_ALT);
  const auto list = events.take(1.0f);
  ASSERT_EQ(list.size(), 3u);
  Modifiers ctrl;
  // Control sets both ctrl and command, so a shortcut tested on command fires with Control here.
  ctrl.ctrl = ctrl.command = true;
  Modifiers ctrl_shift = ctrl;
  ctrl_shift.shift = true;
  Modifiers alt;
  alt.alt = true;
  EXPECT_EQ(std::get<KeyEvent>(list[0]), (KeyEvent{Key::s, true, false, ctrl}));
  EXPECT_EQ(std::get<KeyEvent>(list[1]), (KeyEvent{Key::s, true, true, ctrl_shift}));
  EXPECT_EQ(std::get<KeyEvent>(list[2]), (KeyEvent{Key::s, false, false, alt}));
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(events.take(1.0f).empty());
}

// Modifiers is built by position. From these cases alt is first, ctrl second, shift third and
// command fifth, and the fourth field is false in every case. Super, caps lock and num lock bits
// set nothing.
TEST(GlfwEvents, ModifierBitsMapOneToOne) {
  struct Case {
    int mods;
    Modifiers expected;
  };
  const Case cases[] = {
      {0, {}},
      {GLFW_MOD_SHIFT, {false, false, true, false, false}},
      {GLFW_MOD_CONTROL, {false, true, false, false, true}},
      {GLFW_MOD_ALT, {true, false, false, false, false}},
      {GLFW_MOD_SUPER | GLFW_MOD_CAPS_LOCK | GLFW_MOD_NUM_LOCK, {}},
      {GLFW_MOD_SHIFT | GLFW_MOD_CONTROL | GLFW_MOD_ALT, {true, true, true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mods);
    EXPECT_EQ(modifiers_from_glfw(c.mods), c.expected);
  }
}

// Printable codepoints, ASCII or beyond, come out as their UTF-8 bytes in one TextEvent. Controls,
// delete, lone surrogates and anything past the Unicode range queue nothing.
TEST(GlfwEvents, CharactersBecomeUtf8Text) {
  struct Case {
    unsigned int codepoint;
    std::string text;  // empty: no event
  };
  const Case cases[] = {
      {'a', "a"},
      {'7', "7"},
      {'-', "-"},
      {0xE9, "\xC3\xA9"},
      {0x2212, "\xE2\x88\x92"},
      {0x1F3B9, "\xF0\x9F\x8E\xB9"},
      {0x08, ""},      // backspace: a key event, no text
      {0x7F, ""},      // delete
      {0x9B, ""},      // a C1 control
      {0xD800, ""},    // a lone surrogate
      {0x110000, ""},  // beyond Unicode
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepoint);
    GlfwEventCollector events;
    events.on_char(c.codepoint);
    const auto list = events.take(1.0f);
    if (c.text.empty()) {
      EXPECT_TRUE(list.empty());
    } else {
      ASSERT_EQ(list.size(), 1u);
      EXPECT_EQ(std::get<TextEvent>(list[0]).text, c.text);
    }
  }
}

// The press passes no position of its own. It takes the last cursor position, (300, 150) pixels,
// which take(1.5) turns into (200, 100) points, as it does for the move. Entering the window
// queues nothing and leaving queues a PointerGoneEvent. The scroll delta is not divided by the
// scale: -2 stays -2, counted in lines, with its own mods.
TEST(GlfwEvents, PositionsBecomePointsAtTheTakingFramesScale) {
  GlfwEventCollector events;
  events.on_cursor_pos(300.0, 150.0);
  events.on_mouse_button(GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_SHIFT, 10.0);
  events.on_cursor_enter(true);   // nothing to report
  events.on_cursor_enter(false);
  events.on_scroll(0.0, -2.0, GLFW_MOD_CONTROL);
  const auto list = events.take(1.5f);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(std::get<PointerMoveEvent>(list[0]).pos, (Pos2{200.0f, 100.0f}));
  const auto& press = std::get<PointerButtonEvent>(list[1]);
  EXPECT_EQ(press.pos, (Pos2{200.0f, 100.0f}));
  EXPECT_TRUE(press.pressed);
  EXPECT_EQ(press.button, PointerButton::primary);
  EXPECT_TRUE(press.modifiers.shift);
  EXPECT_TRUE(std::holds_alternative<PointerGoneEvent>(list[2]));
  const auto& wheel = std::get<WheelEvent>(list[3]);
  EXPECT_EQ(wheel.delta, (Vec2{0.0f, -2.0f}));
  EXPECT_EQ(wheel.unit, WheelUnit::line);
  EXPECT_TRUE(wheel.modifiers.ctrl);
}

// Right maps to secondary and middle to middle, and button 4 yields no event, hence two events
// from three calls.
TEST(GlfwEvents, ButtonsMapAndOthersAreDropped) {
  GlfwEventCollector events;
  events.on_mouse_button(GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0, 0.0);
  events.on_mouse_button(GLFW_MOUSE_BUTTON_MIDDLE, GLFW_PRESS, 0, 0.0);
  events.on_mouse_button(GLFW_MOUSE_BUTTON_4, GLFW_PRESS, 0, 0.0);
  const auto list = events.take(1.0f);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(std::get<PointerButtonEvent>(list[0]).button, PointerButton::secondary);
  EXPECT_EQ(std::get<PointerButtonEvent>(list[1]).button, PointerButton::middle);
}

// Each step: a press (and its release) of a button at a time and place; the
// count both carry.
TEST(GlfwEvents, ClickCountsFollowTimeDistanceAndButton) {
  struct Step {
    const char* name;
    int button;
    double time;
    double x;
    std::uint32_t clicks;
  };
  // Each step is traced against the previous press. 1.30 is 0.30 s and 2 pixels after 1.00, so 2.
  // 1.65 is 0.35 s and 4 pixels on, so 3. 2.10 is 0.45 s on, too late, so the count restarts at 1.
  // 2.20 is in time but 12 pixels away, so 1. 2.55 is 0.35 s and 4 pixels from 2.20, so 2. The
  // limits therefore lie between 0.35 and 0.45 s and between 4 and 12 pixels. A right press
  // restarts at 1, and so does the left press after it, since only the last press counts.
  const Step steps[] = {
      {"first click", GLFW_MOUSE_BUTTON_LEFT, 1.00, 100.0, 1},
      {"quick second", GLFW_MOUSE_BUTTON_LEFT, 1.30, 102.0, 2},
      {"quick third", GLFW_MOUSE_BUTTON_LEFT, 1.65, 98.0, 3},
      {"too late", GLFW_MOUSE_BUTTON_LEFT, 2.10, 98.0, 1},
      {"too far", GLFW_MOUSE_BUTTON_LEFT, 2.20, 110.0, 1},
      {"in time and place", GLFW_MOUSE_BUTTON_LEFT, 2.55, 114.0, 2},
      {"other button", GLFW_MOUSE_BUTTON_RIGHT, 2.65, 114.0, 1},
      {"back to the first", GLFW_MOUSE_BUTTON_LEFT, 2.75, 114.0, 1},
  };
  GlfwEventCollector events;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // The cursor moves first so the press takes its place from it. Each take therefore holds a
    // move, a press and a release, which puts the button events at indices 1 and 2.
    events.on_cursor_pos(s.x, 50.0);
    events.on_mouse_button(s.button, GLFW_PRESS, 0, s.time);
    events.on_mouse_button(s.button, GLFW_RELEASE, 0, s.time + 0.05);
    const auto list = events.take(1.0f);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::get<PointerButtonEvent>(list[1]).clicks, s.clicks);
    EXPECT_TRUE(std::get<PointerButtonEvent>(list[1]).pressed);
    EXPECT_EQ(std::get<PointerButtonEvent>(list[2]).clicks, s.clicks);
    EXPECT_FALSE(std::get<PointerButtonEvent>(list[2]).pressed);
  }
}

}  // namespace
}  // namespace drovmere::gui
