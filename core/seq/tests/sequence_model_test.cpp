// The sequencer's records: defaults, the engine's initial sequencer state,
// and the demo content.

#include <gtest/gtest.h>

#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"

namespace drovmere {
namespace {

using test::seq_state;

// Each record built with {} must carry these member defaults, and the nested records are compared
// against a default element, so changing one StepNote default also changes what the Step and
// Pattern checks below expect.
TEST(SequenceModel, Defaults) {
  const StepNote note{};
  EXPECT_EQ(note.velocity, 0.8f);
  EXPECT_EQ(note.length, 1);
  EXPECT_EQ(note.gate, 500);
  EXPECT_EQ(note.pitch, 0);
  EXPECT_EQ(note.accent, 0);
  EXPECT_EQ(note.slide, 0);

  const Step step{};
  EXPECT_EQ(step.note_count, 0);
  EXPECT_EQ(step.probability, 100);
  EXPECT_EQ(step.ratchets, 1);
  EXPECT_EQ(step.random_ratchets, 0);
  // An empty step still holds its full array of default notes; note_count 0 alone marks it empty.
  for (const StepNote& n : step.notes) EXPECT_EQ(n, note);

  const Pattern pattern{};
  EXPECT_EQ(pattern.division, 16);
  EXPECT_EQ(pattern.swing, 0);
  EXPECT_EQ(pattern.length, 16);
  for (const Step& s : pattern.steps) EXPECT_EQ(s, step);

  const Sequence sequence{};
  EXPECT_EQ(sequence.chain_length, 1u);
  EXPECT_EQ(sequence.chain, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(sequence.seed, 0x5eedu);
  EXPECT_EQ(sequence.tempo, 120000u);
  EXPECT_EQ(sequence.meter_beats, 4);
  EXPECT_EQ(sequence.meter_unit, 4);
  for (const Pattern& p : sequence.patterns) EXPECT_EQ(p, pattern);

  const StepSlot slot{};
  EXPECT_TRUE(slot.idle());
}

// A freshly built engine's sequencer state copies the Sequence defaults and starts with the
// transport idle: not running, nothing held, both step slots idle, and a wake time of UINT64_MAX,
// the same value the reset test expects after stopping.
TEST(SequenceModel, EngineStartsWithTheInitialState) {
  const Engine engine(48000);
  const SequencerState& s = seq_state(engine);
  EXPECT_EQ(s.chain_length, 1u);
  EXPECT_EQ(s.chain[0], 0);
  EXPECT_EQ(s.seed, 0x5eedu);
  EXPECT_EQ(s.tempo, 120000u);
  EXPECT_EQ(s.anchor_tempo, 120000u);
  EXPECT_EQ(s.meter_beats, 4);
  EXPECT_EQ(s.meter_unit, 4);
  EXPECT_EQ(s.transpose, 0);
  EXPECT_EQ(static_cast<int>(s.midi_in_mode), 0);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.held_count, 0u);
  EXPECT_TRUE(s.step_slots[0].idle());
  EXPECT_TRUE(s.step_slots[1].idle());
  EXPECT_EQ(s.wake_time, UINT64_MAX);
  EXPECT_FALSE(s.following_host);
  // host_tempo is a double in BPM while tempo counts thousandths of a BPM, so 120.0 here matches
  // 120000 above.
  EXPECT_EQ(s.host_tempo, 120.0);
  EXPECT_EQ(s.playing_step.present, 0);
  for (const Pattern& p : *s.patterns) EXPECT_EQ(p, Pattern{});
  // Both the queued note events and the dropped count start at zero, so a test that drains events
  // sees only what it plays.
  EXPECT_EQ(engine.sequencer().note_events.count, 0u);
  EXPECT_EQ(engine.sequencer().dropped_note_events, 0u);
}

// The fields follow the order of the tables below: {pitch, velocity, length, gate, accent, slide}.
struct NoteSpec {
  std::uint8_t pitch;
  float velocity;
  std::uint16_t length;
  std::uint16_t gate;
  std::uint8_t accent;
  std::uint8_t slide;
};

// The note starts from a default StepNote and all six fields are overwritten, so equality checks
// every field the demo writes.
StepNote make(const NoteSpec& n) {
  StepNote note;
  note.pitch = n.pitch;
  note.velocity = n.velocity;
  note.length = n.length;
  note.gate = n.gate;
  note.accent = n.accent;
  note.slide = n.slide;
  return note;
}

// The bass line's velocity rule, in single precision as written:
// 0.55 + 0.1 x (step mod 4).
float bass_velocity(std::size_t step) { return 0.55f + 0.1f * static_cast<float>(step % 4); }

// An engine with the demo content written.
class DemoContent : public ::testing::Test {
 protected:
  // Runs before each test, after the member engine below has been constructed at 48000.
  void SetUp() override { engine.demo_pattern(); }

  // Demo pattern `index`, after its division, length and swing are checked.
  const Pattern& pattern(std::size_t index, std::uint16_t division, std::uint8_t length,
                         std::uint16_t swing) {
    // EXPECT rather than ASSERT, so a wrong division, length or swing is reported and the step
    // checks still run.
    const Pattern& p = (*seq_state(engine).patterns)[index];
    EXPECT_EQ(p.division, division);
    EXPECT_EQ(p.length, length);
    EXPECT_EQ(p.swing, swing);
    return p;
  }

  Engine engine{48000};
};

// Pattern 0 of the demo, step by step: its notes and step settings.
TEST_F(DemoContent, BassPattern) {
  struct Case {
    std::size_t step;
    std::vector<NoteSpec> notes;
    std::uint8_t probability;
    std::uint8_t ratchets;
    std::uint8_t random;
  };
  // Most gates climb by 37 from 300 (step 3: 300 + 3 x 37 = 411, step 15: 855), and bass_velocity
  // wraps every four steps, so step 4 gets 0.55 again. Steps 2, 8 and 9 break the rule: velocity
  // 0.8, default-style gates and slide set. Steps 4 and 12 add three chord notes of rising length.
  const Case cases[] = {
      {0, {{36, bass_velocity(0), 1, 300, 1, 0}}, 100, 1, 0},
      {1, {{36, bass_velocity(1), 1, 337, 0, 0}}, 100, 1, 0},
      {2, {{48, 0.8f, 1, 900, 0, 1}}, 100, 1, 0},
      {3, {{39, bass_velocity(3), 1, 411, 0, 0}}, 100, 1, 0},
      {4, {{41, bass_velocity(4), 1, 448, 1, 0}, {60, 0.5f, 2, 920, 0, 0}, {63, 0.5f, 3, 720, 0, 0}, {67, 0.5f, 4, 520, 0, 0}},
       100, 1, 0},
      {5, {{36, bass_velocity(5), 1, 485, 0, 0}}, 100, 1, 0},
      {6, {{43, bass_velocity(6), 1, 522, 0, 0}}, 100, 1, 0},
      {7, {{46, bass_velocity(7), 1, 559, 0, 0}}, 100, 3, 0},
      {8, {{36, 0.8f, 1, 500, 0, 1}}, 100, 1, 0},
      {9, {{36, 0.8f, 1, 500, 0, 1}}, 100, 1, 0},
      {10, {{48, bass_velocity(10), 1, 670, 0, 0}}, 100, 1, 0},
      {11, {{51, bass_velocity(11), 1, 707, 0, 0}}, 100, 4, 1},
      {12, {{41, bass_velocity(12), 1, 744, 1, 0}, {58, 0.5f, 2, 920, 0, 0}, {62, 0.5f, 3, 720, 0, 0}, {65, 0.5f, 4, 520, 0, 0}},
       100, 1, 0},
      {13, {{43, bass_velocity(13), 1, 781, 0, 0}}, 100, 1, 0},
      {14, {{39, bass_velocity(14), 1, 818, 0, 0}}, 60, 1, 0},
      {15, {{34, bass_velocity(15), 1, 855, 0, 0}}, 40, 1, 0},
  };
  // Pattern 0 is 16 steps at division 16 with swing 250.
  const Pattern& p = pattern(0, 16, 16, 250);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const Step& s = p.steps[c.step];
    ASSERT_EQ(s.note_count, c.notes.size());
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(s.notes[i], make(c.notes[i]));
    }
    // Note slots past note_count must stay default notes.
    for (std::size_t i = c.notes.size(); i < NOTES_PER_STEP; ++i) EXPECT_EQ(s.notes[i], StepNote{});
    EXPECT_EQ(s.probability, c.probability);
    EXPECT_EQ(s.ratchets, c.ratchets);
    EXPECT_EQ(s.random_ratchets, c.random);
  }
  // Steps beyond the pattern's length stay untouched up to STEPS_PER_PATTERN.
  for (std::size_t step = 16; step < STEPS_PER_PATTERN; ++step) EXPECT_EQ(p.steps[step], Step{});
}

TEST_F(DemoContent, ArpeggioPattern) {
  // Pitches cycle every four steps, a second note of length 3 comes on every third step (0, 3, 6,
  // 9), probability alternates 100 and 70, ratchets run 1, 2, 3, and only steps 1, 5 and 9 have
  // random ratchets.
  const Pattern& p = pattern(1, 12, 12, 0);
  const std::uint8_t pitches[4] = {60, 64, 67, 72};
  for (std::size_t s = 0; s < 12; ++s) {
    SCOPED_TRACE(s);
    const Step& step = p.steps[s];
    EXPECT_EQ(step.notes[0], make({pitches[s % 4], 0.8f, 1, 650, 0, 0}));
    if (s % 3 == 0) {
      ASSERT_EQ(step.note_count, 2);
      EXPECT_EQ(step.notes[1], make({48, 0.6f, 3, 800, 0, 0}));
    } else {
      EXPECT_EQ(step.note_count, 1);
    }
    EXPECT_EQ(step.probability, s % 2 == 0 ? 100 : 70);
    EXPECT_EQ(step.ratchets, s % 3 + 1);
    EXPECT_EQ(step.random_ratchets, (s == 1 || s == 5 || s == 9) ? 1 : 0);
  }
  // Only the first step past length 12 is checked for defaults here.
  EXPECT_EQ(p.steps[12], Step{});
}

TEST_F(DemoContent, SwingPatternChainAndSeed) {
  struct Case {
    std::size_t step;
    std::vector<std::uint8_t> pitches;
    std::uint8_t slide;
    std::uint8_t probability;
  };
  // An empty pitch list is a rest: note_count 0, and its notes are not compared.
  const Case cases[] = {
      {0, {55}, 1, 100}, {1, {55}, 1, 100}, {2, {}, 0, 50},  {3, {61}, 0, 100},
      {4, {63}, 1, 100}, {5, {}, 0, 100},   {6, {67}, 0, 100}, {7, {}, 0, 50},
      {8, {71}, 0, 100}, {9, {73}, 0, 100},
  };
  // Pattern 2 is 11 steps long at division 24 with swing 450, so steps 0 to 9 come from the table
  // and step 10 is its last step.
  const Pattern& p = pattern(2, 24, 11, 450);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const Step& s = p.steps[c.step];
    ASSERT_EQ(s.note_count, c.pitches.size());
    if (!c.pitches.empty()) {
      EXPECT_EQ(s.notes[0], make({c.pitches[0], 0.8f, 1, 500, 0, c.slide}));
    }
    EXPECT_EQ(s.probability, c.probability);
    EXPECT_EQ(s.ratchets, 1);
  }
  const Step& chord = p.steps[10];
  // Step 10 fills eight note slots with one chord at velocity 0.35 and gate 1000, played twice
  // through its ratchets.
  ASSERT_EQ(chord.note_count, 8);
  const std::uint8_t chord_pitches[8] = {48, 52, 55, 59, 62, 65, 69, 72};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(chord.notes[i], make({chord_pitches[i], 0.35f, 1, 1000, 0, 0}));
  EXPECT_EQ(chord.ratchets, 2);

  // Patterns from index 3 on are left at their defaults.
  for (std::size_t pattern = 3; pattern < PATTERN_COUNT; ++pattern) {
    EXPECT_EQ((*seq_state(engine).patterns)[pattern], Pattern{}) << pattern;
  }
  // The chain plays pattern 0, 1, 2 and 0 again; the other twelve slots stay 0, and chain_length 4
  // limits which are used.
  EXPECT_EQ(seq_state(engine).chain, (std::array<std::uint8_t, 16>{0, 1, 2, 0}));
  EXPECT_EQ(seq_state(engine).chain_length, 4u);
  EXPECT_EQ(seq_state(engine).seed, 0xF1A92026u);
  // Tempo and meter stay as construction set them.
  EXPECT_EQ(seq_state(engine).tempo, 120000u);
  EXPECT_EQ(seq_state(engine).meter_beats, 4);
  EXPECT_EQ(seq_state(engine).meter_unit, 4);
}

// Running, held_count and wake_time are forced to non-idle values first, so the checks prove that
// reset_params clears them along with the demo patterns, chain and seed.
TEST_F(DemoContent, ResetReturnsToDefaultPatterns) {
  seq_state(engine).running = true;
  seq_state(engine).held_count = 3;
  seq_state(engine).wake_time = 100;
  engine.reset_params();
  for (const Pattern& p : *seq_state(engine).patterns) EXPECT_EQ(p, Pattern{});
  EXPECT_EQ(seq_state(engine).chain, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(seq_state(engine).chain_length, 1u);
  EXPECT_EQ(seq_state(engine).seed, 0x5eedu);
  EXPECT_FALSE(seq_state(engine).running);
  EXPECT_EQ(seq_state(engine).held_count, 0u);
  EXPECT_EQ(seq_state(engine).wake_time, UINT64_MAX);
}

}  // namespace
}  // namespace drovmere
