/*
 * Checks the single-voice oscillator pieces against known values and against slow double-precision
 * references. Covered are the sine and harmonic tables, the interpolated table read,
 * oscillator_sample for every shape, the custom harmonic recipe, the unison detune and pan table,
 * and the seeded noise generator. All tests share one pair of tables built on first use; the
 * harmonic tables are derived from the sine table, so the sine table is filled first.
 * oscillator_sample takes the phase by reference and advances it by the step, so tests that sample
 * one phase several times reset it between calls. The ref_ functions give band-limited saw, square
 * and triangle in double from their formulas, and the float shapes must stay within a few
 * millionths of them.
 */
#include "core/dsp/oscillator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace drovmere {
namespace {


// Tables shared by the tests, built once.
struct Tables {
  SineTable sine{};
  HarmonicTables harmonics{};
  Tables() {
    build_sine_table(sine);
    build_harmonic_tables(sine, harmonics);
  }
};

const Tables& tables() {
  // The Tables live on the heap behind a function-local static, built on the first call and shared
  // afterwards.
  static const auto built = std::make_unique<Tables>();
  return *built;
}

// Slow double-precision forms of the band-limiting residuals, written from
// their definitions, to check the single-precision oscillators against.
double ref_blep(double t, double dt) {
  // Polynomial step residual over a window of width dt on each side of the jump at t = 0, wrapping
  // at 1. Right after the jump, t = 0 gives −1 and t = dt gives 0. Just before it, t = 1 gives +1
  // and t = 1 − dt gives 0, so the correction fades to zero at both window edges.
  if (t < dt) {
    const double x = t / dt;
    return 2 * x - x * x - 1;
  }
  if (t > 1 - dt) {
    const double x = (t - 1) / dt;
    return x * x + 2 * x + 1;
  }
  return 0;
}

// Integrated residual for a corner in the slope: t = 0 or t = 1 gives 1/3, and t = dt or t = 1 −
// dt gives 0.
double ref_blamp(double t, double dt) {
  if (t < dt) return -std::pow(t / dt - 1, 3) / 3;
  if (t > 1 - dt) return std::pow((t - 1) / dt + 1, 3) / 3;
  return 0;
}

// Fractional part in [0, 1), for negative inputs too: −0.25 gives 0.75.
double ref_frac(double x) { return x - std::floor(x); }

// The phase is shifted by half a cycle, so the saw is 0 at phase 0 and jumps at 0.5. For example,
// p = 0.25 gives t = 0.75 and 2t − 1 = 0.5 before the gain.
double ref_saw(double p, double dt) {
  const double t = ref_frac(p + 0.5);
  return (2 * t - 1 - ref_blep(t, dt)) * 0.84854245;
}

// The value is +1 for the first half and −1 for the second. The residual at p corrects the rising
// edge at 0, and the one at p + 0.5 corrects the falling edge at 0.5. At p = 0 this gives 1 + (−1)
// − 0 = 0, the value the known-phase test expects.
double ref_square(double p, double dt) {
  const double q = p < 0.5 ? 1 : -1;
  return (q + ref_blep(p, dt) - ref_blep(ref_frac(p + 0.5), dt)) * 0.8481909;
}

// Piecewise line peaking at p = 0.25 and bottoming at 0.75: 0.125 gives 0.5 and 0.875 gives −0.5.
// The slope turns by 8 per cycle at each corner, so each corner's residual is scaled by 8 dt,
// subtracted at the peak and added at the trough.
double ref_triangle(double p, double dt) {
  const double n = p < 0.25 ? 4 * p : p < 0.75 ? 2 - 4 * p : 4 * p - 4;
  return n - 8 * dt * ref_blamp(ref_frac(p - 0.25), dt) + 8 * dt * ref_blamp(ref_frac(p - 0.75), dt);
}

// All-zero weights, for calls whose shape should not use them but that still need a valid pointer.
const std::array<float, HARMONIC_COUNT> NO_WEIGHTS{};

// The table holds 4096 steps per cycle plus a closing entry at 4096. Entries are double sines
// rounded to float, so sin(π) and sin(2π) keep their tiny nonzero double values instead of 0.
TEST(SineTable, HoldsKnownEntries) {
  struct Case { const char* name; std::size_t index; float expected; };
  const Case cases[] = {
      {"start", 0, 0.0f},
      {"eighth cycle", 512, 0.70710677f},
      {"quarter cycle", 1024, 1.0f},
      {"half cycle keeps the rounding of sin(pi)", 2048, 1.2246469e-16f},
      {"three quarters", 3072, -1.0f},
      {"closing entry is sin(2 pi)", 4096, -2.4492937e-16f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tables().sine[c.index], c.expected);
  }
}

TEST(SineTable, MatchesSineWithinFloatRounding) {
  for (std::size_t i = 0; i < SINE_TABLE_ENTRIES; ++i) {
    const double exact = std::sin(2 * std::numbers::pi * static_cast<double>(i) / 4096.0);
    // 6e-8 is about one float step for values between 0.5 and 1.
    ASSERT_NEAR(tables().sine[i], exact, 6e-8) << "entry " << i;
  }
}

TEST(HarmonicTables, ReadWholeSineEntries) {
  // Table h at position k lands exactly on sine entry 2 h k mod 4096, so
  // every entry is a sine table entry with no interpolation.
  const auto& t = tables();
  for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
    for (std::size_t k = 0; k < HARMONIC_TABLE_LENGTH; ++k) {
      ASSERT_EQ(t.harmonics[h - 1][k], t.sine[(2 * h * k) % 4096]) << "harmonic " << h << " position " << k;
    }
  }
  struct Case { const char* name; std::size_t harmonic; std::size_t position; float expected; };
  // Worked positions: the fundamental at 512 reads sine entry 1024, the peak of 1. The fourth
  // harmonic at 384 reads entry 2 × 4 × 384 = 3072, which is −1.
  const Case cases[] = {
      {"fundamental peak", 1, 512, 1.0f},
      {"second harmonic peak", 2, 256, 1.0f},
      {"fourth harmonic trough", 4, 384, -1.0f},
      {"third harmonic start", 3, 0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(t.harmonics[c.harmonic - 1][c.position], c.expected);
  }
}

TEST(SineTableRead, InterpolatesAndStaysInsideTheTable) {
  const auto& sine = tables().sine;
  struct Case { const char* name; float phase; float expected; };
  // Sine entry 0 is 0, so halfway between entries 0 and 1 interpolates to half of entry 1. A phase
  // of −0.25 does not wrap to 0.75, which would read −1; it reads entry 0.
  const Case cases[] = {
      {"on an entry", 0.25f, 1.0f},
      {"halfway between entries 0 and 1", 0.5f / 4096.0f, sine[1] * 0.5f},
      {"a whole cycle reads entry 0", 1.0f, 0.0f},
      {"negative phase reads entry 0", -0.25f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(sine_table_read(sine.data(), c.phase), c.expected);
  }
  // Non-finite phases give NaN instead of reading outside the table.
  EXPECT_TRUE(std::isnan(sine_table_read(sine.data(), std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(sine_table_read(sine.data(), std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(sine_table_read(sine.data(), -std::numeric_limits<float>::infinity())));
}

TEST(Oscillator, ValuesAtKnownPhases) {
  // At phase 1/4, harmonic h reads sin(hπ/2): +1, 0, −1, 0, +1, 0, −1, 0. With these weights the
  // sum is 0.6 − 0.1 + 0.1 = 0.6, the custom rows' expectation.
  const std::array<float, HARMONIC_COUNT> weights{0.6f, 0.2f, 0.1f, 0.0f, 0.1f, 0.0f, 0.0f, 0.05f};
  struct Case { const char* name; std::uint8_t shape; float phase; float expected; float tolerance; };
  const float saw = 0.84854245f;  // the saw's fixed gain
  const float square = 0.8481909f;  // the square's fixed gain
  // A step of 1e-6 keeps the edge corrections within a millionth of a cycle of each jump. For the
  // saw at its jump, t = frac(1.0) = 0 gives −1 − (−1) = 0. Just before the jump, 0.4 gives t =
  // 0.9 and 0.8 before the gain.
  const Case cases[] = {
      {"sine at 0", SHAPE_SINE, 0.0f, 0.0f, 0.0f},
      {"sine at 1/8", SHAPE_SINE, 0.125f, 0.70710677f, 0.0f},
      {"sine at 1/4", SHAPE_SINE, 0.25f, 1.0f, 0.0f},
      {"sine at 3/4", SHAPE_SINE, 0.75f, -1.0f, 0.0f},
      {"triangle at 0", SHAPE_TRIANGLE, 0.0f, 0.0f, 0.0f},
      {"triangle at 1/8", SHAPE_TRIANGLE, 0.125f, 0.5f, 0.0f},
      {"triangle at 1/2", SHAPE_TRIANGLE, 0.5f, 0.0f, 0.0f},
      {"triangle at 5/8", SHAPE_TRIANGLE, 0.625f, -0.5f, 0.0f},
      {"triangle at 7/8", SHAPE_TRIANGLE, 0.875f, -0.5f, 0.0f},
      {"saw at 0", SHAPE_SAWTOOTH, 0.0f, 0.0f, 0.0f},
      {"saw at 1/4", SHAPE_SAWTOOTH, 0.25f, 0.5f * saw, 0.0f},
      {"saw at 3/4", SHAPE_SAWTOOTH, 0.75f, -0.5f * saw, 0.0f},
      {"saw at its jump", SHAPE_SAWTOOTH, 0.5f, 0.0f, 0.0f},
      {"saw just before its jump", SHAPE_SAWTOOTH, 0.4f, 0.8f * saw, 1e-6f},
      {"square at 0 starts its rising edge", SHAPE_SQUARE, 0.0f, 0.0f, 0.0f},
      {"square at 1/4", SHAPE_SQUARE, 0.25f, square, 0.0f},
      {"square at 1/2", SHAPE_SQUARE, 0.5f, 0.0f, 0.0f},
      {"square at 3/4", SHAPE_SQUARE, 0.75f, -square, 0.0f},
      {"custom at 0", SHAPE_CUSTOM, 0.0f, 0.0f, 0.0f},
      {"custom at 1/4", SHAPE_CUSTOM, 0.25f, 0.6f - 0.1f + 0.1f, 1e-6f},
      {"shape above 4 plays custom", 9, 0.25f, 0.6f - 0.1f + 0.1f, 1e-6f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float phase = c.phase;
    const float out = oscillator_sample(phase, c.shape, tables().sine.data(), weights.data(), 1e-6f);
    // Rows with tolerance 0 must match exactly.
    if (c.tolerance == 0.0f) {
      EXPECT_EQ(out, c.expected);
    } else {
      EXPECT_NEAR(out, c.expected, c.tolerance);
    }
  }
}

TEST(Oscillator, PhaseAdvancesAndWraps) {
  struct Case { const char* name; float phase; float step; float expected; };
  // The phases and steps are binary fractions, so each advance is exact and can be compared with
  // EXPECT_EQ. For example, 0.875 + 0.25 = 1.125 wraps to 0.125, and 0.5 + 1.0 returns to 0.5.
  const Case cases[] = {
      {"plain advance", 0.25f, 0.125f, 0.375f},
      {"wraps past 1", 0.875f, 0.25f, 0.125f},
      {"negative step wraps below 0", 0.125f, -0.25f, 0.875f},
      {"step of a whole cycle", 0.5f, 1.0f, 0.5f},
      {"zero step holds", 0.3f, 0.0f, 0.3f},
  };
  // Every shape from SHAPE_SINE through SHAPE_CUSTOM must advance the phase the same way.
  for (std::uint8_t shape = SHAPE_SINE; shape <= SHAPE_CUSTOM; ++shape) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      float phase = c.phase;
      (void)oscillator_sample(phase, shape, tables().sine.data(), NO_WEIGHTS.data(), c.step);
      EXPECT_EQ(phase, c.expected) << "shape " << int(shape);
    }
  }
}

TEST(Oscillator, StepWidthIsClampedToHalfACycle) {
  // The correction width follows |step| up to 0.5; 0.7 must behave as 0.5.
  struct Case { const char* name; float step; double dt; };
  const Case cases[] = {
      {"0.3 stays 0.3", 0.3f, 0.3},
      {"0.7 uses 0.5", 0.7f, 0.5},
      {"-0.3 uses 0.3", -0.3f, 0.3},
      {"-0.9 uses 0.5", -0.9f, 0.5},
      {"small step", 0.01f, 0.01},
  };
  // Several phases sit inside the correction windows around the jumps at 0 and 0.5 and the corners
  // at 0.25 and 0.75, where the width changes the value.
  const float phases[] = {0.0f, 0.05f, 0.2f, 0.45f, 0.55f, 0.7f, 0.8f, 0.95f};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double dt = c.dt;
    for (float p : phases) {
      // The phase is reset before each shape because oscillator_sample advances it.
      float phase = p;
      const float saw = oscillator_sample(phase, SHAPE_SAWTOOTH, tables().sine.data(), NO_WEIGHTS.data(), c.step);
      phase = p;
      const float square = oscillator_sample(phase, SHAPE_SQUARE, tables().sine.data(), NO_WEIGHTS.data(), c.step);
      phase = p;
      const float tri = oscillator_sample(phase, SHAPE_TRIANGLE, tables().sine.data(), NO_WEIGHTS.data(), c.step);
      EXPECT_NEAR(saw, ref_saw(p, dt), 2e-6) << "saw at " << p;
      EXPECT_NEAR(square, ref_square(p, dt), 2e-6) << "square at " << p;
      EXPECT_NEAR(tri, ref_triangle(p, dt), 4e-6) << "triangle at " << p;
    }
  }
  // The width makes a visible difference, so the rows above can tell 0.5
  // from 0.7.
  EXPECT_GT(std::fabs(ref_saw(0.8, 0.5) - ref_saw(0.8, 0.7)), 0.05);
}

// The expected tapers fit a linear ramp from 1 at h × |step| = 0.45 down to 0 at 0.5: 0.455 gives
// 0.045 / 0.05 = 0.9, and 0.48 gives 0.4. The step is clamped to 0.5 first, so a step of 0.7 drops
// even the fundamental.
TEST(CustomShape, TapersAndDropsHarmonicsNearNyquist) {
  struct Case { const char* name; std::size_t harmonic; float step; double taper; };
  const Case cases[] = {
      {"well below the fade", 1, 0.01f, 1.0},
      {"h dt = 0.4 is untouched", 4, 0.1f, 1.0},
      {"h dt = 0.44 is untouched", 2, 0.22f, 1.0},
      {"h dt = 0.455 gives 0.9", 1, 0.455f, 0.9},
      {"h dt = 0.475 halves", 5, 0.095f, 0.5},
      {"h dt = 0.48 gives 0.4", 8, 0.06f, 0.4},
      {"h dt = 0.48 from a third harmonic", 3, 0.16f, 0.4},
      {"h dt = 0.5 drops", 2, 0.25f, 0.0},
      {"eighth harmonic at h dt = 0.5 drops", 8, 0.0625f, 0.0},
      {"h dt above 0.5 drops", 3, 0.2f, 0.0},
      {"a step of 0.7 counts as 0.5", 1, 0.7f, 0.0},
      {"negative step tapers alike", 5, -0.095f, 0.5},
  };
  const float p = 0.05f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<float, HARMONIC_COUNT> weights{};
    // A single harmonic at full weight isolates that harmonic's taper.
    weights[c.harmonic - 1] = 1.0f;
    float phase = p;
    const float out = oscillator_sample(phase, SHAPE_CUSTOM, tables().sine.data(), weights.data(), c.step);
    // The untapered reference is sin(2π · frac(h × 0.05)), scaled by the expected taper.
    const double expected = c.taper * std::sin(2 * std::numbers::pi * ref_frac(static_cast<double>(c.harmonic) * p));
    if (c.taper == 0.0) {
      // A dropped harmonic must give exactly 0, not a small residue.
      EXPECT_EQ(out, 0.0f);
    } else {
      EXPECT_NEAR(out, expected, 2e-5);
    }
  }
}

// build_custom_wave scales the levels so the weighted cycle peaks at 1, whether the levels are
// quiet (0.5) or sum to more than one.
TEST(CustomWave, NormalisesTheCycleToPeakOne) {
  struct Case { const char* name; std::array<float, HARMONIC_COUNT> levels; };
  const Case cases[] = {
      {"recipe with gaps", {1.0f, 0.35f, 0.2f, 0.0f, 0.1f, 0.0f, 0.0f, 0.0f}},
      {"single quiet fundamental", {0.5f, 0, 0, 0, 0, 0, 0, 0}},
      {"only the eighth harmonic", {0, 0, 0, 0, 0, 0, 0, 0.25f}},
      {"all harmonics full", {1, 1, 1, 1, 1, 1, 1, 1}},
      {"loud sum above one", {1.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f}},
  };
  const auto& t = tables();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto w = build_custom_wave(t.harmonics, c.levels);
    // The weighted cycle, summed in double over the table positions, peaks at 1.
    double peak = 0;
    for (std::size_t k = 0; k < HARMONIC_TABLE_LENGTH; ++k) {
      double sum = 0;
      for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) sum += double(w[h]) * t.harmonics[h][k];
      peak = std::max(peak, std::fabs(sum));
    }
    EXPECT_NEAR(peak, 1.0, 2e-6);
    // The recipe keeps its proportions and its silent harmonics stay silent.
    std::size_t loudest = 0;
    for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) {
      if (c.levels[h] > c.levels[loudest]) loudest = h;
    }
    for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) {
      if (c.levels[h] == 0.0f) {
        EXPECT_EQ(w[h], 0.0f) << "harmonic " << h + 1;
      } else {
        EXPECT_NEAR(w[h] / w[loudest], c.levels[h] / c.levels[loudest], 1e-6) << "harmonic " << h + 1;
      }
    }
  }
}

TEST(CustomWave, ExactCasesAndSilence) {
  const auto& t = tables();
  // A single sine of level 0.5 peaks at exactly 0.5 (table entry 1024 is 1).
  const auto single = build_custom_wave(t.harmonics, {0.5f, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(single[0], 1.0f);
  // All levels 0 leave the weights 0: the custom shape is silent.
  const std::array<float, HARMONIC_COUNT> zero{};
  EXPECT_EQ(build_custom_wave(t.harmonics, zero), zero);
  float phase = 0.3f;
  const auto w = build_custom_wave(t.harmonics, zero);
  EXPECT_EQ(oscillator_sample(phase, SHAPE_CUSTOM, t.sine.data(), w.data(), 0.01f), 0.0f);
}

// Detune is in cents, and the ratio is 2^(cents / 1200). The outer copies sit at ±detune with the
// others evenly between, so five copies at 15 give −15, −7.5, 0, +7.5 and +15. With half spread,
// the outer two of three copies get cos(π/8) and sin(π/8) times √(2/3), whose squares add to 2/3
// per copy. The middle copy adds 1/3 + 1/3, so the total is 2, as with no spread. Fewer than two
// copies leave every entry at 1.
TEST(Unison, RatiosAndGains) {
  struct Case {
    const char* name; int count; float detune; float spread;
    std::array<float, 7> ratio; std::array<float, 7> left; std::array<float, 7> right;
  };
  const float down20 = static_cast<float>(std::pow(2.0, -20.0 / 1200.0));
  const float up20 = static_cast<float>(std::pow(2.0, 20.0 / 1200.0));
  const float down30 = static_cast<float>(std::pow(2.0, -30.0 / 1200.0));
  const float up30 = static_cast<float>(std::pow(2.0, 30.0 / 1200.0));
  const float down15 = static_cast<float>(std::pow(2.0, -15.0 / 1200.0));
  const float up15 = static_cast<float>(std::pow(2.0, 15.0 / 1200.0));
  const float r3 = static_cast<float>(1 / std::sqrt(3.0));
  const float r5 = static_cast<float>(1 / std::sqrt(5.0));
  const float c3 = static_cast<float>(std::cos(std::numbers::pi / 8) * std::sqrt(2.0) / std::sqrt(3.0));
  const float s3 = static_cast<float>(std::sin(std::numbers::pi / 8) * std::sqrt(2.0) / std::sqrt(3.0));
  const Case cases[] = {
      {"one copy is all ones", 1, 20.0f, 100.0f, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}},
      {"no copies is all ones", 0, 20.0f, 100.0f, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1}},
      {"two copies, full spread", 2, 20.0f, 100.0f,
       {down20, up20, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1}},
      {"three copies, no spread", 3, 30.0f, 0.0f,
       {down30, 1, up30, 1, 1, 1, 1}, {r3, r3, r3, 1, 1, 1, 1}, {r3, r3, r3, 1, 1, 1, 1}},
      {"three copies, half spread", 3, 30.0f, 50.0f,
       {down30, 1, up30, 1, 1, 1, 1}, {c3, r3, s3, 1, 1, 1, 1}, {s3, r3, c3, 1, 1, 1, 1}},
      {"five copies, no spread", 5, 15.0f, 0.0f,
       {down15, float(std::pow(2.0, -7.5 / 1200)), 1, float(std::pow(2.0, 7.5 / 1200)), up15, 1, 1},
       {r5, r5, r5, r5, r5, 1, 1}, {r5, r5, r5, r5, r5, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const UnisonTable t = unison_table(c.count, c.detune, c.spread);
    for (std::size_t i = 0; i < MAX_UNISON; ++i) {
      EXPECT_NEAR(t.ratio[i], c.ratio[i], 1e-6) << "ratio " << i;
      EXPECT_NEAR(t.left[i], c.left[i], 1e-6) << "left " << i;
      EXPECT_NEAR(t.right[i], c.right[i], 1e-6) << "right " << i;
    }
  }
}

// Total power, the sum of squared left and right gains over the used copies, must stay at 2 for
// every count from 2 to 7 and every spread, including 200.
TEST(Unison, UnusedEntriesAreExactlyOneAndPowerStaysConstant) {
  const float spreads[] = {0.0f, 33.0f, 100.0f, 200.0f};
  for (int n = 2; n <= 7; ++n) {
    for (float spread : spreads) {
      SCOPED_TRACE(::testing::Message() << "n " << n << " spread " << spread);
      const UnisonTable t = unison_table(n, 25.0f, spread);
      double power = 0;
      for (int i = 0; i < n; ++i) power += double(t.left[i]) * t.left[i] + double(t.right[i]) * t.right[i];
      EXPECT_NEAR(power, 2.0, 1e-5);
      // Entries past the count must be exactly 1.0.
      for (int i = n; i < 7; ++i) {
        EXPECT_EQ(t.ratio[i], 1.0f);
        EXPECT_EQ(t.left[i], 1.0f);
        EXPECT_EQ(t.right[i], 1.0f);
      }
      // With no spread, each gain equals 1/√n computed in float and is compared exactly.
      if (spread == 0.0f) {
        const float norm = 1.0f / std::sqrt(static_cast<float>(n));
        for (int i = 0; i < n; ++i) {
          EXPECT_EQ(t.left[i], norm);
          EXPECT_EQ(t.right[i], norm);
        }
      }
    }
  }
}

TEST(Noise, FirstValuesFollowTheGenerator) {
  struct Case { const char* name; std::uint8_t note; std::uint32_t state_after; float value; };
  const Case cases[] = {
      // (60 + 100) x 1664525 + 1013904223 = 1280228223; x 2^-31 - 1.
      {"note 60", 60, 1280228223u, -0.40384728f},
      // (0 + 100) x 1664525 + 1013904223 = 1180356723.
      {"note 0", 0, 1180356723u, -0.45035356f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // noise_seed(note) sets the starting state; each noise_sample call steps the generator once
    // and counts the sample.
    std::uint32_t state = noise_seed(c.note);
    std::uint32_t count = 0;
    const float v = noise_sample(state, count, c.note, 48000.0f);
    EXPECT_EQ(state, c.state_after);
    EXPECT_EQ(count, 1u);
    EXPECT_FLOAT_EQ(v, c.value);
  }
  // The state wraps modulo 2^32.
  std::uint32_t state = 0xFFFFFFFFu;
  std::uint32_t count = 0;
  (void)noise_sample(state, count, 60, 48000.0f);
  // Unsigned arithmetic wraps, so the test computes the expected state the same way.
  EXPECT_EQ(state, 0xFFFFFFFFu * 1664525u + 1013904223u);
}

// After exactly rate samples, one second, the state returns to the note's seed and the count to 0,
// so the next second repeats the first one sample for sample.
TEST(Noise, RestartsAfterExactlyOneSecond) {
  struct Case { const char* name; float rate; std::uint8_t note; };
  const Case cases[] = {{"8000 Hz", 8000.0f, 60}, {"44100 Hz", 44100.0f, 127}, {"48000 Hz", 48000.0f, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rates here are whole numbers, so the cast loses nothing.
    const auto samples = static_cast<std::uint32_t>(c.rate);
    std::uint32_t state = noise_seed(c.note);
    std::uint32_t count = 0;
    std::vector<float> first(samples);
    for (auto& v : first) v = noise_sample(state, count, c.note, c.rate);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(state, noise_seed(c.note));
    // Within the second the sequence does not repeat early.
    EXPECT_NE(first[1], first[0]);
    for (std::uint32_t i = 0; i < samples; ++i) {
      ASSERT_EQ(noise_sample(state, count, c.note, c.rate), first[i]) << "sample " << i;
      ASSERT_GE(first[i], -1.0f);
      ASSERT_LE(first[i], 1.0f);
    }
  }
}

TEST(Oscillator, OutputStaysFiniteAndBounded) {
  // Random phases and steps up to well beyond the Nyquist limit, in both
  // directions, for every shape; the custom weights are a normalised recipe.
  const auto& t = tables();
  const auto weights = build_custom_wave(t.harmonics, {1.0f, 0.5f, 0.3f, 0.2f, 0.1f, 0.1f, 0.05f, 0.05f});
  // The custom shape's bound is the sum of the absolute weights.
  float weight_sum = 0.0f;
  for (float w : weights) weight_sum += std::fabs(w);
  const std::uint32_t seed = 20240607u;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> steps(-1.5f, 1.5f);
  struct Case { const char* name; std::uint8_t shape; float bound; };
  const Case cases[] = {
      {"sine", SHAPE_SINE, 1.0f},
      {"triangle", SHAPE_TRIANGLE, 1.5f},
      {"saw", SHAPE_SAWTOOTH, 1.5f},
      {"square", SHAPE_SQUARE, 1.5f},
      {"custom", SHAPE_CUSTOM, weight_sum},
  };
  for (const auto& c : cases) {
    // The seed is in the trace so a failure can be replayed.
    SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
    float phase = unit(rng);
    for (int i = 0; i < 200000; ++i) {
      // Mostly small audio-rate steps, sometimes extreme ones.
      const float step = (i % 16 == 0) ? steps(rng) : unit(rng) * 0.05f;
      const float out = oscillator_sample(phase, c.shape, t.sine.data(), weights.data(), step);
      ASSERT_TRUE(std::isfinite(out)) << "sample " << i;
      ASSERT_LE(std::fabs(out), c.bound) << "sample " << i << " step " << step;
      // The advanced phase must stay within [0, 1], even after steps of up to ±1.5.
      ASSERT_GE(phase, 0.0f);
      ASSERT_LE(phase, 1.0f);
    }
  }
}

}  // namespace
}  // namespace drovmere
