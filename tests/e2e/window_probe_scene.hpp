#pragma once
// The scene the window probe paints and the end-to-end test checks, in
// points, and the colours the test expects on screen.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/window/gui_types.hpp"

namespace drovmere::e2e::probe_scene {

using gui::Pos2;
using gui::Rgba8;

inline constexpr Rgba8 BACKGROUND{20, 40, 60, 255};

// An 8 x 8 texture, every texel different; rows 4 to 7 are translucent
// (row 6 wholly transparent).
inline constexpr std::uint32_t TEXTURE_SIZE = 8;
inline constexpr Rect NEAREST_RECT{100, 100, 64, 64};  // 8 points per texel
inline constexpr Rect LINEAR_RECT{200, 100, 64, 64};
inline constexpr Rect CLIPPED_RECT{100, 300, 64, 64};
inline constexpr Rect CLIP{100, 300, 32, 32};          // the top-left quarter

inline constexpr float RADIUS = 20.0f;
inline constexpr Rect OPAQUE_RECT{300, 100, 200, 100};
inline constexpr Rgba8 OPAQUE{183, 149, 140, 255};
inline constexpr Rect TRANSLUCENT_RECT{300, 250, 200, 100};
inline constexpr Rgba8 TRANSLUCENT{0x45, 0x43, 0x48, 0x99};  // premultiplied
inline constexpr Rect OUTLINED_RECT{550, 100, 200, 100};
inline constexpr float OUTLINE_WIDTH = 4.0f;
inline constexpr Rgba8 OUTLINE{201, 186, 176, 255};

// On the foreground layer, over the nearest texture's lower right corner.
inline constexpr Rect FOREGROUND_RECT{150, 150, 40, 40};
inline constexpr Rgba8 FOREGROUND{250, 250, 250, 255};

inline constexpr Pos2 TEXT_AT{800, 100};
inline constexpr float TEXT_SIZE = 40.0f;
inline constexpr std::string_view TEXT = "Hi";
inline constexpr Rgba8 TEXT_COLOUR{255, 255, 255, 255};

inline constexpr double DELAY_SECONDS = 0.3;
// Key W: for this long, each frame asks for the next after the pace, a
// little slower than the poll's 0.02 s (as the editor's frames are beside
// its poll while its sequencer plays).
inline constexpr double STEADY_SECONDS = 1.0;
inline constexpr double STEADY_PACE_SECONDS = 0.025;

inline std::uint8_t texel_alpha(std::uint32_t row) {
  constexpr std::array<std::uint8_t, 8> ALPHA{255, 255, 255, 255, 128, 200, 0, 64};
  return ALPHA[row];
}

// Texel (column x, row y), premultiplied.
inline Rgba8 texel(std::uint32_t x, std::uint32_t y) {
  const std::uint8_t a = texel_alpha(y);
  const auto premultiply = [a](unsigned straight) {
    return static_cast<std::uint8_t>((straight * a + 127) / 255);
  };
  return {premultiply(30 * x + 10), premultiply(30 * y + 10), premultiply(200 - 20 * x), a};
}

inline std::vector<std::uint8_t> texture_image() {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t y = 0; y < TEXTURE_SIZE; ++y) {
    for (std::uint32_t x = 0; x < TEXTURE_SIZE; ++x) {
      const Rgba8 t = texel(x, y);
      bytes.insert(bytes.end(), {t.r, t.g, t.b, t.a});
    }
  }
  return bytes;
}

// A premultiplied colour (channels 0..255, as floats) over an opaque one.
struct Rgb {
  double r, g, b;
};
inline Rgb over(double r, double g, double b, double a, Rgba8 below) {
  const double keep = 1.0 - a / 255.0;
  return {r + below.r * keep, g + below.g * keep, b + below.b * keep};
}
inline Rgb over(Rgba8 c, Rgba8 below) { return over(c.r, c.g, c.b, c.a, below); }

// What linear filtering with clamping at the edges gives at the centre of
// the screen pixel (px, py) of a texture painted over `rect` at `scale`
// pixels per point, composited over the background.
inline Rgb linear_sample(const Rect& rect, float scale, int px, int py) {
  const double texel_pixels = rect.width * scale / TEXTURE_SIZE;
  const double tx = (px + 0.5 - rect.x * scale) / texel_pixels - 0.5;
  const double ty = (py + 0.5 - rect.y * scale) / texel_pixels - 0.5;
  const auto at = [](int i) { return static_cast<std::uint32_t>(std::clamp(i, 0, int{TEXTURE_SIZE} - 1)); };
  const int x0 = static_cast<int>(std::floor(tx));
  const int y0 = static_cast<int>(std::floor(ty));
  const double fx = tx - x0;
  const double fy = ty - y0;
  double sum[4] = {0, 0, 0, 0};
  for (int dy = 0; dy < 2; ++dy) {
    for (int dx = 0; dx < 2; ++dx) {
      const double w = (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy);
      const Rgba8 t = texel(at(x0 + dx), at(y0 + dy));
      sum[0] += w * t.r;
      sum[1] += w * t.g;
      sum[2] += w * t.b;
      sum[3] += w * t.a;
    }
  }
  return over(sum[0], sum[1], sum[2], sum[3], BACKGROUND);
}

}  // namespace drovmere::e2e::probe_scene
