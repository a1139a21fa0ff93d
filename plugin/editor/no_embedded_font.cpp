// A build of the editor without the font's bytes: the GUI keeps its own
// font (the editor logs that it could not install one). The faceplate's
// text library, which embeds the font file, defines this function instead.

#include "plugin/editor/editor_font.hpp"

namespace drovmere {

std::span<const std::uint8_t> embedded_font_bytes() noexcept { return {}; }

}  // namespace drovmere
