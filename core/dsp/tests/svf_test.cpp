// The voices' state-variable filter: each response at DC, the coefficients
// and the flush of a decaying state.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "core/dsp/svf.hpp"

namespace drovmere {
namespace {

constexpr float FS = 48000.0f;

// DC through each response once settled: low-pass and notch pass it,
// high-pass and band-pass block it.
TEST(StateVariableFilter, DcResponsePerMode) {
  const std::pair<FilterType, float> cases[] = {
      {FilterType::lowpass, 1.0f}, {FilterType::highpass, 0.0f}, {FilterType::bandpass, 0.0f}, {FilterType::notch, 1.0f}};
  for (const auto& [mode, expected] : cases) {
    SCOPED_TRACE(static_cast<int>(mode));
    SvfState svf{};
    svf_set_coefficients(svf, 1000.0f, 0.7071f, FS);
    float out = 0.0f;
    for (int i = 0; i < 20000; ++i) out = svf_process(svf, 1.0f, mode);
    EXPECT_NEAR(out, expected, 1e-4f);
  }
}

TEST(StateVariableFilter, CoefficientsAndFlush) {
  SvfState svf{};
  svf_set_coefficients(svf, 12000.0f, 2.0f, FS);  // g = tan(pi/4) = 1
  EXPECT_NEAR(svf.a1, 1.0f / 2.5f, 1e-6f);
  EXPECT_NEAR(svf.a2, 0.4f, 1e-6f);
  EXPECT_NEAR(svf.a3, 0.4f, 1e-6f);
  EXPECT_EQ(svf.k, 0.5f);
  // A decaying state never turns denormal: it is flushed to exact zero.
  svf.ic1eq = 1e-3f;
  svf.ic2eq = 1e-3f;
  for (int i = 0; i < 100000; ++i) (void)svf_process(svf, 0.0f, FilterType::lowpass);
  EXPECT_EQ(svf.ic1eq, 0.0f);
  EXPECT_EQ(svf.ic2eq, 0.0f);
}

}  // namespace
}  // namespace drovmere
