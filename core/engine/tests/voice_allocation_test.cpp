// Voice allocation: the idle voice, a new voice's start state, stealing,
// glide, legato, velocity, and release.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"

namespace drovmere {
namespace {

using test::seq_state;

using test::apply_params;
using test::params_with;
using test::render;

// A default-constructed Voice is inactive, sits in release and has one copy. Its period runs from
// 0 to 1 rather than 0 to 0, so the width that reference_voice_sample divides by to get its weight
// is never zero.
TEST(VoiceRecord, IdleVoice) {
  const Voice v{};
  EXPECT_FALSE(v.active);
  EXPECT_FALSE(v.sequencer_owned);
  EXPECT_EQ(v.envelope.stage, EnvelopeStage::release);
  EXPECT_EQ(v.unison_count, 1);
  EXPECT_EQ(v.period_start, 0u);
  EXPECT_EQ(v.period_end, 1u);
  // The idle filter has a1 and k equal to 1. VoiceStart later checks that a1 is no longer 1, which
  // shows the coefficients were set.
  for (const SvfState* svf : {&v.svf_left, &v.svf_right}) {
    EXPECT_EQ(svf->a1, 1.0f);
    EXPECT_EQ(svf->k, 1.0f);
    EXPECT_EQ(svf->a2, 0.0f);
    EXPECT_EQ(svf->ic1eq, 0.0f);
  }
  for (const VoiceMod* m : {&v.mod_start, &v.mod_end}) {
    EXPECT_EQ(m->amp, 1.0f);
    EXPECT_EQ(m->cutoff, 1000.0f);
    EXPECT_EQ(m->filter_q, 1.0f);
    EXPECT_EQ(m->pan_left, 1.0f);
    EXPECT_EQ(m->pan_right, 1.0f);
    EXPECT_EQ(m->osc1_step, 0.0f);
  }
  for (std::size_t i = 0; i < MAX_UNISON; ++i) {
    EXPECT_EQ(v.unison_start.ratio[i], 1.0f);
    EXPECT_EQ(v.unison_end.left[i], 1.0f);
    EXPECT_EQ(v.unison_end.right[i], 1.0f);
  }
}

// Each 12 notes doubles or halves the frequency from note 69 at 440 Hz, and the octaves of A come
// out exact. Middle C is 440 x 2^(-9/12), about 261.6256, so it is checked only to 1e-3.
TEST(VoiceRecord, NoteFrequency) {
  const std::pair<std::uint8_t, float> cases[] = {{69, 440.0f}, {57, 220.0f}, {81, 880.0f}, {45, 110.0f}};
  for (const auto& [note, hz] : cases) {
    SCOPED_TRACE(static_cast<int>(note));
    EXPECT_EQ(note_frequency(note), hz);
  }
  EXPECT_NEAR(note_frequency(60), 261.6256f, 1e-3f);
}

// The state a started voice is in, by unison setting.
TEST(VoiceStart, StateByUnisonSetting) {
  struct Case {
    const char* name;
    float unison_setting;
    std::uint8_t copies;
  };
  // The unison setting maps to setting + 1 copies, for example 3 gives 4.
  const Case cases[] = {{"one copy", 0.0f, 1}, {"two copies", 1.0f, 2}, {"four copies", 3.0f, 4}, {"seven copies", 6.0f, 7}};
  // These are the start phases of copies 0 to 6, with copy 0 at 0. With one copy, every phase
  // stays 0, as the `used` test below requires.
  const float osc1_phases[7] = {0.0f, 0.43f, 0.81f, 0.17f, 0.62f, 0.29f, 0.94f};
  const float osc2_phases[7] = {0.0f, 0.71f, 0.36f, 0.88f, 0.05f, 0.53f, 0.24f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_params(engine, params_with({{slot::UNISON_VOICES, c.unison_setting}}));
    // apply_params leaves the clock at one control period, 32. Five more samples put it at 37, so
    // the voice's period runs from 37 to the next multiple of 32, which is 64.
    render(engine, 5);  // start mid-period, at clock 37
    const std::size_t index = engine.start_voice(64, 0.7f, 0.0f);
    EXPECT_EQ(index, 0u);
    const Voice& v = test::inside(engine).voices[index];
    EXPECT_TRUE(v.active);
    EXPECT_EQ(v.note, 64);
    // The first voice started in a fresh engine gets stamp 1, and each later start counts on from
    // there.
    EXPECT_EQ(v.stamp, 1u);
    EXPECT_EQ(v.start_time, 37u);
    EXPECT_EQ(v.envelope.stage, EnvelopeStage::attack);
    EXPECT_EQ(v.envelope.level, 0.0f);
    EXPECT_EQ(v.frequency, note_frequency(64));
    EXPECT_EQ(v.noise_state, 164u);
    EXPECT_EQ(v.noise_count, 0u);
    EXPECT_EQ(v.glide_samples, 0u);
    EXPECT_EQ(v.period_start, 37u);
    EXPECT_EQ(v.period_end, 64u);
    EXPECT_EQ(v.unison_count, c.copies);
    // sounding_voices counts unison copies, while active_voices counts voice records. So seven
    // copies give 7 and 1.
    EXPECT_EQ(engine.sounding_voices(), c.copies);
    EXPECT_EQ(engine.active_voices(), 1u);
    for (std::size_t i = 0; i < MAX_UNISON; ++i) {
      const bool used = c.copies >= 2 && i < c.copies;
      EXPECT_EQ(v.osc1_phases[i], used ? osc1_phases[i] : 0.0f) << i;
      EXPECT_EQ(v.osc2_phases[i], used ? osc2_phases[i] : 0.0f) << i;
    }
    if (c.copies >= 2) {
      // Both tables must equal what unison_table gives for the same copy count.
      const UnisonTable expected = unison_table(c.copies, 20.0f, 60.0f);
      EXPECT_EQ(v.unison_start.ratio, expected.ratio);
      EXPECT_EQ(v.unison_start.left, expected.left);
      EXPECT_EQ(v.unison_end.right, expected.right);
    } else {
      EXPECT_EQ(v.unison_start.ratio[0], 1.0f);
    }
    // The filter took its coefficients from the first snapshot.
    EXPECT_NE(v.svf_left.a1, 1.0f);
    // With one copy the right filter is still given the left filter's coefficients.
    EXPECT_EQ(v.svf_left.a1, v.svf_right.a1);
    // The step is frequency over rate: note 64 is about 329.63 Hz, and 329.63 / 48000 is about
    // 0.006867 cycles per sample.
    EXPECT_NEAR(v.mod_start.osc1_step, note_frequency(64) / 48000.0f, 1e-7f);
  }
}

// The seed changes with the stamp (voices 0 and 1 of engine a) and with the engine seed (engine
// b). It does not change with note or velocity (engine c, same stamp and seed).
TEST(VoiceStart, LfoSeedDependsOnStampAndSeed) {
  Engine a(48000);
  a.start_voice(60, 1.0f, 0.0f);
  a.start_voice(60, 1.0f, 0.0f);
  Engine b(48000);
  b.set_seed(12345);
  b.start_voice(60, 1.0f, 0.0f);
  Engine c(48000);
  c.start_voice(72, 0.1f, 0.0f);  // same stamp and seed, another note
  EXPECT_NE(test::inside(a).voices[0].lfo_seed, test::inside(a).voices[1].lfo_seed);
  EXPECT_NE(test::inside(a).voices[0].lfo_seed, test::inside(b).voices[0].lfo_seed);
  EXPECT_EQ(test::inside(a).voices[0].lfo_seed, test::inside(c).voices[0].lfo_seed);
  EXPECT_NE(test::inside(a).voices[0].lfo_seed, 0u);
}

// Which voice a 17th (and later) key takes.
TEST(VoiceStealing, Order) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> released;  // keys released before the new notes, in order
    std::vector<std::size_t> marked_sequencer;
    std::size_t new_notes;
    std::vector<std::size_t> expected_voices;
  };
  // Keys 40..55 go to voices 0..15 with stamps 1..16.
  const Case cases[] = {
      {"oldest voice when none releases", {}, {}, 2, {0, 1}},
      {"oldest releasing voice first", {45, 43}, {}, 1, {3}},
      {"releasing voices before held ones", {50, 44}, {}, 3, {4, 10, 0}},
      {"sequencer voices are stolen too", {}, {0, 1}, 1, {0}},
  };
  // Here is a worked case for "releasing voices before held ones". Keys 50 and 44 free voices 10
  // and 4, and the oldest of these goes first: voice 4 (stamp 5), then voice 10 (stamp 11). After
  // that no voice is releasing, so the oldest held voice, 0 (stamp 1), is taken.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    for (std::uint8_t n = 40; n < 56; ++n) engine.note_on(n, 0.8f);
    ASSERT_EQ(engine.active_voices(), 16u);
    // The flag is set by hand, since no operation marks a voice as the sequencer's. The case shows
    // such voices are stolen by age like any other.
    for (std::size_t i : c.marked_sequencer) test::inside(engine).voices[i].sequencer_owned = true;
    render(engine, 100);
    for (std::uint8_t key : c.released) engine.release_key(key);
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < c.new_notes; ++i) {
      taken.push_back(engine.start_voice(static_cast<std::uint8_t>(90 + i), 0.8f, 0.0f));
    }
    EXPECT_EQ(taken, c.expected_voices);
    EXPECT_EQ(engine.active_voices(), 16u);
    // The stolen voice starts over: new note, new stamp, attack.
    const Voice& last = test::inside(engine).voices[taken.back()];
    EXPECT_EQ(last.note, 90 + c.new_notes - 1);
    // Stamps continue past the 16 held keys, so the n-th new note has stamp 16 + n. For example,
    // the last of 3 new notes has stamp 19.
    EXPECT_EQ(last.stamp, 16u + c.new_notes);
    EXPECT_EQ(last.envelope.stage, EnvelopeStage::attack);
    // Starting over clears sequencer ownership.
    EXPECT_FALSE(last.sequencer_owned);
  }
}

// A 0.01 s release is 480 samples at 48 kHz, so a 1000-sample render ends both releases and frees
// their voices.
TEST(VoiceStealing, FreeVoiceWithLowestIndexFirst) {
  Engine engine(48000);
  apply_params(engine, params_with({{slot::RELEASE, 0.01f}}));
  for (std::uint8_t n = 40; n < 56; ++n) engine.note_on(n, 0.8f);
  render(engine, 2000);
  engine.release_key(50);  // voice 10
  engine.release_key(47);  // voice 7
  render(engine, 1000);    // both releases (10 ms) end
  ASSERT_EQ(engine.active_voices(), 14u);
  // Free voices are reused lowest index first, whatever order they were freed in. Voice 7 comes
  // before voice 10 even though key 50 was released first.
  EXPECT_EQ(engine.start_voice(80, 0.5f, 0.0f), 7u);
  EXPECT_EQ(engine.start_voice(81, 0.5f, 0.0f), 10u);
  EXPECT_EQ(engine.start_voice(82, 0.5f, 0.0f), 0u);  // full again: the oldest
}

// Glide length and whether a glide applies, by mode and key sequence.
TEST(VoiceGlide, Samples) {
  struct Case {
    const char* name;
    float mode;
    float glide_time;
    std::vector<std::uint8_t> keys;  // pressed in order, none released
    std::uint32_t expected_glide_samples;  // of the voice that plays the last key
    float expected_glide_from;             // Hz, 0 for no glide
    std::uint32_t expected_active;
  };
  const float a4 = 440.0f;
  // Glide length is time x rate, rounded: 0.06 s gives 2880, 0.5 s gives 24000 and 0.01 s gives
  // 480. A time of 1.4 samples rounds to 1, and a time of 0 is raised to 1.
  const Case cases[] = {
      {"always: first key after reset does not glide", 2, 0.06f, {69}, 0, 0.0f, 1},
      {"always: second key glides 0.06 s", 2, 0.06f, {69, 72}, 2880, a4, 2},
      {"always: glide time 0 still glides one sample", 2, 0.0f, {69, 72}, 1, a4, 2},
      {"always: 0.5 s", 2, 0.5f, {69, 57}, 24000, a4, 2},
      {"always: 1.4 samples rounds to 1", 2, 1.4f / 48000.0f, {69, 57}, 1, a4, 2},
      {"always: 10 ms", 2, 0.01f, {69, 57}, 480, a4, 2},
      {"always: same pitch again does not glide", 2, 0.06f, {69, 69}, 0, 0.0f, 2},
      {"slides mode never glides on keys", 0, 0.06f, {69, 72}, 0, 0.0f, 2},
      {"legato retunes the held voice", 1, 0.1f, {69, 72}, 4800, a4, 1},
      {"legato: first key starts without glide", 1, 0.1f, {69}, 0, 0.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    // After this call the clock is 32. The render after each key then puts key k (counting from 0)
    // at clock 32 + 10k, which is what glide_start is checked against.
    apply_params(engine, params_with({{slot::GLIDE_MODE, c.mode}, {slot::GLIDE_TIME, c.glide_time}}));
    for (std::uint8_t key : c.keys) {
      engine.note_on(key, 0.8f);
      render(engine, 10);
    }
    EXPECT_EQ(engine.active_voices(), c.expected_active);
    // The voice that took the last key is the active one with the highest stamp. This holds for
    // both stolen and free voices, and for the single retuned voice in legato.
    const Voice* newest = nullptr;
    for (const Voice& v : test::inside(engine).voices) {
      if (v.active && (newest == nullptr || v.stamp > newest->stamp)) newest = &v;
    }
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->note, c.keys.back());
    EXPECT_EQ(newest->glide_samples, c.expected_glide_samples);
    if (c.expected_glide_from > 0.0f) {
      EXPECT_FLOAT_EQ(newest->glide_from, c.expected_glide_from);
      EXPECT_EQ(newest->glide_start, 32u + 10u * (c.keys.size() - 1));
    }
    // last_note_frequency follows the last key even when no glide applies.
    EXPECT_EQ(test::inside(engine).last_note_frequency, note_frequency(c.keys.back()));
  }
}

TEST(VoiceGlide, PitchMovesGeometricallyToTheTarget) {
  Engine engine(48000);
  apply_params(engine, params_with({{slot::GLIDE_MODE, 2.0f}, {slot::GLIDE_TIME, 0.01f}}));
  engine.note_on(57, 0.8f);  // 220 Hz
  // No render comes between the two keys, so both land at clock 32 and the glide starts there.
  engine.note_on(81, 0.8f);  // 880 Hz, gliding from 220 over 480 samples
  const Voice& v = test::inside(engine).voices[1];
  ASSERT_EQ(v.glide_samples, 480u);
  const std::uint64_t t0 = v.glide_start;
  EXPECT_FLOAT_EQ(v.glided_frequency(t0), 220.0f);
  // Halfway in time gives 440, the geometric mean of 220 and 880; a straight-line glide would give
  // 550. Past the end, the pitch stays exactly at the target.
  EXPECT_NEAR(v.glided_frequency(t0 + 240), 440.0f, 0.01f);  // halfway in time is the octave between
  EXPECT_EQ(v.glided_frequency(t0 + 480), 880.0f);
  EXPECT_EQ(v.glided_frequency(t0 + 100000), 880.0f);
}

TEST(VoiceGlide, LegatoKeepsTheVoiceAndGlidesFromTheCurrentPitch) {
  Engine engine(48000);
  apply_params(engine, params_with({{slot::GLIDE_MODE, 1.0f}, {slot::GLIDE_TIME, 0.01f}}));
  engine.note_on(57, 0.8f);
  render(engine, 1000);
  engine.note_on(81, 0.5f);  // retune: 220 -> 880 over 480 samples
  const Voice before = test::inside(engine).voices[0];
  // After 240 of the 480 samples the glide stands at 440 Hz. The next retune therefore starts from
  // about 440.
  render(engine, 240);  // halfway
  engine.note_on(69, 0.9f);  // retune again from where the glide stands
  const Voice& v = test::inside(engine).voices[0];
  EXPECT_EQ(engine.active_voices(), 1u);
  EXPECT_EQ(v.stamp, 1u);
  EXPECT_EQ(v.note, 69);
  EXPECT_NEAR(v.glide_from, 440.0f, 0.05f);
  EXPECT_EQ(v.frequency, 440.0f);
  // A retune takes the new velocity but keeps the stamp and start time, and it does not restart
  // the attack.
  EXPECT_EQ(v.velocity, 0.9f);
  EXPECT_EQ(v.start_time, before.start_time);
  EXPECT_NE(v.envelope.stage, EnvelopeStage::attack);

  // With the only held voice releasing, a new key starts a voice, no glide.
  engine.release_key(69);
  // The only held voice is releasing, so legato finds nothing to retune and the key takes voice 1.
  engine.note_on(60, 0.8f);
  EXPECT_EQ(engine.active_voices(), 2u);
  EXPECT_EQ(test::inside(engine).voices[1].glide_samples, 0u);
}

TEST(VoiceGlide, LegatoIgnoresSequencerVoices) {
  Engine engine(48000);
  apply_params(engine, params_with({{slot::GLIDE_MODE, 1.0f}}));
  const std::size_t seq_voice = engine.start_voice(48, 0.8f, 0.0f);
  // Legato passes over a voice marked as the sequencer's, so the played key gets a voice of its
  // own.
  test::inside(engine).voices[seq_voice].sequencer_owned = true;
  engine.note_on(60, 0.8f);
  EXPECT_EQ(engine.active_voices(), 2u);
  EXPECT_EQ(test::inside(engine).voices[seq_voice].note, 48);
}

TEST(VoiceRetune, DeathOnIndexOutOfRange) {
  Engine engine(48000);
  // The engine holds 16 voices, indexed 0 to 15, so 16 is the first index out of range.
  EXPECT_DEATH(engine.retune_voice(16, 60, 0.5f), "index");
}

// Velocity sanitising and the envelope peak it gives.
TEST(VoiceVelocity, Peak) {
  struct Case {
    const char* name;
    float vel_amp;
    float velocity;
    float expected_velocity;
    float expected_peak;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Every case fits peak = 1 - (vel_amp / 100) x (1 - velocity). For example, 50 and 0.5 give 1 -
  // 0.5 x 0.5 = 0.75. Velocity is first brought into 0 to 1, and NaN and tiny values count as 0.
  const Case cases[] = {
      {"vel_amp 0 plays full level", 0.0f, 0.3f, 0.3f, 1.0f},
      {"vel_amp 100 follows velocity", 100.0f, 0.5f, 0.5f, 0.5f},
      {"vel_amp 50 halves the effect", 50.0f, 0.5f, 0.5f, 0.75f},
      {"velocity 0 at vel_amp 100 gives peak 0", 100.0f, 0.0f, 0.0f, 0.0f},
      {"NaN velocity is 0", 100.0f, nan, 0.0f, 0.0f},
      {"velocity above 1 is 1", 100.0f, 1.5f, 1.0f, 1.0f},
      {"negative velocity is 0", 100.0f, -1.0f, 0.0f, 0.0f},
      {"tiny velocity is 0", 100.0f, 1e-30f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_params(engine, params_with({{slot::VEL_AMP, c.vel_amp}}));
    const Voice& started = test::inside(engine).voices[engine.start_voice(60, c.velocity, 0.0f)];
    EXPECT_EQ(started.velocity, c.expected_velocity);
    EXPECT_FLOAT_EQ(started.envelope.peak, c.expected_peak);
    // A retune re-applies the same rule.
    engine.retune_voice(0, 62, c.velocity);
    EXPECT_EQ(test::inside(engine).voices[0].velocity, c.expected_velocity);
    EXPECT_FLOAT_EQ(test::inside(engine).voices[0].envelope.peak, c.expected_peak);
  }
}

TEST(VoiceRelease, ReleasesOnlyMatchingPlayedVoices) {
  Engine engine(48000);
  // An attack of 0.002 s is 96 samples, so by the 2000-sample render every voice has left its
  // attack with a level above 0.
  apply_params(engine, params_with({{slot::ATTACK, 0.002f}}));
  engine.note_on(60, 0.8f);                                    // voice 0
  engine.note_on(60, 0.8f);                                    // voice 1, same key
  engine.note_on(64, 0.8f);                                    // voice 2
  // This voice holds key 60 too, but once marked as the sequencer's, release_key leaves it alone.
  const std::size_t seq_voice = engine.start_voice(60, 0.8f, 0.0f);  // voice 3
  test::inside(engine).voices[seq_voice].sequencer_owned = true;
  render(engine, 2000);
  const float level = test::inside(engine).voices[0].envelope.level;
  ASSERT_GT(level, 0.0f);

  engine.release_key(60);
  EXPECT_EQ(test::inside(engine).voices[0].envelope.stage, EnvelopeStage::release);
  EXPECT_EQ(test::inside(engine).voices[1].envelope.stage, EnvelopeStage::release);
  EXPECT_NE(test::inside(engine).voices[2].envelope.stage, EnvelopeStage::release);
  EXPECT_NE(test::inside(engine).voices[3].envelope.stage, EnvelopeStage::release);
  // The slope takes the level to 0 in the release time (0.35 s default).
  EXPECT_FLOAT_EQ(test::inside(engine).voices[0].envelope.release_step, level / (48000.0f * 0.35f));

  // A second release of the same key changes nothing.
  render(engine, 100);
  const Voice before = test::inside(engine).voices[0];
  engine.release_key(60);
  // The second release does not recompute the step from the lower level, which would stretch the
  // release.
  EXPECT_EQ(test::inside(engine).voices[0].envelope.release_step, before.envelope.release_step);
  EXPECT_EQ(test::inside(engine).voices[0].envelope.level, before.envelope.level);
}

// While the sequencer runs, keys transpose it or are ignored; no voice starts.
TEST(PlayKey, WhileTheSequencerRuns) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    std::uint8_t key;
    std::int16_t expected_transpose;
  };
  // The transpose is key - 60, after clamping to 127: key 72 gives 12, key 0 gives -60 and key 200
  // gives 127 - 60 = 67. Mode 2 leaves the preset 3 as it was.
  const Case cases[] = {
      {"middle C is no transposition", 0, 60, 0},
      {"an octave up", 0, 72, 12},
      {"the lowest key", 0, 0, -60},
      {"a key above 127 is clamped", 0, 200, 67},
      {"ignore mode changes nothing", 2, 72, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    // A running sequencer is set up by hand, so no pattern or render is needed.
    seq_state(engine).running = true;
    seq_state(engine).transpose = 3;
    engine.set_midi_in_mode(c.mode);
    engine.play_key(c.key, 0.8f);
    EXPECT_EQ(seq_state(engine).transpose, c.expected_transpose);
    EXPECT_EQ(engine.active_voices(), 0u);
  }
}

// Mode 1 sends the hand-set position back to chain 0, step 0, counter 0. It schedules the next
// step at the current clock, 100, after the render, and keeps the transpose.
TEST(PlayKey, RetriggerRestartsTheChain) {
  Engine engine(48000);
  engine.demo_pattern();
  seq_state(engine).running = true;
  seq_state(engine).chain_index = 2;
  seq_state(engine).step_index = 5;
  seq_state(engine).step_counter = 40;
  seq_state(engine).transpose = 4;
  render(engine, 100);
  engine.set_midi_in_mode(1);
  engine.play_key(72, 0.8f);
  EXPECT_TRUE(seq_state(engine).running);
  EXPECT_EQ(seq_state(engine).chain_index, 0u);
  EXPECT_EQ(seq_state(engine).step_index, 0u);
  EXPECT_EQ(seq_state(engine).step_counter, 0u);
  EXPECT_EQ(seq_state(engine).next_step_time, 100u);
  EXPECT_EQ(seq_state(engine).transpose, 4);
  EXPECT_EQ(engine.active_voices(), 0u);
}

TEST(PlayKey, PlaysANoteWhenTheSequencerIsStopped) {
  Engine engine(48000);
  engine.set_midi_in_mode(2);
  // With the sequencer stopped, mode 2 plays the key as a note, and the key is clamped to 127 here
  // as well.
  engine.play_key(200, 0.8f);  // clamped to 127
  ASSERT_EQ(engine.active_voices(), 1u);
  EXPECT_EQ(test::inside(engine).voices[0].note, 127);
  EXPECT_EQ(seq_state(engine).transpose, 0);
}

}  // namespace
}  // namespace drovmere
