/*
 * Rounds each parameter's plain value to a precision chosen per row. Six rows have fixed
 * multipliers, other stepped rows round to whole option indices, and the rest use their display
 * scale; quantised_values applies this to every row in table order.
 */
#include "plugin/preset/quantised_values.hpp"

#include "core/base/numeric.hpp"
#include "plugin/params/display_scales.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

float quantise_multiplier(std::size_t index) noexcept {
  switch (index) {
    case 0:   // cutoff
    case 19:  // filter_env_amount
    case 44:  // filter_key_track: tenths, finer than its display scale
      return 10.0f;
    case 1:  // res
      return 1000.0f;
    case 2:   // decay
    case 20:  // filter_env_decay
      return 10000.0f;
    default:
      break;
  }
  if (PARAM_SPECS[index].smoothing == SmoothingMode::stepped) return 1.0f;
  return display_scales()[index];
}

float quantise_value(float value, float multiplier) noexcept {
  const float scaled = value * multiplier;
  // For example, with res at 0.12345 × 1000 = 123.45, rounding gives 123 and the result is 0.123.
  return round_half_away(scaled) / multiplier;
}

std::array<float, PARAM_COUNT> quantised_values(const SynthParams& params) noexcept {
  std::array<float, PARAM_COUNT> values{};
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    values[i] = quantise_value(params.plain_value(i), quantise_multiplier(i));
  }
  return values;
}

}  // namespace drovmere
