#include "plugin/editor/editor_handle.hpp"

#include <string>
#include <utility>

#include "framework/log.hpp"
#include "plugin/face/text/embedded_font.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/patch_commands.hpp"
#include "plugin/editor/window_request.hpp"

namespace drovmere {
namespace {

WindowGeometry initial_geometry() {
  WindowGeometry geometry;
  geometry.logical_width = EDITOR_WINDOW_WIDTH;
  geometry.logical_height = EDITOR_WINDOW_HEIGHT;
  geometry.scale_factor = 1.0f;
  geometry.open = false;
  return geometry;
}

}  // namespace

EditorHandle::EditorHandle(std::shared_ptr<SynthParams> params, std::shared_ptr<Link> link)
    : geometry_(std::make_shared<SharedWindowGeometry>(initial_geometry())),
      state_(std::make_shared<SharedEditorState>(std::move(params), std::move(link))) {
  glue_.request = editor_window_request();
  glue_.geometry = geometry_;
  // The callbacks share the state, not the handle: the host may keep them
  // for as long as it likes.
  glue_.build = [shared = state_](gui::Context& ctx, std::shared_ptr<GuiContextHandle> gui) {
    std::lock_guard lock(shared->mutex);
    editor_setup(shared->state, ctx, std::move(gui));
  };
  glue_.frame = [shared = state_](gui::Context& ctx) { editor_frame(*shared, ctx); };
  glue_.without_window = [shared = state_](std::shared_ptr<GuiContextHandle> gui) {
    std::lock_guard lock(shared->mutex);
    EditorState& state = shared->state;
    load_startup_patch_without_window(state.loaded_once, state.sends, state.readout, state.strip.sequence, *gui);
  };
  glue_.poll = [shared = state_] {
    std::lock_guard lock(shared->mutex);
    return frame_needed(shared->state);
  };
  glue_.poll_interval = EDITOR_POLL_INTERVAL;
  // No lock: the state's link is set at construction and never changes, and
  // the flag is the link's own, so the runner never waits for a frame.
  glue_.audio_stopped = [shared = state_] { shared->state.sends.link->audio_side_stopped(); };
}

void editor_setup(EditorState& state, gui::Context& ctx, std::shared_ptr<GuiContextHandle> gui) {
  // Every opening starts its input clock again, so times kept from an
  // earlier one would read as lying in the future and stay fresh far too
  // long.
  state.readout.reset();
  for (std::optional<ChangeMark>& mark : state.change_marks) mark.reset();
  state.pointer.tooltip_dwell.reset();
  state.values_set_at.reset();

  load_startup_patch(state.loaded_once, state.sends, state.readout, state.strip.sequence, *gui, ctx.input().time);
  state.gui = std::move(gui);
  if (!ctx.install_font(EDITOR_FONT_FAMILY, embedded_font())) {
    get_logger(EDITOR_LOG_TARGET)
        ->warn("Drovmere: the embedded font couldn't be installed; the window's own text keeps the GUI's font");
  }
}

void load_startup_patch_without_window(bool& loaded_once, EditorSends& sends, std::optional<ReadoutMessage>& readout,
                                       const Sequence& working, const GuiContextHandle& gui) {
  // Without a window there is no input clock: the readout's time is 0.
  const std::optional<PatchVerdict> verdict = load_startup_patch(loaded_once, sends, readout, working, gui, 0.0);
  if (!verdict) return;
  std::string text(verdict->value);
  if (!verdict->second.empty()) text.append(" ").append(verdict->second);
  get_logger(EDITOR_LOG_TARGET)->info("Drovmere: start-up patch {}: {}", *sends.link->preset_path(), text);
}

}  // namespace drovmere
