#include "plugin/link/patch_file_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "framework/text/utf8.hpp"
#include "plugin/preset/patch_reader.hpp"

namespace drovmere {
namespace {

// Closes a descriptor when it goes out of scope (errors at that point are
// of no use: the reading or writing has already succeeded or failed).
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const noexcept { return fd_; }
  // Closes now and reports the close's own error number (0 for none): on
  // some file systems a failed write only shows up here.
  int close_now() noexcept {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes all of `text`, resuming after partial writes and interruptions.
// Returns 0 or the error number.
int write_all(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The file a save replaces: the target itself, or what a symbolic link at
// the target names (a dangling link is replaced itself).
std::string resolve_target(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      std::string target(resolved);
      std::free(resolved);
      return target;
    }
  }
  return path;
}

// Where the new files of a save go: the target's folder ("" for the current
// one), and the start of their names there, hidden and after the target's
// name, cut when very long so that the decorations still fit the system's
// limit of 255 bytes per name. A new file's name is the start, the process id,
// "-" and a counter: unique within this process and across processes.
struct TemporaryNames {
  std::string folder;
  std::string prefix;
};

TemporaryNames temporary_names_for(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string name = (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200);
  return {folder, "." + name + ".tmp-"};
}

std::string temporary_name_for(const TemporaryNames& names) {
  static std::atomic<std::uint64_t> counter{0};
  return names.folder + names.prefix + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the new files that saves of processes that no longer run left
// beside the target (killed between writing and renaming). Files of a
// process still running, such as another save going on now, stay.
void remove_leftovers(const TemporaryNames& names) {
  DIR* folder = ::opendir(names.folder.empty() ? "." : names.folder.c_str());
  if (folder == nullptr) return;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name(entry->d_name);
    if (!name.starts_with(names.prefix)) continue;
    const std::string_view rest = name.substr(names.prefix.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1))) {
      continue;
    }
    const std::string pid_text(rest.substr(0, dash));
    if (pid_text.size() > 9) continue;  // no process id is that long
    const auto pid = static_cast<pid_t>(std::stol(pid_text));
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    const std::string path = names.folder + std::string(name);
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(folder);
}

}  // namespace

std::string os_error_text(int error) {
  return std::generic_category().message(error) + " (os error " + std::to_string(error) + ")";
}

FileBytesRead read_patch_file_bytes(const std::string& path) {
  const auto failed = [](FileRead outcome, std::string error) {
    return FileBytesRead{outcome, {}, std::move(error)};
  };
  const auto system_failure = [&](int error) {
    // A loop of links leads to no file either: a save replaces it as it
    // replaces a link to nothing.
    const bool nothing = error == ENOENT || error == ENOTDIR || error == ELOOP;
    return failed(nothing ? FileRead::nothing : FileRead::failed, os_error_text(error));
  };
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return system_failure(errno);
  if (!S_ISREG(info.st_mode)) return failed(FileRead::not_regular, NOT_A_REGULAR_FILE_TEXT);
  if (static_cast<std::uint64_t>(info.st_size) > MAX_PATCH_BYTES) {
    return failed(FileRead::too_large, PATCH_TOO_LARGE_TEXT);
  }

  // Non-blocking, so that a FIFO swapped in after the check cannot hang the
  // editor; the opened file is checked again.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return system_failure(errno);
  if (::fstat(file.get(), &info) != 0) return system_failure(errno);
  if (!S_ISREG(info.st_mode)) return failed(FileRead::not_regular, NOT_A_REGULAR_FILE_TEXT);

  // One byte beyond the limit tells a file that grew since the check.
  std::string bytes(MAX_PATCH_BYTES + 1, '\0');
  std::size_t length = 0;
  while (length < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + length, bytes.size() - length);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  if (length > MAX_PATCH_BYTES) return failed(FileRead::too_large, PATCH_TOO_LARGE_TEXT);
  bytes.resize(length);
  bytes.shrink_to_fit();
  return FileBytesRead{FileRead::read, std::move(bytes), std::nullopt};
}

TextFileRead read_patch_file_text(const std::string& path) {
  FileBytesRead file = read_patch_file_bytes(path);
  if (file.error) return {{}, std::move(file.error), file.outcome == FileRead::nothing};
  if (!is_valid_utf8(file.bytes)) return {{}, NOT_UTF8_TEXT};
  return {std::move(file.bytes), std::nullopt};
}

std::optional<std::string> replace_file_text(const std::string& path, const std::string& text,
                                             const LastCheck& last_check) {
  const std::string target = resolve_target(path);
  // Only a regular file is replaced: renaming over a FIFO, a device node (as
  // root, /dev/null itself) or a folder would put a patch in its place.
  struct stat old_info {};
  const bool replacing = ::stat(target.c_str(), &old_info) == 0;
  if (replacing && !S_ISREG(old_info.st_mode)) return std::string(NOT_A_REGULAR_FILE_TEXT);

  const TemporaryNames names = temporary_names_for(target);
  const std::string temporary = temporary_name_for(names);
  // Read/write for everyone, less the umask, as for any new file; an existing
  // target's own bits are carried over below.
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.get() < 0) return os_error_text(errno);

  const auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return os_error_text(error);
  };

  if (replacing) {
    // The owner and group first (changing them may clear the mode's set-id
    // bits), where the system lets this process: root may give the file back
    // to its owner, others keep their own and may only choose among their
    // groups. The file stays theirs either way.
    (void)::fchown(file.get(), old_info.st_uid, old_info.st_gid);
    if (::fchmod(file.get(), old_info.st_mode & 07777) != 0) return fail(errno);
  }
  if (const int error = write_all(file.get(), text); error != 0) return fail(error);
  // On disk before it takes the target's place, so a crash cannot leave an
  // empty patch file behind.
  if (::fsync(file.get()) != 0) return fail(errno);
  if (const int error = file.close_now(); error != 0) return fail(error);
  if (last_check) {
    if (std::optional<std::string> refusal = last_check()) {
      ::unlink(temporary.c_str());
      return refusal;
    }
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  remove_leftovers(names);
  return std::nullopt;
}

}  // namespace drovmere
