// The patch model: the default patch and sequence, deep copies, sequence
// comparison and parameter lookup by id.

#include "plugin/preset/patch.hpp"

#include "core/engine/engine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace drovmere {
namespace {

// Every value row must start at its table default, and the default patch must own a sequence equal
// to the demo sequence, not an empty one.
TEST(Patch, DefaultPatchHoldsTheTableDefaults) {
  const Patch patch;
  EXPECT_EQ(patch.name, "Init");
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    SCOPED_TRACE(PARAM_SPECS[i].id);
    EXPECT_EQ(patch.values[i], PARAM_SPECS[i].default_value);
  }
  // Spot checks on two rows catch a change to the table defaults themselves, which the loop above
  // can't see because it compares the table with itself.
  EXPECT_EQ(patch.values[0], 3500.0f);  // cutoff
  EXPECT_EQ(patch.values[3], 2.0f);     // osc1_wave: sawtooth
  EXPECT_EQ(patch.sequencer, 0);
  EXPECT_EQ(patch.midi_in_mode, 0);
  // The sequence is held through a pointer, so it is checked for null before it is dereferenced.
  ASSERT_NE(patch.sequence, nullptr);
  EXPECT_TRUE(sequence_eq(*patch.sequence, default_sequence()));
}

TEST(Patch, DefaultSequenceIsTheDemoSequence) {
  const Sequence s = default_sequence();
  EXPECT_EQ(s.chain_length, 4u);
  // Only the first four chain entries are written here; the brace initialiser zeroes the rest up
  // to CHAIN_CAPACITY.
  const std::array<std::uint8_t, CHAIN_CAPACITY> chain = {0, 1, 2, 0};  // the rest 0
  EXPECT_EQ(s.chain, chain);
  EXPECT_EQ(s.seed, 0xF1A92026u);
  // Tempo is stored as the file's number times 1000, as the reader tests show with 128.5 read as
  // 128500.
  EXPECT_EQ(s.tempo, 120000u);
  EXPECT_EQ(s.meter_beats, 4);
  EXPECT_EQ(s.meter_unit, 4);

  // Step 4 of pattern 0 holds a four-note chord, so this checks a multi-note step rather than a
  // single note.
  const Step& chord = s.patterns[0].steps[4];
  ASSERT_EQ(chord.note_count, 4);
  EXPECT_EQ(chord.notes[0].pitch, 41);
  EXPECT_EQ(chord.notes[1].pitch, 60);
  EXPECT_EQ(chord.notes[2].pitch, 63);
  EXPECT_EQ(chord.notes[3].pitch, 67);
  EXPECT_EQ(s.patterns[2].steps[10].note_count, 8);
  EXPECT_EQ(s.patterns[1].division, 12);
  EXPECT_EQ(s.patterns[2].swing, 450);
  for (std::size_t p = 3; p < PATTERN_COUNT; ++p) {
    SCOPED_TRACE(p);
    // Patterns after the third must equal a default-constructed Pattern in every field, not just
    // in the parts that play.
    EXPECT_TRUE(s.patterns[p] == Pattern{});
  }
}

// Builds a Sequence from the engine's live sequencer state field by field and compares it with ==,
// which, unlike sequence_eq, also sees unused note slots and chain entries. The demo held by
// default_sequence and the demo set up by the engine must therefore match exactly.
TEST(Patch, DefaultSequenceEqualsAFreshEnginesDemo) {
  auto engine = std::make_unique<Engine>(48000);
  engine->demo_pattern();
  Sequence from_engine;
  from_engine.patterns = *engine->sequencer().state.patterns;
  from_engine.chain = engine->sequencer().state.chain;
  from_engine.chain_length = engine->sequencer().state.chain_length;
  from_engine.seed = engine->sequencer().state.seed;
  from_engine.tempo = engine->sequencer().state.tempo;
  from_engine.meter_beats = engine->sequencer().state.meter_beats;
  from_engine.meter_unit = engine->sequencer().state.meter_unit;
  EXPECT_TRUE(default_sequence() == from_engine);
}

// clone and copy assignment must both give the new patch its own sequence object, so that editing
// the copy can't reach the original.
TEST(Patch, CopiesShareNothing) {
  Patch original;
  original.name = "Lead";
  original.values[5] = -3.0f;
  original.sequencer = 1;
  original.midi_in_mode = 2;

  Patch copy = original.clone();
  ASSERT_NE(copy.sequence, nullptr);
  EXPECT_NE(copy.sequence.get(), original.sequence.get());
  EXPECT_EQ(copy.name, "Lead");
  EXPECT_EQ(copy.values, original.values);
  EXPECT_EQ(copy.sequencer, 1);
  EXPECT_EQ(copy.midi_in_mode, 2);
  EXPECT_TRUE(sequence_eq(*copy.sequence, *original.sequence));

  // Writes through the copy's pointer; the original's seed and its step-0 pitch of 36 must stay as
  // they were.
  copy.sequence->seed = 99;
  copy.sequence->patterns[0].steps[0].notes[0].pitch = 100;
  EXPECT_EQ(original.sequence->seed, 0xF1A92026u);
  EXPECT_EQ(original.sequence->patterns[0].steps[0].notes[0].pitch, 36);

  Patch assigned;
  assigned = original;
  EXPECT_NE(assigned.sequence.get(), original.sequence.get());
  EXPECT_TRUE(sequence_eq(*assigned.sequence, *original.sequence));
  EXPECT_EQ(assigned.name, "Lead");
}

// One row of the equality table: a label for the trace, an edit applied to a copy of the default
// sequence, and whether sequence_eq should still call the two equal.
struct EqCase {
  const char* name;
  std::function<void(Sequence&)> change;
  bool equal;
};

// sequence_eq ignores note slots at or past a step's note_count and chain entries at or past
// chain_length, while every other field counts. Each case is checked in both argument orders so
// the comparison must be symmetric.
TEST(Patch, SequenceEqualityComparesOnlyWhatPlays) {
  const EqCase cases[] = {
      {"unchanged", [](Sequence&) {}, true},
      {"note slot beyond count", [](Sequence& s) { s.patterns[0].steps[0].notes[5].pitch = 99; }, true},
      {"chain entry beyond length", [](Sequence& s) { s.chain[7] = 3; }, true},
      {"seed", [](Sequence& s) { s.seed += 1; }, false},
      {"tempo", [](Sequence& s) { s.tempo = 121000; }, false},
      {"meter beats", [](Sequence& s) { s.meter_beats = 3; }, false},
      {"meter unit", [](Sequence& s) { s.meter_unit = 8; }, false},
      {"chain length", [](Sequence& s) { s.chain_length = 3; }, false},
      {"chain entry", [](Sequence& s) { s.chain[3] = 1; }, false},
      {"pattern length", [](Sequence& s) { s.patterns[5].length = 15; }, false},
      {"division", [](Sequence& s) { s.patterns[7].division = 32; }, false},
      {"swing", [](Sequence& s) { s.patterns[1].swing = 1; }, false},
      {"note count", [](Sequence& s) { s.patterns[0].steps[20].note_count = 1; }, false},
      {"pitch", [](Sequence& s) { s.patterns[0].steps[4].notes[3].pitch = 68; }, false},
      {"velocity", [](Sequence& s) { s.patterns[1].steps[0].notes[1].velocity = 0.61f; }, false},
      {"note length", [](Sequence& s) { s.patterns[2].steps[10].notes[7].length = 2; }, false},
      {"gate", [](Sequence& s) { s.patterns[2].steps[0].notes[0].gate = 501; }, false},
      {"accent", [](Sequence& s) { s.patterns[0].steps[1].notes[0].accent = 1; }, false},
      {"slide", [](Sequence& s) { s.patterns[0].steps[1].notes[0].slide = 1; }, false},
      {"probability", [](Sequence& s) { s.patterns[6].steps[63].probability = 99; }, false},
      {"ratchets", [](Sequence& s) { s.patterns[0].steps[0].ratchets = 2; }, false},
      {"random hits", [](Sequence& s) { s.patterns[0].steps[0].random_ratchets = 1; }, false},
  };
  const Sequence base = default_sequence();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sequence changed = base;
    c.change(changed);
    EXPECT_EQ(sequence_eq(base, changed), c.equal);
    EXPECT_EQ(sequence_eq(changed, base), c.equal);
  }
}

// Velocities compare as floats, so a NaN velocity makes a sequence unequal even to itself.
TEST(Patch, NotANumberVelocityEqualsNothing) {
  Sequence a = default_sequence();
  a.patterns[0].steps[0].notes[0].velocity = std::numeric_limits<float>::quiet_NaN();
  const Sequence b = a;
  EXPECT_FALSE(sequence_eq(a, b));
  EXPECT_FALSE(sequence_eq(a, a));
}

// param_index returns PARAM_COUNT for any id that isn't a row of PARAM_SPECS. The match is exact,
// case-sensitive and untrimmed, and sequencer and midi_in_mode are Patch fields rather than rows.
TEST(Patch, ParamIndexFindsRowsByExactId) {
  struct Case { const char* id; std::size_t index; };
  const Case cases[] = {
      {"cutoff", 0}, {"res", 1}, {"filter_type", 18}, {"mod8_amount", 76},
      {"sequencer", PARAM_COUNT}, {"midi_in_mode", PARAM_COUNT},
      {"Cutoff", PARAM_COUNT}, {"res ", PARAM_COUNT}, {"", PARAM_COUNT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(param_index(c.id), c.index);
  }
  // With 77 rows, mod8_amount at index 76 is the last.
  EXPECT_EQ(PARAM_COUNT, 77u);
}

}  // namespace
}  // namespace drovmere
