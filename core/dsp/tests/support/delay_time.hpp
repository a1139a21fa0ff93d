#pragma once
// The delay's time at one sample of a control period, as the engine's render
// loop interpolates it between the period's start and end, for tests that
// drive a StereoDelay one sample at a time.

#include "core/base/numeric.hpp"
#include "core/dsp/delay.hpp"

namespace drovmere::test {

// The delay time at period fraction `fraction` = (clock mod 32) / 32:
// start + (end - start) x fraction.
inline float delay_samples_at(const StereoDelay& delay, float fraction) {
  return lerp(delay.delay_samples_start, delay.delay_samples_end, fraction);
}

}  // namespace drovmere::test
