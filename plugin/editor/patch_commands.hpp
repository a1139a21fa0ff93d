#pragma once
// The patch commands: reload the --preset patch file (a key, and once when
// the window first opens) and save to it (a key). Each shows a short verdict
// in a readout window under the label "PRESET" (the editor's readout
// message, `readout`); details go to the log at level info under the
// editor's target. `working` is the editor's working copy of the sequence,
// which pending sends go out with. Window thread, with the state held.

#include <optional>
#include <string_view>

#include "core/seq/sequence.hpp"
#include "framework/window/editor_glue.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/editor_types.hpp"

namespace drovmere {

// The editor's log target.
inline constexpr const char* EDITOR_LOG_TARGET = "drovmere_plugin::editor";

inline constexpr std::string_view PRESET_LABEL = "PRESET";
inline constexpr std::string_view VERDICT_NO_FILE = "NO FILE";
inline constexpr std::string_view VERDICT_LOADED = "LOADED";
inline constexpr std::string_view VERDICT_WITH_CHANGES = "WITH CHANGES";
inline constexpr std::string_view VERDICT_NOT_LOADED = "NOT LOADED";
inline constexpr std::string_view VERDICT_SAVED = "SAVED";
inline constexpr std::string_view VERDICT_NOT_SAVED = "NOT SAVED";

// What a patch command showed after "PRESET": the value on line 1 and the
// second line (empty or "WITH CHANGES").
struct PatchVerdict {
  std::string_view value;
  std::string_view second;

  friend bool operator==(const PatchVerdict&, const PatchVerdict&) = default;
};

// Loads the link's patch file through the handle's parameter setter and
// shows the verdict at `time`: "NO FILE" without a file name; "NOT LOADED"
// after a failure, logged as "Drovmere: couldn't load <file>: <error>";
// "LOADED", over "WITH CHANGES" when the reader repaired parts, each repair
// logged as "Drovmere: <file>: <warning>". Sends the full ring refused
// earlier go out first; while they cannot, nothing is loaded ("NOT LOADED",
// the queue's error logged). Every failure, that one included, goes into the
// link's load record, and a success clears the file from it (see save_patch).
PatchVerdict reload_patch(EditorSends& sends, std::optional<ReadoutMessage>& readout, const Sequence& working,
                          const GuiContextHandle& gui, double time);

// Saves the current patch to the link's patch file and shows the verdict at
// `time`: "NO FILE" without a file name (nothing written); "SAVED"; or
// "NOT SAVED", logged as "Drovmere: couldn't save <file>: <error>". Sends the
// full ring refused earlier go out first, so the file holds what the editor
// shows; while they cannot, nothing is written ("NOT SAVED"). A file whose
// last load by this program failed (no load or save of it has succeeded
// since) is never replaced: "NOT SAVED", before anything is sent, logged as
// "Drovmere: couldn't save <file>: its last load failed (<error>), and a save
// never replaces a file that couldn't be loaded; mend the file and press
// Ctrl+O, or move it away, then save again". Once nothing is at the path (the
// file moved away), the save goes ahead.
PatchVerdict save_patch(EditorSends& sends, std::optional<ReadoutMessage>& readout, const Sequence& working,
                        double time);

// The start-up load: the first time it finds the link's patch file present
// (the file system reports it), it records that and reloads it. Does nothing
// without a file name, for a file not there yet (a later opening tries
// again), and after the first load (`loaded_once`). The verdict when it
// loaded.
std::optional<PatchVerdict> load_startup_patch(bool& loaded_once, EditorSends& sends,
                                               std::optional<ReadoutMessage>& readout, const Sequence& working,
                                               const GuiContextHandle& gui, double time);

}  // namespace drovmere
