/*
 * Tests the stereo delay and its table of tempo-synced note lengths. Most tests follow the control
 * flow the delay expects: update_time once per control period moves delay_samples_start and
 * delay_samples_end, and process then runs once per sample with a time read between them through
 * test::delay_samples_at. reset and snap_time put both ends straight onto a target; otherwise the
 * time glides toward it. Other tests check echo levels, read clamping and interpolation, decay to
 * exact zero, bounded output, block processing that matches sample-by-sample processing bit for
 * bit in each SIMD build, and that audio-thread calls make no allocations.
 */
#include "core/dsp/delay.hpp"
#include "core/dsp/sync_divisions.hpp"

#include "core/base/tests/support/alloc_probe.hpp"
#include "core/dsp/tests/support/delay_time.hpp"
#include "core/dsp/tests/support/dsp_bounds.hpp"
#include "core/dsp/tests/support/simd_builds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace drovmere {
namespace {

using test::NAN_F;
constexpr std::uint32_t TEMPO_120 = 120000;  // thousandths of a beat per minute

// A delay whose time is `samples` at once and stays there.
StereoDelay delay_at(float rate, float seconds) {
  StereoDelay delay(rate);
  // reset puts both ends of the glide on the target for these arguments. The update_time after it
  // lands on the target at once, with no glide, because it is the first period after a reset.
  delay.reset(0.0f, seconds, TEMPO_120);
  delay.update_time(0.0f, seconds, TEMPO_120);
  return delay;
}

TEST(SyncDivisions, HoldsTheNoteLengthOfEachSetting) {
  struct Case { const char* name; std::uint32_t setting; float beats; };
  const Case cases[] = {
      {"1/32", 1, 0.125f},          {"1/16 triplet", 2, 1.0f / 6.0f},
      {"1/16", 3, 0.25f},           {"1/8 triplet", 4, 1.0f / 3.0f},
      {"dotted 1/16", 5, 0.375f},   {"1/8", 6, 0.5f},
      {"1/4 triplet", 7, 2.0f / 3.0f}, {"dotted 1/8", 8, 0.75f},
      {"1/4", 9, 1.0f},             {"1/2 triplet", 10, 4.0f / 3.0f},
      {"dotted 1/4", 11, 1.5f},     {"1/2", 12, 2.0f},
      {"dotted 1/2", 13, 3.0f},     {"1 bar", 14, 4.0f},
      {"2 bars", 15, 8.0f},         {"4 bars", 16, 16.0f},
      {"above 16 reads as 16", 17, 16.0f}, {"far above 16", 4000000000u, 16.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings run 1 to 16, and any larger value, even one near the top of uint32, gives the 16
    // beats of setting 16.
    EXPECT_FLOAT_EQ(sync_division_beats(c.setting), c.beats);
  }
}

TEST(StereoDelay, LineLengthIsOneAndAHalfSecondsPlusPadding) {
  struct Case { const char* name; float rate; std::size_t length; };
  const Case cases[] = {
      {"44.1 kHz", 44100.0f, 66218},
      {"48 kHz", 48000.0f, 72068},
      {"8 kHz", 8000.0f, 12068},
      {"96 kHz", 96000.0f, 144068},
      {"odd rate", 22051.0f, 33144},  // trunc(33076.5) + 68
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StereoDelay delay(c.rate);
    // The length is trunc(1.5 × rate) + 68. At 48 kHz that is 72000 + 68 = 72068.
    EXPECT_EQ(delay.line_length(), c.length);
    EXPECT_EQ(delay.line_right.size(), c.length);
  }
}

TEST(StereoDelay, TargetFollowsSyncSettingAndTempo) {
  struct Case {
    const char* name;
    float rate;
    float sync;
    float time;
    std::uint32_t tempo;
    double seconds;
  };
  // Synced times are beats × 60000 / tempo seconds, where tempo is in thousandths of a BPM, kept
  // between 0.03 s and 1.5 s. For example, 1/8 at 20 BPM is 0.5 × 3 = 1.5 s, and 2/1 at 400 BPM is
  // 8 × 0.15 = 1.2 s. A setting of 0 or below, or NaN, uses the free time, which has no 0.03 s
  // floor.
  const Case cases[] = {
      {"1/8 at 120 BPM", 48000.0f, 6.0f, 0.28f, 120000, 0.25},
      {"1/8 at 20 BPM", 48000.0f, 6.0f, 0.28f, 20000, 1.5},
      {"4/1 at 120 BPM asks 8 s", 48000.0f, 16.0f, 0.28f, 120000, 1.5},
      {"1/32 at 400 BPM asks 0.01875 s", 48000.0f, 1.0f, 0.28f, 400000, 0.03},
      {"1/4 at 120 BPM", 44100.0f, 9.0f, 1.0f, 120000, 0.5},
      {"1/16 triplet at 120 BPM", 48000.0f, 2.0f, 0.28f, 120000, 1.0 / 12.0},
      {"2/1 at 400 BPM", 48000.0f, 15.0f, 0.28f, 400000, 1.2},
      {"setting 17 reads as 4/1", 48000.0f, 17.0f, 0.28f, 400000, 1.5},
      {"fraction of a setting truncates", 48000.0f, 6.9f, 0.28f, 120000, 0.25},
      {"off uses delay time", 8000.0f, 0.0f, 0.03f, 120000, 0.03},
      {"negative setting is off", 48000.0f, -3.0f, 0.5f, 120000, 0.5},
      {"NaN setting is off", 48000.0f, NAN_F, 0.5f, 120000, 0.5},
      {"free time is not limited to the sync range", 48000.0f, 0.0f, 0.01f, 120000, 0.01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StereoDelay delay(c.rate);
    const double expected = c.seconds * c.rate;
    // The tolerance is relative (one part in a million of the expected sample count), so it scales
    // with the rate and the time.
    EXPECT_NEAR(delay.target_samples(c.sync, c.time, c.tempo), expected, expected * 1e-6);
  }
  // A hand-checked value at a low rate: 0.03 s at 8000 Hz is 240 samples.
  StereoDelay slow(8000.0f);
  EXPECT_FLOAT_EQ(slow.target_samples(0.0f, 0.03f, TEMPO_120), 240.0f);
}

TEST(StereoDelay, TimeGlidesAtMostSixteenSamplesPerPeriod) {
  struct Case {
    const char* name;
    float rate;
    float from;
    float to;
    int periods;
  };
  // The period counts follow from a 16-sample step. At 48 kHz, 0.28 s to 0.56 s is 13440 to 26880
  // samples, so 13440 / 16 = 840 periods. A gap of 4.8 samples (12000 to 12004.8) takes a single
  // period.
  const Case cases[] = {
      {"0.28 s to 0.56 s at 48 kHz", 48000.0f, 0.28f, 0.56f, 840},
      {"0.56 s to 0.28 s at 48 kHz", 48000.0f, 0.56f, 0.28f, 840},
      {"30 ms to 50 ms at 8 kHz", 8000.0f, 0.03f, 0.05f, 10},
      {"less than one step", 48000.0f, 0.25f, 0.2501f, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StereoDelay delay = delay_at(c.rate, c.from);
    const float target = delay.target_samples(0.0f, c.to, TEMPO_120);
    int periods = 0;
    // The cap of 100000 periods ends the loop if the glide never reaches the target exactly.
    while (delay.delay_samples_end != target && periods < 100000) {
      delay.update_time(0.0f, c.to, TEMPO_120);
      ++periods;
      // Each period's glide segment, end minus start, must stay within 16 samples.
      ASSERT_LE(std::fabs(delay.delay_samples_end - delay.delay_samples_start), 16.0f);
    }
    EXPECT_EQ(periods, c.periods);
    // Once there it stays, start and end alike.
    delay.update_time(0.0f, c.to, TEMPO_120);
    EXPECT_EQ(delay.delay_samples_start, target);
    EXPECT_EQ(delay.delay_samples_end, target);
  }
}

TEST(StereoDelay, PerSampleTimeInterpolatesOverThePeriod) {
  StereoDelay delay = delay_at(48000.0f, 0.28f);  // 13440 samples
  // The target is 48000 samples, so the end moves from 13440 to 13456, one full step.
  delay.update_time(0.0f, 1.0f, TEMPO_120);       // end moves up by 16
  struct Case { const char* name; float fraction; float samples; };
  // The time is start + (end − start) × fraction. At 31/32 this gives 13440 + 16 × 31/32 =
  // 13455.5.
  const Case cases[] = {
      {"period start", 0.0f, 13440.0f},
      {"quarter", 8.0f / 32.0f, 13444.0f},
      {"half", 16.0f / 32.0f, 13448.0f},
      {"last sample", 31.0f / 32.0f, 13455.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(test::delay_samples_at(delay, c.fraction), c.samples);
  }
}

// After a reset, the settings in force at the first control period give the
// delay time at once; the glide from the reset's default does not happen.
TEST(StereoDelay, FirstPeriodAfterResetStartsAtTarget) {
  struct Case {
    const char* name;
    float sync_at_reset;
    float time_at_reset;
    std::uint32_t tempo_at_reset;
    float sync;
    float time;
    std::uint32_t tempo;
    double seconds;
  };
  // In "sequence with a slower tempo", setting 9 is 1 beat, which is 1 s at 60 BPM (tempo 60000).
  const Case cases[] = {
      {"patch with a long free time", 0.0f, 0.28f, 120000, 0.0f, 1.0f, 120000, 1.0},
      {"patch with a short free time", 0.0f, 0.28f, 120000, 0.0f, 0.03f, 120000, 0.03},
      {"patch with a synced time", 0.0f, 0.28f, 120000, 6.0f, 0.28f, 120000, 0.25},
      {"sequence with a slower tempo", 0.0f, 0.28f, 120000, 9.0f, 0.28f, 60000, 1.0},
      {"nothing changed", 0.0f, 0.28f, 120000, 0.0f, 0.28f, 120000, 0.28},
  };
  const float rate = 48000.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StereoDelay delay(rate);
    // Some history first, so the reset has something to undo.
    delay.update_time(0.0f, 0.5f, TEMPO_120);
    delay.update_time(0.0f, 1.5f, TEMPO_120);
    // Writing a sample moves the write positions and puts a value in the lines, so the checks
    // below show that reset returns both to zero.
    delay.process({1.0f, -1.0f}, test::delay_samples_at(delay, 0.0f), 0.5f);

    delay.reset(c.sync_at_reset, c.time_at_reset, c.tempo_at_reset);
    const float at_reset = delay.target_samples(c.sync_at_reset, c.time_at_reset,
                                                c.tempo_at_reset);
    EXPECT_EQ(delay.delay_samples_start, at_reset);
    EXPECT_EQ(delay.delay_samples_end, at_reset);
    EXPECT_EQ(delay.write_pos_left, 0u);
    EXPECT_EQ(delay.write_pos_right, 0u);
    EXPECT_EQ(delay.line_left[0], 0.0f);
    EXPECT_EQ(delay.line_right[0], 0.0f);

    // This is the first update after the reset. It goes straight to the new target from whatever
    // the reset's own settings gave.
    delay.update_time(c.sync, c.time, c.tempo);
    const double expected = c.seconds * rate;
    EXPECT_NEAR(delay.delay_samples_start, expected, expected * 1e-6);
    EXPECT_NEAR(delay.delay_samples_end, expected, expected * 1e-6);

    // Later changes glide again.
    const float before = delay.delay_samples_end;
    // The next change glides again: start stays at the old end and end rises by one 16-sample
    // step.
    delay.update_time(0.0f, 1.5f, TEMPO_120);
    EXPECT_EQ(delay.delay_samples_start, before);
    EXPECT_EQ(delay.delay_samples_end, before + 16.0f);
  }
}

TEST(StereoDelay, ConstructionBehavesLikeReset) {
  StereoDelay delay(44100.0f);
  // A new delay starts with both ends at zero. The first update then acts as it does after a reset
  // and jumps straight to 0.7 s.
  EXPECT_EQ(delay.delay_samples_start, 0.0f);
  EXPECT_EQ(delay.delay_samples_end, 0.0f);
  delay.update_time(0.0f, 0.7f, TEMPO_120);
  EXPECT_FLOAT_EQ(delay.delay_samples_start, 0.7f * 44100.0f);
  EXPECT_FLOAT_EQ(delay.delay_samples_end, 0.7f * 44100.0f);
}

TEST(StereoDelay, SnapTimeLandsOnTargetAndKeepsTheEchoes) {
  StereoDelay delay = delay_at(8000.0f, 0.5f);
  // With feedback 0 and an empty line, the impulse is written as it is at position 0. The snap
  // below must leave it there.
  delay.process({1.0f, 0.0f}, 4000.0f, 0.0f);
  delay.update_time(0.0f, 1.0f, TEMPO_120);  // gliding
  ASSERT_EQ(delay.delay_samples_end, 4016.0f);
  // Setting 12 is 2 beats, which at 120 BPM is 1 s, or 8000 samples at 8 kHz. The free time of 0.5
  // s is ignored because sync is on.
  delay.snap_time(12.0f, 0.5f, TEMPO_120);  // "1/2" at 120 BPM: 1 s
  EXPECT_EQ(delay.delay_samples_start, 8000.0f);
  EXPECT_EQ(delay.delay_samples_end, 8000.0f);
  EXPECT_EQ(delay.line_left[0], 1.0f);
}

TEST(StereoDelay, ImpulseGivesDecayingEchoesOnItsOwnChannel) {
  struct Case {
    const char* name;
    float rate;
    float delay_samples;
    float feedback;
    bool into_left;
  };
  const Case cases[] = {
      {"ten samples, half feedback, left", 8000.0f, 10.0f, 0.5f, true},
      {"one sample, half feedback, right", 8000.0f, 1.0f, 0.5f, false},
      {"480 samples, 0.8 feedback, left", 48000.0f, 480.0f, 0.8f, true},
      {"no feedback, one echo", 44100.0f, 7.0f, 0.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StereoDelay delay(c.rate);
    const int period = static_cast<int>(c.delay_samples);
    // Four echo periods and a few samples past them. With feedback 0, every echo after the first
    // is checked against exact zero.
    const int total = period * 4 + 3;
    float expected_echo = 1.0f;
    for (int n = 0; n < total; ++n) {
      const float in = n == 0 ? 1.0f : 0.0f;
      const StereoSample input = c.into_left ? StereoSample{in, 0.0f} : StereoSample{0.0f, in};
      const StereoSample out = delay.process(input, c.delay_samples, c.feedback);
      const float near = c.into_left ? out.left : out.right;
      const float far = c.into_left ? out.right : out.left;
      // Each channel's feedback stays in that channel, so the other output must stay exactly zero
      // throughout.
      EXPECT_EQ(far, 0.0f) << "sample " << n;
      // Echo k arrives at sample k × period with level feedback^(k−1).
      if (n > 0 && n % period == 0) {
        EXPECT_FLOAT_EQ(near, expected_echo) << "sample " << n;
        expected_echo *= c.feedback;
      } else {
        EXPECT_EQ(near, 0.0f) << "sample " << n;
      }
    }
  }
}

TEST(StereoDelay, ReadsAreLimitedAndInterpolated) {
  const float rate = 8000.0f;
  // 12068 is the line length at 8 kHz, and reads reach at most two samples less.
  const int longest = 12068 - 2;
  struct Case {
    const char* name;
    float delay_samples;
    int first;    // sample index of the first echo sample
    float value;  // its value
    int second;   // the next non-zero sample, or -1
    float second_value;
  };
  // A fractional time splits the echo between two samples. At 3.25 the sample 3 back has weight
  // 0.75 and the one 4 back has weight 0.25. Times below 1, as well as zero, negative or NaN
  // times, read at 1 sample. Anything past the end reads at the longest readable delay.
  const Case cases[] = {
      {"two and a half samples", 2.5f, 2, 0.5f, 3, 0.5f},
      {"a quarter past three", 3.25f, 3, 0.75f, 4, 0.25f},
      {"below one reads one", 0.3f, 1, 1.0f, -1, 0.0f},
      {"zero reads one", 0.0f, 1, 1.0f, -1, 0.0f},
      {"negative reads one", -40.0f, 1, 1.0f, -1, 0.0f},
      {"NaN reads one", NAN_F, 1, 1.0f, -1, 0.0f},
      {"longest readable", static_cast<float>(longest), longest, 1.0f, -1, 0.0f},
      {"beyond the line", 1.0e9f, longest, 1.0f, -1, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StereoDelay delay(rate);
    // The loop runs two samples past the longest delay, so a late echo would show up as a wrong
    // sample value.
    for (int n = 0; n <= longest + 2; ++n) {
      const float in = n == 0 ? 1.0f : 0.0f;
      const float out = delay.process({in, in}, c.delay_samples, 0.0f).left;
      float expected = 0.0f;
      if (n == c.first) expected = c.value;
      if (n == c.second) expected = c.second_value;
      ASSERT_FLOAT_EQ(out, expected) << "sample " << n;
    }
  }
}

TEST(StereoDelay, SilencedLinesDecayToExactZero) {
  StereoDelay delay(8000.0f);
  // Echo k (every ten samples) is 0.8^(k-1): 0.8^206 is still above 1e-20,
  // 0.8^207 is not, so 207 echoes sound and then the lines hold exact zeros
  // rather than ever smaller denormals.
  int last_echo = 0;
  // 207 echoes at 10 samples apart take about 2070 samples. The extra full line length makes every
  // cell in both lines get written again before the check.
  const int total = 2100 + 12068;  // the decay, then a pass over the whole line
  for (int n = 0; n < total; ++n) {
    const float in = n == 0 ? 1.0f : 0.0f;
    const StereoSample out = delay.process({in, -in}, 10.0f, 0.8f);
    // n / 10 turns the sample index into an echo count, so the last non-zero output gives the
    // number of the last echo.
    if (out.left != 0.0f || out.right != 0.0f) last_echo = n / 10;
  }
  EXPECT_EQ(last_echo, 207);
  for (std::size_t i = 0; i < delay.line_length(); ++i) {
    ASSERT_EQ(delay.line_left[i], 0.0f) << i;
    ASSERT_EQ(delay.line_right[i], 0.0f) << i;
  }
}

// Silence stays exactly silent; extreme and random input with the largest
// feedback stays finite and within max|input| / (1 - feedback).
TEST(StereoDelay, OutputStaysFiniteAndBounded) {
  const float feedback = 0.8f;
  const std::uint32_t seed = 20261214;
  for (auto& signal : test::bounds_signals(seed)) {
    SCOPED_TRACE(signal.name);
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    // Times run from −10 samples to 12800 samples (1.6 s at 8 kHz). This covers the clamp below
    // one sample, glides and the clamp at the line's end.
    std::uniform_real_distribution<float> times(-10.0f, 8000.0f * 1.6f);
    StereoDelay delay(8000.0f);
    float time = 100.0f;
    float peak = 0.0f;
    for (int n = 0; n < 40000; ++n) {
      if (n % 32 == 0) time = times(rng);  // every clamp and glide range
      const test::StereoFrame in = signal.frame(static_cast<std::size_t>(n));
      peak = std::max({peak, std::fabs(in.left), std::fabs(in.right)});
      const StereoSample out = delay.process({in.left, in.right}, time, feedback);
      ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << "sample " << n;
      // The peak seen so far, summed over the geometric series of echoes, is peak / (1 −
      // feedback). The small extra factor allows for float rounding.
      const float bound = peak / (1.0f - feedback) * 1.0001f;
      ASSERT_LE(std::fabs(out.left), bound) << "sample " << n;
      ASSERT_LE(std::fabs(out.right), bound) << "sample " << n;
      if (signal.silent) {
        ASSERT_EQ(out.left, 0.0f);
        ASSERT_EQ(out.right, 0.0f);
      }
    }
  }
}

// The shared input-bounds run, with the largest feedback and a short time so
// that echoes pile up: output within max|input| / (1 - feedback).
class StereoDelayBounds : public test::DspBoundsTest {
 protected:
  static constexpr float FEEDBACK = 0.8f;
  void reset_unit() override {
    // 0.01 s is 80 samples at 8 kHz. This short a time makes echoes pile up quickly under feedback
    // 0.8.
    delay_.reset(0.0f, 0.01f, TEMPO_120);
    clock_ = 0;
  }
  test::StereoFrame process_frame(test::StereoFrame in) override {
    // Every 32 frames is one control period. Between updates, the per-sample time comes from
    // clock_ % 32 as a fraction of the period.
    if (clock_ % 32 == 0) delay_.update_time(0.0f, 0.01f, TEMPO_120);
    const float fraction = static_cast<float>(clock_ % 32) / 32.0f;
    ++clock_;
    const StereoSample out =
        delay_.process({in.left, in.right}, test::delay_samples_at(delay_, fraction), FEEDBACK);
    return {out.left, out.right};
  }
  float output_bound(float input_peak) const override {
    return input_peak / (1.0f - FEEDBACK) * 1.0001f;
  }
  StereoDelay delay_{8000.0f};
  std::uint64_t clock_ = 0;
};

TEST_F(StereoDelayBounds, StaysFiniteAndBoundedOnSharedSignals) { run_bounds_checks(); }

// Blocks against sample by sample, in every SIMD build: echoes dying away
// into the skipped silence and out of it again, signed zeros, feedback that
// is not finite during silence (no skipping then), and delay times that move
// at every sample or hold (long ones run side by side; shorter than a
// block, below one sample, past the line's end and NaN ones do not), in
// blocks of every length; outputs and lines bit for bit.
TEST(StereoDelay, BlocksGiveTheBitsOfSampleBySample) {
  // Comparing bit patterns tells +0.0 from −0.0 and compares NaNs exactly, which float equality
  // would not.
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  struct Stretch {
    const char* name;
    std::size_t frames;
    float level;     // input scale (0: silence)
    float feedback;  // the feedback throughout
    bool negative_zero;
    // A time of 0 means a new random time for every sample, in the range 15 to 25.
    float time;  // the delay time throughout, in samples; 0: a new one every sample, 15 to 25
  };
  const Stretch stretches[] = {
      {"burst", 400, 1.0f, 0.9f, false, 0.0f},
      {"echoes dying into silence", 30000, 0.0f, 0.9f, false, 0.0f},
      {"silence, feedback infinite", 300, 0.0f, std::numeric_limits<float>::infinity(), false, 0.0f},
      {"burst again", 200, 1.0f, 0.5f, false, 0.0f},
      {"negative zeros", 13000, 0.0f, 0.5f, true, 0.0f},
      {"silence", 13000, 0.0f, -0.5f, false, 0.0f},
      {"burst at a held long time", 5000, 1.0f, 0.7f, false, 1000.25f},
      {"a held time shorter than a block", 600, 1.0f, 0.7f, false, 9.5f},
      {"a held time below one sample", 300, 1.0f, 0.5f, false, 0.25f},
      {"a held time past the line's end", 14000, 0.5f, 0.8f, false, 1.0e9f},
      {"a held time of a whole block", 500, 1.0f, 0.6f, true, 32.0f},
      {"a held NaN time", 200, 1.0f, 0.5f, false, std::numeric_limits<float>::quiet_NaN()},
      {"echoes of a held time into silence", 30000, 0.0f, 0.6f, false, 3000.75f},
  };
  // Each build uses the same seed, so every build gets the same input stream and the same sequence
  // of block lengths.
  for (const SimdBuild build : test::available_simd_builds()) {
    SCOPED_TRACE(simd_build_name(build));
    std::mt19937 rng(0xDE1A);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> feedback;
    std::vector<float> times;
    for (const Stretch& s : stretches) {
      for (std::size_t i = 0; i < s.frames; ++i) {
        const float zero = s.negative_zero ? -0.0f : 0.0f;
        left.push_back(s.level == 0.0f ? zero : s.level * unit(rng));
        // Only the left channel gets negative zeros, so the two channels see different kinds of
        // silence.
        right.push_back(s.level == 0.0f ? 0.0f : s.level * unit(rng));
        feedback.push_back(s.feedback);
        times.push_back(s.time == 0.0f ? 20.0f + 5.0f * unit(rng) : s.time);
      }
    }
    StereoDelay by_sample(8000.0f);
    StereoDelay by_block(8000.0f);
    std::vector<StereoSample> out(left.size());
    std::size_t skipped = 0;
    for (std::size_t start = 0; start < left.size();) {
      // Half of the blocks are a full 32 frames. The rest are from 1 to 32 frames, so partial
      // blocks of every length occur.
      const std::size_t length = rng() % 2 == 0 ? 32 : 1 + rng() % 32;
      const std::size_t n = std::min<std::size_t>(length, left.size() - start);
      // A block counts as skipped when the lines have been quiet for at least a whole line length
      // before the block starts. The check after the loop requires this to happen at least once.
      skipped += by_block.quiet_writes >= by_block.line_length() ? 1 : 0;
      by_block.process_block(left.data() + start, right.data() + start, times.data() + start,
                             feedback.data() + start, out.data() + start, n, build);
      start += n;
    }
    for (std::size_t t = 0; t < left.size(); ++t) {
      // The sample-by-sample reference runs over the same stream afterward. Outputs, write
      // positions and both whole lines must match bit for bit.
      const StereoSample expected = by_sample.process({left[t], right[t]}, times[t], feedback[t]);
      ASSERT_EQ(bits(out[t].left), bits(expected.left)) << t;
      ASSERT_EQ(bits(out[t].right), bits(expected.right)) << t;
    }
    EXPECT_GT(skipped, 0u) << "the silent lines were never skipped";
    EXPECT_EQ(by_block.write_pos_left, by_sample.write_pos_left);
    EXPECT_EQ(by_block.write_pos_right, by_sample.write_pos_right);
    for (std::size_t i = 0; i < by_sample.line_length(); ++i) {
      ASSERT_EQ(bits(by_block.line_left[i]), bits(by_sample.line_left[i])) << i;
      ASSERT_EQ(bits(by_block.line_right[i]), bits(by_sample.line_right[i])) << i;
    }
  }
}

TEST(StereoDelay, AudioThreadFunctionsAllocateNothing) {
  StereoDelay delay(48000.0f);
  // The probe is created after the delay, so only the calls from here on are counted.
  const test::AllocationProbe probe;
  delay.reset(6.0f, 0.28f, TEMPO_120);
  for (int n = 0; n < 4096; ++n) {
    // The updates follow the usual 32-sample control period, and each process call reads its time
    // from the interpolated glide.
    if (n % 32 == 0) delay.update_time(0.0f, 0.5f, TEMPO_120);
    delay.process({0.5f, -0.5f}, test::delay_samples_at(delay, static_cast<float>(n % 32) / 32.0f), 0.6f);
  }
  // snap_time with a synced setting and a different tempo is also checked for allocations.
  delay.snap_time(3.0f, 0.28f, 90000);
  EXPECT_EQ(probe.allocations(), 0u);
}

}  // namespace
}  // namespace drovmere
