#include "core/dsp/reverb.hpp"

#include "core/base/tests/support/alloc_probe.hpp"
#include "core/dsp/tests/support/dsp_bounds.hpp"
#include "core/dsp/tests/support/simd_builds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace drovmere {
namespace {

// A slow, obvious model of the network in double precision: the Hadamard
// mix as a full 16 x 16 sum, no flushing.
class ReferenceReverb {
 public:
  // Takes its line and allpass lengths from `shape` (they are checked on
  // their own); everything else is derived here.
  ReferenceReverb(double rate, const Reverb& shape) {
    for (int i = 0; i < 16; ++i) {
      const std::size_t length = shape.lines[i].size();
      lines_[i].assign(length, 0.0);
      gains_[i] = std::pow(10.0, -3.0 * static_cast<double>(length) / (2.4 * rate));
    }
    for (int j = 0; j < 4; ++j) allpasses_[j].assign(shape.allpasses[j].size(), 0.0);
  }

  std::array<double, 2> process(double left, double right) {
    double x = (left + right) * 0.5;
    for (int j = 0; j < 4; ++j) {
      auto& buffer = allpasses_[j];
      const std::size_t pos = ticks_ % buffer.size();
      const double z = buffer[pos];
      const double v = x + 0.7 * z;
      buffer[pos] = v;
      x = z - 0.7 * v;
    }
    std::array<double, 16> taps{};
    for (int i = 0; i < 16; ++i) taps[i] = lines_[i][ticks_ % lines_[i].size()];
    double l = 0.0;
    double r = 0.0;
    for (int i = 0; i < 16; ++i) {
      l += (i % 2 == 0 ? 1.0 : -1.0) * taps[i];
      r += ((i / 2) % 2 == 0 ? 1.0 : -1.0) * taps[i];
    }
    const double output_gain = 0.718 * std::pow(10.0, 0.11);
    for (int k = 0; k < 16; ++k) {
      double h = 0.0;
      for (int i = 0; i < 16; ++i) {
        const double sign = std::popcount(static_cast<unsigned>(i & k)) % 2 == 0 ? 1.0 : -1.0;
        h += sign * gains_[i] * taps[i];
      }
      const double s = (k / 4) % 2 == 0 ? 1.0 : -1.0;
      lines_[k][ticks_ % lines_[k].size()] = 0.25 * s * x + 0.25 * h;
    }
    ++ticks_;
    return {0.25 * output_gain * l, 0.25 * output_gain * r};
  }

 private:
  std::array<std::vector<double>, 16> lines_;
  std::array<std::vector<double>, 4> allpasses_;
  std::array<double, 16> gains_{};
  std::size_t ticks_ = 0;
};

bool all_zero(const Reverb& reverb) {
  for (const auto& line : reverb.lines) {
    for (float v : line) {
      if (v != 0.0f) return false;
    }
  }
  for (const auto& allpass : reverb.allpasses) {
    for (float v : allpass) {
      if (v != 0.0f) return false;
    }
  }
  return true;
}

TEST(Reverb, LineAndAllpassLengthsScaleWithTheRate) {
  struct Case {
    const char* name;
    float rate;
    std::array<std::size_t, 16> lines;
    std::array<std::size_t, 4> allpasses;
  };
  const Case cases[] = {
      // The length times the rate is taken in single precision: 1741 x 44100
      // and 1873 x 44100 are not representable and round down, so those two
      // lines come out one sample short of their nominal length.
      {"44.1 kHz",
       44100.0f,
       {1031, 1153, 1277, 1361, 1499, 1607, 1740, 1872, 1999, 2129, 2269, 2399, 2539, 2677,
        2797, 2953},
       {142, 107, 379, 277}},
      {"48 kHz",
       48000.0f,
       {1122, 1254, 1389, 1481, 1631, 1749, 1894, 2038, 2175, 2317, 2469, 2611, 2763, 2913,
        3044, 3214},
       {154, 116, 412, 301}},
      {"8 kHz",
       8000.0f,
       {187, 209, 231, 246, 271, 291, 315, 339, 362, 386, 411, 435, 460, 485, 507, 535},
       {25, 19, 68, 50}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reverb reverb(c.rate);
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(reverb.lines[i].size(), c.lines[i]) << i;
    for (std::size_t j = 0; j < 4; ++j) {
      EXPECT_EQ(reverb.allpasses[j].size(), c.allpasses[j]) << j;
    }
  }
}

TEST(Reverb, LineGainsGiveSixtyDecibelsInTwoPointFourSeconds) {
  struct Case { const char* name; float rate; };
  const Case cases[] = {{"44.1 kHz", 44100.0f}, {"48 kHz", 48000.0f}, {"8 kHz", 8000.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reverb reverb(c.rate);
    for (std::size_t i = 0; i < 16; ++i) {
      const double length = static_cast<double>(reverb.lines[i].size());
      // One circulation takes length / fs seconds; 2.4 s of them lose 60 dB.
      const double circulations = 2.4 * c.rate / length;
      EXPECT_NEAR(20.0 * std::log10(reverb.line_gain[i]) * circulations, -60.0, 1e-3) << i;
      EXPECT_NEAR(reverb.line_gain[i], std::pow(10.0, -3.0 * length / (2.4 * c.rate)), 1e-6)
          << i;
    }
    EXPECT_NEAR(reverb.output_gain, 0.92496, 1e-5);
  }
}

TEST(Reverb, MatchesAPlainModelOnRandomInput) {
  struct Case { const char* name; float rate; std::uint32_t seed; int samples; };
  const Case cases[] = {
      {"8 kHz", 8000.0f, 1, 40000},
      {"44.1 kHz", 44100.0f, 77, 30000},
      {"48 kHz, one channel only", 48000.0f, 5150, 30000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(::testing::Message() << "seed " << c.seed);
    Reverb reverb(c.rate);
    ReferenceReverb model(c.rate, reverb);
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const bool one_channel = c.seed == 5150;
    double worst = 0.0;
    for (int n = 0; n < c.samples; ++n) {
      const float l = unit(rng);
      const float r = one_channel ? 0.0f : unit(rng);
      const StereoSample tail = reverb.process({l, r});
      const auto expected = model.process(l, r);
      worst = std::max({worst, std::fabs(tail.left - expected[0]),
                        std::fabs(tail.right - expected[1])});
      ASSERT_NEAR(tail.left, expected[0], 1e-4) << "sample " << n;
      ASSERT_NEAR(tail.right, expected[1], 1e-4) << "sample " << n;
    }
    // The tail is not trivially small, so the comparison means something.
    ReferenceReverb probe(c.rate, reverb);
    double energy = 0.0;
    for (int n = 0; n < 8000; ++n) {
      const auto t = probe.process(n % 7 == 0 ? 1.0 : 0.0, 0.0);
      energy += t[0] * t[0];
    }
    EXPECT_GT(energy, 1.0);
    EXPECT_LT(worst, 1e-4);
  }
}

TEST(Reverb, MonoImpulseGivesDifferentTailsThatFallSixtyDecibelsInTwoPointFourSeconds) {
  struct Case { const char* name; float rate; };
  const Case cases[] = {{"44.1 kHz", 44100.0f}, {"48 kHz", 48000.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reverb reverb(c.rate);
    const int window = static_cast<int>(0.2f * c.rate);
    const int early_start = static_cast<int>(0.3f * c.rate);
    const int late_start = static_cast<int>(2.7f * c.rate);
    double early = 0.0;
    double late = 0.0;
    int differing = 0;
    for (int n = 0; n < late_start + window; ++n) {
      const float in = n == 0 ? 1.0f : 0.0f;
      const StereoSample tail = reverb.process({in, in});
      const double e = double{tail.left} * tail.left + double{tail.right} * tail.right;
      if (n >= early_start && n < early_start + window) early += e;
      if (n >= late_start) late += e;
      if (tail.left != tail.right) ++differing;
    }
    EXPECT_GT(differing, window);
    EXPECT_NEAR(10.0 * std::log10(late / early), -60.0, 2.0);
  }
}

TEST(Reverb, SilencedNetworkDecaysToExactZero) {
  // From about -12 dB down to 1e-20 is some 390 dB: 16 s at 60 dB per 2.4 s.
  // Unflushed, the values would linger as denormals for another 20 s or more.
  const float rate = 8000.0f;
  Reverb reverb(rate);
  reverb.process({1.0f, 1.0f});
  int silent_from = -1;
  for (int n = 1; n < static_cast<int>(20.0f * rate); ++n) {
    const StereoSample tail = reverb.process({0.0f, 0.0f});
    if (tail.left != 0.0f || tail.right != 0.0f) silent_from = -1;
    if (silent_from < 0 && all_zero(reverb)) silent_from = n;
    if (silent_from > 0 && n > silent_from + 4000) break;
  }
  ASSERT_GT(silent_from, 0) << "the network still holds non-zero values after 20 s";
  EXPECT_GT(silent_from, static_cast<int>(10.0f * rate));
  EXPECT_TRUE(all_zero(reverb));
}

TEST(Reverb, ResetClearsStateButKeepsLengthsAndGains) {
  Reverb fresh(48000.0f);
  Reverb used(48000.0f);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int n = 0; n < 5000; ++n) used.process({unit(rng), unit(rng)});
  ASSERT_FALSE(all_zero(used));
  used.reset();
  EXPECT_TRUE(all_zero(used));
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_EQ(used.line_pos[i], 0u);
    EXPECT_EQ(used.lines[i].size(), fresh.lines[i].size());
    EXPECT_EQ(used.line_gain[i], fresh.line_gain[i]);
  }
  for (std::size_t j = 0; j < 4; ++j) EXPECT_EQ(used.allpass_pos[j], 0u);
  for (int n = 0; n < 6000; ++n) {
    const float in = n % 1000 == 0 ? 0.5f : 0.0f;
    const StereoSample a = fresh.process({in, -0.25f * in});
    const StereoSample b = used.process({in, -0.25f * in});
    ASSERT_EQ(a.left, b.left) << n;
    ASSERT_EQ(a.right, b.right) << n;
  }
}

// Silence stays exactly silent; extreme and random input stays finite and
// within a loose multiple of the input's peak.
TEST(Reverb, OutputStaysFiniteAndBounded) {
  // The network is lossy and its mix orthonormal, so its response stays
  // within a few times the input; 8 leaves room for resonant build-up.
  const float bound_factor = 8.0f;
  const std::uint32_t seed = 31337;
  for (auto& signal : test::bounds_signals(seed)) {
    SCOPED_TRACE(signal.name);
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Reverb reverb(44100.0f);
    float worst = 0.0f;
    float peak = 0.0f;
    for (int n = 0; n < 3 * 44100; ++n) {
      const test::StereoFrame in = signal.frame(static_cast<std::size_t>(n));
      peak = std::max({peak, std::fabs(in.left), std::fabs(in.right)});
      const StereoSample tail = reverb.process({in.left, in.right});
      ASSERT_TRUE(std::isfinite(tail.left) && std::isfinite(tail.right)) << "sample " << n;
      worst = std::max({worst, std::fabs(tail.left), std::fabs(tail.right)});
      if (signal.silent) {
        ASSERT_EQ(tail.left, 0.0f);
        ASSERT_EQ(tail.right, 0.0f);
      }
    }
    EXPECT_LE(worst, bound_factor * peak);
  }
}

// The shared input-bounds run: output within 8 times the input's peak, the
// same loose bound as above.
class ReverbBounds : public test::DspBoundsTest {
 protected:
  void reset_unit() override { reverb_.reset(); }
  test::StereoFrame process_frame(test::StereoFrame in) override {
    const StereoSample tail = reverb_.process({in.left, in.right});
    return {tail.left, tail.right};
  }
  float output_bound(float input_peak) const override { return 8.0f * input_peak; }
  Reverb reverb_{44100.0f};
};

TEST_F(ReverbBounds, StaysFiniteAndBoundedOnSharedSignals) { run_bounds_checks(); }

// Equal bit patterns; two NaNs count as equal, since which operand's NaN an
// instruction passes on (and so its sign) depends on how the compiler
// orders the operands of a sum, not on the arithmetic.
bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// The block form against the sample-by-sample one: random bursts, tiny
// values, NaN and infinity, long silences (into the skipped state and out of
// it), in blocks of every length up to the capacity; tails and the whole
// state bit for bit.
TEST(Reverb, BlocksGiveTheBitsOfSampleBySample) {
  struct Case {
    const char* name;
    float rate;
    std::uint32_t seed;
  };
  const Case cases[] = {
      {"8 kHz (allpasses shorter than a block)", 8000.0f, 1},
      {"44.1 kHz", 44100.0f, 2},
      {"96 kHz", 96000.0f, 3},
  };
  for (const auto& [c, build] : test::in_every_build(cases)) {
    SCOPED_TRACE(::testing::Message() << c.name << ", seed " << c.seed << ", " << simd_build_name(build));
    Reverb by_sample(c.rate);
    Reverb by_block(c.rate);
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    bool skipped = false;
    std::size_t n = 0;
    // Burst, 18 s of silence (the network decays to exact zeros), oddities,
    // silence again.
    const auto input = [&](std::size_t i) -> StereoSample {
      const std::size_t second = i / static_cast<std::size_t>(c.rate);
      if (second == 0) return {unit(rng), unit(rng)};
      if (second == 19) {
        switch (i % 997) {
          case 0: return {std::numeric_limits<float>::quiet_NaN(), 0.0f};
          case 1: return {std::numeric_limits<float>::infinity(), 0.0f};
          case 2: return {1e-30f, -1e-30f};
          case 3: return {-0.0f, -0.0f};
          default: return {unit(rng) * 1e-19f, 0.0f};
        }
      }
      return {0.0f, 0.0f};
    };
    const std::size_t total = static_cast<std::size_t>(22.0f * c.rate);
    std::array<float, Reverb::BLOCK_CAPACITY> left{};
    std::array<float, Reverb::BLOCK_CAPACITY> right{};
    std::array<float, Reverb::BLOCK_CAPACITY> tail_left{};
    std::array<float, Reverb::BLOCK_CAPACITY> tail_right{};
    while (n < total) {
      // Half the blocks whole (worked on in the lines themselves where they
      // do not wrap), the rest of every length.
      const std::size_t length = rng() % 2 == 0 ? Reverb::BLOCK_CAPACITY : 1 + rng() % Reverb::BLOCK_CAPACITY;
      const std::size_t frames = std::min<std::size_t>(length, total - n);
      for (std::size_t t = 0; t < frames; ++t) {
        const StereoSample in = input(n + t);
        left[t] = in.left;
        right[t] = in.right;
      }
      skipped = skipped || by_block.quiet_writes >= by_block.longest;
      by_block.process_block(left.data(), right.data(), tail_left.data(), tail_right.data(), frames, build);
      for (std::size_t t = 0; t < frames; ++t) {
        const StereoSample expected = by_sample.process({left[t], right[t]});
        ASSERT_TRUE(same_bits(tail_left[t], expected.left)) << n + t << ": " << tail_left[t] << " " << expected.left;
        ASSERT_TRUE(same_bits(tail_right[t], expected.right)) << n + t << ": " << tail_right[t] << " " << expected.right;
      }
      n += frames;
    }
    EXPECT_TRUE(skipped) << "the silent network was never skipped";
    for (std::size_t i = 0; i < Reverb::LINE_COUNT; ++i) {
      ASSERT_TRUE(std::equal(by_block.lines[i].begin(), by_block.lines[i].end(), by_sample.lines[i].begin(), same_bits))
          << i;
    }
    for (std::size_t j = 0; j < Reverb::ALLPASS_COUNT; ++j) {
      ASSERT_TRUE(std::equal(by_block.allpasses[j].begin(), by_block.allpasses[j].end(),
                             by_sample.allpasses[j].begin(), same_bits))
          << j;
    }
    EXPECT_EQ(by_block.line_pos, by_sample.line_pos);
    EXPECT_EQ(by_block.allpass_pos, by_sample.allpass_pos);
  }
}

TEST(Reverb, AudioThreadFunctionsAllocateNothing) {
  Reverb reverb(48000.0f);
  const test::AllocationProbe probe;
  for (int n = 0; n < 4096; ++n) reverb.process({n % 64 == 0 ? 1.0f : 0.0f, 0.25f});
  reverb.reset();
  reverb.process({1.0f, 1.0f});
  const std::array<float, Reverb::BLOCK_CAPACITY> ones = [] {
    std::array<float, Reverb::BLOCK_CAPACITY> a{};
    a.fill(1.0f);
    return a;
  }();
  std::array<float, Reverb::BLOCK_CAPACITY> tail_left{};
  std::array<float, Reverb::BLOCK_CAPACITY> tail_right{};
  reverb.process_block(ones.data(), ones.data(), tail_left.data(), tail_right.data(), ones.size(), best_simd_build());
  EXPECT_EQ(probe.allocations(), 0u);
}

}  // namespace
}  // namespace drovmere
