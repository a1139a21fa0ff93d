#pragma once
// Vertical scrolling of the faceplate, which is taller than the window: the
// mouse wheel, a thin scrollbar at the window's right edge (its thumb can be
// grabbed, and a press on the track away from the thumb jumps the thumb to
// the pointer), and scrolling a rectangle into view when the keyboard moves
// the focus.
//
// Screen positions are points; the plate is drawn with its top at the
// area's top - scroll, and the offset runs from 0 to the largest offset,
// max(plate height - view height, 0), in whole units after every frame.
//
// The arithmetic is pure and stands on its own; scroll_frame is the frame's
// scrolling step and paint_scroll_thumb its painting. Window thread.

#include <optional>
#include <span>

#include "framework/window/gui_context.hpp"
#include "plugin/editor/editor_view.hpp"
#include "plugin/editor/pointer_focus.hpp"
#include "plugin/face/geometry.hpp"

namespace drovmere {

// Points one wheel line moves the plate.
inline constexpr float WHEEL_LINE_POINTS = 50.0f;
// The scrollbar track: 8 wide, its right edge 6 in from the area's right
// edge, and 4 in from the area's top and bottom.
inline constexpr float TRACK_RIGHT_INSET = 6.0f;
inline constexpr float TRACK_WIDTH = 8.0f;
inline constexpr float TRACK_END_INSET = 4.0f;
// The thumb is never shorter than this, where the track is long enough.
inline constexpr float MIN_THUMB_LENGTH = 40.0f;
// Room kept between a rectangle scrolled into view and the view's edge.
inline constexpr float SCROLL_INTO_VIEW_MARGIN = 40.0f;
inline constexpr float THUMB_RADIUS = 3.0f;
inline constexpr gui::Rgba8 THUMB_LIT{0xB7, 0x95, 0x8C, 0xFF};  // track hovered or thumb held
inline constexpr gui::Rgba8 THUMB_RESTING{0x45, 0x43, 0x48, 0x99};

// The fixed widget identifiers of the frame: the whole root area (registered
// first, so that every widget registered after it lies above it) and the
// scrollbar track.
inline constexpr gui::WidgetId ROOT_AREA_WIDGET = 0x0A7EA000;
inline constexpr gui::WidgetId SCROLLBAR_WIDGET = 0x5C7011BA;

// max(plate height - view height, 0).
[[nodiscard]] float largest_scroll(float plate_height, float view_height) noexcept;

// The frame's wheel movement in points: the vertical deltas summed, a line
// counting 50 points and a page the view's height. Positive: the wheel
// turned away from the user, so the plate moves down (the offset falls).
[[nodiscard]] float wheel_points(std::span<const gui::InputEvent> events, float view_height) noexcept;

// The scrollbar of an area over a plate at an offset.
struct Scrollbar {
  Rect track;                 // right - 14 .. right - 6, top + 4 .. bottom - 4
  float track_length = 0.0f;  // view height - 8, never below 0
  float thumb_length = 0.0f;  // view x track / plate, held to 40..track; the whole track below a 48 view
  float travel = 0.0f;        // track - thumb: how far the thumb can move
  float thumb_top = 0.0f;
  float thumb_bottom = 0.0f;
  float largest = 0.0f;       // the largest offset

  [[nodiscard]] Rect thumb() const noexcept { return {track.x, thumb_top, track.width, thumb_length}; }
};

// The scrollbar for `area` over a plate `plate_height` tall scrolled by
// `scroll`. An offset outside 0..largest puts the thumb at the track's end.
[[nodiscard]] Scrollbar scrollbar(const Rect& area, float plate_height, float scroll) noexcept;

// Whether a point lies on the track, all four edges included.
[[nodiscard]] bool on_track(const Scrollbar& bar, gui::Pos2 p) noexcept;

// Whether the pointer is over the plate's content: known, inside the area
// (edges included) and not on the scrollbar track.
[[nodiscard]] bool pointer_over_content(const Rect& area, const std::optional<gui::Pos2>& pointer) noexcept;

// What one frame's scrolling reads.
struct ScrollInput {
  Rect area;
  float plate_height = 0.0f;
  float wheel = 0.0f;            // wheel_points of the frame
  bool choice_open = false;      // an open choice list keeps the wheel from scrolling
  bool drag_started = false;     // the track's drag began this frame
  bool drag_stopped = false;     // the track's drag ended this frame
  bool primary_down = false;     // the primary button is down now
  std::optional<float> pointer_y;  // the pointer's y, when known
};

// The offset and the thumb's grab, before and after a frame.
struct ScrollPosition {
  float scroll = 0.0f;
  std::optional<ScrollGrab> grab;

  friend bool operator==(const ScrollPosition&, const ScrollPosition&) = default;
};

// One frame of scrolling: the wheel (unless a choice list is open); a drag
// that starts on the thumb keeps the offset, one that starts elsewhere on the
// track centres the thumb on the pointer, and either grabs the thumb there;
// a held thumb follows the pointer (a thumb that fills the track stays where
// it is); the grab ends with the drag or when the
// button is up; finally the offset is held to 0..largest and rounded to a
// whole unit (half away from zero).
[[nodiscard]] ScrollPosition scroll_step(const ScrollPosition& before, const ScrollInput& input) noexcept;

// The offset that brings a plate rectangle (top y, height h) into view with
// a 40-unit margin: a rectangle above the view comes to 40 below its top, one
// below it to 40 above its bottom; then held to 0..largest.
[[nodiscard]] float scroll_into_view(float scroll, float y, float h, float view_height, float largest) noexcept;

// Scrolls the view so that a plate rectangle is in view (the frame's final
// clamp rounds the offset).
void scroll_into_view(EditorView& view, const Rect& plate_rect, float view_height);

// The offset after the plate was laid out again from `before` to `after`,
// keeping the content `anchor` points below the view's top where it is on
// screen. A new layout changes only the height of the strip's step editor,
// at the strip's end: what lies above the strip's bottom keeps its plate
// position, and what lies below it moves with the plate's bottom. Held to
// 0..largest of `after` (the content moves when the range ends short of it)
// and rounded to a whole unit.
[[nodiscard]] float anchored_scroll(float scroll, float anchor, const PlateLayout& before, const PlateLayout& after,
                                    float view_height) noexcept;

// What the frame's scrolling step found.
struct ScrollFrame {
  bool wheel_moved = false;    // the wheel turned this frame
  bool track_hovered = false;  // the pointer is over the track
};

// The frame's scrolling step: registers the root area and the track with the
// GUI, then runs scroll_step on the view's offset and grab.
ScrollFrame scroll_frame(EditorView& view, const PointerFocus& pointer, gui::Context& ctx);

// Paints the thumb for the view's offset: lit while the track is hovered or
// the thumb held. A thumb with no length paints nothing.
void paint_scroll_thumb(const EditorView& view, gui::Context& ctx, bool track_hovered);

}  // namespace drovmere
