#pragma once
// Whether bytes hold a TrueType or OpenType font the GUI's rasteriser can
// use. Any thread.

#include <cstdint>
#include <span>

namespace drovmere::gui {

// Checks the font's table directory (every table inside the bytes) before
// the GUI library's own font reader sees it: that reader stops the program
// on a malformed header and trusts every table offset.
[[nodiscard]] bool is_usable_font(std::span<const std::uint8_t> font);

}  // namespace drovmere::gui
