// The LFO shapes, their seeded random values, the sync rates and the phase
// advance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "core/dsp/lfo.hpp"

namespace drovmere {
namespace {

// Shapes 0 to 3 are expected to depend on the phase alone, so the cycle, seed and LFO index stay
// fixed here. Triangle at 0.9 is 4 × 0.9 − 4 = −0.4. The saw rises as 2 × phase (0.49 gives 0.98)
// and drops to −1 at half a cycle. A negative shape number plays the sine.
TEST(Lfo, Shapes) {
  struct Case {
    const char* name;
    float shape;
    float phase;
    float expected;
  };
  const Case cases[] = {
      {"sine at 0", 0, 0.0f, 0.0f},          {"sine at a quarter", 0, 0.25f, 1.0f},
      {"triangle at 0", 1, 0.0f, 0.0f},      {"triangle at a quarter", 1, 0.25f, 1.0f},
      {"triangle at 0.75", 1, 0.75f, -1.0f}, {"triangle at 0.9", 1, 0.9f, -0.4f},
      {"saw at 0", 2, 0.0f, 0.0f},           {"saw just before half", 2, 0.49f, 0.98f},
      {"saw at half", 2, 0.5f, -1.0f},       {"square at 0", 3, 0.0f, 1.0f},
      {"square at half", 3, 0.5f, -1.0f},    {"negative shape is sine", -2, 0.25f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(lfo_value(c.shape, c.phase, 0, 99, 0), c.expected, 1e-6f);
  }
}

TEST(Lfo, RandomShapes) {
  const std::uint64_t seed = 0xABCDEF;
  // Sample and hold: one value per cycle, in [-1, 1).
  for (std::uint32_t cycle = 0; cycle < 50; ++cycle) {
    const float held = lfo_value(4, 0.0f, cycle, seed, 0);
    EXPECT_GE(held, -1.0f);
    EXPECT_LT(held, 1.0f);
    // Within a cycle the held value ignores the phase: phase 0.0 and 0.7 of the same cycle give
    // the same number, and it equals lfo_random for that cycle.
    EXPECT_EQ(lfo_value(4, 0.7f, cycle, seed, 0), held);
    EXPECT_EQ(held, lfo_random(cycle, seed, 0));
  }
  EXPECT_NE(lfo_value(4, 0.0f, 0, seed, 0), lfo_value(4, 0.0f, 1, seed, 0));
  // The two LFOs and two seeds never share values.
  EXPECT_NE(lfo_random(0, seed, 0), lfo_random(0, seed, 1));
  // Changing only the seed, or only the LFO index, must change the value.
  EXPECT_NE(lfo_random(0, seed, 0), lfo_random(0, seed + 1, 0));
  // Smooth random runs from this cycle's value to the next; shapes above 5 act as 5.
  for (float shape : {5.0f, 9.0f}) {
    SCOPED_TRACE(shape);
    // Smooth random interpolates: phase 0 gives this cycle's value exactly, phase 0.5 the mean of
    // this value and the next, and a phase near 1 reaches the next cycle's value.
    EXPECT_EQ(lfo_value(shape, 0.0f, 7, seed, 1), lfo_random(7, seed, 1));
    EXPECT_NEAR(lfo_value(shape, 0.9999f, 7, seed, 1), lfo_random(8, seed, 1), 1e-5f);
    EXPECT_NEAR(lfo_value(shape, 0.5f, 7, seed, 1), 0.5f * (lfo_random(7, seed, 1) + lfo_random(8, seed, 1)), 1e-6f);
  }
  // The cycle after the last wraps to cycle 0.
  EXPECT_NEAR(lfo_value(5, 0.9999f, UINT32_MAX, seed, 0), lfo_random(0, seed, 0), 1e-5f);
  // The random values spread over the whole range.
  float low = 1.0f;
  float high = -1.0f;
  // Over 1000 cycles the minimum must fall below −0.95 and the maximum must rise above 0.95.
  for (std::uint32_t cycle = 0; cycle < 1000; ++cycle) {
    low = std::min(low, lfo_random(cycle, seed, 0));
    high = std::max(high, lfo_random(cycle, seed, 0));
  }
  EXPECT_LT(low, -0.95f);
  EXPECT_GT(high, 0.95f);
}

// Tempo is given in thousandths of a BPM, so 120000 is 120 BPM, two beats a second. A quarter
// lasts one beat, giving 2 Hz. A whole note lasts four beats, giving 0.5 Hz. A 1/16 triplet is two
// thirds of a quarter beat, giving 12 Hz. A dotted eighth lasts 0.75 beats. Sync 0 returns the
// free rate unchanged.
TEST(Lfo, SyncRates) {
  struct Case {
    const char* name;
    float sync;
    float free_rate;
    std::uint32_t tempo;
    float expected_hz;
  };
  const Case cases[] = {
      {"off uses the free rate", 0, 3.0f, 120000, 3.0f},
      {"1/4 at 120 BPM", 9, 3.0f, 120000, 2.0f},
      {"1/1 at 120 BPM", 14, 3.0f, 120000, 0.5f},
      {"1/32 at 120 BPM", 1, 3.0f, 120000, 16.0f},
      {"1/16 triplet at 120 BPM", 2, 3.0f, 120000, 12.0f},
      {"4/1 at 120 BPM", 16, 3.0f, 120000, 0.125f},
      {"above 16 counts as 4/1", 40, 3.0f, 120000, 0.125f},
      {"1/4 at 90 BPM", 9, 3.0f, 90000, 1.5f},
      {"dotted 1/8 at 128.5 BPM", 8, 3.0f, 128500, 128.5f / 60.0f / 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tolerance scales with the expected rate, at one part in a million.
    EXPECT_NEAR(lfo_rate_hz(c.sync, c.free_rate, c.tempo), c.expected_hz, c.expected_hz * 1e-6f);
  }
}

// advance_lfo updates phase and cycle in place. Going forward, the cycle count gains one for each
// whole wrap: 0.5 + 2.25 = 2.75 leaves phase 0.75 and cycle 2. Going backward the phase wraps
// (0.25 − 0.5 gives 0.75) while the count is left alone.
TEST(Lfo, AdvanceWrapsBothWays) {
  struct Case {
    const char* name;
    float phase;
    std::uint32_t cycle;
    float cycles;
    float expected_phase;
    std::uint32_t expected_cycle;
  };
  const Case cases[] = {
      {"inside a cycle", 0.25f, 3, 0.5f, 0.75f, 3},
      {"into the next cycle", 0.75f, 3, 0.5f, 0.25f, 4},
      {"several cycles", 0.5f, 0, 2.25f, 0.75f, 2},
      {"backwards wraps the phase, count stays", 0.25f, 3, -0.5f, 0.75f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float phase = c.phase;
    std::uint32_t cycle = c.cycle;
    advance_lfo(phase, cycle, c.cycles);
    EXPECT_FLOAT_EQ(phase, c.expected_phase);
    EXPECT_EQ(cycle, c.expected_cycle);
  }
}

}  // namespace
}  // namespace drovmere
