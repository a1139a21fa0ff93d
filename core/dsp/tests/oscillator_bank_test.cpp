// The oscillator banks against the direct formula: every lane of a bank
// must give exactly what oscillator_sample gives for that copy, output and
// advanced phase, bit for bit, in every build the processor can run.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/dsp/oscillator_bank.hpp"

namespace drovmere {
namespace {

using Lanes = std::array<float, UNISON_LANES>;

// The harmonic tables are built from the sine table, so the sine table has to be filled first;
// both start zeroed.
struct Tables {
  Tables() {
    build_sine_table(sine);
    build_harmonic_tables(sine, harmonics);
  }
  SineTable sine{};
  HarmonicTables harmonics{};
};

// A function-local static is built on first use and then shared by every test.
const Tables& tables() {
  static const Tables t;
  return t;
}

// Bit patterns, so that NaN lanes and signed zeros compare too.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

using CustomBuild = void (*)(float*, const float*, const float*, const float*, float*) noexcept;

// Runs `samples` steps of a bank build and of oscillator_sample side by side
// from the same phases, comparing every lane at every step.
void expect_custom_matches(CustomBuild build, Lanes phases, const Lanes& steps,
                           const std::array<float, HARMONIC_COUNT>& weights, int samples) {
  // reference advances through oscillator_sample while the bank advances phases in place. Both
  // start equal, so any drift in a lane shows up at the step where it first happens. ASSERT stops
  // the run at the first mismatch, naming the sample and the lane.
  Lanes reference = phases;
  for (int s = 0; s < samples; ++s) {
    Lanes out{};
    // The arguments are the phases (read and advanced), the steps, the sine table, the weights and
    // the output lanes.
    build(phases.data(), steps.data(), tables().sine.data(), weights.data(), out.data());
    for (std::size_t l = 0; l < UNISON_LANES; ++l) {
      const float expected =
          oscillator_sample(reference[l], SHAPE_CUSTOM, tables().sine.data(), weights.data(), steps[l]);
      ASSERT_EQ(bits(out[l]), bits(expected)) << "sample " << s << " lane " << l << ": " << out[l] << " vs " << expected;
      // The advanced phase must match bit for bit too, or later samples would diverge even though
      // this output agreed.
      ASSERT_EQ(bits(phases[l]), bits(reference[l])) << "sample " << s << " lane " << l;
    }
  }
}

// available is false for a build the processor can't run, and such a build is skipped rather than
// called.
struct Build {
  const char* name;
  CustomBuild run;
  bool available;
};

// custom_bank is always tested; the AVX2 build is tested only when bank_has_avx2() reports
// support.
std::array<Build, 3> builds() {
  return {{{"chosen by the processor", custom_bank, true},
           {"baseline", custom_bank_baseline, true},
           {"avx2", custom_bank_avx2, bank_has_avx2()}}};
}

// floor_exact must equal std::floor bit for bit. −0.0 stays −0.0 and −0.5 goes to −1. 8388607.5 is
// 2^23 − 0.5, so it still has a fraction, while 8388608 and beyond are already whole. ±3e9 lies
// outside the 32-bit integer range. NaN is checked with isnan only, since its bits need not match.
TEST(OscillatorBank, FloorMatchesTheLibrary) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float cases[] = {0.0f,  -0.0f, 0.5f,  -0.5f,      1.0f,      -1.0f,       2.999999f, -2.999999f,
                         1e-30f, -1e-30f, 8388607.5f, -8388607.5f, 8388608.0f, -8388609.0f, 3e9f, -3e9f,
                         inf,   -inf,  nan};
  for (const float x : cases) {
    SCOPED_TRACE(x);
    const float expected = std::floor(x);
    const float got = floor_exact(x);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(got));
    } else {
      EXPECT_EQ(bits(got), bits(expected));
    }
  }
}

TEST(OscillatorBank, CustomLanesMatchTheDirectFormula) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    Lanes phases;
    Lanes steps;
    std::array<float, HARMONIC_COUNT> weights;
  };
  const std::array<float, HARMONIC_COUNT> all_up = {0.3f, 0.2f, 0.15f, 0.1f, 0.1f, 0.08f, 0.05f, 0.02f};
  const std::array<float, HARMONIC_COUNT> gaps = {1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.25f, 0.0f, 0.125f};
  // The last listed lane of several cases has step 0. The NaN case checks that a NaN phase or step
  // in one lane leaves the other lanes exact. Steps near 0.45 push upper harmonics past h × step =
  // 0.5.
  std::vector<Case> cases = {
      {"low notes, every harmonic", {0.0f, 0.43f, 0.81f, 0.17f, 0.62f, 0.29f, 0.94f, 0.0f},
       {0.001f, 0.0011f, 0.0012f, 0.0013f, 0.0014f, 0.0015f, 0.0016f, 0.0f}, all_up},
      {"upper harmonics fading and left out", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f},
       {0.05f, 0.06f, 0.07f, 0.09f, 0.12f, 0.2f, 0.3f, 0.45f}, all_up},
      {"negative steps (deep FM)", {0.9f, 0.0f, 0.5f, 0.25f, 0.75f, 0.33f, 0.66f, 0.99f},
       {-0.01f, -0.3f, 0.02f, -0.001f, -0.6f, 0.7f, -0.04f, 0.0001f}, gaps},
      {"steps of whole cycles and more", {0.0f, 0.5f, 1.0f, 0.999999f, 0.0f, 0.25f, 0.5f, 0.75f},
       {1.0f, -1.0f, 2.5f, -3.25f, 100.0f, 0.5f, -0.5f, 0.0f}, gaps},
      {"a NaN lane beside ordinary ones", {0.2f, nan, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f},
       {0.002f, 0.002f, nan, 0.002f, 0.002f, 0.002f, 0.002f, 0.002f}, all_up},
      {"silent shape", {0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f},
       {0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f}, {}},
  };
  // Seeded random lanes; the seed is in the case name for a replay.
  std::mt19937 rng(20261214);
  std::uniform_real_distribution<float> phase(0.0f, 1.0f);
  std::uniform_real_distribution<float> step(-0.6f, 0.6f);
  std::uniform_real_distribution<float> weight(0.0f, 1.0f);
  for (int r = 0; r < 40; ++r) {
    Case c{"random " + std::to_string(r) + " (seed 20261214)", {}, {}, {}};
    for (auto& p : c.phases) p = phase(rng);
    // Even rounds scale steps by 0.05, keeping them within ±0.03. Odd rounds use the full ±0.6,
    // beyond half a cycle.
    for (auto& s : c.steps) s = r % 2 == 0 ? step(rng) * 0.05f : step(rng);
    // About three in ten weights are set to 0; a nonzero weight takes a second, separate draw.
    for (auto& w : c.weights) w = weight(rng) < 0.3f ? 0.0f : weight(rng);
    cases.push_back(c);
  }
  // Every case runs 300 steps in each build the processor supports.
  for (const Build& build : builds()) {
    if (!build.available) continue;
    SCOPED_TRACE(build.name);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      expect_custom_matches(build.run, c.phases, c.steps, c.weights, 300);
    }
  }
}

// Both oscillators at once: each bank of the pair exactly as the direct
// formula, whichever road each of the two would take alone.
TEST(OscillatorBank, CustomPairMatchesTheDirectFormula) {
  struct Case {
    const char* name;
    Lanes phases1;
    Lanes steps1;
    Lanes phases2;
    Lanes steps2;
  };
  // Mixing low_steps and high_steps gives each bank of the pair a step range different from its
  // partner's; the high set reaches 0.45.
  const Lanes low_steps = {0.001f, 0.0011f, 0.0012f, 0.0013f, 0.0014f, 0.0015f, 0.0016f, 0.0f};
  const Lanes high_steps = {0.05f, 0.06f, 0.07f, 0.09f, 0.12f, 0.2f, 0.3f, 0.45f};
  const Lanes phases = {0.0f, 0.43f, 0.81f, 0.17f, 0.62f, 0.29f, 0.94f, 0.0f};
  const Lanes other_phases = {0.0f, 0.71f, 0.36f, 0.88f, 0.05f, 0.53f, 0.24f, 0.0f};
  const Case cases[] = {
      {"both low", phases, low_steps, other_phases, low_steps},
      {"first high", phases, high_steps, other_phases, low_steps},
      {"second high", phases, low_steps, other_phases, high_steps},
      {"negative steps", phases, {-0.001f, -0.002f, 0.003f, -0.004f, 0.005f, -0.006f, 0.007f, 0.0f}, other_phases,
       {0.002f, -0.03f, 0.001f, 0.0f, -0.0005f, 0.04f, -0.02f, 0.01f}},
  };
  const std::array<float, HARMONIC_COUNT> weights = {0.3f, 0.2f, 0.15f, 0.0f, 0.1f, 0.08f, 0.05f, 0.02f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lanes p1 = c.phases1;
    Lanes p2 = c.phases2;
    Lanes r1 = c.phases1;
    Lanes r2 = c.phases2;
    // 2000 steps run each pair through many wraps, and both outputs and both phase sets are
    // checked at every step.
    for (int s = 0; s < 2000; ++s) {
      Lanes o1{};
      Lanes o2{};
      custom_bank_pair(p1.data(), c.steps1.data(), p2.data(), c.steps2.data(), tables().sine.data(), weights.data(),
                       o1.data(), o2.data());
      for (std::size_t l = 0; l < UNISON_LANES; ++l) {
        const float e1 = oscillator_sample(r1[l], SHAPE_CUSTOM, tables().sine.data(), weights.data(), c.steps1[l]);
        const float e2 = oscillator_sample(r2[l], SHAPE_CUSTOM, tables().sine.data(), weights.data(), c.steps2[l]);
        ASSERT_EQ(bits(o1[l]), bits(e1)) << "sample " << s << " lane " << l;
        ASSERT_EQ(bits(o2[l]), bits(e2)) << "sample " << s << " lane " << l;
        ASSERT_EQ(bits(p1[l]), bits(r1[l])) << "sample " << s << " lane " << l;
        ASSERT_EQ(bits(p2[l]), bits(r2[l])) << "sample " << s << " lane " << l;
      }
    }
  }
}

// The sine path passes nullptr as weights to oscillator_sample, relying on the sine shape not
// reading them. Unlike the custom test, NaN outputs and NaN phases are compared with isnan, and
// only non-NaN values are compared bit for bit. The second case puts steps of ±1e-7 next to the
// wrap points 0.999 and 0.001.
TEST(OscillatorBank, SineLanesMatchTheDirectFormula) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Lanes phases;
    Lanes steps;
  };
  const Case cases[] = {
      {"ordinary", {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f},
       {0.001f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f, 0.008f}},
      {"negative and large steps", {0.9f, 0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.999f, 0.001f},
       {-0.01f, -0.5f, 0.5f, 3.75f, -2.25f, 0.0f, 1e-7f, -1e-7f}},
      {"NaN lanes", {nan, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f},
       {0.01f, nan, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f, 0.01f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lanes phases = c.phases;
    Lanes reference = c.phases;
    for (int s = 0; s < 300; ++s) {
      Lanes out{};
      sine_bank(phases.data(), c.steps.data(), tables().sine.data(), out.data());
      for (std::size_t l = 0; l < UNISON_LANES; ++l) {
        const float expected = oscillator_sample(reference[l], SHAPE_SINE, tables().sine.data(), nullptr, c.steps[l]);
        if (std::isnan(expected)) {
          ASSERT_TRUE(std::isnan(out[l])) << s << " " << l;
        } else {
          ASSERT_EQ(bits(out[l]), bits(expected)) << s << " " << l;
        }
        ASSERT_EQ(std::isnan(phases[l]), std::isnan(reference[l])) << s << " " << l;
        if (!std::isnan(reference[l])) {
          ASSERT_EQ(bits(phases[l]), bits(reference[l])) << s << " " << l;
        }
      }
    }
  }
}

}  // namespace
}  // namespace drovmere
