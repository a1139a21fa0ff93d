#include "core/dsp/drive.hpp"

#include "core/dsp/tests/support/dsp_bounds.hpp"
#include "core/dsp/tests/support/simd_builds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace drovmere {
namespace {


std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// |H(w)| of the tap set at angular frequency w (radians per oversampled
// sample), in double.
double magnitude_response(const HalfBandFilter& h, double w) {
  std::complex<double> sum = 0;
  for (std::size_t d = 0; d < h.size(); ++d) sum += double(h[d]) * std::polar(1.0, -w * double(d));
  return std::abs(sum);
}

// g = h convolved with itself (189 taps).
std::vector<double> self_convolution(const HalfBandFilter& h) {
  std::vector<double> g(2 * HALF_BAND_TAPS - 1, 0.0);
  for (std::size_t a = 0; a < HALF_BAND_TAPS; ++a) {
    for (std::size_t b = 0; b < HALF_BAND_TAPS; ++b) g[a + b] += double(h[a]) * double(h[b]);
  }
  return g;
}

// A slow, obvious model of one drive channel in double precision: the input
// is zero-stuffed to twice the rate, filtered with all 95 taps, clipped,
// filtered again with all 95 taps and every odd oversampled value kept.
class ReferenceDrive {
 public:
  explicit ReferenceDrive(const HalfBandFilter& h) : h_(h) {}

  double process(double x, double amount) {
    input_.push_back(x);
    const auto m = static_cast<long>(input_.size()) - 1;
    const double k = 80.0 * amount;
    for (long t : {2 * m, 2 * m + 1}) {
      double e = 0;
      for (long d = 0; d < long(HALF_BAND_TAPS); ++d) e += double(h_[d]) * stuffed(t - d);
      oversampled_.push_back(clip(e, k));
    }
    double y = 0;
    for (long d = 0; d < long(HALF_BAND_TAPS); ++d) {
      const long t = 2 * m + 1 - d;
      if (t >= 0) y += double(h_[d]) * oversampled_[t];
    }
    return y;
  }

 private:
  static double clip(double u, double k) {
    const double c = std::clamp(u, -1.0, 1.0);
    return (k + 1) * c / (k * std::fabs(c) + 1);
  }
  // The input at twice the rate with a zero between samples, doubled to keep
  // its level.
  double stuffed(long t) const {
    if (t < 0 || t % 2 != 0) return 0.0;
    return 2.0 * input_[t / 2];
  }

  HalfBandFilter h_;
  std::vector<double> input_;
  std::vector<double> oversampled_;
};

TEST(HalfBandFilter, BesselFunctionMatchesKnownValues) {
  struct Case { const char* name; double x; double expected; };
  const Case cases[] = {
      {"I0(0)", 0.0, 1.0},
      {"I0(0.5)", 0.5, 1.0634833707413236},
      {"I0(1)", 1.0, 1.2660658777520082},
      {"I0(2)", 2.0, 2.2795853023360673},
      {"I0(8), the window's normaliser", 8.0, 427.56411572180474},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(bessel_i0(c.x), c.expected, c.expected * 1e-14);
  }
}

TEST(HalfBandFilter, TapsHaveTheHalfBandStructure) {
  const HalfBandFilter h = half_band_taps();
  double sum = 0;
  for (std::size_t d = 0; d < HALF_BAND_TAPS; ++d) {
    SCOPED_TRACE(::testing::Message() << "tap " << d);
    sum += h[d];
    EXPECT_EQ(bits(h[d]), bits(h[HALF_BAND_TAPS - 1 - d])) << "symmetry";
    if (d % 2 == 1 && d != HALF_BAND_CENTRE) {
      EXPECT_EQ(bits(h[d]), bits(0.0f)) << "odd offsets away from the centre are zero";
    } else {
      EXPECT_NE(h[d], 0.0f);
      EXPECT_TRUE(std::isfinite(h[d]));
    }
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);
  EXPECT_NEAR(h[HALF_BAND_CENTRE], 0.5, 1e-3);
  // The window tapers the ends towards I0(0) / I0(8) of the ideal value.
  EXPECT_LT(std::fabs(h[0]), std::fabs(h[2]));
  EXPECT_LT(std::fabs(h[2]), 0.001f);
}

TEST(HalfBandFilter, PassesTheLowerHalfAndStopsTheUpper) {
  // Angular frequency in radians per oversampled sample; pi/2 is the
  // original rate's Nyquist frequency, where a half-band filter gives 1/2.
  const HalfBandFilter h = half_band_taps();
  struct Case { const char* name; double w; double expected; double tolerance; };
  const Case cases[] = {
      {"DC", 0.0, 1.0, 1e-6},
      {"pass band, 0.2 pi", 0.2 * std::numbers::pi, 1.0, 1e-3},
      {"pass band edge, 0.4 pi", 0.4 * std::numbers::pi, 1.0, 1e-3},
      {"half band", 0.5 * std::numbers::pi, 0.5, 1e-5},
      {"stop band edge, 0.6 pi", 0.6 * std::numbers::pi, 0.0, 1e-3},
      {"stop band, 0.8 pi", 0.8 * std::numbers::pi, 0.0, 1e-3},
      {"oversampled Nyquist", std::numbers::pi, 0.0, 1e-5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(magnitude_response(h, c.w), c.expected, c.tolerance);
  }
}

TEST(DriveStage, DesignFillsBothPhasesFromTheTaps) {
  const HalfBandFilter h = half_band_taps();
  const DriveStage stage;
  for (std::size_t i = 0; i < UP_TAP_COUNT; ++i) EXPECT_EQ(bits(stage.up_taps[i]), bits(h[2 * i])) << i;
  EXPECT_EQ(bits(stage.center_tap), bits(h[HALF_BAND_CENTRE]));
  std::vector<std::uint64_t> expected_index;
  for (std::uint64_t d = 0; d <= 46; d += 2) expected_index.push_back(d);
  expected_index.push_back(47);
  for (std::uint64_t d = 48; d <= 94; d += 2) expected_index.push_back(d);
  ASSERT_EQ(expected_index.size(), DOWN_TAP_COUNT);
  for (std::size_t j = 0; j < DOWN_TAP_COUNT; ++j) {
    EXPECT_EQ(stage.down_tap_index[j], expected_index[j]) << j;
    EXPECT_EQ(bits(stage.down_taps[j]), bits(h[expected_index[j]])) << j;
  }
  EXPECT_EQ(stage.up_pos, 0u);
  EXPECT_EQ(stage.down_pos, 0u);
  for (float v : stage.up_history) EXPECT_EQ(bits(v), 0u);
  for (float v : stage.down_history) EXPECT_EQ(bits(v), 0u);
}

TEST(DriveCurve, BendsAndLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { const char* name; float u; float k; float expected; };
  const Case cases[] = {
      {"full drive, 0.1 becomes 0.9", 0.1f, 80.0f, 0.9f},
      {"full drive, 2.0 is limited to 1", 2.0f, 80.0f, 1.0f},
      {"full drive, -2.0 is limited to -1", -2.0f, 80.0f, -1.0f},
      {"1 stays 1 at any drive", 1.0f, 37.5f, 1.0f},
      {"-1 stays -1 at any drive", -1.0f, 12.0f, -1.0f},
      {"no drive is the identity", 0.3f, 0.0f, 0.3f},
      {"no drive still clamps", 3.0f, 0.0f, 1.0f},
      {"half drive, 0.5", 0.5f, 40.0f, 41.0f * 0.5f / 21.0f},
      {"zero stays zero", 0.0f, 80.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(drive_curve(c.u, c.k), c.expected);
  }
  // The slope at 0 is k + 1.
  EXPECT_NEAR(drive_curve(1e-7f, 80.0f) / 1e-7f, 81.0f, 1e-3f);
  EXPECT_TRUE(std::isnan(drive_curve(nan, 80.0f)));
}

TEST(DriveStage, ImpulseAtNoDriveGivesTheFilteredResponse) {
  // At drive 0 and below the clamp the stage is linear: an impulse of 0.01
  // gives 0.02 g[2m + 1] at output sample m, g the filter convolved with itself.
  const std::vector<double> g = self_convolution(half_band_taps());
  DriveStage stage;
  std::vector<float> out;
  for (std::size_t m = 0; m < 120; ++m) out.push_back(stage.process(m == 0 ? 0.01f : 0.0f, 0.0f));
  double sum = 0;
  for (std::size_t m = 0; m < out.size(); ++m) {
    const double expected = 2 * m + 1 < g.size() ? 0.02 * g[2 * m + 1] : 0.0;
    EXPECT_NEAR(out[m], expected, 1e-9) << "output " << m;
    sum += out[m];
  }
  EXPECT_NEAR(sum, 0.01, 1e-8);
  // The two largest outputs are equal and sit 46 and 47 samples after the
  // impulse: the stage delays by 46.5 samples.
  std::vector<std::size_t> order(out.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return out[a] > out[b]; });
  EXPECT_EQ(std::min(order[0], order[1]), 46u);
  EXPECT_EQ(std::max(order[0], order[1]), 47u);
  EXPECT_NEAR(out[46], out[47], 1e-9);
  EXPECT_GT(out[47] - out[order[2]], 1e-4);
}

TEST(DriveStage, SettlesOnSteadyInputs) {
  struct Case { const char* name; float input; float amount; float expected; float tolerance; };
  const Case cases[] = {
      {"no drive passes DC with gain 1", 0.25f, 0.0f, 0.25f, 1e-6f},
      {"no drive, negative DC", -0.6f, 0.0f, -0.6f, 1e-6f},
      {"no drive clamps oversampled values to 1", 3.0f, 0.0f, 1.0f, 1e-6f},
      // Both oversampled values settle near 0.1 (the even taps and the
      // centre tap each sum to about 1/2), which the curve takes to 0.9.
      {"full drive, 0.1 becomes 0.9", 0.1f, 1.0f, 0.9f, 1e-4f},
      {"full drive, 2.0 becomes 1", 2.0f, 1.0f, 1.0f, 1e-6f},
      {"full drive, -2.0 becomes -1", -2.0f, 1.0f, -1.0f, 1e-6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriveStage stage;
    float out = 0.0f;
    for (int i = 0; i < 200; ++i) out = stage.process(c.input, c.amount);
    EXPECT_NEAR(out, c.expected, c.tolerance);
  }
}

TEST(DriveStage, DelaysALowSineByFortySixAndAHalfSamples) {
  const double f = 0.01;  // cycles per sample, far inside the pass band
  DriveStage stage;
  for (int m = 0; m < 400; ++m) {
    const float out = stage.process(static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * f * m)), 0.0f);
    if (m >= 150) {
      EXPECT_NEAR(out, 0.3 * std::sin(2 * std::numbers::pi * f * (m - 46.5)), 1e-5) << "sample " << m;
    }
  }
}

TEST(DriveStage, MatchesTheSlowReferenceOnRandomInput) {
  struct Case { const char* name; float amplitude; float min_amount; float max_amount; double tolerance; };
  const Case cases[] = {
      {"quiet, no drive", 0.4f, 0.0f, 0.0f, 2e-7},
      {"full scale, light drive", 1.0f, 0.0f, 0.1f, 2e-5},
      {"loud, any drive", 2.0f, 0.0f, 1.0f, 2e-4},
      {"quiet, full drive", 0.05f, 1.0f, 1.0f, 2e-4},
  };
  const HalfBandFilter h = half_band_taps();
  const std::uint64_t seed = 0xD21BE;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> input(-c.amplitude, c.amplitude);
    std::uniform_real_distribution<float> amount(c.min_amount, c.max_amount);
    DriveStage stage;
    ReferenceDrive reference(h);
    for (int i = 0; i < 1500; ++i) {
      const float x = input(rng);
      const float a = c.min_amount == c.max_amount ? c.min_amount : amount(rng);
      const float out = stage.process(x, a);
      const double expected = reference.process(x, a);
      ASSERT_NEAR(out, expected, c.tolerance) << "sample " << i << ", input " << x << ", drive " << a;
    }
  }
}

TEST(DriveStage, SilenceGivesExactZeroOnceTheHistoriesEmpty) {
  DriveStage stage;
  for (int i = 0; i < 200; ++i) ASSERT_EQ(bits(stage.process(0.0f, 0.7f)), 0u) << "from rest, sample " << i;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> loud(-5.0f, 5.0f);
  for (int i = 0; i < 1000; ++i) (void)stage.process(loud(rng), 0.7f);
  // The output reads the odd oversampled values of the last 48 samples (each
  // the input 23 samples before it) and one even value whose window reaches
  // 70 samples back: from the 70th silent sample on it is exactly 0.
  std::vector<float> tail;
  for (int i = 0; i < 300; ++i) tail.push_back(stage.process(0.0f, 0.7f));
  EXPECT_NE(tail[0], 0.0f);
  EXPECT_NE(tail[69], 0.0f);
  for (std::size_t i = 70; i < tail.size(); ++i) EXPECT_EQ(bits(tail[i]), 0u) << "silent sample " << i;
  // By then the histories themselves have emptied.
  for (float v : stage.up_history) EXPECT_EQ(bits(v), 0u);
  for (float v : stage.down_history) EXPECT_EQ(bits(v), 0u);
  // Tiny inputs are flushed before they reach the filters.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(bits(stage.process(i % 2 ? 1e-21f : -4e-21f, 0.0f)), 0u);
}

TEST(DriveStage, FlushesTinyValuesWhereverTheyAreStored) {
  // Magnitudes below 1e-20 become 0 in the input history, in the
  // oversampled history and at the output; nothing in between is tiny.
  auto tiny = [](float v) { return v != 0.0f && std::fabs(v) < 1e-20f; };
  struct Case { const char* name; float impulse; bool heard; };
  const Case cases[] = {
      {"input below the threshold", 4e-21f, false},
      {"input whose doubled value is below the threshold", -4.9e-21f, false},
      {"input whose centre-tap value falls below the threshold", 7.5e-21f, false},
      {"input whose filtered values fall below the threshold", 1e-18f, true},
      {"negative input near the threshold", -2e-20f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DriveStage stage;
    bool any_output = false;
    for (int m = 0; m < 150; ++m) {
      const float out = stage.process(m == 0 ? c.impulse : 0.0f, 0.0f);
      ASSERT_FALSE(tiny(out)) << "output " << m << " = " << out;
      any_output = any_output || out != 0.0f;
      for (float v : stage.up_history) ASSERT_FALSE(tiny(v)) << "input history after " << m;
      for (float v : stage.down_history) ASSERT_FALSE(tiny(v)) << "oversampled history after " << m;
    }
    EXPECT_EQ(any_output, c.heard);
  }
}

TEST(DriveStage, NaNPropagatesAndClears) {
  DriveStage stage;
  bool saw_nan = false;
  for (int i = 0; i < 100; ++i) {
    const float out = stage.process(i == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f, 0.5f);
    saw_nan = saw_nan || std::isnan(out);
  }
  EXPECT_TRUE(saw_nan);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(bits(stage.process(0.0f, 0.5f)), 0u);
}

TEST(DriveStage, ResetClearsHistoryAndKeepsTaps) {
  DriveStage stage;
  const auto taps = stage.up_taps;
  const auto down = stage.down_taps;
  for (int i = 0; i < 77; ++i) (void)stage.process(0.5f, 0.3f);
  stage.reset();
  EXPECT_EQ(stage.up_pos, 0u);
  EXPECT_EQ(stage.down_pos, 0u);
  for (float v : stage.up_history) EXPECT_EQ(bits(v), 0u);
  for (float v : stage.down_history) EXPECT_EQ(bits(v), 0u);
  EXPECT_EQ(stage.up_taps, taps);
  EXPECT_EQ(stage.down_taps, down);
  const DriveStage fresh;
  DriveStage again = fresh;
  for (int i = 0; i < 150; ++i) EXPECT_EQ(bits(stage.process(0.2f, 0.4f)), bits(again.process(0.2f, 0.4f)));
}

// Inputs for the stereo tests: per sample, left and right, built from a
// seeded generator; `stereo` says whether the channels differ there.
struct StereoInput {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<float> amount;
};

StereoInput stereo_input(const std::vector<std::pair<std::size_t, bool>>& passages, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<float> sample(-1.5f, 1.5f);
  std::uniform_real_distribution<float> drive(0.0f, 1.0f);
  StereoInput in;
  for (const auto& [length, stereo] : passages) {
    for (std::size_t i = 0; i < length; ++i) {
      const float l = sample(rng);
      in.left.push_back(l);
      in.right.push_back(stereo ? sample(rng) : l);
      in.amount.push_back(drive(rng));
    }
  }
  return in;
}

TEST(Drive, IdenticalChannelsStayMono) {
  const StereoInput in = stereo_input({{500, false}}, 11);
  Drive drive;
  DriveStage reference;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    if (i % 32 == 0) drive.mono_check();
    float l = 0.0f;
    float r = 0.0f;
    drive.process(in.left[i], in.right[i], in.amount[i], l, r);
    ASSERT_TRUE(drive.drive_mono) << "sample " << i;
    ASSERT_EQ(bits(l), bits(r)) << "sample " << i;
    ASSERT_EQ(bits(l), bits(reference.process(in.left[i], in.amount[i]))) << "sample " << i;
  }
  // The right stage was never computed.
  EXPECT_EQ(drive.drive_right.up_pos, 0u);
  for (float v : drive.drive_right.down_history) EXPECT_EQ(bits(v), 0u);
}

TEST(Drive, ReturnsToMonoBitExactly) {
  // Mono, stereo, mono again: the output must equal, bit for bit, two
  // stages that are always both computed, and the flag must follow the
  // signal: cleared at the first differing sample, set again by a period
  // check once the stages hold identical state.
  struct Case { const char* name; std::vector<std::pair<std::size_t, bool>> passages; std::uint64_t seed; };
  const Case cases[] = {
      {"stereo from the first sample", {{300, true}, {400, false}}, 1},
      {"mono, stereo, mono", {{250, false}, {37, true}, {400, false}}, 2},
      {"one differing sample", {{100, false}, {1, true}, {300, false}}, 3},
      {"two stereo passages", {{64, false}, {200, true}, {150, false}, {90, true}, {300, false}}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << ", seed " << c.seed);
    const StereoInput in = stereo_input(c.passages, c.seed);
    Drive drive;
    DriveStage left_reference;
    DriveStage right_reference;
    std::size_t last_difference = 0;
    bool any_difference = false;
    for (std::size_t i = 0; i < in.left.size(); ++i) {
      if (i % 32 == 0) {
        drive.mono_check();
        // After a differing sample L, the up-sampler's window is identical
        // from sample L + 48 on, and the decimator's 95 values once they all
        // come from such windows: after sample L + 94.
        if (any_difference) {
          EXPECT_EQ(drive.drive_mono, i >= last_difference + 95) << "check at " << i;
        }
      }
      const bool differs = bits(in.left[i]) != bits(in.right[i]);
      if (differs) {
        last_difference = i;
        any_difference = true;
      }
      float l = 0.0f;
      float r = 0.0f;
      drive.process(in.left[i], in.right[i], in.amount[i], l, r);
      if (differs) {
        ASSERT_FALSE(drive.drive_mono) << "sample " << i;
      }
      ASSERT_EQ(bits(l), bits(left_reference.process(in.left[i], in.amount[i]))) << "left, sample " << i;
      ASSERT_EQ(bits(r), bits(right_reference.process(in.right[i], in.amount[i]))) << "right, sample " << i;
    }
    EXPECT_TRUE(drive.drive_mono);
  }
}

TEST(Drive, MonoCheckNeedsEveryPartOfTheState) {
  // Two stages that differ in one part only are not identical; the check
  // must see each part.
  struct Case { const char* name; void (*change)(DriveStage&); bool mono; };
  const Case cases[] = {
      {"identical", [](DriveStage&) {}, true},
      {"up position", [](DriveStage& s) { s.up_pos = 5; }, false},
      {"down position", [](DriveStage& s) { s.down_pos = 7; }, false},
      {"newest input", [](DriveStage& s) { s.up_history[s.up_pos] = s.up_history[s.up_pos + UP_WINDOW] = 0.5f; }, false},
      // A fresh stage's window starts at 0: entry 47 (and its copy at 95) is
      // the oldest input.
      {"oldest input", [](DriveStage& s) { s.up_history[47] = s.up_history[95] = 0.25f; }, false},
      {"newest oversampled value",
       [](DriveStage& s) { s.down_history[s.down_pos] = s.down_history[s.down_pos + HALF_BAND_TAPS] = 0.5f; }, false},
      {"oldest oversampled value",
       [](DriveStage& s) { s.down_history[HALF_BAND_TAPS - 1] = s.down_history[2 * HALF_BAND_TAPS - 1] = -0.5f; }, false},
      {"sign of a zero input", [](DriveStage& s) { s.up_history[30] = s.up_history[78] = -0.0f; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Drive drive;
    drive.drive_mono = false;
    c.change(drive.drive_right);
    drive.mono_check();
    EXPECT_EQ(drive.drive_mono, c.mono);
  }
}

TEST(Drive, SignedZerosCountAsDifferentInputs) {
  Drive drive;
  float l = 0.0f;
  float r = 0.0f;
  drive.process(0.0f, -0.0f, 0.0f, l, r);
  EXPECT_FALSE(drive.drive_mono);
  EXPECT_EQ(bits(l), 0u);
  EXPECT_EQ(bits(r), 0u);  // -0 is doubled, and the sums start from +0
}

TEST(Drive, ResetReturnsToMonoSilence) {
  const StereoInput in = stereo_input({{200, true}}, 5);
  Drive drive;
  float l = 0.0f;
  float r = 0.0f;
  for (std::size_t i = 0; i < in.left.size(); ++i) drive.process(in.left[i], in.right[i], in.amount[i], l, r);
  ASSERT_FALSE(drive.drive_mono);
  drive.reset();
  EXPECT_TRUE(drive.drive_mono);
  for (const DriveStage* stage : {&drive.drive_left, &drive.drive_right}) {
    EXPECT_EQ(stage->up_pos, 0u);
    EXPECT_EQ(stage->down_pos, 0u);
    for (float v : stage->up_history) EXPECT_EQ(bits(v), 0u);
    for (float v : stage->down_history) EXPECT_EQ(bits(v), 0u);
  }
  drive.process(0.0f, 0.0f, 1.0f, l, r);
  EXPECT_EQ(bits(l), 0u);
  EXPECT_EQ(bits(r), 0u);
}

TEST(Drive, BlockProcessingEqualsFrameByFrame) {
  for (const SimdBuild build : test::available_simd_builds()) {
    SCOPED_TRACE(simd_build_name(build));
    const StereoInput in = stereo_input({{40, false}, {60, true}, {200, false}}, 9);
    Drive by_frame;
    Drive by_block;
    std::vector<float> left = in.left;
    std::vector<float> right = in.right;
    // Blocks of up to one control period, with the mono check between them.
    for (std::size_t start = 0; start < left.size(); start += 32) {
      const std::size_t n = std::min<std::size_t>(32, left.size() - start);
      by_block.mono_check();
      by_block.process_block(left.data() + start, right.data() + start, in.amount.data() + start, n, build);
    }
    for (std::size_t i = 0; i < in.left.size(); ++i) {
      if (i % 32 == 0) by_frame.mono_check();
      float l = 0.0f;
      float r = 0.0f;
      by_frame.process(in.left[i], in.right[i], in.amount[i], l, r);
      ASSERT_EQ(bits(left[i]), bits(l)) << "left, sample " << i;
      ASSERT_EQ(bits(right[i]), bits(r)) << "right, sample " << i;
    }
    EXPECT_EQ(by_block.drive_mono, by_frame.drive_mono);
  }
}

// Runs `drive` sample by sample over the inputs, with the mono check at each
// 32-sample period's start, and asserts that the block outputs have its bits.
void expect_bits_of_sample_by_sample(Drive& drive, const std::vector<float>& left, const std::vector<float>& right,
                                     const std::vector<float>& amounts, const std::vector<float>& block_left,
                                     const std::vector<float>& block_right) {
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (i % 32 == 0) drive.mono_check();
    float l = 0.0f;
    float r = 0.0f;
    drive.process(left[i], right[i], amounts[i], l, r);
    ASSERT_EQ(bits(block_left[i]), bits(l)) << "left, sample " << i;
    ASSERT_EQ(bits(block_right[i]), bits(r)) << "right, sample " << i;
  }
}

// Channels that part at a block's first sample, after sound: the mono
// drive's left stage gets a block of no samples, which must leave its state
// as it was, and the stereo rest must give the bits of sample by sample.
TEST(Drive, ChannelsPartingAtABlocksFirstSampleAfterSound) {
  for (const SimdBuild build : test::available_simd_builds()) {
    SCOPED_TRACE(simd_build_name(build));
    std::mt19937 rng(0x5A12);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> left(96);
    std::vector<float> right(96);
    std::vector<float> amounts(96, 0.3f);
    for (std::size_t i = 0; i < 96; ++i) {
      left[i] = unit(rng);
      right[i] = i < 64 ? left[i] : unit(rng);  // mono, then stereo from sample 64
    }
    Drive by_frame;
    Drive by_block;
    std::vector<float> block_left = left;
    std::vector<float> block_right = right;
    for (std::size_t start = 0; start < 96; start += 32) {
      by_block.mono_check();
      if (start == 64) {
        // The stage on its own first: no samples change nothing.
        DriveStage stage = by_block.drive_left;
        stage.process_block(block_left.data() + start, amounts.data() + start, block_left.data() + start, 0, build);
        EXPECT_EQ(stage.up_pos, by_block.drive_left.up_pos);
        EXPECT_EQ(stage.down_pos, by_block.drive_left.down_pos);
        EXPECT_EQ(stage.silent, by_block.drive_left.silent);
        for (std::size_t i = 0; i < stage.up_history.size(); ++i) {
          ASSERT_EQ(bits(stage.up_history[i]), bits(by_block.drive_left.up_history[i])) << i;
        }
        for (std::size_t i = 0; i < stage.down_history.size(); ++i) {
          ASSERT_EQ(bits(stage.down_history[i]), bits(by_block.drive_left.down_history[i])) << i;
        }
      }
      by_block.process_block(block_left.data() + start, block_right.data() + start, amounts.data() + start, 32, build);
    }
    EXPECT_FALSE(by_block.drive_mono);
    expect_bits_of_sample_by_sample(by_frame, left, right, amounts, block_left, block_right);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Blocks of every length up to a control period against sample by sample,
// through stereo and mono passages, tiny values and signed zeros, changing
// and out-of-range amounts, and silences long enough for the skipped state
// (and out of it again): outputs and the whole state, bit for bit.
TEST(Drive, IrregularBlocksAndSilenceGiveTheBitsOfSampleBySample) {
  for (const SimdBuild build : test::available_simd_builds()) {
    SCOPED_TRACE(simd_build_name(build));
    struct Stretch {
      const char* name;
      std::size_t frames;
      std::function<std::array<float, 3>(std::mt19937&)> draw;  // left, right, amount
    };
    std::uniform_real_distribution<float> unit(-1.5f, 1.5f);
    std::uniform_real_distribution<float> amount(0.0f, 1.0f);
    const std::vector<Stretch> stretches = {
        {"mono", 300, [&](std::mt19937& r) { const float x = unit(r); return std::array{x, x, amount(r)}; }},
        {"silence", 400, [&](std::mt19937& r) { return std::array{0.0f, 0.0f, amount(r)}; }},
        {"stereo", 300, [&](std::mt19937& r) { return std::array{unit(r), unit(r), amount(r)}; }},
        {"tiny and signed zeros", 200,
         [&](std::mt19937& r) { return std::array{(r() % 2 ? -1e-21f : -0.0f), 4e-21f, amount(r)}; }},
        {"silence at drive 0", 400, [&](std::mt19937&) { return std::array{0.0f, 0.0f, 0.0f}; }},
        {"silence at amounts out of range", 100,
         [&](std::mt19937& r) { return std::array{0.0f, 0.0f, r() % 2 ? -0.5f : 3.0f}; }},
        {"one click", 1, [&](std::mt19937&) { return std::array{0.75f, 0.75f, 1.0f}; }},
        {"silence again", 300, [&](std::mt19937& r) { return std::array{0.0f, 0.0f, amount(r)}; }},
    };
    std::mt19937 rng(0xD21E);
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> amounts;
    for (const Stretch& stretch : stretches) {
      for (std::size_t i = 0; i < stretch.frames; ++i) {
        const auto [l, r, a] = stretch.draw(rng);
        left.push_back(l);
        right.push_back(r);
        amounts.push_back(a);
      }
    }
    Drive by_frame;
    Drive by_block;
    std::size_t skipped_blocks = 0;
    std::vector<float> block_left = left;
    std::vector<float> block_right = right;
    for (std::size_t start = 0; start < left.size();) {
      // Blocks never cross a 32-sample period: the mono check runs at its start.
      const std::size_t room = 32 - start % 32;
      const std::size_t n = std::min({room, 1 + static_cast<std::size_t>(rng() % 32), left.size() - start});
      if (start % 32 == 0) by_block.mono_check();
      skipped_blocks += by_block.drive_left.silent ? 1 : 0;
      by_block.process_block(block_left.data() + start, block_right.data() + start, amounts.data() + start, n,
                             build);
      start += n;
    }
    expect_bits_of_sample_by_sample(by_frame, left, right, amounts, block_left, block_right);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_GT(skipped_blocks, 0u) << "no block found the stage silent";
    EXPECT_EQ(by_block.drive_mono, by_frame.drive_mono);
    for (const auto& [a, b] : {std::pair{&by_block.drive_left, &by_frame.drive_left},
                               std::pair{&by_block.drive_right, &by_frame.drive_right}}) {
      EXPECT_EQ(a->up_pos, b->up_pos);
      EXPECT_EQ(a->down_pos, b->down_pos);
      for (std::size_t i = 0; i < a->up_history.size(); ++i) ASSERT_EQ(bits(a->up_history[i]), bits(b->up_history[i])) << i;
      for (std::size_t i = 0; i < a->down_history.size(); ++i) {
        ASSERT_EQ(bits(a->down_history[i]), bits(b->down_history[i])) << i;
      }
    }
  }
}

// Bounds: whatever comes in, the output stays within the sum of the taps'
// magnitudes, since every oversampled value is limited to [-1, 1].
class DriveBounds : public test::DspBoundsTest {
 protected:
  explicit DriveBounds(float min_amount = 0.0f, float max_amount = 1.0f)
      : amounts_(min_amount, max_amount) {
    for (float tap : half_band_taps()) bound_ += std::fabs(tap);
  }
  void reset_unit() override {
    drive_.reset();
    frame_ = 0;
  }
  test::StereoFrame process_frame(test::StereoFrame in) override {
    if (frame_++ % 32 == 0) drive_.mono_check();
    test::StereoFrame out;
    drive_.process(in.left, in.right, amounts_(rng_), out.left, out.right);
    return out;
  }
  float output_bound(float) const override { return bound_; }

 private:
  Drive drive_;
  std::mt19937 rng_{0xB0B};
  std::uniform_real_distribution<float> amounts_;
  std::size_t frame_ = 0;
  float bound_ = 0.0f;
};

class DriveBoundsNoDrive : public DriveBounds {
 protected:
  DriveBoundsNoDrive() : DriveBounds(0.0f, 0.0f) {}
};

class DriveBoundsFullDrive : public DriveBounds {
 protected:
  DriveBoundsFullDrive() : DriveBounds(1.0f, 1.0f) {}
};

TEST_F(DriveBounds, StaysFiniteAndBoundedWithChangingDrive) { run_bounds_checks(); }
TEST_F(DriveBoundsNoDrive, StaysFiniteAndBounded) { run_bounds_checks(); }
TEST_F(DriveBoundsFullDrive, StaysFiniteAndBounded) { run_bounds_checks(); }

}  // namespace
}  // namespace drovmere
