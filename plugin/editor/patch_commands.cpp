#include "plugin/editor/patch_commands.hpp"

#include <sys/stat.h>

#include <string>

#include "framework/log.hpp"
#include "plugin/editor/editor_sends.hpp"
#include "plugin/editor/readout_message.hpp"
#include "plugin/link/link_operations.hpp"

namespace drovmere {
namespace {

PatchVerdict show(std::optional<ReadoutMessage>& readout, PatchVerdict verdict, double time) {
  show_readout(readout, PRESET_LABEL, verdict.value, verdict.second, time);
  return verdict;
}

// Whether the file system has metadata for the path: the file exists and can
// be examined.
bool path_present(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

PatchVerdict reload_patch(EditorSends& sends, std::optional<ReadoutMessage>& readout, const Sequence& working,
                          const GuiContextHandle& gui, double time) {
  if (!sends.link->preset_path()) return show(readout, {VERDICT_NO_FILE, {}}, time);
  const std::string path = *sends.link->preset_path();
  const auto logger = get_logger(EDITOR_LOG_TARGET);

  LoadResult result;
  if (retry_pending_sends(sends, working)) {
    result = load_patch_file(*sends.link, path, gui.param_setter());
  } else {
    // A load that could not go out took nothing from the file: what the
    // program last saw there still counts for the saves.
    result.error = QUEUE_FULL_TEXT;
  }
  if (!result.ok()) {
    logger->info("Drovmere: couldn't load {}: {}", path, *result.error);
    return show(readout, {VERDICT_NOT_LOADED, {}}, time);
  }
  for (const std::string& warning : result.warnings) logger->info("Drovmere: {}: {}", path, warning);
  return show(readout, {VERDICT_LOADED, result.warnings.empty() ? std::string_view{} : VERDICT_WITH_CHANGES}, time);
}

PatchVerdict save_patch(EditorSends& sends, std::optional<ReadoutMessage>& readout, const Sequence& working,
                        double time) {
  if (!sends.link->preset_path()) return show(readout, {VERDICT_NO_FILE, {}}, time);
  const std::string path = *sends.link->preset_path();

  SaveResult result;
  // What the save must not replace is refused before anything is sent, so
  // the log gives that reason rather than a full queue.
  if (std::optional<std::string> refusal = save_refusal(*sends.link, path)) {
    result.error = std::move(refusal);
  } else if (retry_pending_sends(sends, working)) {
    result = save_patch_file(*sends.link, path);
  } else {
    result.error = QUEUE_FULL_TEXT;
  }
  if (!result.ok()) {
    get_logger(EDITOR_LOG_TARGET)->info("Drovmere: couldn't save {}: {}", path, *result.error);
    return show(readout, {VERDICT_NOT_SAVED, {}}, time);
  }
  return show(readout, {VERDICT_SAVED, {}}, time);
}

std::optional<PatchVerdict> load_startup_patch(bool& loaded_once, EditorSends& sends,
                                               std::optional<ReadoutMessage>& readout, const Sequence& working,
                                               const GuiContextHandle& gui, double time) {
  if (loaded_once || !sends.link->preset_path() || !path_present(*sends.link->preset_path())) return std::nullopt;
  loaded_once = true;
  return reload_patch(sends, readout, working, gui, time);
}

}  // namespace drovmere
