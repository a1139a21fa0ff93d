#pragma once
// The pointer of knobs and rotary switches: a light bar with a dark rim and a
// soft glow, rotated about the centre of a 52-unit cap.

namespace drovmere {

struct Canvas;

// The error function by the five-term rational approximation (absolute error
// below 1.5e-7 in exact arithmetic), in single precision; odd.
[[nodiscard]] float erf_approx(float x) noexcept;

// From here on erf_approx gives exactly 1 (and from minus this, exactly -1):
// its last value below 1 lies at 3.9195213.
inline constexpr float ERF_SATURATED = 4.0f;

// A pointer around the centre (x + 26, y + 26), canvas-local plate units: a
// bar 2 units wide from `inset` to `inset + length` units below the cap's top
// edge, rotated clockwise by `angle` degrees (0 points straight up), with a
// black rim of 1 unit at 0.6 and a glow of the bar blurred by a Gaussian of
// standard deviation 2 units at 20 %. Arguments that are not finite draw
// nothing.
void soft_shape(Canvas& canvas, float x, float y, float inset, float length, float angle);

}  // namespace drovmere
