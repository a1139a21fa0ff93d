/*
 * Keeps the plate's vertical scroll offset. Wheel input, scrollbar drags and scroll-into-view
 * requests all produce an offset clamped to [0, largest_scroll] and rounded to a whole unit.
 * scrollbar derives the track, thumb and travel from the area, plate height and offset, and each
 * user recomputes it from the current state rather than storing it. scroll_frame registers the
 * area and track widgets, gathers the frame's ScrollInput and writes the new offset and grab back
 * to the view; paint_scroll_thumb later draws from the same geometry.
 */
#include "plugin/editor/scrolling.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/base/numeric.hpp"

namespace drovmere {

float largest_scroll(float plate_height, float view_height) noexcept {
  // A plate shorter than the view cannot scroll, so the result is 0.
  return std::max(plate_height - view_height, 0.0f);
}

// Sums only vertical deltas: points as given, lines times WHEEL_LINE_POINTS, pages times the view
// height.
float wheel_points(std::span<const gui::InputEvent> events, float view_height) noexcept {
  float sum = 0.0f;
  for (const gui::InputEvent& event : events) {
    const auto* wheel = std::get_if<gui::WheelEvent>(&event);
    if (wheel == nullptr) continue;
    switch (wheel->unit) {
      case gui::WheelUnit::point: sum += wheel->delta.y; break;
      case gui::WheelUnit::line: sum += wheel->delta.y * WHEEL_LINE_POINTS; break;
      case gui::WheelUnit::page: sum += wheel->delta.y * view_height; break;
    }
  }
  return sum;
}

Scrollbar scrollbar(const Rect& area, float plate_height, float scroll) noexcept {
  Scrollbar bar;
  const float view = area.height;
  bar.track = {area.right() - (TRACK_RIGHT_INSET + TRACK_WIDTH), area.y + TRACK_END_INSET, TRACK_WIDTH,
               view - 2.0f * TRACK_END_INSET};
  // Kept at zero or above, even for a view shorter than both end insets.
  bar.track_length = std::max(view - 2.0f * TRACK_END_INSET, 0.0f);
  bar.largest = largest_scroll(plate_height, view);
  const float t = bar.track_length;
  if (t < MIN_THUMB_LENGTH || !(plate_height > 0.0f)) {
    // A view under 48 units leaves a track shorter than the thumb's least
    // length: the thumb then fills the track, so it never reaches past it.
    bar.thumb_length = t;
  } else {
    // The thumb's share of the track matches the visible share of the plate. Example: a view a
    // quarter of the plate's height gives a thumb a quarter of the track, but never below
    // MIN_THUMB_LENGTH.
    bar.thumb_length = std::clamp(view * t / plate_height, MIN_THUMB_LENGTH, t);
  }
  bar.travel = t - bar.thumb_length;
  // An offset outside the range (the wheel's, before the frame's clamp)
  // keeps the thumb on the track.
  const float fraction = bar.largest > 0.0f ? std::clamp(scroll / bar.largest, 0.0f, 1.0f) : 0.0f;
  // Example: scroll 150 with largest 300 gives a fraction of 0.5, so the thumb sits half its
  // travel down the track.
  bar.thumb_top = area.y + TRACK_END_INSET + fraction * bar.travel;
  bar.thumb_bottom = bar.thumb_top + bar.thumb_length;
  return bar;
}

bool on_track(const Scrollbar& bar, gui::Pos2 p) noexcept {
  return bar.track.contains_with_edges(p.x, p.y);
}

bool pointer_over_content(const Rect& area, const std::optional<gui::Pos2>& pointer) noexcept {
  if (!pointer) return false;
  const gui::Pos2 p = *pointer;
  const bool inside = area.contains_with_edges(p.x, p.y);
  // The track's place does not depend on the plate or the offset.
  return inside && !on_track(scrollbar(area, 0.0f, 0.0f), p);
}

ScrollPosition scroll_step(const ScrollPosition& before, const ScrollInput& input) noexcept {
  ScrollPosition after = before;
  // A positive wheel delta lowers the offset, moving the view up; the wheel is ignored while a
  // choice list is open.
  if (input.wheel != 0.0f && !input.choice_open) after.scroll -= input.wheel;

  const Scrollbar bar = scrollbar(input.area, input.plate_height, after.scroll);
  if (input.drag_started) {
    // With no pointer position, y counts as on the thumb, so nothing jumps.
    const float y = input.pointer_y.value_or(bar.thumb_top);
    const bool on_thumb = bar.thumb_top <= y && y <= bar.thumb_bottom;
    // A thumb that fills the track has nowhere to jump to.
    if (!on_thumb && bar.travel > 0.0f) {
      // Centres the thumb on the pointer. Example: track top 10, thumb 100, travel 400, largest
      // 1200 and y 260 give (250 − 50) / 400 × 1200 = 600.
      after.scroll = ((y - bar.track.y) - bar.thumb_length / 2.0f) / bar.travel * bar.largest;
    }
    // The grab records the pointer and the offset after any jump, so later motion moves the offset
    // relative to them.
    after.grab = ScrollGrab{y, after.scroll};
  }
  // A thumb that fills the track cannot be moved: the offset stays.
  if (after.grab && input.pointer_y && bar.travel > 0.0f) {
    // Pointer motion scales from track travel to plate offset. Example: a move of 40 over a travel
    // of 400 with largest 1200 adds 120.
    after.scroll = after.grab->scroll + (*input.pointer_y - after.grab->pointer_y) / std::max(bar.travel, 1.0f) *
                                            bar.largest;
  }
  // The grab ends when the track reports the drag stopped or the button is up.
  if (input.drag_stopped || !input.primary_down) after.grab.reset();

  // A non-finite offset resets to 0 before clamping and rounding.
  const float held = std::isfinite(after.scroll) ? std::clamp(after.scroll, 0.0f, bar.largest) : 0.0f;
  after.scroll = round_half_away(held);
  return after;
}

float scroll_into_view(float scroll, float y, float h, float view_height, float largest) noexcept {
  // A rect above the top margin is brought to that margin, and a rect past the bottom margin is
  // brought up to it; otherwise the offset is unchanged.
  if (scroll > y - SCROLL_INTO_VIEW_MARGIN) {
    scroll = y - SCROLL_INTO_VIEW_MARGIN;
  } else if (y + h + SCROLL_INTO_VIEW_MARGIN > scroll + view_height) {
    scroll = y + h + SCROLL_INTO_VIEW_MARGIN - view_height;
  }
  return std::clamp(scroll, 0.0f, largest);
}

void scroll_into_view(EditorView& view, const Rect& plate_rect, float view_height) {
  view.scroll = scroll_into_view(view.scroll, plate_rect.y, plate_rect.height, view_height,
                                 largest_scroll(view.layout.height, view_height));
}

// When the layout height changes, content below the old strip bottom moves by the height
// difference. If the anchor point in the view lies at or below that bottom, the offset moves by
// the same amount so that point stays put. Example: scroll 200, anchor 100 and strip bottom 250
// give at 300 ≥ 250, so heights 1000 → 1100 make scroll 300, before clamping.
float anchored_scroll(float scroll, float anchor, const PlateLayout& before, const PlateLayout& after,
                      float view_height) noexcept {
  const float at = scroll + anchor;  // the anchor's plate position before
  const float moved = at >= before.strip_layout.bottom ? after.height - before.height : 0.0f;
  const float held = std::clamp(scroll + moved, 0.0f, largest_scroll(after.height, view_height));
  return round_half_away(std::isfinite(held) ? held : 0.0f);
}

ScrollFrame scroll_frame(EditorView& view, const PointerFocus& pointer, gui::Context& ctx) {
  const gui::FrameInput& input = ctx.input();
  const Rect& area = input.root_rect;
  // The area first: the track, registered after it, lies above it and takes
  // the presses on it.
  (void)ctx.sense(ROOT_AREA_WIDGET, area, gui::Sense::click_and_drag, area);
  const Rect track_rect = scrollbar(area, view.layout.height, view.scroll).track;
  const gui::WidgetResponse track = ctx.sense(SCROLLBAR_WIDGET, track_rect, gui::Sense::drag, area);

  ScrollInput in;
  in.area = area;
  in.plate_height = view.layout.height;
  in.wheel = wheel_points(input.events, area.height);
  in.choice_open = pointer.choice.has_value();
  in.drag_started = track.drag_started;
  in.drag_stopped = track.drag_stopped;
  in.primary_down = input.primary_down;
  if (input.pointer) in.pointer_y = input.pointer->y;

  // Steps from the view's stored offset and grab, then writes both back.
  const ScrollPosition after = scroll_step({view.scroll, view.scroll_grab}, in);
  view.scroll = after.scroll;
  view.scroll_grab = after.grab;
  // Reports whether the wheel moved this frame and whether the track is hovered, which
  // paint_scroll_thumb uses to light the thumb.
  return {in.wheel != 0.0f, track.hovered};
}

void paint_scroll_thumb(const EditorView& view, gui::Context& ctx, bool track_hovered) {
  const Rect& area = ctx.input().root_rect;
  const Scrollbar bar = scrollbar(area, view.layout.height, view.scroll);
  // A zero-length thumb, or a NaN one, is not drawn.
  if (!(bar.thumb_length > 0.0f)) return;
  // The thumb is lit while the track is hovered or while it is being dragged.
  const bool lit = track_hovered || view.scroll_grab.has_value();
  ctx.fill_rounded_rect(gui::Layer::main, bar.thumb(), THUMB_RADIUS, lit ? THUMB_LIT : THUMB_RESTING, std::nullopt,
                        area);
}

}  // namespace drovmere
