#pragma once
// The window shell's own event list, kept from GLFW's key, character,
// scroll, button, cursor and enter callbacks (the GUI library of this shell
// keeps no event list). Positions are kept in pixels and turned into points
// when the frame takes the events, at that frame's scale.

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/window/gui_types.hpp"

namespace drovmere::gui {

// GLFW key code to our key; none for keys the window does not report.
// Keypad digits, minus, decimal point and Enter count as their main keys.
[[nodiscard]] std::optional<Key> key_from_glfw(int glfw_key) noexcept;

// GLFW modifier bits to our modifiers (command = ctrl, mac_cmd never set).
[[nodiscard]] Modifiers modifiers_from_glfw(int glfw_mods) noexcept;

// Presses of one button count as one series while each follows the last
// within this time and distance (the common desktop defaults).
inline constexpr double MULTI_CLICK_SECONDS = 0.4;
inline constexpr double MULTI_CLICK_PIXELS = 5.0;

class GlfwEventCollector {
 public:
  // The callbacks' arguments as GLFW passes them; positions in pixels (on
  // X11 GLFW's screen coordinates are pixels), `time` in seconds on any
  // steady clock.
  void on_key(int key, int action, int mods);
  void on_char(unsigned int codepoint);
  void on_scroll(double x_offset, double y_offset, int mods);
  void on_cursor_pos(double x, double y);
  void on_cursor_enter(bool entered);
  void on_mouse_button(int button, int action, int mods, double time);

  // The events since the last call, in order, positions divided by
  // `pixels_per_point`.
  [[nodiscard]] std::vector<InputEvent> take(float pixels_per_point);
  [[nodiscard]] bool empty() const noexcept { return events_.empty(); }

 private:
  struct Series {
    int button = -1;
    double time = 0.0;
    double x = 0.0;
    double y = 0.0;
    std::uint32_t clicks = 0;
  };

  std::vector<InputEvent> events_;  // positions in pixels until taken
  double cursor_x_ = 0.0;
  double cursor_y_ = 0.0;
  Series series_;
  std::uint32_t held_clicks_[3] = {1, 1, 1};  // the count of each button's last press
};

}  // namespace drovmere::gui
