#pragma once
// Pointer state from one frame to the next, followed through the event list
// alone, so the window shell and the scripted context agree on it exactly.

#include <optional>

#include "framework/window/gui_types.hpp"

namespace drovmere::gui {

class InputTracker {
 public:
  // Fills `input`'s pointer position, primary button state, motion and its
  // press, release and double-click flags from `input.events` (already set)
  // and the state the previous frame ended with.
  void next_frame(FrameInput& input);

  // The state the last frame ended with.
  [[nodiscard]] const std::optional<Pos2>& pointer() const noexcept { return pointer_; }
  [[nodiscard]] bool primary_down() const noexcept { return primary_down_; }

 private:
  std::optional<Pos2> pointer_;
  bool primary_down_ = false;
};

// Registered widgets and which of them holds the pointer. A press goes to
// the topmost widget under the pointer, judged by the order the widgets were
// registered in the previous frame (a widget seen for the first time counts
// as on top); that widget holds the button until it goes up.
class WidgetTracker {
 public:
  void begin_frame(const FrameInput& input);
  [[nodiscard]] WidgetResponse sense(WidgetId id, const Rect& rect, Sense sense, const Rect& clip);
  void end_frame();

 private:
  // A widget as registered: the pointer is over it when it lies in both its
  // rectangle and its clip rectangle.
  struct Entry {
    WidgetId id;
    Rect rect;
    Rect clip;
    [[nodiscard]] bool holds(Pos2 p) const noexcept { return rect.contains(p.x, p.y) && clip.contains(p.x, p.y); }
  };
  [[nodiscard]] bool covered_by_later(WidgetId id, Pos2 p) const;

  std::vector<Entry> previous_;
  std::vector<Entry> current_;
  std::optional<WidgetId> active_;   // the widget holding the primary button
  bool active_seen_ = false;         // the active widget registered this frame
  bool press_taken_ = false;         // this frame's press went to a widget
  std::optional<Pos2> pointer_;
  bool pressed_ = false;
  bool down_ = false;
};

}  // namespace drovmere::gui
