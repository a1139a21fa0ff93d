/*
 * Follows pointer state through the event list alone and routes the primary button to registered
 * widgets. `InputTracker` carries the pointer and button over frames and writes this frame's flags
 * into `FrameInput`. `WidgetTracker` then reads that input in `begin_frame` and answers each
 * `sense` call in registration order. In `end_frame` it keeps this frame's registrations to judge
 * overlap in the next frame. `next_frame` must run before `begin_frame`, and `sense` calls belong
 * between `begin_frame` and `end_frame`.
 */
#include "framework/window/input_tracker.hpp"

#include <type_traits>
#include <variant>

namespace drovmere::gui {

void InputTracker::next_frame(FrameInput& input) {
  // This is the pointer as the previous frame left it. Motion is zero when it or the final pointer
  // is absent, for example on the frame the pointer enters.
  const std::optional<Pos2> before = pointer_;
  input.primary_pressed = false;
  input.primary_released = false;
  input.double_clicked = false;
  for (const InputEvent& event : input.events) {
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, PointerMoveEvent>) {
            pointer_ = e.pos;
          } else if constexpr (std::is_same_v<T, PointerGoneEvent>) {
            pointer_.reset();
          } else if constexpr (std::is_same_v<T, PointerButtonEvent>) {
            // A press or release of any button also moves the pointer; only the primary one
            // changes the button state and flags.
            pointer_ = e.pos;
            if (e.button != PointerButton::primary) return;
            primary_down_ = e.pressed;
            if (e.pressed) {
              input.primary_pressed = true;
            } else {
              input.primary_released = true;
              // Only a release whose count is exactly 2 sets the flag, so a third click of the
              // same series does not.
              if (e.clicks == 2) input.double_clicked = true;
            }
          }
        },
        event);
  }
  input.pointer = pointer_;
  input.primary_down = primary_down_;
  input.motion = (before && pointer_) ? Vec2{pointer_->x - before->x, pointer_->y - before->y} : Vec2{};
}

void WidgetTracker::begin_frame(const FrameInput& input) {
  current_.clear();
  active_seen_ = false;
  press_taken_ = false;
  pointer_ = input.pointer;
  pressed_ = input.primary_pressed;
  down_ = input.primary_down;
  // A press this frame starts a new hold; one left from an earlier frame has
  // lost its release (the button went up and down again within this frame).
  if (pressed_) active_.reset();
}

bool WidgetTracker::covered_by_later(WidgetId id, Pos2 p) const {
  std::size_t i = previous_.size();
  while (i > 0 && previous_[i - 1].id != id) --i;
  if (i == 0) return false;  // new this frame: on top
  for (std::size_t j = i; j < previous_.size(); ++j) {
    if (previous_[j].holds(p)) return true;
  }
  return false;
}

WidgetResponse WidgetTracker::sense(WidgetId id, const Rect& rect, Sense sense, const Rect& clip) {
  current_.push_back({id, rect, clip});
  const bool inside = pointer_ && current_.back().holds(*pointer_);
  const bool drags = sense != Sense::click;
  const bool clicks = sense != Sense::drag;

  WidgetResponse response;
  // While a widget holds the button, no other widget reports hover, even with the pointer over it.
  response.hovered = inside && !covered_by_later(id, *pointer_) && (!active_ || *active_ == id);
  // The press goes to the first hovered widget that asks. Widgets covered by later ones are not
  // hovered, so it is the topmost.
  if (pressed_ && response.hovered && !press_taken_) {
    press_taken_ = true;
    active_ = id;
    response.drag_started = drags;
  }
  if (active_ && *active_ == id) {
    active_seen_ = true;
    response.dragged = drags;
    // Up at the end of the frame: also a press and release within one frame.
    if (!down_) {
      response.drag_stopped = drags;
      // A click also needs the pointer inside at release, so dragging off a widget and letting go
      // gives no click.
      response.clicked = clicks && inside;
    }
  }
  return response;
}

void WidgetTracker::end_frame() {
  // The hold ends when the button is up, or when its holder was not registered this frame.
  if (active_ && (!active_seen_ || !down_)) active_.reset();
  previous_.swap(current_);
}

}  // namespace drovmere::gui
