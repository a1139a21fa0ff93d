// The chain walk and the chain place of a musical position.
#include "core/seq/clock.hpp"
#include "core/seq/sequence.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace drovmere {
namespace {

// The demo chain 0, 1, 2, 0: pattern 0 has 16 steps of 240 ticks (3840),
// pattern 1 12 steps of 320 ticks (3840), pattern 2 11 steps of 160 ticks
// (1760). One cycle: 55 steps, 13280 ticks. Entry starts: 0, 3840, 7680, 9440.
class DemoChain : public ::testing::Test {
 protected:
  void SetUp() override {
    state.seed = write_demo_content(*state.patterns, state.chain, state.chain_length);
  }
  SequencerState state;
};

// Every field of a chain place.
void expect_place(const ChainPlace& got, const ChainPlace& expected) {
  EXPECT_EQ(got.chain_index, expected.chain_index);
  EXPECT_EQ(got.step, expected.step);
  EXPECT_EQ(got.tick, expected.tick);
  EXPECT_EQ(got.step_counter, expected.step_counter);
}

TEST_F(DemoChain, WalkMovesOnPastEachPatternsLength) {
  struct Case {
    const char* name;
    std::uint64_t chain_index;
    std::uint64_t step_index;
    ChainStep expected;
  };
  const Case cases[] = {
      {"start", 0, 0, {0, 0, 0}},
      {"inside pattern 0", 0, 15, {0, 15, 0}},
      {"past pattern 0", 0, 16, {1, 0, 1}},
      {"past pattern 1 (12 steps)", 1, 12, {2, 0, 2}},
      {"inside pattern 2", 2, 10, {2, 10, 2}},
      {"past pattern 2 (11 steps)", 2, 11, {3, 0, 0}},
      {"past the last entry wraps", 3, 16, {0, 0, 0}},
      {"index past the chain restarts it", 4, 7, {0, 0, 0}},
      {"far past the chain", 99, 99, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.chain_index = c.chain_index;
    state.step_index = c.step_index;
    const ChainStep got = next_chain_step(state);
    EXPECT_EQ(got.chain_index, c.expected.chain_index);
    EXPECT_EQ(got.step, c.expected.step);
    EXPECT_EQ(got.pattern, c.expected.pattern);
  }
}

TEST(SeqChainWalk, PatternLengthIsClampedWhereRead) {
  struct Case {
    const char* name;
    std::uint8_t length;
    std::uint64_t step_index;
    std::uint64_t chain_index;
    std::uint64_t step;
  };
  const Case cases[] = {
      {"length 0 plays one step", 0, 0, 0, 0},
      {"length 0 moves on after one step", 0, 1, 1, 0},
      {"length 200 plays 64 steps", 200, 63, 0, 63},
      {"length 200 moves on after 64", 200, 64, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SequencerState state;
    state.chain[0] = 3;
    state.chain[1] = 5;
    state.chain_length = 2;
    (*state.patterns)[3].length = c.length;
    state.chain_index = 0;
    state.step_index = c.step_index;
    const ChainStep got = next_chain_step(state);
    EXPECT_EQ(got.chain_index, c.chain_index);
    EXPECT_EQ(got.step, c.step);
    EXPECT_EQ(got.pattern, c.chain_index == 0 ? 3 : 5);
  }
}

TEST(SeqChainPlace, PatternLengthsAreClampedWhereRead) {
  // Chain 0, 1: pattern 0 claims length 0 (read as 1 step of 240 ticks),
  // pattern 1 claims 100 (read as 64 steps of 240 ticks). A cycle is 65
  // steps, 15600 ticks. Positions are one step's start plus a little.
  struct Case {
    const char* name;
    double position;
    ChainPlace expected;
  };
  const Case cases[] = {
      {"inside pattern 0's only step", 100000.0, {0, 1, 240, 1}},
      {"pattern 1 step 63", 15360000.0, {1, 63, 15360, 64}},
      // Pattern 1's first step of the second cycle, seen as the end of
      // pattern 0's single step.
      {"second cycle", 15600000.0 + 240000.0, {0, 1, 15840, 66}},
  };
  SequencerState state;
  state.chain[1] = 1;
  state.chain_length = 2;
  (*state.patterns)[0].length = 0;
  (*state.patterns)[1].length = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_place(chain_place_at(state, 48000, 120.0, c.position), c.expected);
  }
}

TEST_F(DemoChain, PlaceOfAPositionMatchesPlayingFromTheStart) {
  // At 120 BPM and 48 kHz one sample is 0.04 ticks (40 milli-ticks): the
  // place is that of the position less one sample.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double position;  // milli-ticks
    ChainPlace expected;
  };
  const Case cases[] = {
      {"chain start", 0.0, {0, 0, 0, 0}},
      {"before the start", -5e6, {0, 0, 0, 0}},
      {"not a number", nan, {0, 0, 0, 0}},
      {"less than a sample in", 30.0, {0, 0, 0, 0}},
      {"exactly on step 1 plays step 1 next", 240000.0, {0, 1, 240, 1}},
      {"a sample and more past step 1 plays step 2", 240041.0, {0, 2, 480, 2}},
      {"within a sample past step 1 still plays step 1", 240039.0, {0, 1, 240, 1}},
      // Exactly on entry 1: entry 0 ends there, its step 16 equals its
      // length, so the next schedule moves on to entry 1.
      {"start of entry 1", 3840000.0, {0, 16, 3840, 16}},
      {"entry 1, past its step 1", 4160100.0, {1, 2, 4480, 18}},
      {"entry 2 step 3", 8160000.0, {2, 3, 8160, 31}},
      {"entry 3 (pattern 0 again) step 2", 9920000.0, {3, 2, 9920, 41}},
      {"second cycle step 5", 14480000.0, {0, 5, 14480, 60}},
      {"tenth cycle, entry 2 step 10", 132800000.0 + 7680000.0 + 1600000.0,
       {2, 10, 132800 + 7680 + 1600, 550 + 28 + 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_place(chain_place_at(state, 48000, 120.0, c.position), c.expected);
  }
}

TEST_F(DemoChain, OneSampleDependsOnTempoAndRate) {
  // At 60 BPM and 48 kHz a sample is 20 milli-ticks; at 240 BPM and 8 kHz
  // it is 480.
  struct Case {
    const char* name;
    double tempo;
    std::uint32_t rate;
    double position;
    std::uint64_t step;
  };
  const Case cases[] = {
      {"60 BPM, 21 past step 1", 60.0, 48000, 240021.0, 2},
      {"60 BPM, 19 past step 1", 60.0, 48000, 240019.0, 1},
      {"240 BPM 8 kHz, 479 past", 240.0, 8000, 240479.0, 1},
      {"240 BPM 8 kHz, 481 past", 240.0, 8000, 240481.0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chain_place_at(state, c.rate, c.tempo, c.position).step, c.step);
  }
}

}  // namespace
}  // namespace drovmere
