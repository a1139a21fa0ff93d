#pragma once
// The editor's frame: `editor_frame` is the callback the window runs once
// per displayed frame; `draw_editor` does the frame's work, one step after
// the other in a fixed order:
//
//   1  nothing at all until the window's set-up has stored the GUI handle
//   2  read_frame_inputs      time, scale, zoom, Shift, the selected zoom button, events, focus
//   3  sync_with_link         copy the shared sequence when the link's generation moved
//   4  copy_status            the playing position and transpose, every frame
//   5  retry_pending_sends    sends the full ring refused go out again before anything new
//   6  drain_played_keys      keys played on a MIDI keyboard
//   7  handle_key_events      keyboard and text events (save and reload among them)
//   8  follow_window_focus    held computer keys end when the window loses the focus
//   9  scroll_view            wheel and scrollbar
//   10 handle_pointer         zoom buttons, choice list, hit testing, presses, gestures, clicks
//   11 update_layout          the plate is laid out again when its key changed
//   12 rebuild_control_looks  control tiles' flags, the strip's slots, the tooltip
//   13 read_controls          every control's plain value,
//   14                        and the knobs' modulation rings
//   15 choose readouts        what each readout window and the strip's status window show
//   16 draw_tiles             render, upload and paint the tiles and the tooltip
//   17 paint_scroll_thumb_and_choice_list   over them, the scrollbar thumb and the choice list
//   18 drop_far_tiles         textures of tiles far from the view are freed
//   19 apply_zoom_click       a zoom button's click takes effect
//   20 request_next_frame     when the next frame is needed
//
// The layout is made again after all the input, not before the pointer:
// keys, played notes, the link's sync and the pointer are all handled
// against the layout drawn last frame, which is what the user saw and aimed
// at, and whatever they changed is laid out before any tile is keyed or
// drawn. So every tile is drawn from the layout of the state it shows: a
// strip tile drawn from a layout of another state would ask for regions the
// layout does not have (a note row that is not there) and stop the program.
//
// Every step is a function of its own below, taking the state, the GUI
// context where it needs it and the frame's working record; it hands each
// part of the state to the functions that change it, and the others as
// const. Window thread,
// with the state's mutex held (editor_frame takes it).

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "framework/window/gui_context.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/editor_state.hpp"
#include "plugin/editor/next_frame.hpp"
#include "plugin/editor/pointer_input.hpp"
#include "plugin/editor/readout_choice.hpp"
#include "plugin/face/plate/mod_rings.hpp"

namespace drovmere {

// The zoom factors of the three zoom buttons.
inline constexpr float ZOOM_FACTORS[3] = {1.0f, 1.5f, 2.0f};

// What one frame reads and works out, handed from step to step.
struct FrameWork {
  // Read at the start (step 2).
  double now = 0.0;                     // GUI input time, seconds
  float scale = 1.0f;                   // pixels per plate unit (the GUI's pixels per point)
  float zoom = 1.0f;
  bool shift = false;
  std::uint8_t selected_zoom_button = 0;  // 0, 1, 2; the one drawn selected
  std::uint8_t disabled_zoom_buttons = 0;  // bit k: button k's zoom passes the window's largest
  Rect area;                             // the window's drawing area, points
  float view_height = 0.0f;              // the area's height
  const std::vector<gui::InputEvent>* events = nullptr;
  bool window_focused = false;
  // The GUI handle the input steps set parameters through: the host's
  // setter, noting what this frame sets (draw_editor provides it).
  const GuiContextHandle* gui = nullptr;

  // Found by the steps.
  bool params_set = false;            // steps 7 and 10 set a host parameter
  bool wheel_moved = false;           // step 9
  bool scroll_track_hovered = false;  // step 9: the thumb is drawn lit
  bool pointer_in_choice_list = false;  // step 10: the open list's popup has the pointer
  std::optional<std::uint8_t> zoom_hover;  // step 10: the zoom button under the pointer
  std::optional<float> zoom_click;    // step 10: the factor of a clicked zoom button
  std::optional<TooltipTarget> tooltip;  // step 12: the tooltip card to show
  ControlValues control_values;       // step 13
  std::vector<ModRing> mod_rings;     // step 14
  std::vector<ModuleReadout> readouts;  // step 15: one per module of the layout
  // Step 15: the readout message in the strip's status window, when no
  // module's readout window in view shows it.
  std::optional<std::array<ReadoutLine, 2>> status_message;
};

// What a frame did, for whoever ran it.
struct FrameOutcome {
  bool ran = false;  // false before the window's set-up (step 1)
  std::vector<ModuleReadout> readouts;
  std::optional<TooltipTarget> tooltip;  // the tooltip card shown
  NextFrame next;    // what was requested of the GUI
};

// The per-frame callback: holds the state's mutex for the whole frame.
void editor_frame(SharedEditorState& shared, gui::Context& ctx);

// The pace of the window's poll between frames: keys played on a MIDI
// keyboard wait no longer than 0.03 s in the keys ring: a poll every
// 0.025 s, which the window puts off by at most 0.005 s to a frame due then
// (the frame's sixth step takes the keys out before anything is drawn).
// (Each wake-up of an idle window costs one poll() of the thread; slower
// would be cheaper, but late.)
inline constexpr std::chrono::milliseconds EDITOR_POLL_INTERVAL{25};

// The window's poll between frames, cheap and drawing nothing: whether a
// frame would find something to take up that no input brings - keys waiting
// in the keys ring, sends the full ring refused, a new link generation, a
// playing position or transpose the strip does not show yet, or a control
// whose parameter no longer holds the value the last frame drew (a value the
// audio side applied after the frame that set it, a patch load, anything
// else that sets a parameter). False before the window's set-up. Window
// thread, with the state held. Nothing a frame draws from changes: it only
// moves the control readings' mark (the rows' store count up to which every
// value is known to hold, so the next check can skip them), and takes and
// releases the link's keys lock to count the waiting keys.
[[nodiscard]] bool frame_needed(const EditorState& state);

// One frame's work, steps 1 to 20.
FrameOutcome draw_editor(EditorState& state, gui::Context& ctx);

// The selected zoom button for a zoom factor: 1 near 1.5, 2 near 2, else 0
// (also for a factor that matches none of the three).
[[nodiscard]] std::uint8_t selected_zoom_button(float zoom) noexcept;

// The zoom buttons whose factor passes the largest zoom the window takes
// (the plate would not fit the screen): bit k for button k. They are drawn
// disabled and ignore clicks.
[[nodiscard]] std::uint8_t disabled_zoom_buttons(float largest_zoom) noexcept;

// The zoom buttons a click does nothing on: the `disabled` ones and the one
// whose factor the zoom already is. A zoom held between the factors (the
// window moved to a narrower screen) matches none, so every button that fits
// takes it back to a factor, 100 % too, though 100 % is drawn selected.
[[nodiscard]] std::uint8_t unclickable_zoom_buttons(float zoom, std::uint8_t disabled) noexcept;

// The content key of what the plate layout is made from: SipHash-1-3 under
// keys 0 and 0 of the selected step's note count (a word), the record flag
// when that count is 0 and else 0 (a byte), and the selected pattern (a word).
[[nodiscard]] std::uint64_t plate_layout_key(const StripState& strip) noexcept;

// ---- the steps, in order

FrameWork read_frame_inputs(const gui::Context& ctx);
void sync_with_link(EditorState& state);
void copy_status(EditorState& state);
void drain_played_keys(EditorState& state, const FrameWork& frame);
void handle_key_events(EditorState& state, const FrameWork& frame);
void follow_window_focus(EditorState& state, const FrameWork& frame);
// After all the input: when the layout's key changed, lays the plate out
// again, keeps the content under the pointer (or, without one, the view's
// top) where it is on screen, within the scroll range, and finds what the
// pointer is over in the new layout. True when the layout was made again.
bool update_layout(EditorState& state, const gui::FrameInput& input, const FrameWork& frame);
void scroll_view(EditorState& state, gui::Context& ctx, FrameWork& frame);
void handle_pointer(EditorState& state, gui::Context& ctx, FrameWork& frame);
void rebuild_control_looks(EditorState& state, FrameWork& frame);
void compute_mod_rings(EditorState& state, FrameWork& frame);
// Steps 13 and 14: the controls' values and the modulation rings, taken from
// the last frame's while every parameter holds the plain value it held then.
void read_controls(EditorState& state, FrameWork& frame);
void draw_tiles(EditorState& state, gui::Context& ctx, const FrameWork& frame);
// Over the tiles and the tooltip card: the scrollbar thumb, then the open
// choice list.
void paint_scroll_thumb_and_choice_list(const EditorState& state, gui::Context& ctx, const FrameWork& frame);
void drop_far_tiles(EditorState& state, gui::Context& ctx, const FrameWork& frame);
void apply_zoom_click(gui::Context& ctx, const FrameWork& frame);
// The facts the next-frame decision is made from.
[[nodiscard]] NextFrameFacts next_frame_facts(const EditorState& state, const FrameWork& frame);
NextFrame request_next_frame(const EditorState& state, gui::Context& ctx, const FrameWork& frame);

}  // namespace drovmere
