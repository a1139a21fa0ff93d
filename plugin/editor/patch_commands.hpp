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
// the queue's error logged). What the load found goes into the link's record
// of what was last seen at the path (see save_patch), except when the queue
// refused it: a load that took nothing leaves the record as it was.
PatchVerdict reload_patch(EditorSends& sends, std::optional<ReadoutMessage>& readout, const Sequence& working,
                          const GuiContextHandle& gui, double time);

// Saves the current patch to the link's patch file and shows the verdict at
// `time`: "NO FILE" without a file name (nothing written); "SAVED"; or
// "NOT SAVED", logged as "Drovmere: couldn't save <file>: <error>". Sends the
// full ring refused earlier go out first, so the file holds what the editor
// shows; while they cannot, nothing is written ("NOT SAVED"). A save replaces
// only what the program last loaded from the path or saved there: anything
// else there (a file another program rewrote, replaced or created since, a
// file whose last load failed) is kept, "NOT SAVED" before anything is sent,
// and the log line says which and how to go on (save_refusal,
// link_operations.hpp), for instance "Drovmere: couldn't save <file>: another
// program changed it since Drovmere last loaded or saved it; Ctrl+O takes the
// file's content; or move it away, then save". Nothing at the path (the file
// moved away), or the bytes last seen there, is saved.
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
