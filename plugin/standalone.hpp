#pragma once
// The program's entry point and the process-wide values it sets before the
// runner starts: the standalone flag and the --preset patch path.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovmere {

// Set first thing by standalone_main and never cleared. While set, the
// sequencer runs on its own clock instead of following a host's beats.
// Written before any other thread exists, read-only afterwards.
extern std::atomic<bool> STANDALONE_MODE;

// A text that can be set once; later sets are ignored (the first wins).
// Filled on the main thread before the runner starts, only read afterwards.
class SetOnceText {
 public:
  // Stores `text` when nothing is stored yet; returns whether it did.
  bool set(std::string text);
  // The stored text, or nothing when unset.
  [[nodiscard]] std::optional<std::string> get() const;

 private:
  std::atomic<bool> is_set_{false};
  std::string text_;
};

// The patch file named with --preset, unset unless the option was given.
extern SetOnceText STARTUP_PRESET_PATH;

// The result of taking the program's own --preset option out of the
// command line.
struct PresetOption {
  std::vector<std::string> runner_args;  // everything else, in order
  std::optional<std::string> path;       // the first path given, if any
  bool missing_file_name = false;        // --preset was the last argument
  bool empty_file_name = false;          // a --preset was given "" (--preset '' or --preset=)
};

// Walks the arguments (program name first): "--preset <path>" and
// "--preset=<path>" are removed and the first path kept; everything else,
// look-alikes such as --presetx included, goes to the runner unchanged.
[[nodiscard]] PresetOption take_preset_option(const std::vector<std::string>& args);

// What the program says at start about its --preset file when a save would
// not simply replace a file there: one sentence (without the "Drovmere: "
// its log line starts with) for a path where nothing is ("doesn't exist
// yet; Ctrl+S will create it", or that its folder is missing too, so a save
// fails) or a link that leads to no file (a save replaces the link itself
// with a regular file; the file the link names is not made). Nothing for a
// path where something is, or that the system won't say anything about.
[[nodiscard]] std::optional<std::string> preset_file_note(const std::string& path);

// The program's main: sets STANDALONE_MODE, takes --preset, runs the
// standalone runner with the editor window and returns the process exit
// status.
int standalone_main(int argc, char** argv);

}  // namespace drovmere
