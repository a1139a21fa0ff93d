// The shared Link: construction, batch pushes with their refusal count, the
// locked accesses and the status block.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "plugin/link/link.hpp"
#include "plugin/link/tests/support/link_test_support.hpp"
#include "plugin/params/synth_params.hpp"
#include "plugin/preset/patch.hpp"

namespace drovmere {
namespace {

using link_test::drain_serials;
using link_test::LinkFixture;
using link_test::numbered;
using link_test::numbered_batch;

// A preset path whose folder does not exist leaves the default patch in place at creation, and the
// path is still reported back exactly as it was given.
TEST(LinkCreate, StartsWithTheDefaultPatchGenerationZeroAndAQuietStatus) {
  struct Case {
    std::string name;
    std::optional<std::string> preset_path;
  };
  const std::vector<Case> cases = {
      {"without --preset", std::nullopt},
      {"with --preset", std::string("/no/such/folder/patch.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = std::make_shared<SynthParams>();
    auto parts = Link::create(params, c.preset_path);
    Link& link = *parts.link;

    EXPECT_EQ(link.preset_path(), c.preset_path);
    EXPECT_EQ(&link.params(), params.get());
    EXPECT_EQ(link.generation(), 0u);
    {
      auto patch = link.lock_patch();
      EXPECT_EQ(patch->name, "Init");
      for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
        EXPECT_EQ(patch->values[i], PARAM_SPECS[i].default_value) << PARAM_SPECS[i].id;
      }
      EXPECT_TRUE(sequence_eq(*patch->sequence, default_sequence()));
      EXPECT_EQ(patch->sequencer, 0);
      EXPECT_EQ(patch->midi_in_mode, 0);
    }

    const StatusBlock& status = link.status();
    EXPECT_EQ(status.position.load(), -1);
    EXPECT_EQ(status.blocks.load(), 0u);
    EXPECT_EQ(status.messages_handled.load(), 0u);
    EXPECT_EQ(status.rejected_pushes.load(), 0u);
    EXPECT_EQ(status.bar.load(), 0u);
    EXPECT_EQ(status.active_voices.load(), 0u);
    EXPECT_EQ(status.sounding_voices.load(), 0u);
    EXPECT_EQ(status.max_active_voices.load(), 0u);
    EXPECT_EQ(status.max_sounding_voices.load(), 0u);
    EXPECT_EQ(status.dropped_param_events.load(), 0u);
    EXPECT_EQ(status.tempo.load(), 0u);
    EXPECT_EQ(status.meter.load(), 0u);
    EXPECT_EQ(status.beat.load(), 0u);
    EXPECT_EQ(status.transpose.load(), 0);
    EXPECT_EQ(status.running.load(), 0);

    // Both rings start empty, with their full capacity free.
    LinkMessage message;
    EXPECT_FALSE(parts.link_reader.try_pop(message));
    EXPECT_TRUE(link.room_for_batch(LINK_RING_SLOTS));
    PlayedKey key;
    // value() on a fresh link is expected to hold the keys lock. It would throw
    // std::bad_optional_access if the lock were refused.
    EXPECT_FALSE(link.try_lock_keys().value()->try_pop(key));
  }
}

struct PushCase {
  std::string name;
  std::size_t waiting;
  std::size_t batch;
  bool accepted;
};

TEST_F(LinkFixture, PushMessagesAcceptsWholeBatchesAndCountsEachRefusalOnce) {
  // The cases assume a ring of 128 slots: 118 + 10 exactly fills it, while 119 + 10 and a single
  // batch of 129 are both one too many.
  const std::vector<PushCase> cases = {
      {"ten into ten free slots", 118, 10, true},
      {"ten into nine free slots", 119, 10, false},
      {"single into empty ring", 0, 1, true},
      {"129th single message", 128, 1, false},
      {"one more than capacity", 0, 129, false},
  };
  // The status counter is never reset between cases, so the expected count accumulates. The
  // 129-message batch adds one refusal, not 129.
  std::uint64_t refusals = 0;
  for (const PushCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with an empty ring because the previous case drained it. Waiting messages
    // count from serial 0 and the batch counts from 1000, so the two sets can be told apart.
    ASSERT_TRUE(link.push_messages(numbered_batch(0, c.waiting)));
    EXPECT_EQ(link.push_messages(numbered_batch(1000, c.batch)), c.accepted);
    if (!c.accepted) ++refusals;
    EXPECT_EQ(link.status().rejected_pushes.load(), refusals);

    std::vector<std::uint32_t> expected;
    for (std::uint32_t i = 0; i < c.waiting; ++i) expected.push_back(i);
    if (c.accepted) {
      for (std::uint32_t i = 0; i < c.batch; ++i) expected.push_back(1000 + i);
    }
    // A refused batch leaves no partial write: only the waiting serials come out, followed by the
    // whole batch when it was accepted.
    EXPECT_EQ(drain_serials(parts.link_reader), expected);
  }
}

TEST_F(LinkFixture, RoomForBatchCountsARefusalLikeAPush) {
  // 119 waiting messages leave 9 of the 128 slots free.
  ASSERT_TRUE(link.push_messages(numbered_batch(0, 119)));
  EXPECT_TRUE(link.room_for_batch(9));
  EXPECT_EQ(link.status().rejected_pushes.load(), 0u);
  EXPECT_FALSE(link.room_for_batch(10));
  EXPECT_EQ(link.status().rejected_pushes.load(), 1u);
  // Checking room writes nothing.
  EXPECT_EQ(drain_serials(parts.link_reader).size(), 119u);
}

// Once the audio side has stopped, nobody reads the ring: a full ring
// refuses nothing any more, and nothing more is written into it.
TEST_F(LinkFixture, AfterTheAudioSideStoppedEveryPushIsTakenAndNothingWritten) {
  // This fills all 128 slots, so the single push that follows is the one refusal counted before
  // the stop.
  ASSERT_TRUE(link.push_messages(numbered_batch(0, 128)));
  EXPECT_FALSE(link.push_messages(numbered_batch(1000, 1)));
  EXPECT_TRUE(link.audio_side_running());

  link.audio_side_stopped();
  EXPECT_FALSE(link.audio_side_running());
  // The push reports success but writes nothing. The drain below finds only the 128 messages from
  // before the stop.
  EXPECT_TRUE(link.push_messages(numbered_batch(2000, 10)));
  EXPECT_TRUE(link.room_for_batch(10));
  EXPECT_EQ(link.status().rejected_pushes.load(), 1u) << "only the refusal before the stop";
  const std::vector<std::uint32_t> waiting = drain_serials(parts.link_reader);
  ASSERT_EQ(waiting.size(), 128u);
  EXPECT_EQ(waiting.back(), 127u) << "what the stopped audio side never took, and nothing after it";
}

TEST_F(LinkFixture, GenerationOnlyRises) {
  for (std::uint64_t expected = 1; expected <= 3; ++expected) {
    link.raise_generation();
    EXPECT_EQ(link.generation(), expected);
  }
}

TEST_F(LinkFixture, PatchChangesMadeUnderThePresetLockStay) {
  // Each lock_patch() guard is released at the end of its own statement, so the next lock and
  // try_lock_patch do not block on an earlier one.
  link.lock_patch()->name = "Edited";
  link.lock_patch()->sequence->tempo = 128500;
  auto again = link.try_lock_patch();
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->name, "Edited");
  EXPECT_EQ((*again)->sequence->tempo, 128500u);
}

TEST_F(LinkFixture, PlayedKeysArriveThroughTheKeysLock) {
  // A key with velocity 0.0 passes through like any other key, and the three keys come back in the
  // order they were pushed.
  const std::vector<PlayedKey> played = {{60, 0.75f}, {64, 1.0f}, {60, 0.0f}};
  for (const PlayedKey& key : played) ASSERT_TRUE(parts.keys_writer.try_push(key));
  auto keys = link.try_lock_keys();
  ASSERT_TRUE(keys.has_value());
  for (const PlayedKey& expected : played) {
    PlayedKey key;
    ASSERT_TRUE((*keys)->try_pop(key));
    EXPECT_EQ(key.note, expected.note);
    EXPECT_EQ(key.velocity, expected.velocity);
  }
  PlayedKey none;
  EXPECT_FALSE((*keys)->try_pop(none));
}

TEST_F(LinkFixture, AudioSideWorksWhileTheEditorHoldsEveryLinkLock) {
  // The audio side's ends and the status block sit outside the link's locks:
  // with the preset lock and the keys lock held here, another thread still
  // pops, pushes and publishes (it would hang if it needed either lock).
  ASSERT_TRUE(link.push_messages(numbered_batch(7, 3)));
  // Both guards are held until the end of the test, so the thread below runs entirely while the
  // locks are taken.
  auto patch = link.lock_patch();
  auto keys = link.try_lock_keys();
  ASSERT_TRUE(keys.has_value());

  std::vector<std::uint32_t> popped;
  bool key_pushed = false;
  // The join comes before any check, so the by-reference captures have finished being written
  // before they are read.
  std::thread audio([&] {
    popped = drain_serials(parts.link_reader);
    key_pushed = parts.keys_writer.try_push(PlayedKey{48, 0.5f});
    link.status().blocks.fetch_add(1);
    // max_active_voices starts at 0, so raising it to 3 gives 3.
    StatusBlock::raise_to(link.status().max_active_voices, 3);
  });
  audio.join();

  EXPECT_EQ(popped, (std::vector<std::uint32_t>{7, 8, 9}));
  EXPECT_TRUE(key_pushed);
  EXPECT_EQ(link.status().blocks.load(), 1u);
  EXPECT_EQ(link.status().max_active_voices.load(), 3u);
}

TEST(StatusBlock, MaximaNeverDecrease) {
  struct Case {
    std::string name;
    std::uint32_t before;
    std::uint32_t offered;
    std::uint32_t after;
  };
  const std::vector<Case> cases = {
      {"higher value raises", 3, 5, 5},
      {"lower value leaves it", 5, 3, 5},
      {"equal value leaves it", 4, 4, 4},
      {"from zero", 0, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh block, so no maximum carries over from an earlier case.
    StatusBlock status;
    status.max_sounding_voices.store(c.before);
    StatusBlock::raise_to(status.max_sounding_voices, c.offered);
    EXPECT_EQ(status.max_sounding_voices.load(), c.after);
  }
}

void poison_preset_lock(Link& link) {
  // The guard is destroyed while the exception unwinds. The tests below expect that to leave the
  // preset lock poisoned.
  try {
    auto patch = link.lock_patch();
    throw std::runtime_error("holder fails part way");
  } catch (const std::runtime_error&) {
  }
}

TEST_F(LinkFixture, PoisonedPresetLockGivesNoPatchToCallersWithAFallback) {
  poison_preset_lock(link);
  EXPECT_FALSE(link.try_lock_patch().has_value());
}

TEST_F(LinkFixture, PoisonedKeysLockMakesTheEditorSkipTheKeys) {
  try {
    // Here the optional holding the keys guard is destroyed during unwinding in the same way, and
    // the later try_lock_keys is expected to come back empty.
    auto keys = link.try_lock_keys();
    throw std::runtime_error("holder fails part way");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(link.try_lock_keys().has_value());
}

TEST(LinkDeathTest, PoisonedPresetLockStopsWithItsName) {
  auto parts = Link::create(std::make_shared<SynthParams>(), std::nullopt);
  poison_preset_lock(*parts.link);
  // Unlike try_lock_patch, which returns nothing, a plain lock_patch on a poisoned lock is
  // expected to end the process. EXPECT_DEATH runs it in a child process and matches "preset lock"
  // in what that child writes to stderr.
  EXPECT_DEATH({ auto patch = parts.link->lock_patch(); }, "preset lock");
}

}  // namespace
}  // namespace drovmere
