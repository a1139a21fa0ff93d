#include "plugin/params/display_scales.hpp"

#include <cmath>

namespace drovmere {

namespace {

// A step (times a power of ten) counts as reaching 1 from just below it, so
// 0.1 * 10 and 0.001 * 1000 in binary floating point still count.
constexpr double NEAR_ONE = 0.999999;
// Largest count of display units a range may span.
constexpr double MAX_UNITS = 1'000'000.0;
// Used for rows that no control describes.
constexpr double FALLBACK_STEP = 0.001;

double starting_scale(double step) {
  if (std::isnan(step) || step >= NEAR_ONE) return 1000.0;
  double x = step * 10.0;
  if (x >= NEAR_ONE) return 1000.0;
  x = x * 10.0;
  if (x >= NEAR_ONE) return 1000.0;
  x = x * 10.0;
  if (x >= NEAR_ONE) return 10'000.0;
  x = x * 10.0;
  if (x >= NEAR_ONE) return 100'000.0;
  return 1'000'000.0;
}

}  // namespace

float display_scale(double step, float min, float max) noexcept {
  double scale = starting_scale(step);
  const auto range = static_cast<double>(max - min);  // subtracted in single precision
  while (scale * range > MAX_UNITS) {
    scale /= 10.0;
    if (scale <= 1.0) break;
  }
  return static_cast<float>(scale);
}

DisplayScales build_display_scales(const ControlsTable& table) {
  DisplayScales scales{};
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    const ParamSpec& row = PARAM_SPECS[i];
    double step = FALLBACK_STEP;
    for (const Control& control : table.controls) {
      if (control.id == row.id) {
        step = control.step;
        break;
      }
    }
    scales[i] = display_scale(step, row.min, row.max);
  }
  return scales;
}

const DisplayScales& display_scales() {
  static const DisplayScales DISPLAY_SCALES = build_display_scales(controls());
  return DISPLAY_SCALES;
}

}  // namespace drovmere
