#pragma once
// The editor's per-window state: its working copy of the sequence and the
// rest of what the faceplate reads (the strip state), the plate layout and
// its content key, the tile textures, input state, the readout message, and
// the shared parameter set and link.
//
// Window thread only, with the state's mutex held (SharedEditorState). The
// state outlives each opening of the window: selection, octave and scroll
// survive closing and reopening it.

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "framework/window/editor_glue.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/editor/tile_cache.hpp"
#include "plugin/face/paint/control_flags.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/strip/strip_layout.hpp"
#include "plugin/link/link.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

class TileWorkers;

// The computer-keyboard piano's octave at start, and the pitch taken as the
// last one played before any was.
inline constexpr std::uint8_t INITIAL_OCTAVE = 3;
inline constexpr std::uint8_t INITIAL_LAST_PITCH = 60;

struct EditorState {
  // Copies the link's current sequence (under the "preset lock"; a poisoned
  // lock stops the program with "preset lock"), lays the plate out for the
  // default strip state over that sequence, and makes one empty change mark
  // and one zeroed look per control of every module. Main thread.
  EditorState(std::shared_ptr<SynthParams> params, std::shared_ptr<Link> link);
  ~EditorState();
  EditorState(const EditorState&) = delete;
  EditorState& operator=(const EditorState&) = delete;

  std::optional<TooltipDwell> tooltip_dwell;
  FaceTarget focus;  // what has the keyboard focus
  FaceTarget hover;  // what is under the pointer this frame
  StripState strip;
  std::optional<ChoiceList> choice;
  PlateLayout layout;
  std::vector<std::optional<ChangeMark>> change_marks;  // one per module of `layout`
  std::vector<std::vector<ControlFlags>> control_flags;  // per module, one per control placement
  std::vector<HeldKey> held_keys;       // computer keys held, in the order pressed
  std::vector<std::uint8_t> held_midi;  // MIDI pitches held, as the keys ring reports them
  std::optional<ReadoutMessage> readout;
  ControlDrag drag;
  std::shared_ptr<SynthParams> params;
  TileCache tiles;
  std::shared_ptr<Link> link;
  // The parameter setter; stored each time the window opens. While it is
  // null the frame does nothing.
  std::shared_ptr<GuiContextHandle> gui;
  std::uint64_t layout_key = 0;  // content key of the inputs `layout` was made from
  // The link generation the working copy corresponds to; the largest value
  // at first, so the first frame copies the shared sequence.
  std::uint64_t seen_generation = std::numeric_limits<std::uint64_t>::max();
  std::optional<ScrollGrab> scroll_grab;
  float scroll = 0.0f;  // vertical offset, plate units; whole units after a frame
  bool focus_visible = false;
  bool recorded_into_selected = false;
  bool loaded_once = false;  // the start-up patch file was loaded
  bool window_focused = false;
  std::uint8_t octave = INITIAL_OCTAVE;  // 1..5
  std::uint8_t last_pitch = INITIAL_LAST_PITCH;

  // Sends the full ring refused, oldest first, each at most once (a pattern
  // slot or the settings send the working copy's latest content). Bounded:
  // 128 pitches, 8 slots and the settings.
  std::vector<PendingSend> pending_sends;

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
