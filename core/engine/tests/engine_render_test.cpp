// The render loop through the voices: buffer handling, split rendering,
// finite output for a range of sounds, and exact silence after release.
// The voice tests hear the voices through a neutral effect chain: no echo or
// tail in the mix, drive 0, full volume, so what reaches the output is the
// dry bus, delayed by the drive and the compressor's look-ahead and scaled
// by the compressor's make-up gain and the volume's 0.65.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/dsp/output.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"

namespace drovmere {
namespace {

using test::apply_params;
using test::params_with;
using test::render;

// Applies `values` with the mix rows set so that only the dry bus is heard.
void apply_voice_params(Engine& engine, std::array<float, PARAM_COUNT> values) {
  values[slot::DELAY_MIX] = 0.0f;
  values[slot::REVERB_MIX] = 0.0f;
  values[slot::VOLUME] = 1.0f;
  apply_params(engine, values);
}

// Gain from the dry bus to the output once the compressor has settled on a
// quiet signal (below its knee): make-up gain times 0.65 at full volume.
float quiet_chain_gain(const Engine& engine) { return test::inside(engine).compressor.makeup * VOLUME_SCALE; }

TEST(EngineProcess, RendersTheShorterBufferLength) {
  Engine engine(48000);
  engine.note_on(60, 1.0f);
  std::vector<float> left(100, 7.0f);
  std::vector<float> right(64, 7.0f);
  engine.process(left, right);
  EXPECT_EQ(engine.clock, 64u);
  for (std::size_t i = 64; i < 100; ++i) EXPECT_EQ(left[i], 7.0f) << i;
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_NE(left[i], 7.0f) << i;
    EXPECT_NE(right[i], 7.0f) << i;
  }
}

TEST(EngineProcess, SilentWithoutVoices) {
  Engine engine(48000);
  const test::Rendered out = render(engine, 4096);
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    ASSERT_EQ(out.left[i], 0.0f) << i;
    ASSERT_EQ(out.right[i], 0.0f) << i;
  }
  EXPECT_EQ(engine.clock, 4096u);
}

// The voices' and the parameters' state of two engines agree exactly.
void expect_same_state(const Engine& a, const Engine& b) {
  EXPECT_EQ(a.clock, b.clock);
  EXPECT_EQ(test::inside(a).values_start, test::inside(b).values_start);
  EXPECT_EQ(test::inside(a).values_end, test::inside(b).values_end);
  EXPECT_EQ(test::inside(a).param_event_count, test::inside(b).param_event_count);
  for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
    SCOPED_TRACE(i);
    const Voice& x = test::inside(a).voices[i];
    const Voice& y = test::inside(b).voices[i];
    EXPECT_EQ(x.active, y.active);
    EXPECT_EQ(x.envelope.level, y.envelope.level);
    EXPECT_EQ(x.envelope.stage, y.envelope.stage);
    EXPECT_EQ(x.osc1_phases, y.osc1_phases);
    EXPECT_EQ(x.osc2_phases, y.osc2_phases);
    EXPECT_EQ(x.sub_phase, y.sub_phase);
    EXPECT_EQ(x.fm_phase, y.fm_phase);
    EXPECT_EQ(x.noise_state, y.noise_state);
    EXPECT_EQ(x.svf_left, y.svf_left);
    EXPECT_EQ(x.svf_right, y.svf_right);
    EXPECT_EQ(x.lfo1_phase, y.lfo1_phase);
    EXPECT_EQ(x.lfo2_cycle, y.lfo2_cycle);
    EXPECT_EQ(x.mod_start, y.mod_start);
    EXPECT_EQ(x.mod_end, y.mod_end);
  }
}

// Rendering in one call or in consecutive pieces gives the same samples.
TEST(EngineProcess, SplitRenderingIsIdentical) {
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
  };
  const Case cases[] = {
      {"30 + 70", {30, 70}},
      {"single samples", std::vector<std::size_t>(100, 1)},
      {"period-sized", {32, 32, 32, 4}},
      {"ragged", {1, 31, 33, 2, 33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sound = params_with({{slot::UNISON_VOICES, 2.0f}, {slot::LFO1_PITCH, 30.0f}, {slot::NOISE_LEVEL, 0.3f},
                                    {slot::FM_INDEX, 3.0f}, {slot::MOD1_SOURCE, 1.0f}, {slot::MOD1_SOURCE + 2, 40.0f}});
    Engine whole(48000);
    Engine split(48000);
    for (Engine* e : {&whole, &split}) {
      apply_params(*e, sound);
      e->note_on(48, 0.9f);
      e->note_on(55, 0.6f);
      e->queue_param(e->clock + 40, slot::CUTOFF, 900.0f);
    }
    const test::Rendered expected = render(whole, 100);
    std::vector<float> left;
    std::vector<float> right;
    for (std::size_t piece : c.pieces) {
      const test::Rendered part = render(split, piece);
      left.insert(left.end(), part.left.begin(), part.left.end());
      right.insert(right.end(), part.right.begin(), part.right.end());
    }
    EXPECT_EQ(left, expected.left);
    EXPECT_EQ(right, expected.right);
    expect_same_state(whole, split);
  }
}

struct Extent {
  bool finite = true;
  float peak = 0.0f;
  bool stereo = false;  // left and right differ somewhere
};

Extent measure(const test::Rendered& out) {
  Extent e;
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    const float l = out.left[i];
    const float r = out.right[i];
    if (!std::isfinite(l) || !std::isfinite(r)) e.finite = false;
    e.peak = std::max({e.peak, std::fabs(l), std::fabs(r)});
    if (l != r) e.stereo = true;
  }
  return e;
}

// A chord through the voices alone, in a range of sounds: finite, audible,
// and after the release only exact zeros.
TEST(EngineProcess, VoicesSoundAndDecayToExactSilence) {
  struct Case {
    const char* name;
    std::array<float, PARAM_COUNT> params;
    bool stereo;
  };
  auto matrix_row = [](std::size_t row, float source, float dest, float amount) {
    return std::array<std::pair<std::size_t, float>, 3>{{{slot::MOD1_SOURCE + 3 * row, source},
                                                         {slot::MOD1_SOURCE + 3 * row + 1, dest},
                                                         {slot::MOD1_SOURCE + 3 * row + 2, amount}}};
  };
  auto with = [](std::array<float, PARAM_COUNT> p, const std::array<std::pair<std::size_t, float>, 3>& row) {
    for (const auto& [s, v] : row) p[s] = v;
    return p;
  };
  const Case cases[] = {
      {"defaults: saw and triangle, low-pass", params_with({}), false},
      {"square, high-pass, resonant", params_with({{slot::OSC1_WAVE, 3.0f}, {slot::FILTER_TYPE, 1.0f}, {slot::RES, 12.0f}}),
       false},
      {"custom shape, band-pass, seven copies",
       params_with({{slot::OSC1_WAVE, 4.0f}, {slot::OSC2_WAVE, 4.0f}, {slot::FILTER_TYPE, 2.0f},
                    {slot::UNISON_VOICES, 6.0f}, {slot::UNISON_SPREAD, 100.0f}}),
       true},
      {"sine, notch, FM and noise",
       params_with({{slot::OSC1_WAVE, 0.0f}, {slot::FILTER_TYPE, 3.0f}, {slot::FM_INDEX, 12.0f},
                    {slot::FM_RATIO, 3.5f}, {slot::NOISE_LEVEL, 1.0f}}),
       false},
      {"random LFOs through the matrix to pan and cutoff",
       with(with(params_with({{slot::LFO1_SHAPE, 5.0f}, {slot::LFO2_SHAPE, 4.0f}, {slot::LFO1_RATE, 20.0f},
                              {slot::LFO1_AMP, 1.0f}, {slot::LFO1_CUTOFF, 5000.0f}, {slot::LFO1_PITCH, 100.0f}}),
                 matrix_row(0, 2, 4, 100)),
            matrix_row(1, 1, 1, -100)),
       true},
      {"extreme pitch envelope and glide",
       params_with({{slot::PITCH_ENV_AMOUNT, 36.0f}, {slot::PITCH_ENV_DECAY, 2.0f}, {slot::GLIDE_MODE, 2.0f},
                    {slot::GLIDE_TIME, 2.0f}, {slot::OSC2_INTERVAL, 24.0f}, {slot::CUTOFF, 20000.0f},
                    {slot::FILTER_ENV_AMOUNT, 12000.0f}, {slot::FILTER_KEY_TRACK, 100.0f}}),
       false},
      {"longest release, full sustain",
       params_with({{slot::RELEASE, 6.0f}, {slot::SUSTAIN, 1.0f}, {slot::SUB_LEVEL, 1.0f}, {slot::OSC2_LEVEL, 1.0f}}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_voice_params(engine, c.params);
    const std::uint8_t chord[] = {36, 60, 64, 67, 96, 127, 0};
    for (std::uint8_t key : chord) engine.note_on(key, 0.9f);
    const Extent sounding = measure(render(engine, 24000));
    EXPECT_TRUE(sounding.finite);
    EXPECT_GT(sounding.peak, 0.01f);
    EXPECT_LT(sounding.peak, 100.0f);
    EXPECT_EQ(sounding.stereo, c.stereo);

    for (std::uint8_t key : chord) engine.release_key(key);
    const Extent tail = measure(render(engine, 6 * 48000 + 4800));
    EXPECT_TRUE(tail.finite);
    EXPECT_EQ(engine.active_voices(), 0u);
    const test::Rendered after = render(engine, 48000);
    for (std::size_t i = 0; i < after.left.size(); ++i) {
      ASSERT_EQ(after.left[i], 0.0f) << i;
      ASSERT_EQ(after.right[i], 0.0f) << i;
    }
  }
}

// A plain sine voice through an open filter: the note's pitch, and the mix
// gain of 0.22 times the envelope level, on both channels.
TEST(EngineProcess, SineVoiceHasItsPitchAndLevel) {
  struct Case {
    const char* name;
    std::uint8_t note;
    float velocity;
    float sustain;
    double expected_hz;
    float expected_peak;
  };
  const Case cases[] = {
      {"A4 full level", 69, 1.0f, 1.0f, 440.0, 0.22f},
      {"A3 at half sustain", 57, 1.0f, 0.5f, 220.0, 0.11f},
      {"A5 at velocity 0.25", 81, 0.25f, 1.0f, 880.0, 0.055f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_voice_params(engine, params_with({{slot::OSC1_WAVE, 0.0f}, {slot::OSC2_LEVEL, 0.0f}, {slot::SUB_LEVEL, 0.0f},
                                      {slot::CUTOFF, 20000.0f}, {slot::FILTER_ENV_AMOUNT, 0.0f}, {slot::RES, 0.1f},
                                      {slot::ATTACK, 0.002f}, {slot::DECAY, 0.005f}, {slot::SUSTAIN, c.sustain}}));
    engine.note_on(c.note, c.velocity);
    render(engine, 4800);
    const test::Rendered out = render(engine, 48000);
    EXPECT_EQ(out.left, out.right);
    int upward_crossings = 0;
    float peak = 0.0f;
    for (std::size_t i = 1; i < out.left.size(); ++i) {
      if (out.left[i - 1] < 0.0f && out.left[i] >= 0.0f) ++upward_crossings;
      peak = std::max(peak, std::fabs(out.left[i]));
    }
    EXPECT_NEAR(upward_crossings, c.expected_hz, 1.0);
    const float expected_peak = c.expected_peak * quiet_chain_gain(engine);
    EXPECT_NEAR(peak, expected_peak, expected_peak * 0.01f);
  }
}

// Two unison copies at full spread: the first sounds only on the left, the
// second only on the right, each at the single-copy level.
TEST(EngineProcess, UnisonCopiesSpreadAcrossTheStereoField) {
  Engine engine(48000);
  apply_voice_params(engine, params_with({{slot::OSC1_WAVE, 0.0f}, {slot::OSC2_LEVEL, 0.0f}, {slot::SUB_LEVEL, 0.0f},
                                    {slot::CUTOFF, 20000.0f}, {slot::FILTER_ENV_AMOUNT, 0.0f}, {slot::RES, 0.1f},
                                    {slot::ATTACK, 0.002f}, {slot::DECAY, 0.005f}, {slot::SUSTAIN, 1.0f},
                                    {slot::UNISON_VOICES, 1.0f}, {slot::UNISON_DETUNE, 0.0f},
                                    {slot::UNISON_SPREAD, 100.0f}}));
  engine.note_on(69, 1.0f);
  // Half a second lets the compressor's gain climb back from its start dip.
  render(engine, 24000);
  const test::Rendered out = render(engine, 4800);
  float peak_left = 0.0f;
  float peak_right = 0.0f;
  float largest_difference = 0.0f;
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    peak_left = std::max(peak_left, std::fabs(out.left[i]));
    peak_right = std::max(peak_right, std::fabs(out.right[i]));
    largest_difference = std::max(largest_difference, std::fabs(out.left[i] - out.right[i]));
  }
  const float gain = quiet_chain_gain(engine);
  EXPECT_NEAR(peak_left, 0.22f * gain, 0.0022f * gain);
  EXPECT_NEAR(peak_right, 0.22f * gain, 0.0022f * gain);
  // The copies start 0.43 of a cycle apart, so the channels differ widely.
  EXPECT_GT(largest_difference, 0.3f * gain);
}

// A voice's noise repeats its sequence every second of samples.
TEST(EngineProcess, NoiseRestartsEverySecond) {
  Engine engine(8000);
  apply_params(engine, params_with({{slot::NOISE_LEVEL, 1.0f}}));
  engine.note_on(60, 1.0f);
  const Voice& v = test::inside(engine).voices[0];
  render(engine, 8000 - 1);
  EXPECT_EQ(v.noise_count, 7999u);
  render(engine, 1);
  EXPECT_EQ(v.noise_count, 0u);
  EXPECT_EQ(v.noise_state, 160u);
}

}  // namespace
}  // namespace drovmere
