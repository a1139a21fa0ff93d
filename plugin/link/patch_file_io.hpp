#pragma once
// Reading and writing whole patch files, with failures as texts for a person.
//
// A failed system call is reported as the system's description of the error
// followed by " (os error <number>)", for example
// "No such file or directory (os error 2)". Editor thread only.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace drovmere {

inline constexpr const char* NOT_A_REGULAR_FILE_TEXT = "the file isn't a regular file";
inline constexpr const char* NOT_UTF8_TEXT = "stream did not contain valid UTF-8";

// The system's text for error number `error`: "<description> (os error <n>)".
[[nodiscard]] std::string os_error_text(int error);

// The bytes of the file at `path`, as a load would take them. Only regular
// files are read (a FIFO, a device or a directory is refused without being
// opened for reading, so nothing can block), never more than
// MAX_PATCH_BYTES + 1 bytes (a longer file is refused with
// PATCH_TOO_LARGE_TEXT, patch_reader.hpp). Nothing about the bytes is checked.
enum class FileRead {
  read,         // `bytes` holds the whole file
  nothing,      // nothing is there: no such file or folder, or a link that leads to no file
  not_regular,  // something other than a regular file: NOT_A_REGULAR_FILE_TEXT
  too_large,    // a regular file over MAX_PATCH_BYTES: PATCH_TOO_LARGE_TEXT
  failed,       // a system call failed otherwise (no permission, say)
};
struct FileBytesRead {
  FileRead outcome = FileRead::failed;
  std::string bytes;
  std::optional<std::string> error;  // set for every outcome but `read`
};
[[nodiscard]] FileBytesRead read_patch_file_bytes(const std::string& path);

// The whole text of the patch file at `path`, or an error text: the file's
// bytes as read_patch_file_bytes takes them, which must be UTF-8.
struct TextFileRead {
  std::string text;
  std::optional<std::string> error;  // set when the file could not be used
  bool nothing = false;              // the error is that nothing is there (FileRead::nothing)
};
[[nodiscard]] TextFileRead read_patch_file_text(const std::string& path);

// Replaces the content of the file at `path` with `text`, or creates it. The
// text goes to a new file beside the target, is flushed to disk and then
// renamed over the target, so a failure at any point leaves the old file as
// it was (and removes the half-written new one). A symbolic link is followed:
// the file it names is replaced and the link stays. A target that exists and
// is not a regular file (a FIFO, a device, a folder) is refused with
// NOT_A_REGULAR_FILE_TEXT. An existing file keeps its permission bits, and
// its owner and group where the system allows. After a save, the new files
// that saves of processes no longer running left beside the target are
// removed. `last_check`, when given, runs after the new file is on disk and
// just before it is renamed over the target; an error text from it stops the
// save there (the new file is removed, the target stays). Empty on success,
// otherwise the error text.
using LastCheck = std::function<std::optional<std::string>()>;
[[nodiscard]] std::optional<std::string> replace_file_text(const std::string& path, const std::string& text,
                                                           const LastCheck& last_check = {});

}  // namespace drovmere
