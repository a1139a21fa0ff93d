#pragma once
// The patch file reader. A text is refused only when it is too long, not
// complete JSON, or not a patch; every other fault is repaired part by part:
// what cannot be read keeps the base patch's value or a default, and a
// warning names the control by its faceplate label. Runs on the editor
// thread (load) or the thread that initialises the plug-in (restore); never
// on the audio thread.

#include "plugin/preset/json.hpp"
#include "plugin/preset/patch.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovmere {

// Longest patch text the reader (and the file loader before it) accepts, in
// bytes, and what a longer one is refused with.
inline constexpr std::size_t MAX_PATCH_BYTES = 1'000'000;
inline constexpr const char* PATCH_TOO_LARGE_TEXT = "the file is over 1 MB";
// A longer name is cut to this many Unicode code points, without a warning.
inline constexpr std::size_t MAX_PATCH_NAME_CHARS = 200;

// On success `patch` holds the result and `warnings` the repairs, in the
// order they arose; on failure `patch` is empty and `error` says why.
struct PatchReadResult {
  std::optional<Patch> patch;
  std::vector<std::string> warnings;
  std::string error;
  [[nodiscard]] bool ok() const noexcept { return patch.has_value(); }
};

// Reads a patch file's text starting from a copy of `base`. The only errors:
// "the file is over 1 MB", "it isn't a complete JSON file (<fault> at line L
// column C)" and "it isn't a Drovmere patch (no \"format\": \"drovmere-patch\")".
[[nodiscard]] PatchReadResult read_patch_json(std::string_view text, const Patch& base);

// Builds a fresh sequence in `out` from the JSON value of "sequence" (eight
// default patterns, chain [0], seed 0x5eed, `tempo`, meter 4/4, then what the
// value holds) and returns the number of parts that could not be read.
std::size_t read_sequence(const JsonValue& value, std::uint32_t tempo, Sequence& out);

}  // namespace drovmere
