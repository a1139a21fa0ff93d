#pragma once
// The faceplate's palette, straight and opaque, from its 8-bit values. A
// recipe that needs a colour at another alpha writes with_alpha(colour, a).

#include "plugin/face/paint/canvas.hpp"

namespace drovmere::palette {

[[nodiscard]] constexpr Rgba rgb255(int r, int g, int b) noexcept {
  return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, 1.0f};
}
[[nodiscard]] constexpr Rgba with_alpha(const Rgba& c, float a) noexcept { return {c.r, c.g, c.b, a}; }
// An alpha given in 255ths.
[[nodiscard]] constexpr float alpha255(int n) noexcept { return static_cast<float>(n) / 255.0f; }

inline constexpr Rgba LIGHT = rgb255(201, 186, 176);  // labels, lit terms, pointers, highlights, focus rings
inline constexpr Rgba HIGHLIGHT = rgb255(230, 216, 205);  // the glass's highlight lines
inline constexpr Rgba WARM = rgb255(183, 149, 140);
inline constexpr Rgba BROWN = rgb255(147, 127, 109);
inline constexpr Rgba PLATE = rgb255(14, 16, 16);
inline constexpr Rgba PANEL = rgb255(22, 24, 24);
inline constexpr Rgba CARD = rgb255(27, 30, 30);
inline constexpr Rgba WELL = rgb255(8, 9, 9);
inline constexpr Rgba RULE_RED = rgb255(65, 40, 40);  // rules, screen frames
inline constexpr Rgba READOUT_BLUE = rgb255(158, 163, 200);
inline constexpr Rgba BLACK{0, 0, 0, 1};
inline constexpr Rgba TRANSPARENT{0, 0, 0, 0};

}  // namespace drovmere::palette
