/*
 * Hands out the compiled-in font data as a read-only span of unsigned bytes.
 */
#include "plugin/face/text/embedded_font.hpp"

#include "plugin/face/text/syne_mono_subset.hpp"

namespace drovmere {

std::span<const std::uint8_t> embedded_font() noexcept {
  return {reinterpret_cast<const std::uint8_t*>(SYNE_MONO_SUBSET.data()), SYNE_MONO_SUBSET.size()};
}

}  // namespace drovmere
