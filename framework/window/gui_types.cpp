/*
 * Backs `key_name` with a table kept in the order of `Key`, and hands out texture manager
 * identifiers from one counter shared by the whole process.
 */
#include "framework/window/gui_types.hpp"

#include <array>
#include <atomic>

namespace drovmere::gui {

namespace {

// In the order of `Key`.
constexpr std::array<std::string_view, 53> KEY_NAMES{
    "ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Escape", "Tab", "Backspace", "Enter",
    "Space", "Insert", "Delete", "Home", "End", "PageUp", "PageDown", "Minus", "Period",
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
    "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
// The table's length is tied to the value of the last key, so a key added to the enum without a
// name added here fails to build.
static_assert(KEY_NAMES.size() == static_cast<std::size_t>(Key::z) + 1, "one name per key");

}  // namespace

std::uint64_t new_texture_manager() noexcept {
  // Starting at 1 means 0, the default `manager` of a `TextureId`, is never handed out. Relaxed
  // order is enough because each caller needs only a distinct value, not ordering with other
  // memory.
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

std::string_view key_name(Key key) noexcept { return KEY_NAMES[static_cast<std::size_t>(key)]; }

}  // namespace drovmere::gui
