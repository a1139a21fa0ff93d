#include "plugin/standalone.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace drovmere {

std::atomic<bool> STANDALONE_MODE{false};
SetOnceText STARTUP_PRESET_PATH;

bool SetOnceText::set(std::string text) {
  if (is_set_.load(std::memory_order_acquire)) return false;
  text_ = std::move(text);
  is_set_.store(true, std::memory_order_release);
  return true;
}

std::optional<std::string> SetOnceText::get() const {
  if (!is_set_.load(std::memory_order_acquire)) return std::nullopt;
  return text_;
}

PresetOption take_preset_option(const std::vector<std::string>& args) {
  constexpr std::string_view OPTION = "--preset";
  constexpr std::string_view OPTION_EQ = "--preset=";
  PresetOption out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::optional<std::string> path;
    if (arg == OPTION) {
      if (i + 1 == args.size()) {
        out.missing_file_name = true;
        return out;
      }
      path = args[++i];  // the next argument, whatever it is
    } else if (arg.starts_with(OPTION_EQ)) {
      path = arg.substr(OPTION_EQ.size());
    } else {
      out.runner_args.push_back(arg);
      continue;
    }
    if (path->empty()) out.empty_file_name = true;
    if (!out.path) out.path = std::move(path);
  }
  return out;
}

std::optional<std::string> preset_file_note(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode) || ::stat(path.c_str(), &info) == 0) return std::nullopt;
    // A link that leads nowhere (ENOENT, ENOTDIR) or round in a circle
    // (ELOOP): a save finds no file behind it and renames the new file over
    // the link itself.
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) return std::nullopt;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    target.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return "the --preset file " + path + " is a link to " + target +
           ", where there is no file; Ctrl+S will replace the link with a regular file";
  }
  if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
  // A save writes beside the file, so the folder decides whether it can.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return "the --preset file " + path + " doesn't exist yet; Ctrl+S will create it";
  }
  return "the --preset file " + path + " doesn't exist, nor does its folder; Ctrl+S can't save it until the folder "
         "is made";
}

}  // namespace drovmere
