#include "plugin/editor/editor_frame.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "framework/window/window_limits.hpp"
#include "plugin/editor/choice_list.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/key_input.hpp"
#include "plugin/editor/noting_setter.hpp"
#include "plugin/editor/played_keys.hpp"
#include "plugin/editor/pointer_input.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/editor/siphash.hpp"
#include "plugin/editor/step_entry.hpp"
#include "plugin/editor/tile_keys.hpp"
#include "plugin/editor/tile_step.hpp"
#include "plugin/editor/window_request.hpp"

namespace drovmere {
namespace {

// A zoom factor counts as a button's when it lies this close to it.
constexpr float ZOOM_MATCH = 0.01f;

// Whether a control's parameter no longer holds the value the last frame
// drew it with, cheap enough for the poll: it reads the rows' store count
// and the parameters of the controls outside the rows, and every control's
// parameter only once a row stored a value (see ControlReadings::hold).
bool drawn_controls_stale(const EditorView& view) noexcept {
  return view.controls_read && !view.controls_read->readings.hold();
}

const Step& selected_step_of(const StripState& strip) {
  const Pattern& pattern = strip.sequence.patterns[selected_pattern_slot(strip.selected_pattern)];
  return pattern.steps[selected_step_slot(strip.selected_step)];
}

}  // namespace

std::uint8_t selected_zoom_button(float zoom) noexcept {
  if (std::fabs(zoom - ZOOM_FACTORS[1]) < ZOOM_MATCH) return 1;
  if (std::fabs(zoom - ZOOM_FACTORS[2]) < ZOOM_MATCH) return 2;
  return 0;
}

std::uint8_t disabled_zoom_buttons(float largest_zoom) noexcept {
  std::uint8_t disabled = 0;
  for (std::uint8_t k = 0; k < std::size(ZOOM_FACTORS); ++k) {
    if (!scale_within(ZOOM_FACTORS[k], largest_zoom)) disabled |= static_cast<std::uint8_t>(1u << k);
  }
  return disabled;
}

std::uint8_t unclickable_zoom_buttons(float zoom, std::uint8_t disabled) noexcept {
  std::uint8_t unclickable = disabled;
  for (std::uint8_t k = 0; k < std::size(ZOOM_FACTORS); ++k) {
    if (std::fabs(zoom - ZOOM_FACTORS[k]) < ZOOM_MATCH) unclickable |= static_cast<std::uint8_t>(1u << k);
  }
  return unclickable;
}

std::uint64_t plate_layout_key(const StripState& strip) noexcept {
  const std::uint8_t count = selected_step_of(strip).note_count;
  SipHasher13 hasher;
  hasher.write_u64(count);
  hasher.write_u8(count == 0 && strip.record ? 1 : 0);
  hasher.write_u64(strip.selected_pattern);
  return hasher.finish();
}

FrameWork read_frame_inputs(const gui::Context& ctx) {
  const gui::FrameInput& input = ctx.input();
  FrameWork frame;
  frame.now = input.time;
  frame.scale = input.pixels_per_point;
  frame.zoom = input.zoom_factor;
  frame.shift = input.modifiers.shift;
  frame.selected_zoom_button = selected_zoom_button(input.zoom_factor);
  frame.disabled_zoom_buttons = disabled_zoom_buttons(input.largest_zoom_factor);
  frame.area = input.root_rect;
  frame.view_height = input.root_rect.height;
  frame.events = &input.events;
  frame.window_focused = input.window_focused;
  return frame;
}

void sync_with_link(EditorState& state) {
  const std::uint64_t generation = state.sends.link->generation();
  if (generation == state.sends.seen_generation) return;
  state.sends.seen_generation = generation;
  // A poisoned lock skips the copy; the generation stays recorded.
  if (std::optional<Link::PatchAccess> patch = state.sends.link->try_lock_patch()) {
    state.strip.sequence = *(*patch)->sequence;
  }
  StripState& strip = state.strip;
  strip.selected_pattern = selected_pattern_slot(strip.selected_pattern);
  const std::uint64_t length = strip.sequence.patterns[strip.selected_pattern].length;
  strip.selected_step = std::min<std::uint64_t>(strip.selected_step, std::max<std::uint64_t>(length, 1) - 1);
}

void copy_status(EditorState& state) {
  const StatusBlock& status = state.sends.link->status();
  state.strip.playing = status.position.load(std::memory_order_relaxed);
  state.strip.transpose = status.transpose.load(std::memory_order_relaxed);
}

void drain_played_keys(EditorState& state, const FrameWork& /*frame*/) {
  take_played_keys(state.piano, state.strip, state.sends, state.pointer.focus);
}

void handle_key_events(EditorState& state, const FrameWork& frame) {
  for (const gui::InputEvent& event : *frame.events) {
    // Text goes to the entry open when it is handled, so the digit whose key
    // opened an empty entry earlier in this list is entered too.
    if (const auto* text = std::get_if<gui::TextEvent>(&event)) {
      type_into_entry(state.strip, text->text);
      continue;
    }
    if (const auto* key = std::get_if<gui::KeyEvent>(&event)) {
      handle_key_event(state.pointer, state.strip, state.sends, state.piano, state.view, state.readout,
                       state.change_marks, *state.params, *frame.gui, *key, frame.now,
                       frame.view_height);
    }
  }
}

void follow_window_focus(EditorState& state, const FrameWork& frame) {
  // Keys held as piano keys get no release once the window has lost the
  // keyboard focus: their notes end now, in the order they were pressed.
  if (state.window_focused && !frame.window_focused) {
    for (const HeldKey& held : state.piano.held_keys) send_note_off(state.sends, state.strip.sequence, held.pitch);
    state.piano.held_keys.clear();
  }
  state.window_focused = frame.window_focused;
}

bool update_layout(EditorState& state, const gui::FrameInput& input, const FrameWork& frame) {
  const std::uint64_t key = plate_layout_key(state.strip);
  if (key == state.view.layout_key) return false;
  state.view.layout_key = key;
  const PlateLayout before = std::exchange(state.view.layout, layout_plate(state.strip));
  const float anchor = pointer_over_content(frame.area, input.pointer) ? input.pointer->y - frame.area.y : 0.0f;
  state.view.scroll = anchored_scroll(state.view.scroll, anchor, before, state.view.layout, frame.view_height);
  state.pointer.hover = pointed_target(state.view, input, frame.pointer_in_choice_list);
  return true;
}

void scroll_view(EditorState& state, gui::Context& ctx, FrameWork& frame) {
  const ScrollFrame scrolled = scroll_frame(state.view, state.pointer, ctx);
  frame.wheel_moved = scrolled.wheel_moved;
  frame.scroll_track_hovered = scrolled.track_hovered;
}

void handle_pointer(EditorState& state, gui::Context& ctx, FrameWork& frame) {
  // The open choice list first: over its popup the pointer belongs to it.
  frame.pointer_in_choice_list =
      choice_list_pointer(state.pointer, state.strip, state.sends, state.view, ctx.input()).inside;
  const PointerResult pointer = handle_pointer_input(state.pointer, state.strip, state.sends, state.change_marks,
                                                     state.piano, state.view, *state.params, *frame.gui,
                                                     ctx.input(), frame.pointer_in_choice_list,
                                                     unclickable_zoom_buttons(frame.zoom, frame.disabled_zoom_buttons));
  frame.zoom_hover = pointer.zoom_hover;
  frame.zoom_click = pointer.zoom_click;
}

void rebuild_control_looks(EditorState& state, FrameWork& frame) {
  frame.tooltip = rebuild_looks(state.view, state.strip, state.pointer, frame.now);
}

void compute_mod_rings(EditorState& state, FrameWork& frame) {
  const PlateLayout& layout = state.view.layout;
  const ControlValues& values = frame.control_values;
  frame.mod_rings = mod_rings([&layout, &values](std::string_view id) { return control_value(layout, values, id); });
}

void read_controls(EditorState& state, FrameWork& frame) {
  std::optional<ControlsRead>& read = state.view.controls_read;
  const bool stale = drawn_controls_stale(state.view);
  if (read && read->layout_key == state.view.layout_key && !stale) {
    frame.control_values = read->values;
    frame.mod_rings = read->rings;
    return;
  }
  // A later frame than the one that set a value finds it taken up: this
  // frame draws it, and the watch for it ends.
  if (stale && !frame.params_set) state.values_set_at.reset();
  // The readings first: a value stored meanwhile makes the next frame read
  // again.
  ControlReadings readings(*state.params, state.view.layout);
  frame.control_values = build_control_values(*state.params, state.view.layout);
  compute_mod_rings(state, frame);
  read = ControlsRead{state.view.layout_key, std::move(readings), frame.control_values, frame.mod_rings};
}

void draw_tiles(EditorState& state, gui::Context& ctx, const FrameWork& frame) {
  TileCache& cache = state.view.tiles;
  forget_stale_entries(cache, ctx);
  if (state.planned_from &&
      same_plan_inputs(*state.planned_from, state.view, state.strip, frame, ctx.texture_manager())) {
    // The last plan again, every texture of it current: its tiles, the
    // tooltip card last, as they were painted.
    for (const std::string& name : cache.visible()) {
      paint_tile(cache, ctx, name, frame.area, state.view.scroll, frame.scale);
    }
    return;
  }
  state.planned_from.reset();
  TilePlan plan = plan_tiles(state.view, state.strip, frame);
  bool all_rendered = true;
  if (!plan.jobs.empty()) {
    // Parts showing what they showed before (a playing position met again)
    // come from the images the cache kept.
    std::vector<TileResult> results = take_held_parts(cache, plan.jobs);
    if (!plan.jobs.empty()) {
      if (!state.workers) state.workers = std::make_unique<TileWorkers>(tile_workers());
      std::vector<TileResult> rendered = state.workers->render(plan.jobs);
      // A failed chunk's tiles are planned, and rendered, again next frame.
      all_rendered = rendered.size() == plan.jobs.size();
      for (TileResult& result : rendered) results.push_back(std::move(result));
    }
    upload_tiles(cache, ctx, results);
    trim_after_batch(results);
  }
  for (const std::string& name : plan.visible) paint_tile(cache, ctx, name, frame.area, state.view.scroll, frame.scale);
  if (plan.tooltip) {
    paint_tile(cache, ctx, *plan.tooltip, frame.area, state.view.scroll, frame.scale);
    plan.visible.push_back(std::move(*plan.tooltip));
  }
  cache.visible() = std::move(plan.visible);
  if (all_rendered) {
    state.planned_from =
        std::make_unique<TilePlanInputs>(tile_plan_inputs(state.view, state.strip, frame, ctx.texture_manager()));
  }
}

void paint_scroll_thumb_and_choice_list(const EditorState& state, gui::Context& ctx, const FrameWork& frame) {
  paint_scroll_thumb(state.view, ctx, frame.scroll_track_hovered);
  paint_choice_list(state.pointer, state.view, ctx);
}

void drop_far_tiles(EditorState& state, gui::Context& ctx, const FrameWork& frame) {
  drop_far_entries(state.view.tiles, ctx, state.view.tiles.visible(), state.view.scroll, frame.view_height,
                   frame.scale);
}

void apply_zoom_click(gui::Context& ctx, const FrameWork& frame) {
  if (!frame.zoom_click) return;
  const float zoom = *frame.zoom_click;
  ctx.set_zoom_factor(zoom);
  // The window follows the plate, so the zoom buttons stay in view.
  ctx.request_window_size(std::min(EDITOR_WINDOW_WIDTH * zoom, EDITOR_WINDOW_MAX_WIDTH),
                          std::min(EDITOR_WINDOW_HEIGHT * zoom, EDITOR_WINDOW_MAX_HEIGHT));
}

NextFrameFacts next_frame_facts(const EditorState& state, const FrameWork& frame) {
  NextFrameFacts facts;
  for (const std::optional<ChangeMark>& mark : state.change_marks) {
    if (mark) facts.shown_since.push_back(mark->time);
  }
  if (state.readout) facts.shown_since.push_back(state.readout->time);
  facts.now = frame.now;
  facts.gesture_active = state.pointer.drag.phase != DragPhase::idle;
  facts.wheel_moved = frame.wheel_moved;
  facts.scroll_grabbed = state.view.scroll_grab.has_value();
  facts.params_set = frame.params_set;
  facts.values_set_at = state.values_set_at;
  if (state.pointer.tooltip_dwell) facts.dwell_start = state.pointer.tooltip_dwell->start;
  facts.sequencer_running =
      state.sends.link->status().running.load(std::memory_order_relaxed) != 0 || state.strip.playing >= 0;
  return facts;
}

bool frame_needed(const EditorState& state) {
  if (!state.gui) return false;  // no frame does anything before the window's set-up
  if (!state.sends.pending_sends.empty()) return true;
  if (drawn_controls_stale(state.view)) return true;
  const Link& link = *state.sends.link;
  if (link.generation() != state.sends.seen_generation) return true;
  const StatusBlock& status = link.status();
  if (status.position.load(std::memory_order_relaxed) != state.strip.playing ||
      status.transpose.load(std::memory_order_relaxed) != state.strip.transpose) {
    return true;
  }
  // A poisoned keys lock: frames skip the keys, so none is needed for them.
  if (std::optional<Link::KeysAccess> keys = state.sends.link->try_lock_keys()) return (*keys)->waiting() > 0;
  return false;
}

NextFrame request_next_frame(const EditorState& state, gui::Context& ctx, const FrameWork& frame) {
  const NextFrame next = schedule_next_frame(next_frame_facts(state, frame));
  if (next.kind == NextFrame::Kind::now) ctx.request_repaint();
  if (next.kind == NextFrame::Kind::after) ctx.request_repaint_after(next.delay);
  return next;
}

FrameOutcome draw_editor(EditorState& state, gui::Context& ctx) {
  FrameOutcome outcome;
  if (!state.gui) return outcome;  // 1: the window's set-up has not run

  FrameWork frame = read_frame_inputs(ctx);                // 2
  NotingParamSetter setter(state.gui->param_setter());
  const GuiContextHandle gui(setter);
  frame.gui = &gui;
  sync_with_link(state);                                   // 3
  copy_status(state);                                      // 4
  retry_pending_sends(state.sends, state.strip.sequence);  // 5: before anything new is sent
  drain_played_keys(state, frame);                         // 6
  handle_key_events(state, frame);                         // 7
  follow_window_focus(state, frame);                       // 8
  scroll_view(state, ctx, frame);                          // 9
  handle_pointer(state, ctx, frame);                       // 10
  frame.params_set = setter.any_set();
  if (frame.params_set) state.values_set_at = frame.now;
  update_layout(state, ctx.input(), frame);                // 11, once all the input is in
  rebuild_control_looks(state, frame);                     // 12
  read_controls(state, frame);                             // 13, 14
  frame.readouts = choose_readouts(state.view.layout, state.change_marks, state.readout, frame.control_values,
                                   frame.now, state.view.scroll, frame.view_height);  // 15
  frame.status_message =
      status_window_message(state.view.layout, state.readout, frame.now, state.view.scroll, frame.view_height);
  draw_tiles(state, ctx, frame);                                                  // 16
  paint_scroll_thumb_and_choice_list(state, ctx, frame);                          // 17
  drop_far_tiles(state, ctx, frame);                                              // 18
  apply_zoom_click(ctx, frame);                                                   // 19
  outcome.next = request_next_frame(state, ctx, frame);                           // 20

  outcome.ran = true;
  outcome.readouts = std::move(frame.readouts);
  outcome.tooltip = frame.tooltip;
  return outcome;
}

void editor_frame(SharedEditorState& shared, gui::Context& ctx) {
  std::lock_guard lock(shared.mutex);
  draw_editor(shared.state, ctx);
}

}  // namespace drovmere
