#pragma once
// Numeric helpers shared by every part of Drovmere. Header-only and
// allocation-free, so the audio thread may call all of them.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace drovmere {

// Magnitudes below this are replaced by zero wherever a value is stored into
// recursive state, so no denormal ever reaches the arithmetic.
inline constexpr float FLUSH_THRESHOLD = 1e-20f;

// Returns 0 for |x| < 1e-20 and x otherwise (NaN passes through unchanged).
// One comparison of the magnitude compiles to a select; the plain
// `x < T && x > -T` form becomes two branches that mispredict on decaying
// signals of random sign and make a release tail cost more than silence.
[[nodiscard]] inline float flush_tiny(float x) noexcept {
  return std::fabs(x) < FLUSH_THRESHOLD ? 0.0f : x;
}

// Rounds half away from zero: 2.5 -> 3, -0.5 -> -1.
[[nodiscard]] inline float round_half_away(float x) noexcept { return std::round(x); }
[[nodiscard]] inline double round_half_away(double x) noexcept { return std::round(x); }

// Saturating float -> unsigned integer: negative or NaN gives 0, anything at
// or above the type's range gives its maximum, otherwise truncation.
template <std::unsigned_integral T, std::floating_point F>
[[nodiscard]] constexpr T saturate_cast(F x) noexcept {
  if (!(x > F(0))) return T(0);  // also catches NaN
  constexpr F limit = F(std::numeric_limits<T>::max());
  if (x >= limit) return std::numeric_limits<T>::max();
  return static_cast<T>(x);
}

// Saturating float -> signed integer: NaN gives 0, values beyond the range
// give the nearest bound, otherwise truncation towards zero.
template <std::signed_integral T, std::floating_point F>
[[nodiscard]] constexpr T saturate_cast(F x) noexcept {
  if (x != x) return T(0);
  constexpr F hi = F(std::numeric_limits<T>::max());
  constexpr F lo = F(std::numeric_limits<T>::min());
  if (x >= hi) return std::numeric_limits<T>::max();
  if (x <= lo) return std::numeric_limits<T>::min();
  return static_cast<T>(x);
}

// start + (end − start) × fraction, in that order (std::lerp rounds
// differently).
[[nodiscard]] inline float lerp(float start, float end, float fraction) noexcept {
  return start + (end - start) * fraction;
}

// x rounded towards minus infinity, for every float (NaN, infinities and
// values beyond 2^23, which are already whole, pass through). Equal to
// std::floor bit for bit, including -0, but built from a truncating
// conversion, which vectorises without SSE4.1.
[[nodiscard]] inline float floor_exact(float x) noexcept {
  // 2^23: from here on every float is a whole number. Written with selects
  // rather than an early return so that lanes of a loop stay branch-free.
  const bool fractional = std::fabs(x) < 8388608.0f;
  const float inside = fractional ? x : 0.0f;  // keeps the conversion in range
  const float t = std::copysign(static_cast<float>(static_cast<int>(inside)), inside);
  // Both candidates are computed and one is selected: a floating-point
  // operation under a condition would keep the compiler from vectorising.
  const float below = t - 1.0f;
  const float whole = t > inside ? below : t;
  return fractional ? whole : x;
}

// The golden-ratio increment of SplitMix64, also used on its own to key
// random draws.
inline constexpr std::uint64_t SPLITMIX64_GAMMA = 0x9E3779B97F4A7C15ull;

// The SplitMix64 output function of state x, in wrapping arithmetic.
[[nodiscard]] constexpr std::uint64_t splitmix64(std::uint64_t x) noexcept {
  std::uint64_t z = x + SPLITMIX64_GAMMA;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The last three steps of splitmix64 alone: its finaliser.
[[nodiscard]] constexpr std::uint64_t splitmix64_finalise(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace drovmere
