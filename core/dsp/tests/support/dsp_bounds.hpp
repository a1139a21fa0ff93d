#pragma once
// Input-bounds fixture for DSP units: every unit must give finite output,
// within a bound the unit states, for silence, extreme values and random
// input. A unit's test derives from DspBoundsTest, says how to reset it and
// process one stereo frame, and runs run_bounds_checks() in a one-line test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace drovmere::test {

// A NaN input sample or setting.
inline constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

struct StereoFrame {
  float left = 0.0f;
  float right = 0.0f;
};

// One input signal of the bounds run: frame i of it, and whether it is
// silence throughout.
struct BoundsSignal {
  const char* name;
  std::function<StereoFrame(std::size_t)> frame;
  bool silent = false;
};

// The signals every unit goes through. Random signals draw from a generator
// seeded with `seed`, so a failure can be replayed.
inline std::vector<BoundsSignal> bounds_signals(std::uint64_t seed) {
  auto rng = std::make_shared<std::mt19937_64>(seed);
  auto uniform = [rng](float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(*rng);
  };
  return {
      {"silence", [](std::size_t) { return StereoFrame{0.0f, 0.0f}; }, true},
      {"full-scale DC", [](std::size_t) { return StereoFrame{1.0f, 1.0f}; }},
      {"negative full-scale DC", [](std::size_t) { return StereoFrame{-1.0f, -1.0f}; }},
      {"Nyquist square, opposite channels",
       [](std::size_t i) {
         const float s = (i % 2 == 0) ? 1.0f : -1.0f;
         return StereoFrame{s, -s};
       }},
      {"extreme values",
       [uniform](std::size_t) mutable {
         const float l = uniform(-1.0f, 1.0f) < 0.0f ? -1e6f : 1e6f;
         const float r = uniform(-1.0f, 1.0f) < 0.0f ? -1e6f : 1e6f;
         return StereoFrame{l, r};
       }},
      {"impulses", [](std::size_t i) { return StereoFrame{i % 500 == 0 ? 1.0f : 0.0f, i % 700 == 0 ? -1.0f : 0.0f}; }},
      {"tiny and subnormal values",
       [](std::size_t i) {
         const float s = (i % 2 == 0) ? 1e-30f : -1e-40f;
         return StereoFrame{s, -s};
       }},
      {"random full scale", [uniform](std::size_t) mutable {
         const float l = uniform(-1.0f, 1.0f);
         return StereoFrame{l, uniform(-1.0f, 1.0f)};
       }},
      {"random, same on both channels", [uniform](std::size_t) mutable {
         const float v = uniform(-1.0f, 1.0f);
         return StereoFrame{v, v};
       }},
      {"random loud", [uniform](std::size_t) mutable {
         const float l = uniform(-100.0f, 100.0f);
         return StereoFrame{l, uniform(-100.0f, 100.0f)};
       }},
      {"loud burst, then silence",
       [uniform](std::size_t i) mutable {
         if (i >= 1000) return StereoFrame{0.0f, 0.0f};
         const float l = uniform(-10.0f, 10.0f);
         return StereoFrame{l, uniform(-10.0f, 10.0f)};
       }},
  };
}

class DspBoundsTest : public ::testing::Test {
 protected:
  // Returns the unit to its initial state.
  virtual void reset_unit() = 0;
  // Processes one stereo frame.
  virtual StereoFrame process_frame(StereoFrame in) = 0;
  // The largest output magnitude allowed for an input whose largest
  // magnitude so far is `input_peak`.
  virtual float output_bound(float input_peak) const = 0;
  // Whether silence from the initial state must give exactly 0.
  virtual bool silence_gives_zero() const { return true; }
  virtual std::size_t frames_per_signal() const { return 8192; }

  void run_bounds_checks(std::uint64_t seed = 0x5EED) {
    for (auto& signal : bounds_signals(seed)) {
      SCOPED_TRACE(::testing::Message() << "signal \"" << signal.name << "\", seed " << seed);
      reset_unit();
      float input_peak = 0.0f;
      for (std::size_t i = 0; i < frames_per_signal(); ++i) {
        const StereoFrame in = signal.frame(i);
        input_peak = std::fmax(input_peak, std::fmax(std::fabs(in.left), std::fabs(in.right)));
        const StereoFrame out = process_frame(in);
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << "frame " << i;
        const float bound = output_bound(input_peak);
        ASSERT_LE(std::fabs(out.left), bound) << "frame " << i;
        ASSERT_LE(std::fabs(out.right), bound) << "frame " << i;
        if (signal.silent && silence_gives_zero()) {
          ASSERT_EQ(out.left, 0.0f) << "frame " << i;
          ASSERT_EQ(out.right, 0.0f) << "frame " << i;
        }
      }
    }
  }
};

}  // namespace drovmere::test
