#include "core/dsp/compressor.hpp"
#include "core/dsp/output.hpp"

#include "core/base/tests/support/alloc_probe.hpp"
#include "core/dsp/tests/support/dsp_bounds.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace drovmere {
namespace {

using test::NAN_F;

double db(double magnitude) { return 20.0 * std::log10(magnitude); }
float from_db(double decibels) { return static_cast<float>(std::pow(10.0, decibels / 20.0)); }

// The engine's one-cycle sine table: sin(2 pi i / 4096), i = 0..4096.
const std::array<float, SINE_TABLE_ENTRIES>& sine_table() {
  static const auto table = [] {
    std::array<float, SINE_TABLE_ENTRIES> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 4096.0));
    }
    return t;
  }();
  return table;
}

// Runs the compressor as the render loop does: a period update at every
// 32nd sample. `clock` counts samples across calls.
struct Runner {
  explicit Runner(float rate) : compressor(rate) {}
  StereoSample step(StereoSample mix) {
    if (clock % 32 == 0) compressor.update_period();
    ++clock;
    return compressor.process(mix);
  }
  void settle(float level, int samples) {
    for (int n = 0; n < samples; ++n) step({level, level});
  }
  Compressor compressor;
  std::uint64_t clock = 0;
};

TEST(Compressor, ConstantsFollowTheSampleRate) {
  struct Case { const char* name; float rate; std::size_t lookahead; };
  const Case cases[] = {
      {"44.1 kHz", 44100.0f, 264},
      {"48 kHz", 48000.0f, 288},
      {"8 kHz", 8000.0f, 48},
      {"768 kHz caps the look-ahead", 768000.0f, 4095},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Compressor comp(c.rate);
    EXPECT_EQ(comp.lookahead, c.lookahead);
    EXPECT_EQ(comp.read_pos, 0u);
    EXPECT_EQ(comp.write_pos, c.lookahead);
    EXPECT_FLOAT_EQ(comp.rise_samples, 0.0025f * c.rate);
    EXPECT_FLOAT_EQ(comp.attack_samples, 0.003f * c.rate);
    // P(z) passes through 0.09, 0.16, 0.42 and 0.98 quarter seconds.
    const double quarter = c.rate / 4.0;
    const double at[] = {0.09, 0.16, 0.42, 0.98};
    for (int z = 0; z < 4; ++z) {
      double p = 0.0;
      for (int i = 4; i >= 0; --i) p = p * z + comp.release_poly[static_cast<std::size_t>(i)];
      EXPECT_NEAR(p / quarter, at[z], 1e-5) << "z = " << z;
    }
    EXPECT_EQ(comp.instant_gain, 0.0f);
    EXPECT_EQ(comp.smoothed_level, 1.0f);
    EXPECT_EQ(comp.attack_peak_db, -1.0f);
    EXPECT_EQ(comp.coefficient, 0.0f);
    EXPECT_EQ(comp.smoothed_target, 0.0f);
    EXPECT_EQ(comp.lookahead_left.size(), Compressor::LOOKAHEAD_CAPACITY);
  }
}

// A plain double-precision run of the bisection: 15 steps on a logarithmic
// scale between 0.1 and 10000, starting at 5, aiming for a slope of 1/12 dB
// per dB just above +18 dB.
double reference_knee_rate() {
  const double start = std::pow(10.0, -0.6);
  const double end = std::pow(10.0, 0.9);
  auto curve = [&](double p, double k) { return start + (1.0 - std::exp(-k * (p - start))) / k; };
  double lo = 0.1;
  double hi = 10000.0;
  double k = 5.0;
  for (int i = 0; i < 15; ++i) {
    const double slope =
        (db(curve(1.001 * end, k)) - db(curve(end, k))) / (db(1.001 * end) - db(end));
    if (slope < 1.0 / 12.0) {
      hi = k;
    } else {
      lo = k;
    }
    k = std::sqrt(lo * hi);
  }
  return k;
}

TEST(Compressor, KneeRateComesFromTheBisection) {
  const Compressor comp(48000.0f);
  EXPECT_NEAR(comp.knee_start, std::pow(10.0, -0.6), 1e-7);
  EXPECT_NEAR(comp.knee_end, std::pow(10.0, 0.9), 1e-6);
  EXPECT_NEAR(comp.knee_rate, reference_knee_rate(), 1e-6);
  EXPECT_NEAR(comp.knee_rate, 0.4863, 1e-4);
  // The curve's slope just above the knee's end is 1/12 dB per dB, so the
  // 12:1 line joins it without a kink.
  const double k = comp.knee_rate;
  const double start = comp.knee_start;
  auto curve = [&](double p) { return start + (1.0 - std::exp(-k * (p - start))) / k; };
  const double end = comp.knee_end;
  const double slope = (db(curve(1.001 * end)) - db(curve(end))) / (db(1.001 * end) - db(end));
  EXPECT_NEAR(slope, 1.0 / 12.0, 1e-3);
  EXPECT_NEAR(comp.knee_end_out_db, 7.0767, 2e-4);
  EXPECT_NEAR(comp.makeup, 1.0806, 1e-4);
  EXPECT_NEAR(comp.makeup, std::pow(1.0 / curve(1.0), 0.6), 1e-5);
  // The rate depends on the curve alone, not on the sample rate.
  EXPECT_EQ(Compressor(44100.0f).knee_rate, comp.knee_rate);
}

TEST(Compressor, StaticCurvePoints) {
  struct Case { const char* name; double in_db; double out_db; double tolerance; };
  const Case cases[] = {
      {"well below the knee", -40.0, -40.0, 1e-4},
      {"just below the knee", -12.5, -12.5, 1e-4},
      {"knee start", -12.0, -12.0, 1e-3},
      {"-6 dB", -6.0, -6.26, 0.005},
      {"0 dB", 0.0, -1.12, 0.005},
      {"+6 dB", 6.0, 3.09, 0.005},
      {"+12 dB", 12.0, 5.90, 0.005},
      {"knee end", 18.0, 7.08, 0.005},
      {"+24 dB", 24.0, 7.58, 0.005},
      {"+36 dB, 12:1", 36.0, 7.0767 + 18.0 / 12.0, 0.005},
  };
  const Compressor comp(48000.0f);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(db(comp.static_curve(from_db(c.in_db))), c.out_db, c.tolerance);
  }
  // Both sides of the knee's end meet.
  const float end = comp.knee_end;
  EXPECT_NEAR(comp.static_curve(std::nextafter(end, 0.0f)), comp.static_curve(end), 1e-5);
  EXPECT_TRUE(std::isnan(comp.static_curve(NAN_F)));
}

// In single precision the instantaneous gain's rise stalls a little below 1
// (its last steps are smaller than half a unit in the last place), so the
// settled gain is make-up within about 2e-5; tolerances below allow 1e-4.
TEST(Compressor, QuietInputLeavesDelayedAndMadeUp) {
  struct Case { const char* name; float rate; float peak; };
  const Case cases[] = {
      {"below knee start at 48 kHz", 48000.0f, 0.2f},
      {"below knee start at 44.1 kHz", 44100.0f, 0.25f},
      {"near silence", 48000.0f, 0.0001f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner run(c.rate);
    run.settle(0.0f, static_cast<int>(0.5f * c.rate));  // past the start-up dip
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<StereoSample> inputs;
    const std::size_t lookahead = run.compressor.lookahead;
    for (std::size_t n = 0; n < 4000; ++n) {
      const StereoSample in{c.peak * unit(rng), c.peak * unit(rng)};
      inputs.push_back(in);
      const StereoSample out = run.step(in);
      if (n < lookahead) {
        EXPECT_EQ(out.left, 0.0f);
        continue;
      }
      const StereoSample& was = inputs[n - lookahead];
      const float makeup = run.compressor.makeup;
      ASSERT_NEAR(out.left, was.left * makeup, 1e-4f * c.peak) << "sample " << n;
      ASSERT_NEAR(out.right, was.right * makeup, 1e-4f * c.peak) << "sample " << n;
    }
  }
}

TEST(Compressor, StartsWithADipAndClimbsBackToMakeup) {
  const float rate = 48000.0f;
  Runner fresh(rate);
  Runner reused(rate);
  reused.settle(0.9f, 20000);
  reused.compressor.reset();
  reused.clock = 0;
  for (Runner* run : {&fresh, &reused}) {
    SCOPED_TRACE(run == &fresh ? "after construction" : "after reset");
    float lowest = 10.0f;
    float at_50_ms = 0.0f;
    for (int n = 0; n < static_cast<int>(0.4f * rate); ++n) {
      run->step({0.01f, 0.01f});
      const float g = run->compressor.output_gain();
      if (n < static_cast<int>(0.01f * rate)) lowest = std::min(lowest, g);
      if (n == static_cast<int>(0.05f * rate)) at_50_ms = g;
    }
    EXPECT_LT(lowest, 0.3f);
    EXPECT_LT(at_50_ms, 0.9f * run->compressor.makeup);
    EXPECT_NEAR(run->compressor.output_gain(), run->compressor.makeup, 1e-4f);
  }
}

TEST(Compressor, LoudStepDropsInstantGainAtOnceAndLookAheadCatchesIt) {
  const float rate = 48000.0f;
  Runner run(rate);
  run.settle(0.01f, 24000 + 5);  // mid-period
  const Compressor& comp = run.compressor;
  const float smoothed_before = comp.smoothed_level;
  const float g_before = comp.output_gain();
  const float loud = 4.0f;  // +12 dB
  const StereoSample first = run.step({loud, -loud});
  std::size_t fed = 1;
  EXPECT_NEAR(comp.instant_gain, comp.static_curve(loud) / loud, 1e-6f);
  // The loud sample is still in the look-ahead; the quiet one leaves.
  EXPECT_NEAR(first.left, 0.01f * g_before, 1e-6f);
  EXPECT_NEAR(comp.smoothed_level, smoothed_before, 1e-4f);
  // The next period boundary starts an attack.
  while (run.clock % 32 != 0) {
    run.step({loud, -loud});
    ++fed;
  }
  run.step({loud, -loud});
  ++fed;
  EXPECT_LT(comp.coefficient, 1.0f);
  EXPECT_GT(comp.attack_peak_db, 0.5f);
  // The first loud sample leaves the buffer `lookahead` steps after it went
  // in. By then the gain has mostly fallen: its level is near the static
  // curve's, not the input's.
  StereoSample out{};
  while (fed <= comp.lookahead) {
    out = run.step({loud, -loud});
    ++fed;
  }
  EXPECT_LT(std::fabs(out.left), 1.1f * comp.makeup * comp.static_curve(loud));
  EXPECT_GT(std::fabs(out.left), 0.5f * comp.makeup * comp.static_curve(loud));
  EXPECT_FLOAT_EQ(out.right, -out.left);
}

TEST(Compressor, InstantGainFallsAtOnceAndRisesByTheWantedReduction) {
  // Each case starts from the gain a +12 dB sample leaves and feeds one more
  // sample of peak `next`.
  struct Case { const char* name; float next; bool falls; };
  const Case cases[] = {
      {"silence rises at the 2 dB rate", 0.0f, false},
      {"0 dB wants 1.1 dB, rises at the 2 dB rate", 1.0f, false},
      {"+6 dB wants 2.9 dB and rises at that rate", 2.0f, false},
      {"+18 dB falls at once", 8.0f, true},
  };
  const float rate = 48000.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Compressor comp(rate);
    comp.instant_gain = 1.0f;
    comp.process({4.0f, 0.0f});
    const double start = comp.instant_gain;
    ASSERT_NEAR(start, comp.static_curve(4.0f) / 4.0f, 1e-6);
    comp.process({0.0f, -c.next});
    const double wanted = c.next <= 0.0001f ? 1.0 : comp.static_curve(c.next) / c.next;
    double expected = wanted;
    if (!c.falls) {
      const double reduction_db = std::max(-db(wanted), 2.0);
      const double r = std::pow(10.0, reduction_db / (0.0025 * rate) / 20.0) - 1.0;
      expected = start + (wanted - start) * r;
    }
    EXPECT_NEAR(comp.instant_gain, expected, 1e-6);
  }
}

TEST(Compressor, SteadyFullScaleSineSettlesNearTheKneeGain) {
  const float rate = 48000.0f;
  Runner run(rate);
  float peak = 0.0f;
  const int total = static_cast<int>(rate);
  for (int n = 0; n < total; ++n) {
    const float s = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * n / rate));
    const StereoSample out = run.step({s, s});
    if (n >= total - 4800) peak = std::max(peak, std::fabs(out.left));
  }
  EXPECT_NEAR(peak, 0.95f, 0.02f);
}

TEST(Compressor, NanChannelDoesNotCaptureThePeak) {
  struct Case { const char* name; StereoSample mix; double wanted; };
  const Case cases[] = {
      {"NaN left, loud right", {NAN_F, 4.0f}, -1.0},
      {"loud left, NaN right", {4.0f, NAN_F}, -1.0},
      {"NaN left, silent right", {NAN_F, 0.0f}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runner run(48000.0f);
    run.settle(0.0f, 24000);
    run.step(c.mix);
    const Compressor& comp = run.compressor;
    const double wanted = c.wanted < 0.0 ? comp.static_curve(4.0f) / 4.0f : c.wanted;
    EXPECT_NEAR(comp.instant_gain, wanted, 1e-4);
  }
}

TEST(Compressor, NonFiniteGainIsReplacedByOne) {
  Runner run(48000.0f);
  run.settle(0.0f, 24000);
  // Both channels NaN: no peak to read, the gain update is not finite.
  run.step({NAN_F, NAN_F});
  EXPECT_EQ(run.compressor.instant_gain, 1.0f);
  // At a period boundary as well.
  run.compressor.instant_gain = std::numeric_limits<float>::infinity();
  run.compressor.update_period();
  EXPECT_EQ(run.compressor.instant_gain, 1.0f);
  EXPECT_FLOAT_EQ(run.compressor.smoothed_target, 1.0f);
}

TEST(Compressor, ReleaseRisesFiveDecibelsInThePolynomialsTime) {
  // The smoothed level below its target by `below_db`: z = (below + 12) / 4
  // and the level rises 5 dB in P(z) = the listed quarter seconds.
  struct Case { const char* name; double below_db; double quarter_seconds; };
  const Case cases[] = {
      {"20 dB below", -20.0, 0.09},
      {"12 dB below", -12.0, 0.09},
      {"8 dB below", -8.0, 0.16},
      {"4 dB below", -4.0, 0.42},
  };
  const float rate = 48000.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Compressor comp(rate);
    comp.instant_gain = 1.0f;  // target 1 in the arcsine domain
    comp.smoothed_level = from_db(c.below_db);
    comp.attack_peak_db = 3.0f;
    comp.update_period();
    EXPECT_EQ(comp.attack_peak_db, -1.0f);
    EXPECT_GT(comp.coefficient, 1.0f);
    const double samples = c.quarter_seconds * rate / 4.0;
    EXPECT_NEAR(db(std::pow(double{comp.coefficient}, samples)), 5.0, 0.01);
  }
}

TEST(Compressor, AttackClosesByTheFactorOfItsPeakEveryThreeMilliseconds) {
  struct Case {
    const char* name;
    double first_db;   // overshoot at the first boundary
    double second_db;  // and at the next one
    double factor;     // distance left after 3 ms at the second boundary
  };
  const Case cases[] = {
      {"small overshoot halves", 0.3, 0.2, 0.5},
      {"6 dB overshoot", 6.0, 2.0, 0.25 / 6.0},
      {"growing overshoot", 2.0, 8.0, 0.25 / 8.0},
      {"shrinking keeps the peak", 8.0, 1.0, 0.25 / 8.0},
  };
  const float rate = 48000.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Compressor comp(rate);
    comp.instant_gain = 1.0f;  // target 1 in the arcsine domain...
    // ...reached from above by the overshoot (the level is clamped at 1
    // only by the release path).
    comp.smoothed_level = from_db(c.first_db);
    comp.update_period();
    comp.smoothed_level = from_db(c.second_db);
    comp.update_period();
    EXPECT_LT(comp.coefficient, 1.0f);
    const double left = std::pow(1.0 - comp.coefficient, 0.003 * rate);
    EXPECT_NEAR(left, c.factor, c.factor * 1e-3);
  }
}

TEST(Compressor, PositionsWrapAndStayLookaheadApart) {
  Runner run(44100.0f);
  for (int n = 0; n < 9000; ++n) {
    run.step({0.1f, 0.1f});
    const Compressor& comp = run.compressor;
    ASSERT_LT(comp.read_pos, Compressor::LOOKAHEAD_CAPACITY);
    ASSERT_EQ((comp.write_pos - comp.read_pos) & Compressor::LOOKAHEAD_MASK, comp.lookahead);
  }
}

// The compressor reuses the results of its costly functions while their
// arguments repeat; each sample's gain and output must still be the formula's,
// through silence (where the arguments repeat), loud passages and the steps
// between, with the period update every 32 samples.
TEST(Compressor, RemembersOnlyWhatTheFormulaGivesAgain) {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  Compressor c(48000.0f);
  std::mt19937 rng(0xC0DE);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int n = 0; n < 48000; ++n) {
    if (n % 32 == 0) c.update_period();
    const int phase = (n / 3000) % 4;  // silence, loud, quiet, a held level
    const float scale = phase == 0 ? 0.0f : (phase == 1 ? 4.0f : (phase == 2 ? 1e-5f : 0.0f));
    const StereoSample in = phase == 3 ? StereoSample{0.5f, -0.5f} : StereoSample{scale * unit(rng), scale * unit(rng)};
    const float before = c.instant_gain;
    const float delayed_left = c.lookahead_left[c.read_pos];
    const float delayed_right = c.lookahead_right[c.read_pos];
    const StereoSample out = c.process(in);

    const float peak = std::fmax(std::fabs(in.left), std::fabs(in.right));
    const float wanted = peak <= Compressor::SILENCE_PEAK ? 1.0f : c.static_curve(peak) / peak;
    const float reduction_db = std::fmax(-(20.0f * std::log10(wanted)), 2.0f);
    const float rise = std::pow(10.0f, reduction_db / c.rise_samples / 20.0f) - 1.0f;
    float gain = before + (wanted - before) * (before < wanted ? rise : 1.0f);
    gain = std::fmin(gain, 1.0f);
    ASSERT_EQ(bits(c.instant_gain), bits(std::isfinite(gain) ? gain : 1.0f)) << n;
    const float g = c.output_gain();
    ASSERT_EQ(bits(out.left), bits(flush_tiny(delayed_left * g))) << n;
    ASSERT_EQ(bits(out.right), bits(flush_tiny(delayed_right * g))) << n;
  }
}

// The block form of the output stage against output_stage sample by sample:
// pan held (the law is reused), moving, out of range and NaN; echo and tail
// levels of +0 and -0 (the wet part left out of the sum), with signed zeros
// in the dry signal and now and then an infinite or NaN wet sample (the
// wet part then kept); a long silence in which the compressor comes to rest
// and is skipped, and sound after it.
TEST(OutputStage, BlocksGiveTheBitsOfOutputStage) {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  std::mt19937 rng(0x0B10C);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  constexpr std::size_t N = 4000 + 48000 + 2000;
  const auto silent = [](std::size_t t) { return t >= 4000 && t < 52000; };
  std::vector<float> dry_left(N), dry_right(N), tail_left(N), tail_right(N), delay_mix(N), reverb_mix(N), pan(N),
      volume(N);
  std::vector<StereoSample> delayed(N);
  for (std::size_t t = 0; t < N; ++t) {
    dry_left[t] = 2.0f * unit(rng);
    dry_right[t] = t < 1000 ? dry_left[t] : 2.0f * unit(rng);
    tail_left[t] = unit(rng);
    tail_right[t] = unit(rng);
    delayed[t] = {unit(rng), unit(rng)};
    delay_mix[t] = 0.4f + 0.4f * unit(rng);
    reverb_mix[t] = 0.5f + 0.5f * unit(rng);
    switch ((t / 500) % 4) {
      case 0: pan[t] = 0.25f; break;
      case 1: pan[t] = unit(rng); break;
      case 2: pan[t] = t % 2 ? 3.0f : -0.0f; break;
      default: pan[t] = t % 3 ? std::numeric_limits<float>::quiet_NaN() : -0.75f; break;
    }
    volume[t] = 0.5f + 0.5f * unit(rng);
    switch ((t / 300) % 6) {
      case 1: delay_mix[t] = 0.0f; break;
      case 2: reverb_mix[t] = -0.0f; break;
      case 3:
        delay_mix[t] = -0.0f;
        reverb_mix[t] = 0.0f;
        if (t % 3 != 0) dry_left[t] = t % 2 ? -0.0f : 0.0f;
        break;
      case 4:
        delay_mix[t] = 0.0f;
        if (t % 97 == 0) delayed[t].right = std::numeric_limits<float>::infinity();
        break;
      case 5:
        reverb_mix[t] = 0.0f;
        if (t % 89 == 0) tail_left[t] = std::numeric_limits<float>::quiet_NaN();
        break;
      default: break;
    }
    if (silent(t)) {
      dry_left[t] = dry_right[t] = tail_left[t] = tail_right[t] = 0.0f;
      delayed[t] = {0.0f, 0.0f};
    }
  }
  const PanSineTable table(sine_table());
  Compressor by_sample(48000.0f);
  Compressor by_block(48000.0f);
  std::vector<float> out_left(N), out_right(N);
  std::size_t resting_blocks = 0;
  for (std::size_t start = 0; start < N;) {
    // Blocks stay within a period, whose start updates the compressor.
    if (start % 32 == 0) by_block.update_period();
    const std::size_t n = std::min({1 + static_cast<std::size_t>(rng() % 32), 32 - start % 32, N - start});
    resting_blocks += silent(start) && by_block.at_rest_in_silence() ? 1 : 0;
    const OutputBlock block{dry_left.data() + start,   dry_right.data() + start,  delayed.data() + start,
                            tail_left.data() + start,  tail_right.data() + start, delay_mix.data() + start,
                            reverb_mix.data() + start, pan.data() + start,        volume.data() + start};
    output_block(by_block, block, table, out_left.data() + start, out_right.data() + start, n);
    start += n;
  }
  EXPECT_GT(resting_blocks, 100u) << "the compressor never came to rest";
  for (std::size_t t = 0; t < N; ++t) {
    if (t % 32 == 0) by_sample.update_period();
    const StereoSample expected =
        output_stage(by_sample, {dry_left[t], dry_right[t]}, delayed[t], {tail_left[t], tail_right[t]},
                     OutputControls{delay_mix[t], reverb_mix[t], pan[t], volume[t]}, table);
    ASSERT_EQ(bits(out_left[t]), bits(expected.left)) << t;
    ASSERT_EQ(bits(out_right[t]), bits(expected.right)) << t;
  }
}

TEST(OutputStage, MixSumsDryEchoAndTail) {
  struct Case {
    const char* name;
    float dry, delayed, tail, delay_mix, reverb_mix;
    float expected;
  };
  const Case cases[] = {
      {"dry only", 0.5f, 0.9f, -0.9f, 0.0f, 0.0f, 0.5f},
      {"all three", 0.5f, 0.25f, -0.5f, 0.8f, 0.5f, 0.5f + 0.2f - 0.25f},
      {"echo and tail without dry", 0.0f, 1.0f, 1.0f, 0.5f, 1.0f, 1.5f},
      {"tiny sum flushes", 1e-21f, 0.0f, 0.0f, 0.3f, 0.12f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(mix_channel(c.dry, c.delayed, c.tail, c.delay_mix, c.reverb_mix),
                    c.expected);
  }
}

TEST(OutputStage, PanLaw) {
  const float l = 0.3f;
  const float r = -0.7f;
  const float h = static_cast<float>(std::sqrt(0.5));
  const float s = static_cast<float>(std::sin(3.0 * std::numbers::pi / 8.0));  // 67.5 degrees
  const float k = static_cast<float>(std::cos(3.0 * std::numbers::pi / 8.0));
  struct Case { const char* name; float pan; float left; float right; };
  const Case cases[] = {
      {"centre passes through", 0.0f, l, r},
      {"hard left folds right into left", -1.0f, l + r, 0.0f},
      {"hard right folds left into right", 1.0f, 0.0f, l + r},
      {"half left", -0.5f, l + h * r, h * r},
      {"half right", 0.5f, h * l, r + h * l},
      {"quarter left", -0.25f, l + k * r, s * r},
      {"quarter right", 0.25f, s * l, r + k * l},
      {"beyond hard left is hard left", -3.0f, l + r, 0.0f},
      {"NaN is the centre", NAN_F, l, r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StereoSample out = pan_stereo({l, r}, c.pan, sine_table());
    EXPECT_NEAR(out.left, c.left, 1e-5f);
    EXPECT_NEAR(out.right, c.right, 1e-5f);
  }
}

TEST(OutputStage, VolumeScalesByItsShareOfFullScale) {
  struct Case { const char* name; float volume; StereoSample in; StereoSample out; };
  const Case cases[] = {
      {"full volume", 1.0f, {1.0f, -0.5f}, {0.65f, -0.325f}},
      {"default volume", 0.45f, {1.0f, 2.0f}, {0.2925f, 0.585f}},
      {"silent", 0.0f, {1.0f, -1.0f}, {0.0f, 0.0f}},
      {"tiny result flushes", 1.0f, {1e-20f, -1e-20f}, {0.0f, 0.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StereoSample out = apply_volume(c.in, c.volume);
    EXPECT_FLOAT_EQ(out.left, c.out.left);
    EXPECT_FLOAT_EQ(out.right, c.out.right);
  }
  const StereoSample zero = apply_volume({3.0f, -3.0f}, 0.0f);
  EXPECT_FALSE(std::signbit(zero.left));
  EXPECT_FALSE(std::signbit(zero.right));
}

TEST(OutputStage, ChainsMixCompressorPanAndVolume) {
  const float rate = 48000.0f;
  Compressor comp(rate);
  Runner settle(rate);  // only for the settled start state
  settle.settle(0.0f, 24000);
  comp = settle.compressor;
  const OutputControls controls{0.5f, 0.25f, -1.0f, 0.8f};
  const StereoSample dry{0.1f, 0.05f};
  const StereoSample delayed{0.02f, -0.04f};
  const StereoSample tail{0.08f, 0.0f};
  const StereoSample first = output_stage(comp, dry, delayed, tail, controls, sine_table());
  EXPECT_EQ(first.left, 0.0f);  // the look-ahead still holds silence
  for (std::size_t n = 1; n < comp.lookahead; ++n) {
    (void)output_stage(comp, {}, {}, {}, controls, sine_table());
  }
  const StereoSample out = output_stage(comp, {}, {}, {}, controls, sine_table());
  const float mix_left = 0.25f * 0.08f + (0.1f + 0.5f * 0.02f);
  const float mix_right = 0.0f + (0.05f + 0.5f * -0.04f);
  // Hard left: everything in the left channel.
  EXPECT_NEAR(out.left, (mix_left + mix_right) * comp.makeup * 0.65f * 0.8f, 1e-5f);
  EXPECT_NEAR(out.right, 0.0f, 1e-6f);
}

// Silence stays exactly silent; extreme and random input stays finite and
// never louder than the input times make-up.
TEST(OutputStage, OutputStaysFiniteAndBounded) {
  const std::uint32_t seed = 777;
  std::vector<test::BoundsSignal> signals = test::bounds_signals(seed);
  // Loud bursts between quiet stretches: the gain must fall at once and
  // recover without overshooting make-up.
  auto rng = std::make_shared<std::mt19937>(seed);
  signals.push_back({"random bursts", [rng](std::size_t i) {
                       const float u = std::uniform_real_distribution<float>(-1.0f, 1.0f)(*rng);
                       const float v = (i / 2000) % 3 == 0 ? 8.0f * u : 0.01f * u;
                       return test::StereoFrame{v, v};
                     }});
  for (auto& signal : signals) {
    SCOPED_TRACE(signal.name);
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Runner run(44100.0f);
    const OutputControls controls{0.8f, 1.0f, 0.3f, 1.0f};
    float peak = 0.0f;
    for (int n = 0; n < 2 * 44100; ++n) {
      const float v = signal.frame(static_cast<std::size_t>(n)).left;
      peak = std::max(peak, std::fabs(v));
      if (run.clock % 32 == 0) run.compressor.update_period();
      ++run.clock;
      // The same signal as dry, echo and tail: the mix is 2.8 v at most.
      const StereoSample out = output_stage(run.compressor, {v, -v}, {v, v}, {v, -v}, controls,
                                            sine_table());
      ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << "sample " << n;
      // Pan 0.3 keeps at most 1 + sin(0.3 x 90 degrees) of the two channels.
      const float bound = 2.8f * peak * run.compressor.makeup * 0.65f * 2.0f;
      ASSERT_LE(std::fabs(out.left), bound) << "sample " << n;
      ASSERT_LE(std::fabs(out.right), bound) << "sample " << n;
      if (signal.silent) {
        ASSERT_EQ(out.left, 0.0f);
        ASSERT_EQ(out.right, 0.0f);
      }
    }
  }
}

// The shared input-bounds run through the whole output stage (dry signal
// only, pan 0.3, full volume), with a period update every 32 samples. The
// compressor's gain never exceeds make-up, and pan 0.3 keeps at most the near
// channel plus the far one: 2 x 0.65 x make-up times the input's peak.
class OutputStageBounds : public test::DspBoundsTest {
 protected:
  void reset_unit() override {
    compressor_.reset();
    clock_ = 0;
  }
  test::StereoFrame process_frame(test::StereoFrame in) override {
    if (clock_ % 32 == 0) compressor_.update_period();
    ++clock_;
    const OutputControls controls{0.3f, 0.12f, 0.3f, 1.0f};
    const StereoSample out =
        output_stage(compressor_, {in.left, in.right}, {}, {}, controls, sine_table());
    return {out.left, out.right};
  }
  float output_bound(float input_peak) const override {
    return 2.0f * 0.65f * compressor_.makeup * input_peak * 1.0001f;
  }
  Compressor compressor_{48000.0f};
  std::uint64_t clock_ = 0;
};

TEST_F(OutputStageBounds, StaysFiniteAndBoundedOnSharedSignals) { run_bounds_checks(); }

TEST(OutputStage, AudioThreadFunctionsAllocateNothing) {
  Compressor comp(48000.0f);
  const OutputControls controls{0.3f, 0.12f, -0.2f, 0.45f};
  const test::AllocationProbe probe;
  for (int n = 0; n < 4096; ++n) {
    if (n % 32 == 0) comp.update_period();
    const float v = n % 100 < 50 ? 2.0f : -0.001f;
    (void)output_stage(comp, {v, v}, {v, 0.0f}, {0.0f, v}, controls, sine_table());
  }
  comp.reset();
  EXPECT_EQ(probe.allocations(), 0u);
}

// The compressor takes a rise's 2 dB floor without the logarithm from
// FLOOR_RISE_GAIN up: for every float from there to 1 the reduction
// max(-20 log10(g), 2) is exactly 2, and just below it is not.
TEST(Compressor, ReductionIsItsFloorFromTheFloorGainUp) {
  const auto reduction = [](float g) { return std::fmax(-(20.0f * std::log10(g)), Compressor::MIN_RISE_DB); };
  std::size_t checked = 0;
  for (float g = Compressor::FLOOR_RISE_GAIN; g <= 1.0f; g = std::nextafter(g, 2.0f)) {
    if (reduction(g) != Compressor::MIN_RISE_DB) FAIL() << "gain " << g;
    ++checked;
  }
  EXPECT_GT(checked, 3000000u);
  EXPECT_GT(reduction(std::nextafter(Compressor::FLOOR_RISE_GAIN, 0.0f)), Compressor::MIN_RISE_DB);
}

}  // namespace
}  // namespace drovmere
