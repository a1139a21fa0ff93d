#pragma once
// Fixed-point formats of the scan converter and the integer helpers that keep
// their arithmetic defined for every input.
//
//   16.16  value × 65536: positions, slopes and inverse slopes of edges.
//   26.6   value × 64: differences when slopes are divided; a 16.16 value
//          becomes 26.6 by an arithmetic shift right by 10.
//
// Positions are only meaningful within ±8192 pixels; beyond that they wrap.
// Wrapping and saturating operations are written out so that no input,
// however wild, reaches undefined behaviour.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/base/numeric.hpp"

namespace drovmere {

inline constexpr std::int32_t FIXED_ONE = 0x10000;   // one pixel in 16.16
inline constexpr std::int32_t FIXED_MAX = 0x7FFFFFFF;  // "vertical" / "none"
inline constexpr std::int32_t FIXED_MIN = std::numeric_limits<std::int32_t>::min();

[[nodiscard]] constexpr std::int32_t wrap_add(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t wrap_sub(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr std::int32_t wrap_shl(std::int32_t a, int n) noexcept {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << n);
}
[[nodiscard]] constexpr std::int32_t clamp_i32(std::int64_t v) noexcept {
  if (v > FIXED_MAX) return FIXED_MAX;
  if (v < FIXED_MIN) return FIXED_MIN;
  return static_cast<std::int32_t>(v);
}
[[nodiscard]] constexpr std::int32_t sat_add(std::int32_t a, std::int32_t b) noexcept {
  return clamp_i32(std::int64_t{a} + b);
}
[[nodiscard]] constexpr std::int32_t sat_sub(std::int32_t a, std::int32_t b) noexcept {
  return clamp_i32(std::int64_t{a} - b);
}
// |v| without the overflow of |INT_MIN| (which saturates to INT_MAX).
[[nodiscard]] constexpr std::int32_t sat_abs(std::int32_t v) noexcept {
  return v < 0 ? (v == FIXED_MIN ? FIXED_MAX : -v) : v;
}

// A canvas coordinate at 1/256 pixel, truncated toward zero, saturating at
// the 32-bit limits, 0 for NaN (a 26.6 value at four times the resolution).
[[nodiscard]] inline std::int32_t to_fdot8(float c) noexcept {
  const float v = c * 256.0f;
  // Inside ±2^31 (every coordinate fill_path hands in) the cast truncates
  // exactly as the saturating one does; only NaN and the far range need it.
  if (std::fabs(v) < 2147483648.0f) return static_cast<std::int32_t>(v);
  return saturate_cast<std::int32_t>(v);
}
// 1/256-pixel units to 16.16; exact for |c| < 8192, wrapping beyond.
[[nodiscard]] constexpr std::int32_t fdot8_to_fixed(std::int32_t p) noexcept {
  return wrap_shl(p, 10) >> 2;
}
[[nodiscard]] inline std::int32_t to_fixed(float c) noexcept { return fdot8_to_fixed(to_fdot8(c)); }

// 0x400000 / v for 1 <= v <= 1023 (entry 0 unused): the reciprocals the slope
// and inverse-slope set-ups divide out, the quotients exactly as the integer
// division gives them, looked up because a division costs as much as the
// rest of an edge step.
inline constexpr std::array<std::uint32_t, 1024> RECIPROCALS_26_6 = [] {
  std::array<std::uint32_t, 1024> table{};
  for (std::uint32_t v = 1; v < table.size(); ++v) table[v] = 0x400000u / v;
  return table;
}();

// A 16.16 y to the nearest quarter pixel, halves upward. Every y that starts
// or ends an edge is snapped, so edge events fall on quarter-pixel lines.
[[nodiscard]] constexpr std::int32_t snap_y(std::int32_t v) noexcept {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) + 0x2000u) & ~0x3FFFu);
}

// 16.16 rounded up / down to whole pixels, as pixel indices (no overflow).
[[nodiscard]] constexpr std::int32_t ceil_pixel(std::int32_t v) noexcept {
  return static_cast<std::int32_t>((std::int64_t{v} + 0xFFFF) >> 16);
}
[[nodiscard]] constexpr std::int32_t floor_pixel(std::int32_t v) noexcept { return v >> 16; }

}  // namespace drovmere
