#pragma once
// The voices' topology-preserving state-variable filter and the four filter
// types of the `filter_type` parameter.
//
// Plain data and small functions; the audio thread calls all of it, nothing
// allocates.

#include <cstdint>

#include "core/base/numeric.hpp"

namespace drovmere {

// The responses of the filter, in the order of the `filter_type` options.
enum class FilterType : std::uint8_t { lowpass = 0, highpass = 1, bandpass = 2, notch = 3 };

// Coefficients a1, a2, a3 and k = 1/Q, then the two integrator states. The
// idle filter has a1 1, k 1.
struct SvfState {
  float a1 = 1.0f;
  float a2 = 0.0f;
  float a3 = 0.0f;
  float k = 1.0f;
  float ic1eq = 0.0f;
  float ic2eq = 0.0f;

  friend bool operator==(const SvfState&, const SvfState&) = default;
};

// Sets the coefficients for `cutoff` Hz and quality `q` at rate `fs`; the
// states are kept. Audio thread.
void svf_set_coefficients(SvfState& svf, float cutoff, float q, float fs) noexcept;

// Gives `to` the coefficients of `from` (a second filter at the same cutoff
// and quality, without a second tangent); the states are kept. Audio thread.
inline void svf_copy_coefficients(const SvfState& from, SvfState& to) noexcept {
  to.a1 = from.a1;
  to.a2 = from.a2;
  to.a3 = from.a3;
  to.k = from.k;
}

// One sample through the filter; returns the response of `type`. Integrator
// states below 1e-20 in magnitude are flushed. Inline: every voice runs it
// once or twice per sample. Audio thread.
[[nodiscard]] inline float svf_process(SvfState& svf, float input, FilterType type) noexcept {
  const float e = input - svf.ic2eq;
  const float band = svf.a1 * svf.ic1eq + svf.a2 * e;
  const float low = svf.ic2eq + svf.a2 * svf.ic1eq + svf.a3 * e;
  svf.ic1eq = flush_tiny(2.0f * band - svf.ic1eq);
  svf.ic2eq = flush_tiny(2.0f * low - svf.ic2eq);
  switch (type) {
    case FilterType::lowpass:
      return low;
    case FilterType::highpass:
      return input - svf.k * band - low;
    case FilterType::bandpass:
      return svf.k * band;
    default:
      return input - svf.k * band;
  }
}

}  // namespace drovmere
