/*
 * Tests the setters the editor uses to change parameters. QueuedParamSetter holds each value until
 * apply_pending stores it, or stores it at once after apply_at_once; ImmediateParamSetter always
 * writes at once. Every change is bracketed by begin_set and end_set, and setting outside that
 * bracket, or touching a parameter the queued setter was not built with, ends the process. Two
 * tests run the editor on its own thread against the switch or the applier.
 */
#include "framework/params/param_setter.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace drovmere {
namespace {

struct Fixture {
  FloatParam level{"Level", 0.5f, ParamRange::linear(0.0f, 1.0f)};
  IntParam count{"Count", 0, 0, 4};
  EnumParam mode{"Mode", {{"a", "A"}, {"b", "B"}}};
  // The queued setter accepts only the three parameters listed here.
  QueuedParamSetter setter{{&level, &count, &mode}};
};

// The bracket every change needs: begin, one normalised value, end.
void set_through(ParamSetter& setter, Param& param, float normalised) {
  setter.begin_set(param);
  setter.set_normalised(param, normalised);
  setter.end_set(param);
}

TEST(QueuedParamSetter, ValuesArriveOnlyWhenApplied) {
  Fixture f;
  set_through(f.setter, f.level, 0.25f);
  // Normalised 1 becomes plain 4 for Count once it is applied.
  set_through(f.setter, f.count, 1.0f);
  EXPECT_TRUE(f.setter.has_pending());
  EXPECT_EQ(f.level.value(), 0.5f);
  EXPECT_EQ(f.count.value(), 0);
  f.setter.apply_pending();
  EXPECT_FALSE(f.setter.has_pending());
  EXPECT_EQ(f.level.value(), 0.25f);
  EXPECT_EQ(f.count.value(), 4);
  EXPECT_EQ(f.mode.index(), 0u);
}

TEST(QueuedParamSetter, LatestRequestWins) {
  Fixture f;
  f.setter.begin_set(f.level);
  f.setter.set_normalised(f.level, 0.1f);
  // Two values within one bracket: only the last one is applied.
  f.setter.set_normalised(f.level, 0.9f);
  f.setter.end_set(f.level);
  f.setter.apply_pending();
  EXPECT_EQ(f.level.value(), 0.9f);
}

TEST(QueuedParamSetter, NothingPendingLeavesValues) {
  Fixture f;
  // A value written straight to the parameter survives an apply with nothing pending.
  f.level.set_plain(0.75f);
  f.setter.apply_pending();
  EXPECT_EQ(f.level.value(), 0.75f);
}

// Once the audio side has stopped for good, nothing would ever apply the
// editor's values: the switch applies those waiting and every later one at once.
TEST(QueuedParamSetter, AfterTheAudioStoppedValuesArriveAtOnce) {
  Fixture f;
  set_through(f.setter, f.level, 0.25f);
  f.setter.apply_at_once();
  EXPECT_EQ(f.level.value(), 0.25f) << "the value waiting when the audio stopped";
  EXPECT_FALSE(f.setter.has_pending());
  f.setter.begin_set(f.count);
  f.setter.set_normalised(f.count, 0.5f);
  EXPECT_EQ(f.count.value(), 2) << "a value set afterwards, before its change ends";
  f.setter.end_set(f.count);
  set_through(f.setter, f.mode, 1.0f);
  EXPECT_EQ(f.mode.index(), 1u);
  EXPECT_FALSE(f.setter.has_pending());
}

// The switch may come from another thread while the editor sets values: the
// latest value always wins.
TEST(QueuedParamSetter, SwitchingWhileTheEditorSetsKeepsTheLatestValue) {
  // 200 rounds give the switch many chances to land among the editor's 100 sets; whatever the
  // interleaving, the last set value of 1 must stay.
  for (int round = 0; round < 200; ++round) {
    Fixture f;
    std::thread editor([&] {
      for (int i = 1; i <= 100; ++i) set_through(f.setter, f.level, static_cast<float>(i) / 100.0f);
    });
    f.setter.apply_at_once();
    editor.join();
    ASSERT_EQ(f.level.value(), 1.0f) << "round " << round;
  }
}

TEST(ImmediateParamSetter, WritesAtOnce) {
  Fixture f;
  ImmediateParamSetter setter;
  set_through(setter, f.mode, 1.0f);
  EXPECT_EQ(f.mode.index(), 1u);
}

TEST(QueuedParamSetterDeathTest, SetOutsideBeginAndEndIsAFault) {
  Fixture f;
  // EXPECT_DEATH expects the output of the dying process to contain "check failed".
  EXPECT_DEATH(f.setter.set_normalised(f.level, 0.2f), "check failed");
}

TEST(QueuedParamSetterDeathTest, UnknownParameterIsAFault) {
  Fixture f;
  FloatParam stranger{"Other", 0.0f, ParamRange::linear(0.0f, 1.0f)};
  EXPECT_DEATH(f.setter.begin_set(stranger), "check failed");
}

// The editor thread sets while the audio thread applies and reads; the last
// value the editor set must be the one that stays.
TEST(QueuedParamSetter, EditorAndAudioThreadsTogether) {
  Fixture f;
  constexpr int ROUNDS = 20000;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    float seen = 0.0f;
    while (!done.load(std::memory_order_acquire)) {
      f.setter.apply_pending();
      // `seen` only makes the loop read the value while it applies; the EXPECT_GE below keeps it
      // used.
      seen += f.level.plain();
    }
    // The release store of `done` and its acquire load guarantee that the final 0.625 was queued
    // before this last apply, so it is stored.
    f.setter.apply_pending();
    EXPECT_GE(seen, 0.0f);
  });
  for (int i = 1; i <= ROUNDS; ++i) {
    // i % 100 / 100 never equals 0.625, so the final value can only come from the last set.
    set_through(f.setter, f.level, static_cast<float>(i % 100) / 100.0f);
  }
  set_through(f.setter, f.level, 0.625f);
  done.store(true, std::memory_order_release);
  audio.join();
  EXPECT_EQ(f.level.value(), 0.625f);
  EXPECT_FALSE(f.setter.has_pending());
}

}  // namespace
}  // namespace drovmere
