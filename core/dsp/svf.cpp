/*
 * Derives the coefficients svf_process reads each sample from cutoff, Q and rate.
 */
#include "core/dsp/svf.hpp"

#include <cmath>
#include <numbers>

namespace drovmere {

void svf_set_coefficients(SvfState& svf, float cutoff, float q, float fs) noexcept {
  // Prewarped gain: a cutoff of fs/4 gives tan(pi/4) = 1.
  const float g = std::tan(std::numbers::pi_v<float> * cutoff / fs);
  const float k = 1.0f / q;
  svf.a1 = 1.0f / (1.0f + g * (g + k));
  svf.a2 = g * svf.a1;
  svf.a3 = g * svf.a2;
  svf.k = k;
}

}  // namespace drovmere
