#pragma once
// The faceplate's font, stored whole in the program: a 12,048-byte TrueType
// subset of Syne Mono (its licence, OFL.txt, and the script that makes it lie
// in font/ beside this file). All faceplate text is drawn from it, and the
// editor registers the same bytes with the GUI library.

#include <cstdint>
#include <span>

namespace drovmere {

// The font file's bytes: read-only, shared by every thread, alive for the
// whole run.
[[nodiscard]] std::span<const std::uint8_t> embedded_font() noexcept;

}  // namespace drovmere
