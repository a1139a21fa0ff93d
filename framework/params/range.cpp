/*
 * Converts a parameter's plain value to a position in [0, 1] and back. Linear ranges scale by the
 * span; skewed ranges raise the linear position to `factor`, and the way back undoes that with the
 * power 1 / factor. Both directions limit their input first, and unnormalise also limits its
 * result.
 */
#include "framework/params/range.hpp"

#include <cmath>

namespace drovmere {

namespace {

// Limits to [0, 1]; NaN becomes 0 so a broken position never reaches a value.
float unit_clamp(float x) noexcept {
  if (!(x > 0.0f)) return 0.0f;
  return x < 1.0f ? x : 1.0f;
}

}  // namespace

ParamRange ParamRange::linear(float min, float max) noexcept {
  return ParamRange(Mapping::linear, min, max, 1.0f);
}

ParamRange ParamRange::skewed(float min, float max, float factor) noexcept {
  return ParamRange(Mapping::skewed, min, max, factor);
}

float ParamRange::clamp(float plain) const noexcept {
  if (!(plain > min_)) return min_;  // also NaN
  return plain < max_ ? plain : max_;
}

float ParamRange::normalise(float plain) const noexcept {
  const float span = max_ - min_;
  if (!(span > 0.0f)) return 0.0f;  // an empty range has one position
  const float linear_position = (clamp(plain) - min_) / span;
  if (mapping_ == Mapping::linear) return linear_position;
  return unit_clamp(std::pow(linear_position, factor_));
}

float ParamRange::unnormalise(float normalised) const noexcept {
  const float n = unit_clamp(normalised);
  const float span = max_ - min_;
  if (mapping_ == Mapping::linear) return clamp(min_ + span * n);
  // The inverse power: with min 0, max 4 and factor 0.5, position 0.5 gives 0.5^2 = 0.25 of the
  // span, which is a plain value of 1.
  return clamp(min_ + span * std::pow(n, 1.0f / factor_));
}

}  // namespace drovmere
