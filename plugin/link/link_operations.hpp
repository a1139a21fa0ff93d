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

// How to go on after a save refused for what is at the path: the end of
// each refusal's text below.
inline constexpr const char* SAVE_REFUSAL_WAY_ON = "Ctrl+O takes the file's content; or move it away, then save";

// Why a save must not replace what is at `path`, or nothing when it may. A
// save replaces only what the program last saw there (the link's record of
// what it last loaded from or saved to the path, link.hpp):
// - nothing at the path (no such file or folder, a link that leads to no
//   file): nothing to lose, it may;
// - the path's last load failed: unloaded_file_text(that load's error);
// - something other than a regular file: NOT_A_REGULAR_FILE_TEXT;
// - a file that cannot be read to compare (no permission, say):
//   unreadable_file_text(the error);
// - a file where the program saw nothing: created_file_text();
// - a file whose bytes are not those last loaded or saved there (rewritten,
//   or replaced by another file, by another program): changed_file_text();
// - the very bytes last loaded or saved (the file touched without a change,
//   or written back byte for byte): it may.
// The file is read as a load reads it: regular files only, never more than
// MAX_PATCH_BYTES + 1 bytes (a longer file is not one the program saw).
// Changes nothing.
[[nodiscard]] std::optional<std::string> save_refusal(Link& link, const std::string& path);

// The refusals' texts (each ends with SAVE_REFUSAL_WAY_ON).
[[nodiscard]] std::string changed_file_text();
[[nodiscard]] std::string created_file_text();
[[nodiscard]] std::string unloaded_file_text(const std::string& load_error);
[[nodiscard]] std::string unreadable_file_text(const std::string& read_error);

// Writes the snapshot of the current patch to the file at `path` (replacing
// it through a new file renamed over it, so a failure leaves the old file
// intact), then makes that snapshot the current patch and persisted text,
// and records the bytes written as what the program last saw at `path`.
// Refused, with nothing written or changed, when save_refusal gives a reason:
// first, and once more just before the new file is renamed over the target.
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
// parameters, the link's patch and the persisted text are unchanged. The
// link's record of what was last seen at `path` follows: the bytes taken on
// success; nothing when nothing is there; the error after any other failure,
// except a full queue, which took nothing and leaves the record as it was.
[[nodiscard]] LoadResult load_patch_file(Link& link, const std::string& path, ParamSetter& setter);

}  // namespace drovmere
