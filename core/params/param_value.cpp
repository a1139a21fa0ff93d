/*
 * Brings a raw value into its PARAM_SPECS row, returning it or storing it into a value array.
 */
#include "core/params/param_value.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"

namespace drovmere {

float clamped_param_value(std::size_t slot, float value) noexcept {
  DROVMERE_CHECK(slot < PARAM_COUNT);
  const ParamSpec& spec = PARAM_SPECS[slot];
  // Rounding comes after clamping, and stepped rows have whole-number bounds, so a rounded value
  // stays in range: glide_mode at -0.5 clamps to 0 and 1.5 rounds to 2.
  const float v = std::isnan(value) ? spec.min : std::clamp(value, spec.min, spec.max);
  return spec.smoothing == SmoothingMode::stepped ? round_half_away(v) : v;
}

void clamp_param_value(std::array<float, PARAM_COUNT>& values, std::size_t slot, float value) noexcept {
  values[slot] = clamped_param_value(slot, value);
}

}  // namespace drovmere
