// The link operations that keep the shared patch, the persisted text and the
// audio side in step: snapshot, store, send_pattern, send_sequence_settings
// and apply_patch with hosts that apply parameter changes at once, late or
// never.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugin/link/link_operations.hpp"
#include "plugin/link/tests/support/link_test_support.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "plugin/preset/quantised_values.hpp"

namespace drovmere {
namespace {

using link_test::drain;
using link_test::fill_ring_leaving;
using link_test::LateHost;
using link_test::persisted_text;
using link_test::RecordingSetter;

using link_test::CUTOFF;
// Indexes into patch.values and into params->row_param; the tests rely on OSC1_WAVE being a
// whole-number parameter with options 0 to 4, and on CUTOFF and FILTER_KEY_TRACK being held by the
// host only to display precision.
constexpr std::size_t OSC1_WAVE = 3;
constexpr std::size_t FILTER_TYPE = 18;
constexpr std::size_t FILTER_KEY_TRACK = 44;

// Each test gets the fixture's link, params and parts, plus observe() and expect_unchanged() to
// show that an operation left everything as it was.
class LinkOperations : public link_test::LinkFixture {};

// A patch that differs from the default in values, switches and sequence.
Patch edited_patch() {
  // Pattern slot 6 gets a length and one note at step 2, so a sent or applied pattern cannot be
  // mistaken for a default one; the chain length of 3 matches the three chain entries.
  Patch patch;
  patch.name = "Edited";
  patch.values[CUTOFF] = 1234.5f;
  patch.values[OSC1_WAVE] = 4.0f;
  patch.values[FILTER_TYPE] = 3.0f;
  patch.values[FILTER_KEY_TRACK] = 33.4f;
  patch.sequencer = 1;
  patch.midi_in_mode = 2;
  patch.sequence->tempo = 128500;
  patch.sequence->seed = 77;
  patch.sequence->chain = {5, 6, 7};
  patch.sequence->chain_length = 3;
  patch.sequence->patterns[6].length = 5;
  patch.sequence->patterns[6].steps[2].note_count = 1;
  patch.sequence->patterns[6].steps[2].notes[0].pitch = 72;
  return patch;
}

TEST_F(LinkOperations, SnapshotTakesNameAndSequenceFromThePatchAndValuesFromTheHost) {
  link.lock_patch()->name = "Shared";
  link.lock_patch()->sequence->seed = 99;
  params->row_param(CUTOFF).set_plain(1234.567f);
  params->row_param(FILTER_TYPE).set_plain(3.0f);
  params->row_param(FILTER_KEY_TRACK).set_plain(33.37f);
  params->sequencer().set_plain(1.0f);
  params->midi_in_mode().set_plain(1.0f);
  // Recorded before the snapshot, so expect_unchanged can show that taking a snapshot is
  // read-only.
  const Observed before = observe();

  const Patch snapshot = snapshot_patch(link);

  EXPECT_EQ(snapshot.name, "Shared");
  EXPECT_EQ(snapshot.sequence->seed, 99u);
  // The snapshot rounds host values to display precision: 1234.567 becomes 1234.6 and 33.37
  // becomes 33.4, which is why exact float comparison holds here.
  EXPECT_EQ(snapshot.values[CUTOFF], 1234.6f);
  EXPECT_EQ(snapshot.values[FILTER_TYPE], 3.0f);
  EXPECT_EQ(snapshot.values[FILTER_KEY_TRACK], 33.4f);
  EXPECT_EQ(snapshot.sequencer, 1);
  EXPECT_EQ(snapshot.midi_in_mode, 1);
  expect_unchanged(before);
}

TEST_F(LinkOperations, SnapshotMapsEveryMidiInMode) {
  struct Case {
    std::string name;
    float host_mode;
    std::uint8_t byte;
  };
  // Each host plain value maps to the byte of the same number: 0, 1 and 2.
  const std::vector<Case> cases = {{"transpose", 0.0f, 0}, {"retrigger", 1.0f, 1}, {"ignore", 2.0f, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params->midi_in_mode().set_plain(c.host_mode);
    EXPECT_EQ(snapshot_patch(link).midi_in_mode, c.byte);
  }
}

// Every store raises the generation by one, even a store of the default patch that follows a
// different one.
TEST_F(LinkOperations, StoringRewritesThePersistedTextAndRaisesTheGeneration) {
  const Patch patch = edited_patch();
  store_patch_text(link, patch);
  EXPECT_EQ(persisted_text(*params), write_patch_json(patch));
  EXPECT_EQ(link.generation(), 1u);
  store_patch_text(link, Patch());
  EXPECT_EQ(persisted_text(*params), write_patch_json(Patch()));
  EXPECT_EQ(link.generation(), 2u);
}

TEST_F(LinkOperations, SentPatternReachesTheRingThePatchAndThePersistedText) {
  Pattern first = edited_patch().sequence->patterns[6];
  Pattern second = first;
  // Differs from the first only in swing, so the two ring messages can be told apart.
  second.swing = 500;

  EXPECT_TRUE(send_pattern(link, 6, first));
  EXPECT_TRUE(send_pattern(link, 0, second));

  // One generation step per accepted send; the messages leave the ring in the order they were
  // sent.
  EXPECT_EQ(link.generation(), 2u);
  const auto messages = drain(parts.link_reader);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].write_pattern().slot, 6);
  EXPECT_EQ(messages[0].write_pattern().pattern, first);
  EXPECT_EQ(messages[1].write_pattern().slot, 0);
  EXPECT_EQ(messages[1].write_pattern().pattern, second);
  auto patch = link.lock_patch();
  EXPECT_EQ(patch->sequence->patterns[6], first);
  EXPECT_EQ(patch->sequence->patterns[0], second);
  // After both sends the persisted text is exactly the serialisation of the shared patch, so the
  // text never lags the patch.
  EXPECT_EQ(persisted_text(*params), write_patch_json(*patch));
}

TEST_F(LinkOperations, RefusedPatternChangesNothing) {
  // No free slot is left, so the single-message push is refused.
  fill_ring_leaving(link, 0);
  const Observed before = observe();
  EXPECT_FALSE(send_pattern(link, 3, edited_patch().sequence->patterns[6]));
  expect_unchanged(before);
  EXPECT_EQ(link.status().rejected_pushes.load(), 1u);
  // The ring still holds exactly the filler messages, so the refused pattern added nothing.
  EXPECT_EQ(drain(parts.link_reader).size(), LINK_RING_SLOTS);
}

TEST_F(LinkOperations, SequenceSettingsTakeChainAndMeterFromTheEditorAndTempoAndSeedFromThePatch) {
  Sequence working = default_sequence();
  working.chain = {3, 1, 4, 1, 5, 2, 6, 5, 3, 5, 0, 7, 7, 2, 1, 6};  // entries beyond 3 travel too
  working.chain_length = 3;
  working.meter_beats = 7;
  working.meter_unit = 8;
  working.tempo = 300000;  // the editor's copy; never sent
  working.seed = 12345;
  working.patterns[0].swing = 700;  // patterns are not part of the settings
  const std::uint32_t shared_tempo = link.lock_patch()->sequence->tempo;
  const std::uint64_t shared_seed = link.lock_patch()->sequence->seed;
  const Pattern shared_pattern = link.lock_patch()->sequence->patterns[0];
  std::uint64_t seen = 0;
  // The link is now at generation 1 while `seen` is still 0.
  link.raise_generation();  // the editor is behind by one

  // Sends the working chain, chain length and meter, but the tempo and seed of the shared patch,
  // so the editor's stale copies of these two never reach the audio side.
  EXPECT_TRUE(send_sequence_settings(working, link, seen));

  const auto messages = drain(parts.link_reader);
  ASSERT_EQ(messages.size(), 1u);
  const auto settings = messages[0].sequence_settings();
  EXPECT_EQ(settings.chain_length, 3);
  EXPECT_EQ(settings.chain, working.chain);
  EXPECT_EQ(settings.meter_beats, 7);
  EXPECT_EQ(settings.meter_unit, 8);
  EXPECT_EQ(settings.tempo, shared_tempo);
  EXPECT_EQ(settings.seed, shared_seed);

  auto patch = link.lock_patch();
  EXPECT_EQ(patch->sequence->chain, working.chain);
  EXPECT_EQ(patch->sequence->chain_length, 3u);
  EXPECT_EQ(patch->sequence->meter_beats, 7);
  EXPECT_EQ(patch->sequence->meter_unit, 8);
  EXPECT_EQ(patch->sequence->tempo, shared_tempo);
  EXPECT_EQ(patch->sequence->seed, shared_seed);
  EXPECT_EQ(patch->sequence->patterns[0], shared_pattern);
  EXPECT_EQ(persisted_text(*params), write_patch_json(*patch));
  EXPECT_EQ(link.generation(), 2u);
  // `seen` ends at 2: the generation after this send raised it from 1, so the editor's own change
  // does not count as one made elsewhere.
  EXPECT_EQ(seen, 2u);
}

TEST_F(LinkOperations, RefusedSequenceSettingsChangeNothingButStillRecordTheGeneration) {
  fill_ring_leaving(link, 0);
  link.raise_generation();
  const Observed before = observe();
  Sequence working = default_sequence();
  working.chain_length = 1;
  std::uint64_t seen = 0;

  // Even when refused, `seen` is brought up to the generation the link held (1), while the patch,
  // the text and the ring stay as they were.
  EXPECT_FALSE(send_sequence_settings(working, link, seen));

  expect_unchanged(before);
  EXPECT_EQ(seen, 1u);
  EXPECT_EQ(link.status().rejected_pushes.load(), 1u);
}

// ---- apply_patch -----------------------------------------------------------

// The ten messages of a patch, in order, carrying its content.
void expect_patch_batch(const std::vector<LinkMessage>& messages, const Patch& patch) {
  // One parameter snapshot, then the eight patterns by slot 0 to 7, then the sequence settings:
  // the order the audio side receives a whole patch in.
  ASSERT_EQ(messages.size(), 10u);
  EXPECT_EQ(messages[0].params_snapshot().values, patch.values);
  for (std::uint8_t slot = 0; slot < 8; ++slot) {
    SCOPED_TRACE("pattern " + std::to_string(slot));
    const auto written = messages[1 + slot].write_pattern();
    EXPECT_EQ(written.slot, slot);
    EXPECT_EQ(written.pattern, patch.sequence->patterns[slot]);
  }
  const auto settings = messages[9].sequence_settings();
  EXPECT_EQ(settings.chain_length, patch.sequence->chain_length);
  EXPECT_EQ(settings.chain, patch.sequence->chain);
  EXPECT_EQ(settings.tempo, patch.sequence->tempo);
  EXPECT_EQ(settings.seed, patch.sequence->seed);
  EXPECT_EQ(settings.meter_beats, patch.sequence->meter_beats);
  EXPECT_EQ(settings.meter_unit, patch.sequence->meter_unit);
}

// How the host takes parameter changes: an ImmediateParamSetter, a RecordingSetter applied later
// by a LateHost, or a RecordingSetter that is never applied.
enum class Host { immediate, late, never };

TEST_F(LinkOperations, AppliedPatchBecomesCurrentWhateverTheHostDoes) {
  struct Case {
    std::string name;
    Host host;
  };
  const std::vector<Case> cases = {
      {"host applies at once", Host::immediate},
      {"host applies a few milliseconds late", Host::late},
      {"host never applies (the wait gives up)", Host::never},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh_params = std::make_shared<SynthParams>();
    auto fresh = Link::create(fresh_params, std::nullopt);
    RecordingSetter setter(*fresh_params);
    const Patch patch = edited_patch();
    bool accepted = false;
    {
      // The LateHost lives only inside this block, so it is gone before the expectations below
      // run.
      std::optional<LateHost> late;
      if (c.host == Host::late) late.emplace(setter);
      if (c.host == Host::immediate) {
        ImmediateParamSetter immediate;
        accepted = apply_patch(*fresh.link, patch.clone(), immediate);
      } else {
        accepted = apply_patch(*fresh.link, patch.clone(), setter);
      }
    }

    // apply_patch reports success in all three cases, even when the host never takes the values,
    // because the batch, the shared patch, the text and the generation do not depend on the host.
    EXPECT_TRUE(accepted);
    expect_patch_batch(drain(fresh.link_reader), patch);
    EXPECT_EQ(write_patch_json(*fresh.link->lock_patch()), write_patch_json(patch));
    EXPECT_EQ(persisted_text(*fresh_params), write_patch_json(patch));
    EXPECT_EQ(fresh.link->generation(), 1u);

    // Skewed parameters travel by normalised position, so the host holds the
    // value to display precision, not bit for bit.
    const bool applied = c.host != Host::never;
    EXPECT_EQ(quantised_values(*fresh_params)[CUTOFF] == patch.values[CUTOFF], applied);
    EXPECT_EQ(fresh_params->row_param(OSC1_WAVE).plain() == 4.0f, applied);
    EXPECT_EQ(fresh_params->row_param(FILTER_TYPE).plain() == 3.0f, applied);
    EXPECT_EQ(fresh_params->sequencer_on(), applied);
    EXPECT_EQ(fresh_params->midi_in_mode_value() == MidiInMode::ignore, applied);
    if (c.host == Host::never) {
      // Changes the host never applied stay queued in the setter rather than being dropped.
      EXPECT_TRUE(setter.has_pending());
    }
  }
}

TEST_F(LinkOperations, ApplyingSetsOnlyTheParametersThatDiffer) {
  RecordingSetter setter(*params);
  Patch patch = snapshot_patch(link);
  patch.values[CUTOFF] = 5000.0f;
  patch.midi_in_mode = 1;
  const std::string cutoff = params->row_param(CUTOFF).name();
  const std::string mode = params->midi_in_mode().name();

  ASSERT_TRUE(apply_patch(link, patch.clone(), setter));

  // Only the two values that differ from the snapshot produce a begin, set and end gesture each,
  // the row parameter before the MIDI-in mode.
  EXPECT_EQ(setter.calls, (std::vector<std::string>{"begin " + cutoff, "set " + cutoff, "end " + cutoff,
                                                    "begin " + mode, "set " + mode, "end " + mode}));
}

TEST_F(LinkOperations, ApplyingMatchingValuesSetsNothingAndStillSendsTheBatch) {
  RecordingSetter setter(*params);
  const Patch patch = snapshot_patch(link);
  ASSERT_TRUE(apply_patch(link, patch.clone(), setter));
  // No gesture at all, yet the batch is still sent and the generation still raised by one.
  EXPECT_TRUE(setter.calls.empty());
  expect_patch_batch(drain(parts.link_reader), patch);
  EXPECT_EQ(link.generation(), 1u);
}

TEST_F(LinkOperations, ApplyingWholeNumberValuesCutsTowardsZero) {
  struct Case {
    std::string name;
    float value;
    float expected;
  };
  // osc1_wave has options 0 to 4.
  const std::vector<Case> cases = {
      {"fraction cut down", 2.9f, 2.0f},
      {"negative cut up to zero", -0.9f, 0.0f},
      {"far beyond the range", 1e20f, 4.0f},
      {"not a number", std::nanf(""), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from 1 each time, so a case that expects 0 shows a real change.
    params->row_param(OSC1_WAVE).set_plain(1.0f);
    Patch patch = snapshot_patch(link);
    patch.values[OSC1_WAVE] = c.value;
    ImmediateParamSetter setter;
    ASSERT_TRUE(apply_patch(link, std::move(patch), setter));
    EXPECT_EQ(params->row_param(OSC1_WAVE).plain(), c.expected);
    // Empties the ring so each case's ten-message batch has room.
    drain(parts.link_reader);
  }
}

TEST_F(LinkOperations, FullRingRefusesThePatchBeforeAnyParameterIsSet) {
  struct Case {
    std::string name;
    std::size_t free;
    bool accepted;
  };
  // The batch needs ten slots at once: with nine it is refused as a whole, with exactly ten it
  // fits.
  const std::vector<Case> cases = {
      {"nine free slots", 9, false},
      {"no free slot", 0, false},
      {"exactly ten free slots", 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fresh_params = std::make_shared<SynthParams>();
    auto fresh = Link::create(fresh_params, std::nullopt);
    link_test::fill_ring_leaving(*fresh.link, c.free);
    RecordingSetter setter(*fresh_params);
    const std::string before_text = persisted_text(*fresh_params);

    EXPECT_EQ(apply_patch(*fresh.link, edited_patch(), setter), c.accepted);

    // A refused patch sets no parameter, keeps the name "Init", the old text and the generation at
    // 0, and counts one rejected push.
    EXPECT_EQ(setter.calls.empty(), !c.accepted);
    EXPECT_EQ(fresh.link->generation(), c.accepted ? 1u : 0u);
    EXPECT_EQ(fresh.link->lock_patch()->name, c.accepted ? "Edited" : "Init");
    EXPECT_EQ(persisted_text(*fresh_params) == before_text, !c.accepted);
    EXPECT_EQ(fresh.link->status().rejected_pushes.load(), c.accepted ? 0u : 1u);
    // Fillers plus the batch if accepted: with ten free slots that is LINK_RING_SLOTS - 10 + 10, a
    // full ring.
    EXPECT_EQ(drain(fresh.link_reader).size(), LINK_RING_SLOTS - c.free + (c.accepted ? 10 : 0));
  }
}

// ---- faults that stop the program ---------------------------------------------

void poison(NamedMutex& lock) {
  // The guard is held when the exception is thrown and is destroyed while it unwinds; the death
  // test expects later use of the lock to stop the program.
  try {
    auto guard = lock.lock();
    throw std::runtime_error("holder fails part way");
  } catch (const std::runtime_error&) {
  }
}

TEST(LinkOperationsDeathTest, PoisonedLocksStopTheProgramWithTheirNames) {
  struct Case {
    std::string name;
    bool poison_patch_file_lock;  // else the preset lock
    std::function<void(Link&)> operation;
    std::string message;
  };
  // Snapshot needs the preset lock and store the patch-file lock; send_pattern stops on either, so
  // it takes both.
  const std::vector<Case> cases = {
      {"snapshot with a poisoned preset lock", false, [](Link& l) { (void)snapshot_patch(l); }, "preset lock"},
      {"pattern with a poisoned preset lock", false, [](Link& l) { send_pattern(l, 0, Pattern()); },
       "preset lock"},
      {"store with a poisoned patch-file lock", true, [](Link& l) { store_patch_text(l, Patch()); },
       "patch-file lock"},
      {"pattern with a poisoned patch-file lock", true, [](Link& l) { send_pattern(l, 0, Pattern()); },
       "patch-file lock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = std::make_shared<SynthParams>();
    auto parts = Link::create(params, std::nullopt);
    if (c.poison_patch_file_lock) {
      poison(params->patch_file_lock());
    } else {
      // The preset lock is poisoned the same way, through the guard lock_patch returns.
      try {
        auto patch = parts.link->lock_patch();
        throw std::runtime_error("holder fails part way");
      } catch (const std::runtime_error&) {
      }
    }
    // EXPECT_DEATH runs the operation in a child process and matches the lock's name against what
    // it writes before stopping.
    EXPECT_DEATH(c.operation(*parts.link), c.message);
  }
}

TEST(LinkOperationsDeathTest, PatternSlotBeyondTheBankIsAProgrammingFault) {
  auto parts = Link::create(std::make_shared<SynthParams>(), std::nullopt);
  // Slot 8 is one past the eight pattern slots 0 to 7; the program stops with a message naming the
  // slot.
  EXPECT_DEATH(send_pattern(*parts.link, 8, Pattern()), "slot");
}

}  // namespace
}  // namespace drovmere
