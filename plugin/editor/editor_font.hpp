#pragma once
// The embedded TrueType font: the faceplate's typeface, which the editor also
// installs for the GUI library's own text under the name "syne".

#include <cstdint>
#include <span>

namespace drovmere {

// The font file's bytes, embedded in the program; they live for the whole
// run. Any thread.
[[nodiscard]] std::span<const std::uint8_t> embedded_font_bytes() noexcept;

}  // namespace drovmere
