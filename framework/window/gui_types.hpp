#pragma once
// The values an editor's frame exchanges with its GUI context: positions in
// points (rectangles are the shared Rect, in points too), premultiplied
// colours, texture handles, keys, modifiers and input events, and one
// frame's input.
//
// A point is the GUI's logical unit: pixels per point = the display scale x
// the zoom factor. Positions grow rightwards and downwards from the window's
// top-left corner. Nothing here needs a window library: code written against
// these types builds and tests without a window.

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/geometry/rect.hpp"

namespace drovmere::gui {

struct Pos2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Pos2&, const Pos2&) = default;
};

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

// A colour as premultiplied RGBA bytes (each colour byte <= alpha for a
// well-formed colour), the form the textures use too.
struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;
  friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// An outline along a shape's edge, centred on it.
struct Stroke {
  float width = 0.0f;  // points
  Rgba8 colour;
  friend bool operator==(const Stroke&, const Stroke&) = default;
};

// Where a shape is painted: the main layer, or the foreground layer drawn
// over everything of the main layer. Within a layer, later shapes lie on top.
enum class Layer : std::uint8_t { main, foreground };

// A texture of one window's texture manager. `manager` tells the windows
// apart: every opening of a window has a new manager, so a texture kept
// across a close and reopen is recognisably stale.
struct TextureId {
  std::uint64_t manager = 0;
  std::uint64_t index = 0;
  friend bool operator==(const TextureId&, const TextureId&) = default;
};

// A texture manager identifier never given out before in this process. For
// implementations of the GUI context. Any thread.
[[nodiscard]] std::uint64_t new_texture_manager() noexcept;

// How a texture is sampled when painted larger or smaller than its pixels.
enum class TextureFilter : std::uint8_t { nearest, linear };

struct TextureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const TextureSize&, const TextureSize&) = default;
};

// A borrowed premultiplied RGBA8 image, rows top to bottom, no padding:
// `pixels` holds exactly width x height x 4 bytes.
struct ImageView {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

// Widgets: a rectangle registered under a caller's fixed identifier each
// frame, with what it reacts to.
using WidgetId = std::uint64_t;
enum class Sense : std::uint8_t { click, drag, click_and_drag };

// What a registered widget saw this frame.
struct WidgetResponse {
  bool hovered = false;       // the pointer is over it and over no widget above it
  bool clicked = false;       // (click sense) a primary press and release on it ended this frame
  bool drag_started = false;  // (drag sense) the primary button went down on it this frame
  bool dragged = false;       // (drag sense) it holds the primary button (also the start frame)
  bool drag_stopped = false;  // (drag sense) the primary button went up this frame after a drag
};

// The keys the window reports. Keys outside this list send no key events
// (they may still type text).
enum class Key : std::uint8_t {
  arrow_down, arrow_left, arrow_right, arrow_up,
  escape, tab, backspace, enter, space, insert, del, home, end, page_up, page_down,
  minus, period,
  num_0, num_1, num_2, num_3, num_4, num_5, num_6, num_7, num_8, num_9,
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
};

// The key's name as a person writes it ("ArrowDown", "Enter", "7", "A").
[[nodiscard]] std::string_view key_name(Key key) noexcept;

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;  // the Command key of another platform; always off here
  bool command = false;  // the platform's shortcut modifier: Ctrl on Linux
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class PointerButton : std::uint8_t { primary, secondary, middle };

// How a wheel delta is counted.
enum class WheelUnit : std::uint8_t { point, line, page };

struct KeyEvent {
  Key key = Key::a;
  bool pressed = false;  // false for a release
  bool repeat = false;   // an automatic repeat while the key is held
  Modifiers modifiers;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Text a key press typed, UTF-8.
struct TextEvent {
  std::string text;
  friend bool operator==(const TextEvent&, const TextEvent&) = default;
};

// Positive y: the wheel turned away from the user (the view moves up).
struct WheelEvent {
  Vec2 delta;
  WheelUnit unit = WheelUnit::line;
  Modifiers modifiers;
  friend bool operator==(const WheelEvent&, const WheelEvent&) = default;
};

struct PointerMoveEvent {
  Pos2 pos;
  friend bool operator==(const PointerMoveEvent&, const PointerMoveEvent&) = default;
};

// The pointer left the window.
struct PointerGoneEvent {
  friend bool operator==(const PointerGoneEvent&, const PointerGoneEvent&) = default;
};

// A press or release. `clicks` counts the presses of one quick series
// (1 single, 2 double click, ...); a release carries the count of its press.
struct PointerButtonEvent {
  Pos2 pos;
  PointerButton button = PointerButton::primary;
  bool pressed = false;
  std::uint32_t clicks = 1;
  Modifiers modifiers;
  friend bool operator==(const PointerButtonEvent&, const PointerButtonEvent&) = default;
};

using InputEvent =
    std::variant<KeyEvent, TextEvent, WheelEvent, PointerMoveEvent, PointerGoneEvent, PointerButtonEvent>;

// One frame's input, read-only for the frame.
struct FrameInput {
  double time = 0.0;               // seconds since the window opened
  float pixels_per_point = 1.0f;   // display scale x zoom factor
  float zoom_factor = 1.0f;
  // The largest zoom factor the window takes now (set_zoom_factor holds a
  // larger one at it): the window's limit of pixels per point over the
  // display scale.
  float largest_zoom_factor = std::numeric_limits<float>::infinity();
  bool window_focused = false;     // the window has the keyboard focus
  Modifiers modifiers;             // held now
  Rect root_rect;                  // the window's drawing area, points
  std::vector<InputEvent> events;  // since the previous frame, in order

  std::optional<Pos2> pointer;     // absent while the pointer is outside the window
  bool primary_down = false;       // the primary button is down now
  Vec2 motion;                     // pointer movement since the previous frame, points
  bool primary_pressed = false;    // a primary press happened this frame
  bool primary_released = false;   // a primary release happened this frame
  bool double_clicked = false;     // a primary release this frame ended a click counted 2
};

}  // namespace drovmere::gui
