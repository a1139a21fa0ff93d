#include "plugin/face/text/coverage_lut.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"

namespace drovmere {
namespace {

constexpr float GAMMA = 1.2f;
constexpr float INVERSE_GAMMA = 0.8333333f;
// How much a dark destination thins coverage: the contrast boost of light text.
constexpr float CONTRAST = 0.2f;

std::uint32_t channel_byte(float v) noexcept { return saturate_cast<std::uint8_t>(round_half_away(v * 255.0f)); }

}  // namespace

CoverageLut coverage_lut(const Rgba& colour) noexcept {
  // Luminance with weights that sum to 256, quantised to 3 bits and spread
  // back to 8: only eight tables exist.
  const std::uint32_t e = 54 * channel_byte(colour.r) + 183 * channel_byte(colour.g) + 19 * channel_byte(colour.b);
  const std::uint32_t l3 = e >> 13;
  const std::uint32_t l8 = (l3 << 5) | (l3 << 2) | (l3 >> 1);
  const float src = static_cast<float>(l8) / 255.0f;
  const float dst = 1.0f - src;
  const float linear_src = std::pow(src, GAMMA);
  const float linear_dst = std::pow(dst, GAMMA);
  const float c = CONTRAST * linear_dst;
  CoverageLut lut{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    const float m = static_cast<float>(i) / 255.0f;
    const float s = m + (1.0f - m) * c * m;
    const float linear_out = linear_src * s + (1.0f - s) * linear_dst;
    const float out = std::pow(linear_out, INVERSE_GAMMA);
    // src and dst differ by at least 0.14 after the quantisation.
    const float entry = round_half_away((out - dst) / (src - dst) * 255.0f);
    lut[i] = static_cast<std::uint8_t>(std::clamp(entry, 0.0f, 255.0f));
  }
  return lut;
}

}  // namespace drovmere
