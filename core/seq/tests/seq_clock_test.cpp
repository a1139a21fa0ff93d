// Time arithmetic of the sequencer: own clock, host clock, swing grid, draws.
#include "core/seq/clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace drovmere {
namespace {

constexpr MilliTicks ticks(std::uint64_t t) { return MilliTicks{t} * 1000u; }

TEST(SeqOwnClock, ConvertsPositionsToSamplesExactly) {
  // Expected values worked out by hand from
  // samples = anchor + floor(milli-ticks x rate x 60000 / (tempo x 960000)).
  struct Case {
    const char* name;
    std::uint64_t anchor_sample;
    std::uint64_t anchor_tick;
    std::uint32_t tempo;
    std::uint32_t rate;
    MilliTicks position;
    std::uint64_t expected;
  };
  const Case cases[] = {
      // 120 BPM: a quarter (960 ticks) is 0.5 s, so a 240-tick step is 6000 samples.
      {"one step at 120 BPM 48 kHz", 0, 0, 120000, 48000, ticks(240), 6000},
      {"one bar at 120 BPM 48 kHz", 0, 0, 120000, 48000, ticks(3840), 96000},
      // Swing 500 of a 240-tick step is 120 ticks: 3000 samples.
      {"half a step of swing", 0, 0, 120000, 48000, 120000, 3000},
      // 240 ticks x 44100 / 1920 = 5512.5, rounded down.
      {"step at 44.1 kHz rounds down", 0, 0, 120000, 44100, ticks(240), 5512},
      // 240000 x 48000 x 60000 / (128500 x 960000) = 5603.11
      {"step at 128.5 BPM", 0, 0, 128500, 48000, ticks(240), 5603},
      // 16 steps: 89649.76 samples, about 1.868 s.
      {"pattern at 128.5 BPM", 0, 0, 128500, 48000, ticks(3840), 89649},
      {"anchored later", 10000, 480, 120000, 48000, ticks(720), 16000},
      {"position before the anchor maps to the anchor", 10000, 480, 120000, 48000, ticks(240),
       10000},
      {"position on the anchor", 10000, 480, 60000, 48000, ticks(480), 10000},
      // 60 BPM: one milli-tick is 48000 / 960000 = 0.05 samples; 19 gives 0.95.
      {"fraction of a sample rounds down", 0, 0, 60000, 48000, 19, 0},
      {"twenty milli-ticks make one sample", 0, 0, 60000, 48000, 20, 1},
      // A year of ticks still converts without drift: 60 BPM is 960 ticks per second.
      {"long run stays exact", 0, 0, 60000, 48000, ticks(960ull * 31536000ull),
       48000ull * 31536000ull},
      {"saturates at the 64-bit maximum", std::numeric_limits<std::uint64_t>::max() - 10, 0,
       120000, 48000, ticks(240), std::numeric_limits<std::uint64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(own_clock_to_samples(c.anchor_sample, c.anchor_tick, c.tempo, c.rate, c.position),
              c.expected);
  }
}

TEST(SeqHostClock, ConvertsWithAndWithoutRamp) {
  struct Case {
    const char* name;
    HostClock clock;
    std::uint32_t rate;
    MilliTicks position;
    std::uint64_t expected;
  };
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      // One beat at 120 BPM is 24000 samples after the anchor.
      {"steady tempo", {1000, 0.0, 120.0, 0.0, 0.0}, 48000, ticks(960), 25000},
      // The offset is the host position of tick 0: the host stands at one
      // beat already, so tick 0 is a beat after the anchor's position 0.
      {"offset shifts tick 0", {1000, 0.0, 120.0, 0.0, 960000.0}, 48000, 0, 25000},
      {"anchor position", {1000, 960000.0, 120.0, 0.0, 0.0}, 48000, ticks(1920), 25000},
      // Ramp 2 BPM per sample from 100 BPM at 8000 Hz: s^2 + 100 s = d with
      // d = 40000 x 480000 / 960000 = 20000, so s = 100.
      {"accelerating", {0, 0.0, 100.0, 2.0, 0.0}, 8000, 40000, 100},
      // Decelerating by 2 BPM per sample from 100 BPM the host stops after
      // d = 2500 (5000 milli-ticks) and never reaches 6000.
      {"ramp never reaches", {500, 0.0, 100.0, -2.0, 0.0}, 8000, 6000, 500 + (1ull << 40)},
      {"never reached saturates", {max - 5, 0.0, 100.0, -2.0, 0.0}, 8000, 6000, max},
      // A position a beat before the anchor lies before sample 0.
      {"before sample zero saturates", {1000, 960000.0, 120.0, 0.0, 0.0}, 48000, 0, 0},
      {"before the anchor", {30000, 960000.0, 120.0, 0.0, 0.0}, 48000, 0, 6000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host_clock_to_samples(c.clock, c.rate, c.position), c.expected);
  }
}

TEST(SeqHostClock, PositionAtSampleInvertsTheConversion) {
  struct Case {
    const char* name;
    HostClock clock;
    std::uint32_t rate;
    std::uint64_t t;
    double expected;
  };
  const Case cases[] = {
      {"steady tempo", {1000, 0.0, 120.0, 0.0, 0.0}, 48000, 25000, 960000.0},
      {"before the anchor", {30000, 960000.0, 120.0, 0.0, 0.0}, 48000, 6000, 0.0},
      // (1 x 100^2 + 100 x 100) / 480000 x 960000 = 40000
      {"accelerating", {0, 0.0, 100.0, 2.0, 0.0}, 8000, 100, 40000.0},
      {"offset is not removed", {0, 500.0, 120.0, 0.0, 77.0}, 48000, 0, 500.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(host_position_at(c.clock, c.rate, c.t), c.expected);
  }
}

TEST(SeqSwing, OddStepsAreDelayedAndEvenStepsStayOnTheGrid) {
  // 120 BPM, 48 kHz, division 16: 240 ticks (6000 samples) per step.
  struct Case {
    const char* name;
    std::uint16_t swing;
    std::uint64_t step;
    std::uint64_t start_sample;
    std::uint64_t end_sample;
  };
  const Case cases[] = {
      {"no swing, step 0", 0, 0, 0, 6000},
      {"no swing, step 1", 0, 1, 6000, 12000},
      {"swing 500, even step ends late", 500, 0, 0, 9000},
      {"swing 500, odd step starts late", 500, 1, 9000, 12000},
      {"swing 500, step 2 on the grid", 500, 2, 12000, 21000},
      {"swing 250", 250, 3, 19500, 24000},
      {"swing 750", 750, 1, 10500, 12000},
  };
  constexpr std::uint64_t tps = 240;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SwungSpan span = swung_step_span(c.step * tps, tps, c.swing, c.step);
    EXPECT_EQ(own_clock_to_samples(0, 0, 120000, 48000, span.start), c.start_sample);
    EXPECT_EQ(own_clock_to_samples(0, 0, 120000, 48000, span.end), c.end_sample);
  }
}

TEST(SeqSwing, NoteEndsCarryTheSwingOfTheirEndStep) {
  struct Case {
    const char* name;
    std::uint64_t step;
    std::uint16_t length;
    std::uint64_t end_sample;
  };
  // Swing 500 at 6000 samples per step: odd grid points are 3000 late.
  const Case cases[] = {
      {"step 0 length 1 ends on odd step 1", 0, 1, 9000},
      {"step 0 length 2 ends on even step 2", 0, 2, 12000},
      {"step 1 length 1 ends on even step 2", 1, 1, 12000},
      {"step 1 length 4 ends on odd step 5", 1, 4, 33000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MilliTicks end = swung_note_end(c.step * 240, 240, 500, c.step, c.length);
    EXPECT_EQ(own_clock_to_samples(0, 0, 120000, 48000, end), c.end_sample);
  }
}

TEST(SeqReadLimits, SwingAndLengthAreClampedWhereRead) {
  EXPECT_EQ(clamp_swing(0), 0);
  EXPECT_EQ(clamp_swing(750), 750);
  EXPECT_EQ(clamp_swing(751), 750);
  EXPECT_EQ(clamp_swing(65535), 750);
  EXPECT_EQ(clamp_pattern_length(0), 1);
  EXPECT_EQ(clamp_pattern_length(16), 16);
  EXPECT_EQ(clamp_pattern_length(64), 64);
  EXPECT_EQ(clamp_pattern_length(200), 64);
  EXPECT_EQ(ticks_per_step(16), 240u);
  EXPECT_EQ(ticks_per_step(12), 320u);
  EXPECT_EQ(ticks_per_step(24), 160u);
  EXPECT_EQ(ticks_per_step(256), 15u);
}

TEST(SeqDraws, KnownSeedGivesKnownOutcomes) {
  // Reference values computed separately with a short script of the
  // published SplitMix64 function: chance = mix(mix(2c) ^ seed),
  // hits = mix(mix(2c + 1) ^ seed).
  struct Case {
    const char* name;
    std::uint64_t seed;
    std::uint64_t counter;
    std::uint64_t chance;
    std::uint64_t chance_mod_100;
    std::uint64_t hits_mod_4;
  };
  const Case cases[] = {
      {"demo seed, counter 0", 0xF1A92026, 0, 0xdb82a4e0ce154464ull, 92, 2},
      {"demo seed, counter 11", 0xF1A92026, 11, 0x08e2cbf42f7d6430ull, 96, 0},
      {"demo seed, counter 14", 0xF1A92026, 14, 0xa9970448ebea51edull, 13, 2},
      {"demo seed, counter 17", 0xF1A92026, 17, 0x430f334dd8afe942ull, 90, 0},
      {"reset seed, counter 0", 0x5eed, 0, 0xad9f769ae33abd7bull, 11, 3},
      {"reset seed, counter 39", 0x5eed, 39, 0x6b189a67848d2aacull, 0, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chance_draw(c.seed, c.counter), c.chance);
    EXPECT_EQ(chance_draw(c.seed, c.counter) % 100, c.chance_mod_100);
    EXPECT_EQ(hit_count_draw(c.seed, c.counter) % 4, c.hits_mod_4);
  }
}

TEST(SeqDraws, ChanceDecidesWhetherAStepPlays) {
  struct Case {
    const char* name;
    std::uint8_t probability;
    std::uint64_t counter;  // demo seed 0xF1A92026; draws mod 100 in comments
    bool plays;
  };
  const Case cases[] = {
      {"100 always plays", 100, 0, true},
      {"above 99 always plays", 255, 10, true},
      {"0 never plays even on draw 0", 0, 18, false},  // draw 2
      {"60 with draw 13 plays", 60, 14, true},
      {"40 with draw 25 plays", 40, 15, true},
      {"70 with draw 90 is silent", 70, 17, false},
      {"draw equal to the chance is silent", 92, 0, false},  // draw 92
      {"draw one below the chance plays", 93, 0, true},
      {"99 with draw 98 plays", 99, 10, true},
      {"98 with draw 98 is silent", 98, 10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_plays(c.probability, 0xF1A92026, c.counter), c.plays);
  }
}

TEST(SeqDraws, HitCountComesFromTheDrawOnlyWithRandomHits) {
  struct Case {
    const char* name;
    std::uint8_t ratchets;
    bool random_hits;
    std::uint64_t counter;  // demo seed 0xF1A92026
    std::uint8_t hits;
  };
  const Case cases[] = {
      {"fixed 3", 3, false, 7, 3},
      {"fixed 0 never fires", 0, false, 7, 0},
      {"random of 4 at counter 11", 4, true, 11, 1},
      {"random of 4 at counter 4", 4, true, 4, 4},
      {"random of 2 at counter 17", 2, true, 17, 1},
      {"random of 3 at counter 21", 3, true, 21, 1},
      {"random of 3 at counter 2", 3, true, 2, 3},
      {"random of 1 is always 1", 1, true, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_hit_count(c.ratchets, c.random_hits, 0xF1A92026, c.counter), c.hits);
  }
}

TEST(SeqDraws, ZeroRatchetsWithRandomHitsIsAFault) {
  EXPECT_DEATH((void)step_hit_count(0, true, 1, 1), "ratchets");
}

TEST(SeqBarBeat, CountsFromTheTick) {
  struct Case {
    const char* name;
    std::uint64_t tick;
    std::uint8_t beats;
    std::uint8_t unit;
    std::uint64_t bar;
    std::uint32_t beat;
  };
  const Case cases[] = {
      {"start", 0, 4, 4, 0, 0},
      {"second beat", 960, 4, 4, 0, 1},
      {"last tick of the bar", 3839, 4, 4, 0, 3},
      {"second bar", 3840, 4, 4, 1, 0},
      {"7/8 bar is 3360 ticks", 3360 + 480 * 3, 7, 8, 1, 3},
      {"3/2", 3 * 1920 * 5 + 1920, 3, 2, 5, 1},
      {"1/32", 121 * 120, 1, 32, 121, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BarBeat r = bar_and_beat_of(c.tick, c.beats, c.unit);
    EXPECT_EQ(r.bar, c.bar);
    EXPECT_EQ(r.beat, c.beat);
  }
}

}  // namespace
}  // namespace drovmere
