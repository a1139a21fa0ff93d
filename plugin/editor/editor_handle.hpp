#pragma once
// The editor the plug-in hands the host: the window it asks for, the
// editor's state shared with the window's callbacks, and those callbacks -
// `editor_setup` each time the window opens, `editor_frame` for every frame,
// `frame_needed` as the poll between frames, and the start-up load when no
// window can open.
//
// Main thread: built by the plug-in's editor factory, kept by the host for
// the run and destroyed on the main thread. The state lives as long as its
// last holder, so it survives closing and reopening the window.

#include <memory>
#include <optional>

#include "framework/plugin.hpp"
#include "framework/window/editor_glue.hpp"
#include "framework/window/gui_context.hpp"
#include "plugin/editor/editor_state.hpp"
#include "plugin/link/link.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

// The family name the embedded font is installed under.
inline constexpr const char* EDITOR_FONT_FAMILY = "syne";

class EditorHandle final : public Editor {
 public:
  // Creates the window geometry (1260 x 900 logical units, scale 1, closed),
  // the editor state (EditorState's constructor) behind its mutex, and the
  // window request. Takes one reference to each shared object.
  EditorHandle(std::shared_ptr<SynthParams> params, std::shared_ptr<Link> link);
  EditorHandle(const EditorHandle&) = delete;
  EditorHandle& operator=(const EditorHandle&) = delete;

  [[nodiscard]] const EditorGlue* glue() const noexcept override { return &glue_; }

  [[nodiscard]] const std::shared_ptr<SharedWindowGeometry>& geometry() const noexcept { return geometry_; }
  [[nodiscard]] const std::shared_ptr<SharedEditorState>& state() const noexcept { return state_; }
  // The shared objects the state was built with (fixed for its life).
  [[nodiscard]] const std::shared_ptr<SynthParams>& params() const noexcept { return state_->state.params; }
  [[nodiscard]] const std::shared_ptr<Link>& link() const noexcept { return state_->state.sends.link; }

 private:
  std::shared_ptr<SharedWindowGeometry> geometry_;
  std::shared_ptr<SharedEditorState> state_;
  EditorGlue glue_;
};

// The window's set-up, each time it opens, with the state held: the start-up
// patch file is loaded the first time it is there (its verdict shows in a
// readout window), the GUI handle replaces any earlier one, and the embedded
// font becomes the GUI's only font under "syne". Lines and marks stamped with
// an earlier opening's clock are dropped first: each opening's clock starts
// again at 0. Like the frame, the set-up composes the state's parts: it hands
// each to the function that changes it and stores the handle in the state.
void editor_setup(EditorState& state, gui::Context& ctx, std::shared_ptr<GuiContextHandle> gui);

// When no window can open: the start-up patch file is loaded once, as the
// window's first opening would have, and the verdict goes to the log as
// "Drovmere: start-up patch <file>: <verdict>". Nothing happens without a
// file name or when the file is not there. The parts are load_startup_patch's.
void load_startup_patch_without_window(bool& loaded_once, EditorSends& sends, std::optional<ReadoutMessage>& readout,
                                       const Sequence& working, const GuiContextHandle& gui);

}  // namespace drovmere
