#pragma once
// The editor's per-window state: the strip's working copy of the sequence,
// the sends to the audio side, the keyboard piano, the view, pointer and
// focus, the readout message, and the shared parameter set.
//
// Window thread only, with the state's mutex held (SharedEditorState). The
// state outlives each opening of the window: selection, octave and scroll
// survive closing and reopening it.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/window/editor_glue.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/editor/editor_view.hpp"
#include "plugin/editor/piano_keys.hpp"
#include "plugin/editor/pointer_focus.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/link/link.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

class TileWorkers;
struct TilePlanInputs;

// The editor's state, in parts each owned by the code that changes it: the
// strip's working copy, the sends to the audio side, the keyboard piano, the
// view, pointer and focus, the readout, and the shared parameter set. The
// frame composes them; each step takes the parts it changes and reads the
// others as const.
struct EditorState {
  // Copies the link's current sequence (under the "preset lock"; a poisoned
  // lock stops the program with "preset lock"), lays the plate out for the
  // default strip state over that sequence, and makes one empty change mark
  // and one zeroed look per control of every module. Main thread.
  EditorState(std::shared_ptr<SynthParams> params, std::shared_ptr<Link> link);
  ~EditorState();
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  StripState strip;
  EditorSends sends;
  PianoKeys piano;
  EditorView view;
  PointerFocus pointer;
  std::vector<std::optional<ChangeMark>> change_marks;  // one per module of the layout
  std::optional<ReadoutMessage> readout;
  std::shared_ptr<SynthParams> params;
  // The parameter setter; stored each time the window opens. While it is
  // null the frame does nothing.
  std::shared_ptr<GuiContextHandle> gui;
  // When a frame last set a host parameter, until a frame draws a value
  // the parameters took up after it (next_frame.hpp).
  std::optional<double> values_set_at;
  bool loaded_once = false;  // the start-up patch file was loaded
  bool window_focused = false;
  // What the latest frame's tiles were planned from, when every tile it
  // planned was rendered; a frame with the same inputs paints those tiles
  // again without planning them (tile_step.hpp). None before the first.
  std::unique_ptr<TilePlanInputs> planned_from;

  // The threads that render the tiles, started by the first frame that has
  // tiles to render and kept, waiting, until the editor goes (last, so they
  // are stopped and joined first).
  std::unique_ptr<TileWorkers> workers;
};

// The state behind its mutex, as the window's callbacks share it.
struct SharedEditorState {
  SharedEditorState(std::shared_ptr<SynthParams> params, std::shared_ptr<Link> link)
      : state(std::move(params), std::move(link)) {}

  std::mutex mutex;
  EditorState state;
};

}  // namespace drovmere
