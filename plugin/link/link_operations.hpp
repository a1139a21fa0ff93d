#pragma once
// The services through which the editor changes what the audio side plays
// and keeps the shared patch, the persisted patch text and the patch file in
// step. All run on the editor thread and go through the Link: a changed
// pattern or chain travels as a message; a loaded patch sets the host
// parameters through the host layer's setter and then travels as one batch of
// ten messages; saving writes the patch's JSON text to a file.
//
// After every change that reaches the audio side, the link's current patch is
// updated, the persisted patch text rewritten and the link's generation
// raised by one. A failed operation changes nothing (see apply_patch for the
// one exception).
//
// Locks, in the link's order: each operation takes the "preset lock", the
// "ring lock" (inside push_messages) and the "patch-file lock" (inside
// store_patch_text) one at a time, except that send_pattern and
// send_sequence_settings hold the "preset lock" while they take the other
// two in turn. A poisoned lock stops the program with the lock's name.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/seq/sequence.hpp"
#include "framework/params/param_setter.hpp"
#include "plugin/link/link.hpp"
#include "plugin/preset/patch.hpp"

namespace drovmere {

// A patch load sends its values, its 8 patterns and its sequence settings.
inline constexpr std::size_t PATCH_BATCH_MESSAGES = 10;

inline constexpr const char* QUEUE_FULL_TEXT = "the audio thread's queue is full; try again";

// The current patch as it should be saved: name and sequence from the link's
// patch, the 77 values (rounded to display precision) and both switches from
// the host parameters. Changes nothing.
[[nodiscard]] Patch snapshot_patch(Link& link);

// Rewrites the persisted patch text with the JSON text of `patch` and raises
// the link's generation by one.
void store_patch_text(Link& link, const Patch& patch);

// Sends pattern `slot` (0 to 7) to the audio side and stores it in the
// link's patch. False, with nothing changed, when the ring is full.
bool send_pattern(Link& link, std::uint8_t slot, const Pattern& pattern);

// Sends the working sequence's chain and meter, with the shared patch's own
// tempo and seed, and stores them in the link's patch when the ring accepts
// them (a full ring changes nothing). In both cases `last_seen_generation` is
// set to the link's generation afterwards. Returns whether the ring took it.
bool send_sequence_settings(const Sequence& working, Link& link, std::uint64_t& last_seen_generation);

// Sets the host parameters to `patch` through `setter`, waits (at most about
// 100 ms, polling each millisecond) for the host layer to apply them, then
// sends values, patterns and settings as one batch of ten messages. True when
// the batch was accepted: the patch is then the link's current patch and the
// persisted text. When the ring has no room for the batch, nothing is set and
// false is returned; should the batch still be refused after the parameters
// were set, the parameters keep their new values and false is returned.
bool apply_patch(Link& link, Patch patch, ParamSetter& setter);

// The outcome of a save: empty on success, otherwise the error text.
struct SaveResult {
  std::optional<std::string> error;
  [[nodiscard]] bool ok() const noexcept { return !error.has_value(); }
};

// Why a save must not replace the file at `path`, or nothing when it may:
// the link's load record holds a failed load of `path` (its last load by this
// program failed, and no load or save of it has succeeded since) and there
// is something at `path` to lose (anything but "no such file": a file, or
// one the system won't say is absent). The text says why, with the load's
// error, and how to go on (see unloaded_file_text). Changes nothing.
[[nodiscard]] std::optional<std::string> unloaded_file_refusal(Link& link, const std::string& path);

// The refusal's text for a file whose last load failed with `load_error`.
[[nodiscard]] std::string unloaded_file_text(const std::string& load_error);

// Writes the snapshot of the current patch to the file at `path` (replacing
// it through a new file renamed over it, so a failure leaves the old file
// intact), then makes that snapshot the current patch and persisted text,
// and clears `path` from the load record. Refused first, with nothing
// written or changed, when unloaded_file_refusal gives a reason.
[[nodiscard]] SaveResult save_patch_file(Link& link, const std::string& path);

// The outcome of a load: the reader's warnings on success (possibly none),
// otherwise the error text.
struct LoadResult {
  std::vector<std::string> warnings;
  std::optional<std::string> error;
  [[nodiscard]] bool ok() const noexcept { return !error.has_value(); }
};

// Reads the patch file at `path` (a regular file of at most 1,000,000 bytes
// of UTF-8 text) against the snapshot of the current patch, and applies it
// with apply_patch. Errors: the system's text for a failed file operation,
// "the file isn't a regular file", "the file is over 1 MB",
// "stream did not contain valid UTF-8", the reader's error texts, and
// "the audio thread's queue is full; try again"; after any of them the
// parameters, the link's patch and the persisted text are unchanged. Every
// outcome goes into the link's load record: a failure with its error, a
// success clears `path`.
[[nodiscard]] LoadResult load_patch_file(Link& link, const std::string& path, ParamSetter& setter);

}  // namespace drovmere
