#include "plugin/standalone.hpp"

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
    if (!out.path) out.path = std::move(path);
  }
  return out;
}

}  // namespace drovmere
