// Voice modulation: the snapshot (matrix, pitch, FM, amplitude, cutoff,
// quality, pan), a voice's LFOs following the tempo and the amplitude
// envelope's timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>

#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_util.hpp"

namespace drovmere {
namespace {

using test::seq_state;

using test::apply_params;
using test::params_with;
using test::render;
using test::slots_with;

// Tests the per-voice modulation snapshot, the tempo-synced LFOs and the amplitude envelope's
// timing. The snapshot tests build a Voice with voice_for and a slot array with slots_with, then
// call modulate(time, values, lfo1, lfo2, amp_env, fs) and check its Modulation: the VoiceMod in
// .mod plus the two LFO rate multipliers. Two property tests draw random slots and voices from
// ModulationDraws and compare snapshots bit for bit with same_snapshot. The LFO and envelope tests
// drive a whole Engine through apply_params, note_on, render and samples_until, then inspect
// voices[0] through test::inside.
constexpr float FS = 48000.0f;

// A voice playing `note` since time 0 with the given velocity, no glide.
Voice voice_for(std::uint8_t note, float velocity = 1.0f) {
  Voice v{};
  v.active = true;
  v.note = note;
  v.velocity = velocity;
  v.frequency = note_frequency(note);
  v.start_time = 0;
  return v;
}

// Each matrix row takes three consecutive slots from MOD1_SOURCE: source, then destination, then
// amount. Row 2, for example, uses MOD1_SOURCE+6, +7 and +8.
std::size_t amount_slot(std::size_t row) { return slot::MOD1_SOURCE + 3 * row + 2; }
std::size_t source_slot(std::size_t row) { return slot::MOD1_SOURCE + 3 * row; }
std::size_t dest_slot(std::size_t row) { return slot::MOD1_SOURCE + 3 * row + 1; }

// The cutoff a snapshot computes, at a time since the note's start.
TEST(VoiceModulate, Cutoff) {
  struct Case {
    const char* name;
    float fs;
    std::uint8_t note;
    float velocity;
    float seconds;
    std::array<float, PARAM_SLOTS> values;
    float expected;
    float tolerance;
  };
  // Worked values: 3500 + 1800 = 5300 at the start; halfway is the geometric mean, about 4307;
  // 3500 - 8000 is held at 20 Hz; 0.45 × 44100 = 19845; 0.49 × 44100 = 21609; two velocity octaves
  // give 1000 × 4; -2 octaves at half velocity give 1000 × 2^-1; +20 % in the matrix is one
  // octave, so 100 % is five; 20 × 2^-4 = 1.25 is raised to 10.
  const Case cases[] = {
      {"envelope starts pushed up", FS, 60, 1.0f, 0.0f,
       slots_with({{slot::CUTOFF, 3500.0f}, {slot::FILTER_ENV_AMOUNT, 1800.0f}, {slot::FILTER_ENV_DECAY, 0.35f}}),
       5300.0f, 0.01f},
      {"envelope is geometric halfway", FS, 60, 1.0f, 0.175f,
       slots_with({{slot::CUTOFF, 3500.0f}, {slot::FILTER_ENV_AMOUNT, 1800.0f}, {slot::FILTER_ENV_DECAY, 0.35f}}),
       std::sqrt(5300.0f * 3500.0f), 0.5f},
      {"envelope ends at the cutoff", FS, 60, 1.0f, 0.35f,
       slots_with({{slot::CUTOFF, 3500.0f}, {slot::FILTER_ENV_AMOUNT, 1800.0f}, {slot::FILTER_ENV_DECAY, 0.35f}}),
       3500.0f, 0.01f},
      {"negative envelope starts at 20 Hz", FS, 60, 1.0f, 0.0f,
       slots_with({{slot::CUTOFF, 3500.0f}, {slot::FILTER_ENV_AMOUNT, -8000.0f}}), 20.0f, 0.001f},
      {"negative envelope rises to the cutoff", FS, 60, 1.0f, 1.0f,
       slots_with({{slot::CUTOFF, 3500.0f}, {slot::FILTER_ENV_AMOUNT, -8000.0f}}), 3500.0f, 0.01f},
      {"envelope is held at 0.45 fs", 44100.0f, 60, 1.0f, 0.0f,
       slots_with({{slot::CUTOFF, 20000.0f}, {slot::FILTER_ENV_AMOUNT, 5000.0f}}), 19845.0f, 0.01f},
      {"final cutoff never exceeds 0.49 fs", 44100.0f, 120, 1.0f, 0.0f,
       slots_with({{slot::CUTOFF, 20000.0f}, {slot::FILTER_KEY_TRACK, 100.0f}}), 21609.0f, 0.01f},
      {"key tracking doubles an octave above middle C", FS, 72, 1.0f, 1.0f,
       slots_with({{slot::CUTOFF, 1000.0f}, {slot::FILTER_KEY_TRACK, 100.0f}}), 2000.0f, 0.5f},
      {"velocity tracking: 2 octaves at full velocity", FS, 60, 1.0f, 1.0f,
       slots_with({{slot::CUTOFF, 1000.0f}, {slot::VEL_CUTOFF, 2.0f}}), 4000.0f, 0.05f},
      {"velocity tracking scales with velocity", FS, 60, 0.5f, 1.0f,
       slots_with({{slot::CUTOFF, 1000.0f}, {slot::VEL_CUTOFF, -2.0f}}), 500.0f, 0.01f},
      {"matrix cutoff +20 % is one octave", FS, 60, 1.0f, 1.0f,
       slots_with({{slot::CUTOFF, 1000.0f}, {source_slot(0), 5.0f}, {dest_slot(0), 1.0f}, {amount_slot(0), 20.0f}}),
       2000.0f, 0.05f},
      {"never below 10 Hz", FS, 60, 1.0f, 1.0f,
       slots_with({{slot::CUTOFF, 20.0f}, {slot::VEL_CUTOFF, -4.0f}}), 10.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Voice v = voice_for(c.note, c.velocity);
    // Seconds become a whole sample index at the case's own rate, e.g. 0.175 s at 48 kHz is sample
    // 8400.
    const auto time = static_cast<std::uint64_t>(std::llround(c.seconds * c.fs));
    // The LFO and envelope inputs are all 0, so only the slots, note, velocity and time shape the
    // cutoff.
    const Modulation m = v.modulate(time, c.values.data(), 0.0f, 0.0f, 0.0f, c.fs);
    EXPECT_NEAR(m.mod.cutoff, c.expected, c.tolerance);
  }
}

// Filter quality per filter type: resonance in dB for low- and high-pass,
// the plain value for band-pass and notch.
TEST(VoiceModulate, FilterQPerMode) {
  struct Case {
    const char* name;
    float filter_type;
    float res;
    float expected_q;
  };
  // Low- and high-pass read res as decibels, Q = 10^(res/20): 1 dB gives 1.1220, 16 dB gives
  // 6.3096 and 0.1 dB gives 1.0116. Band-pass and notch pass res through unchanged.
  const Case cases[] = {
      {"low-pass res 1", 0, 1.0f, 1.1220185f},  {"high-pass res 1", 1, 1.0f, 1.1220185f},
      {"band-pass res 1", 2, 1.0f, 1.0f},       {"notch res 1", 3, 1.0f, 1.0f},
      {"low-pass res 16", 0, 16.0f, 6.3095737f}, {"high-pass res 16", 1, 16.0f, 6.3095737f},
      {"band-pass res 16", 2, 16.0f, 16.0f},    {"notch res 16", 3, 16.0f, 16.0f},
      {"low-pass res 0.1", 0, 0.1f, 1.0115795f}, {"notch res 0.1", 3, 0.1f, 0.1f},
  };
  // Quality does not depend on time or note, so one voice at time 0 serves every case.
  const Voice v = voice_for(60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto values = slots_with({{slot::FILTER_TYPE, c.filter_type}, {slot::RES, c.res}});
    EXPECT_NEAR(v.modulate(0, values.data(), 0.0f, 0.0f, 0.0f, FS).mod.filter_q, c.expected_q, 1e-5f);
  }
}

// The modulation matrix: sources, destinations and their effects.
TEST(VoiceModulate, Matrix) {
  struct Case {
    const char* name;
    std::array<float, PARAM_SLOTS> values;
    float lfo1;
    float amp_env;
    float osc1_ratio;  // osc1_step relative to the unmodulated one
    float amp;
    float pan_left;
    float pan_right;
    float lfo1_multiplier;
    float lfo2_multiplier;
  };
  // A centred voice has both pan gains at 1. A voice panned fully to one side has 0 on the other
  // side and sqrt(2) on its own, so the sum of squared gains stays 2.
  const float sqrt2 = std::numbers::sqrt2_v<float>;
  // Row helpers: source, destination, amount of row r.
  auto row = [](std::size_t r, float source, float dest, float amount) {
    return std::array<std::pair<std::size_t, float>, 3>{
        {{source_slot(r), source}, {dest_slot(r), dest}, {amount_slot(r), amount}}};
  };
  auto with_rows = [&](std::initializer_list<std::array<std::pair<std::size_t, float>, 3>> rows) {
    auto values = slots_with({});
    for (const auto& r : rows) {
      for (const auto& [s, v] : r) values[s] = v;
    }
    return values;
  };
  // Takes the slot array by value and returns the copy with one controller slot set, so cases can
  // stack a controller on rows built by with_rows.
  auto with_controller = [](std::size_t controller, float value, std::array<float, PARAM_SLOTS> values) {
    values[controller] = value;
    return values;
  };
  // The expected values depend on source 5 contributing exactly 1 here, so amount a % adds a/100.
  // Pitch gets 100 % per octave (two 50 % rows give 2×). Rate rows multiply by 16^(amount/100), so
  // -50 % gives 16^-0.5 = 0.25. Amp rows add to 1: -50 % of an envelope at 0.5 gives 0.75. The
  // "source off" case feeds lfo1 = 1 to show source 0 ignores even a non-zero LFO.
  const Case cases[] = {
      {"no rows", with_rows({}), 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {"source off does nothing", with_rows({row(0, 0, 0, 100)}), 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {"amount 0 does nothing", with_rows({row(0, 5, 0, 0)}), 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {"two pitch rows of 50 % make an octave", with_rows({row(0, 5, 0, 50), row(3, 5, 0, 50)}), 0.0f, 0.0f,
       2.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {"pan +100 % is fully right", with_rows({row(0, 5, 4, 100)}), 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, sqrt2, 1.0f,
       1.0f},
      {"pan -100 % is fully left", with_rows({row(0, 5, 4, -100)}), 0.0f, 0.0f, 1.0f, 1.0f, sqrt2, 0.0f, 1.0f,
       1.0f},
      {"amp -100 % silences", with_rows({row(0, 5, 5, -100)}), 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {"amp +150 % is limited to 2", with_rows({row(0, 5, 5, 100), row(1, 5, 5, 50)}), 0.0f, 0.0f, 1.0f, 2.0f,
       1.0f, 1.0f, 1.0f, 1.0f},
      {"lfo1 rate +100 % is 16 times", with_rows({row(0, 5, 7, 100)}), 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 16.0f,
       1.0f},
      {"lfo2 rate -50 % is a quarter", with_rows({row(0, 5, 8, -50)}), 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
       0.25f},
      {"destination above 8 counts as lfo2 rate", with_rows({row(0, 5, 30, 100)}), 0.0f, 0.0f, 1.0f, 1.0f, 1.0f,
       1.0f, 1.0f, 16.0f},
      {"lfo1 source to pitch", with_rows({row(0, 1, 0, 100)}), -0.5f, 0.0f, std::numbers::sqrt2_v<float> / 2.0f,
       1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
      {"amp envelope source to amp", with_rows({row(0, 4, 5, -50)}), 0.0f, 0.5f, 1.0f, 0.75f, 1.0f, 1.0f, 1.0f,
       1.0f},
      {"mod wheel to amp", with_controller(MOD_WHEEL_SLOT, 0.5f, with_rows({row(0, 7, 5, 100)})), 0.0f, 0.0f, 1.0f,
       1.5f, 1.0f, 1.0f, 1.0f, 1.0f},
      {"aftertouch (source 8 and above) to amp", with_controller(AFTERTOUCH_SLOT, 0.25f, with_rows({row(0, 8, 5, 100)})),
       0.0f, 0.0f, 1.0f, 1.25f, 1.0f, 1.0f, 1.0f, 1.0f},
  };
  const Voice v = voice_for(60, 1.0f);
  const auto plain = slots_with({});
  // The reference step comes from default slots. Each case's osc1_step is divided by it, so the
  // test checks only the pitch ratio the matrix applies.
  const float unmodulated = v.modulate(0, plain.data(), 0.0f, 0.0f, 0.0f, FS).mod.osc1_step;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Modulation m = v.modulate(0, c.values.data(), c.lfo1, 0.0f, c.amp_env, FS);
    EXPECT_NEAR(m.mod.osc1_step / unmodulated, c.osc1_ratio, 1e-5f);
    EXPECT_NEAR(m.mod.amp, c.amp, 1e-6f);
    EXPECT_NEAR(m.mod.pan_left, c.pan_left, 1e-6f);
    EXPECT_NEAR(m.mod.pan_right, c.pan_right, 1e-6f);
    EXPECT_FLOAT_EQ(m.lfo1_rate_multiplier, c.lfo1_multiplier);
    EXPECT_FLOAT_EQ(m.lfo2_rate_multiplier, c.lfo2_multiplier);
  }
}

// The "key" source: (note - 60) / 60, here routed to pitch at 100 %.
TEST(VoiceModulate, KeySource) {
  // Key source (note - 60)/60 at 100 % pitch is that many octaves: note 0 gives -1 and a ratio of
  // 0.5, note 30 gives -0.5 and sqrt(0.5), and note 120 gives +1 and 2.
  const std::pair<std::uint8_t, float> cases[] = {{0, 0.5f}, {30, std::sqrt(0.5f)}, {60, 1.0f}, {120, 2.0f}};
  const auto values = slots_with({{source_slot(0), 6.0f}, {dest_slot(0), 0.0f}, {amount_slot(0), 100.0f}});
  const auto plain = slots_with({});
  for (const auto& [note, ratio] : cases) {
    SCOPED_TRACE(static_cast<int>(note));
    const Voice v = voice_for(note);
    const float modulated = v.modulate(0, values.data(), 0.0f, 0.0f, 0.0f, FS).mod.osc1_step;
    // The reference is recomputed for every note because the note sets the unmodulated step
    // itself.
    const float unmodulated = v.modulate(0, plain.data(), 0.0f, 0.0f, 0.0f, FS).mod.osc1_step;
    EXPECT_NEAR(modulated / unmodulated, ratio, 1e-5f);
  }
}

// Oscillator pitches: interval, detune, pitch envelope, vibrato, sub octave.
TEST(VoiceModulate, Pitch) {
  struct Case {
    const char* name;
    std::array<float, PARAM_SLOTS> values;
    float seconds;
    float lfo1;
    float osc1_cents;
    float osc2_cents;
    float sub_cents;  // relative to one octave below the note
  };
  // The pitch envelope is linear in cents over its decay: 12 semitones halfway through 0.2 s is
  // 600 cents. osc2 keeps its default 7-cent detune on top (607). Past the decay the offset is 0
  // even for a negative amount. Vibrato of 50 cents at lfo1 = 1 moves both oscillators but not the
  // sub.
  const Case cases[] = {
      {"defaults: osc2 detuned 7 cents", slots_with({}), 0.0f, 0.0f, 0.0f, 7.0f, 0.0f},
      {"interval a fifth up", slots_with({{slot::OSC2_INTERVAL, 7.0f}, {slot::OSC2_DETUNE, 0.0f}}), 0.0f, 0.0f, 0.0f,
       700.0f, 0.0f},
      {"pitch envelope starts at its amount", slots_with({{slot::PITCH_ENV_AMOUNT, 12.0f}, {slot::OSC2_DETUNE, 0.0f}}),
       0.0f, 0.0f, 1200.0f, 1200.0f, 1200.0f},
      {"pitch envelope halfway", slots_with({{slot::PITCH_ENV_AMOUNT, 12.0f}, {slot::PITCH_ENV_DECAY, 0.2f}}), 0.1f,
       0.0f, 600.0f, 607.0f, 600.0f},
      {"pitch envelope over", slots_with({{slot::PITCH_ENV_AMOUNT, -12.0f}, {slot::PITCH_ENV_DECAY, 0.2f}}), 0.3f,
       0.0f, 0.0f, 7.0f, 0.0f},
      {"vibrato skips the sub", slots_with({{slot::LFO1_PITCH, 50.0f}}), 0.0f, 1.0f, 50.0f, 57.0f, 0.0f},
  };
  // Note 69 is the note whose unmodulated osc1 step the test expects to equal 440 / FS.
  const Voice v = voice_for(69);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto time = static_cast<std::uint64_t>(std::llround(c.seconds * FS));
    const VoiceMod m = v.modulate(time, c.values.data(), c.lfo1, 0.0f, 0.0f, FS).mod;
    // A phase step per sample: 440 Hz at 48 kHz. Cents are 1200 × log2 of each step over this
    // base; the sub is measured against half of it.
    const float base = 440.0f / FS;
    EXPECT_NEAR(1200.0f * std::log2(m.osc1_step / base), c.osc1_cents, 0.01f);
    EXPECT_NEAR(1200.0f * std::log2(m.osc2_step / base), c.osc2_cents, 0.01f);
    EXPECT_NEAR(1200.0f * std::log2(m.sub_step / (0.5f * base)), c.sub_cents, 0.01f);
    EXPECT_FLOAT_EQ(m.fm_step, c.values[slot::FM_RATIO] * base);  // the modulator ignores pitch modulation
  }
}

// FM depth expressed as the equivalent index: depth x fs / (f x r1).
TEST(VoiceModulate, FmDepth) {
  struct Case {
    const char* name;
    std::array<float, PARAM_SLOTS> values;
    float seconds;
    float expected_index;
  };
  // With attack 0.1 s and decay 0.3 s the index falls geometrically by a factor of 10 over the 0.4
  // s: 12 at 0, 12/sqrt(10) at 0.2 s and 1.2 from 0.4 s on.
  const auto full = slots_with({{slot::FM_INDEX, 12.0f}, {slot::ATTACK, 0.1f}, {slot::DECAY, 0.3f}});
  // The matrix rows use destination 6 at 50 %, which adds an index of 6, so 100 % is 12. With
  // FM_INDEX 10 the sum of 16 is held at 12.
  const Case cases[] = {
      {"index 0 has no depth", slots_with({}), 0.0f, 0.0f},
      {"index 12 at the start", full, 0.0f, 12.0f},
      {"index 12 halfway falls by sqrt(10)", full, 0.2f, 12.0f / std::sqrt(10.0f)},
      {"index 12 after attack plus decay is 1.2", full, 0.4f, 1.2f},
      {"and stays there", full, 2.0f, 1.2f},
      {"a matrix row adds FM with index 0", slots_with({{slot::MOD1_SOURCE, 5.0f}, {slot::MOD1_SOURCE + 1, 6.0f},
                                                         {slot::MOD1_SOURCE + 2, 50.0f}}),
       0.0f, 6.0f},
      {"the sum is limited to 12", slots_with({{slot::FM_INDEX, 10.0f}, {slot::MOD1_SOURCE, 5.0f},
                                               {slot::MOD1_SOURCE + 1, 6.0f}, {slot::MOD1_SOURCE + 2, 50.0f}}),
       0.0f, 12.0f},
  };
  const Voice v = voice_for(69);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto time = static_cast<std::uint64_t>(std::llround(c.seconds * FS));
    const VoiceMod m = v.modulate(time, c.values.data(), 0.0f, 0.0f, 0.0f, FS).mod;
    // Depth is a per-sample amount, so depth × FS / 440 gives the index. The absolute 1e-6 keeps
    // the zero-index case from needing an exact 0.
    EXPECT_NEAR(m.fm_depth * FS / 440.0f, c.expected_index, c.expected_index * 1e-4f + 1e-6f);
  }
}

TEST(VoiceModulate, TremoloDipsToOneMinusDepth) {
  const Voice v = voice_for(60);
  const auto values = slots_with({{slot::LFO1_AMP, 0.6f}});
  // Depth 0.6 gives amp = 1 - 0.6 × (1 - lfo) / 2: 1 at lfo 1, 0.7 at 0, 0.4 at -1.
  const std::pair<float, float> cases[] = {{1.0f, 1.0f}, {0.0f, 0.7f}, {-1.0f, 0.4f}};
  for (const auto& [lfo, amp] : cases) {
    SCOPED_TRACE(lfo);
    EXPECT_NEAR(v.modulate(0, values.data(), lfo, 0.0f, 0.0f, FS).mod.amp, amp, 1e-6f);
  }
}

// Random slot values and voices, drawn so that depths, matrix amounts and
// envelope depths are often exactly 0 and the matrix rows take every source
// and destination: the ground on which ModulationUse and Voice::settled
// claim that an input or the time cannot move a snapshot.
struct ModulationDraws {
  explicit ModulationDraws(std::uint64_t seed) : rng(seed) {}
  std::mt19937_64 rng;
  float unit() { return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng); }
  bool one_in(std::uint64_t n) { return rng() % n == 0; }
  // Draws uniformly between the slot's spec bounds and rounds slots marked stepped, so every draw
  // is a value the slot can hold.
  float in_range(std::size_t s) {
    const ParamSpec& spec = PARAM_SPECS[s];
    const float v = spec.min + (spec.max - spec.min) * unit();
    return spec.smoothing == SmoothingMode::stepped ? std::round(v) : v;
  }
  std::array<float, PARAM_SLOTS> values() {
    std::array<float, PARAM_SLOTS> v{};
    // Only the PARAM_COUNT parameter slots come from their specs. The mod-wheel and aftertouch
    // slots get their own draws in [0, 1).
    for (std::size_t s = 0; s < PARAM_COUNT; ++s) v[s] = in_range(s);
    v[MOD_WHEEL_SLOT] = unit();
    v[AFTERTOUCH_SLOT] = unit();
    for (const std::size_t s : {slot::LFO1_PITCH, slot::LFO1_CUTOFF, slot::LFO1_AMP, slot::PITCH_ENV_AMOUNT,
                                slot::FM_INDEX, slot::FILTER_KEY_TRACK, slot::VEL_CUTOFF}) {
      // Each depth stays non-zero only one time in three; otherwise it is exactly 0.
      if (!one_in(3)) v[s] = 0.0f;
    }
    for (std::size_t row = 0; row < slot::MOD_MATRIX_ROWS; ++row) {
      // Half the rows get amount 0 and a third get source 0, so inert rows are common next to live
      // ones.
      if (one_in(2)) v[amount_slot(row)] = 0.0f;
      if (one_in(3)) v[source_slot(row)] = 0.0f;
    }
    // Short envelopes, so that many times lie past them.
    for (const std::size_t s : {slot::FILTER_ENV_DECAY, slot::PITCH_ENV_DECAY, slot::ATTACK, slot::DECAY}) {
      // Caps each time at a value between 0.02 and 0.22 s, but never raises a drawn value that was
      // already shorter.
      v[s] = std::min(v[s], 0.02f + 0.2f * unit());
    }
    return v;
  }
  Voice voice() {
    // Notes 24 to 103 with a random velocity in [0, 1), starting within the first 1000 samples.
    Voice v = voice_for(static_cast<std::uint8_t>(24 + rng() % 80), unit());
    v.start_time = rng() % 1000;
    // One voice in three glides, from another note's frequency, starting up to 500 samples after
    // the note and lasting 1 to 6000 samples, never 0.
    if (one_in(3)) {
      v.glide_from = note_frequency(static_cast<std::uint8_t>(24 + rng() % 80));
      v.glide_start = v.start_time + rng() % 500;
      v.glide_samples = 1 + static_cast<std::uint32_t>(rng() % 6000);
    }
    return v;
  }
};

bool same_snapshot(const Modulation& a, const Modulation& b) {
  // Compares bit patterns instead of using ==, so 0 and -0 count as different and a NaN matches
  // only an identical NaN.
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  const VoiceMod& x = a.mod;
  const VoiceMod& y = b.mod;
  return bits(x.osc1_step) == bits(y.osc1_step) && bits(x.osc2_step) == bits(y.osc2_step) &&
         bits(x.sub_step) == bits(y.sub_step) && bits(x.fm_step) == bits(y.fm_step) &&
         bits(x.fm_depth) == bits(y.fm_depth) && bits(x.amp) == bits(y.amp) && bits(x.cutoff) == bits(y.cutoff) &&
         bits(x.filter_q) == bits(y.filter_q) && bits(x.osc_mix) == bits(y.osc_mix) &&
         bits(x.pan_left) == bits(y.pan_left) && bits(x.pan_right) == bits(y.pan_right) &&
         bits(a.lfo1_rate_multiplier) == bits(b.lfo1_rate_multiplier) &&
         bits(a.lfo2_rate_multiplier) == bits(b.lfo2_rate_multiplier);
}

// An LFO or envelope source that ModulationUse calls unused leaves every bit
// of the snapshot as it is, whatever its value; one it calls used does move
// some snapshots (so the claim is not vacuous).
TEST(VoiceModulate, UnusedInputsLeaveTheSnapshotAlone) {
  ModulationDraws draws(0x0D0E);
  std::size_t unused[3] = {};
  std::size_t moved[3] = {};
  for (int i = 0; i < 20000; ++i) {
    SCOPED_TRACE(i);
    const std::array<float, PARAM_SLOTS> values = draws.values();
    const ModulationUse use = modulation_use(values.data());
    const Voice voice = draws.voice();
    // Times fall up to 20000 samples after the note's start, in the same range as the drawn
    // envelope lengths and glides.
    const std::uint64_t time = voice.start_time + draws.rng() % 20000;
    // LFO inputs are drawn in [-1, 1) and the amplitude-envelope input in [0, 1).
    float inputs[3] = {2.0f * draws.unit() - 1.0f, 2.0f * draws.unit() - 1.0f, draws.unit()};
    // Each call uses a fresh copy of the voice, so nothing one call might leave in the voice
    // reaches the next.
    const Modulation base = Voice(voice).modulate(time, values.data(), inputs[0], inputs[1], inputs[2], FS);
    const bool used[3] = {use.lfo1, use.lfo2, use.amp_env};
    for (std::size_t k = 0; k < 3; ++k) {
      float other[3] = {inputs[0], inputs[1], inputs[2]};
      // Only input k is redrawn, from its own range; the other two keep their base values.
      other[k] = k == 2 ? draws.unit() : 2.0f * draws.unit() - 1.0f;
      const bool same =
          same_snapshot(base, Voice(voice).modulate(time, values.data(), other[0], other[1], other[2], FS));
      if (!used[k]) {
        ++unused[k];
        ASSERT_TRUE(same) << "input " << k << " claimed unused";
      } else if (!same) {
        ++moved[k];
      }
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    // Both counts must pass 1000 for every input, so the draws exercise both the unused and the
    // used path.
    EXPECT_GT(unused[k], 1000u) << "input " << k;
    EXPECT_GT(moved[k], 1000u) << "input " << k;
  }
}

// From the first time Voice::settled holds on, the snapshot is the same at
// every later time, bit for bit; before it, times differ in the snapshot
// (so the claim is not vacuous).
TEST(VoiceModulate, SettledSnapshotsNoLongerMoveWithTime) {
  ModulationDraws draws(0x5E77);
  std::size_t settled = 0;
  std::size_t unsettled = 0;
  for (int i = 0; i < 20000; ++i) {
    SCOPED_TRACE(i);
    const std::array<float, PARAM_SLOTS> values = draws.values();
    const ModulationUse use = modulation_use(values.data());
    const Voice voice = draws.voice();
    const std::uint64_t time = voice.start_time + draws.rng() % 30000;
    // The later time is 1 to 50000 samples after the first, so the comparison never repeats the
    // same instant.
    const std::uint64_t later = time + 1 + draws.rng() % 50000;
    const float lfo1 = 2.0f * draws.unit() - 1.0f;
    const float lfo2 = 2.0f * draws.unit() - 1.0f;
    const float source = draws.unit();
    const Modulation now = Voice(voice).modulate(time, values.data(), lfo1, lfo2, source, FS);
    const Modulation then = Voice(voice).modulate(later, values.data(), lfo1, lfo2, source, FS);
    if (voice.settled(time, values.data(), use, FS)) {
      ++settled;
      // Once settled, the voice must stay settled at the later time as well as give the same
      // snapshot.
      ASSERT_TRUE(voice.settled(later, values.data(), use, FS));
      ASSERT_TRUE(same_snapshot(now, then)) << "settled at " << time << ", moved by " << later;
    } else {
      // Unsettled draws are counted only when the two times really differ, which shows the settled
      // check is not vacuous.
      unsettled += same_snapshot(now, then) ? 0 : 1;
    }
  }
  EXPECT_GT(settled, 2000u);
  EXPECT_GT(unsettled, 2000u);
}

// ---------------------------------------------------------------------------
// LFOs

// A voice's LFO runs at the synced rate: cycles counted over one second.
TEST(Lfo, VoiceLfoFollowsTheTempo) {
  struct Case {
    const char* name;
    float sync;
    std::uint32_t tempo;
    double expected_cycles;
  };
  // Tempo is given in thousandths of a BPM. At 120 BPM a quarter note lasts 0.5 s, giving 2 cycles
  // a second; a whole note gives 0.5. At 100 BPM sixteenths give 100/60 × 4, about 6.67.
  const Case cases[] = {{"1/4 at 120 BPM", 9, 120000, 2.0}, {"1/1 at 120 BPM", 14, 120000, 0.5},
                        {"1/16 at 100 BPM", 3, 100000, 100.0 / 60.0 * 4.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    engine.set_tempo(c.tempo);
    apply_params(engine, params_with({{slot::LFO1_SYNC, c.sync}, {slot::LFO2_SYNC, c.sync}}));
    engine.note_on(60, 1.0f);  // at a period boundary, before it is rendered
    render(engine, 48000);
    // The start advances the LFOs to the next boundary, and the boundary's own
    // update (the note came before it was rendered) advances them once more:
    // 48000 + 32 samples' worth in all.
    const double expected = c.expected_cycles * (48000.0 + 32.0) / 48000.0;
    const Voice& v = test::inside(engine).voices[0];
    // Whole cycles plus the fractional phase give the total count of cycles run.
    EXPECT_NEAR(v.lfo1_cycle + static_cast<double>(v.lfo1_phase), expected, 2e-4);
    EXPECT_NEAR(v.lfo2_cycle + static_cast<double>(v.lfo2_phase), expected, 2e-4);
  }
}

// ---------------------------------------------------------------------------
// Amplitude envelope

// Renders sample by sample until `done` holds; returns the samples rendered.
template <typename Done>
std::uint64_t samples_until(Engine& engine, Done done, std::uint64_t limit = 10 * 48000) {
  // One-sample buffers let done() be checked after every single sample.
  std::array<float, 1> l{};
  std::array<float, 1> r{};
  for (std::uint64_t n = 1; n <= limit; ++n) {
    engine.process(l, r);
    if (done()) return n;
  }
  // limit + 1 means done never held within the limit, which is 10 s at 48 kHz by default.
  return limit + 1;
}

TEST(AmpEnvelope, AttackReachesThePeak) {
  struct Case {
    const char* name;
    float attack;
    float vel_amp;
    float velocity;
    float expected_peak;
  };
  // The peak is velocity-scaled by VEL_AMP: 100 % at velocity 0.5 gives 0.5, 0 % gives 1 at any
  // velocity, and 50 % at velocity 0.5 gives 1 - 0.5 × 0.5 = 0.75.
  const Case cases[] = {
      {"10 ms full velocity", 0.01f, 100.0f, 1.0f, 1.0f},
      {"100 ms half velocity", 0.1f, 100.0f, 0.5f, 0.5f},
      {"shortest attack", 0.002f, 0.0f, 0.2f, 1.0f},
      {"one second", 1.0f, 50.0f, 0.5f, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_params(engine, params_with({{slot::ATTACK, c.attack}, {slot::VEL_AMP, c.vel_amp}}));
    engine.note_on(60, c.velocity);
    const Voice& v = test::inside(engine).voices[0];
    // Counts samples until the voice first leaves the attack stage.
    const std::uint64_t n = samples_until(engine, [&] { return v.envelope.stage != EnvelopeStage::attack; });
    // Single-precision steps accumulate a little error over long ramps.
    const double expected = c.attack * 48000.0;
    // Allows one sample or 0.1 % of the expected length, whichever is larger; the 1 s attack may
    // drift by up to 48 samples.
    EXPECT_NEAR(static_cast<double>(n), expected, std::max(1.0, expected * 1e-3));
    EXPECT_FLOAT_EQ(v.envelope.level, c.expected_peak);
    EXPECT_EQ(v.envelope.stage, EnvelopeStage::decay);
  }
}

TEST(AmpEnvelope, ZeroPeakEndsTheAttackAtOnce) {
  Engine engine(48000);
  // With VEL_AMP at 100 %, velocity 0 gives a peak of 0.
  apply_params(engine, params_with({{slot::VEL_AMP, 100.0f}}));
  engine.note_on(60, 0.0f);
  render(engine, 2);
  const Voice& v = test::inside(engine).voices[0];
  EXPECT_EQ(v.envelope.peak, 0.0f);
  EXPECT_EQ(v.envelope.level, 0.0f);
  // A zero peak skips the decay as well and goes straight to sustain.
  EXPECT_EQ(v.envelope.stage, EnvelopeStage::sustain);
  render(engine, 64);
  EXPECT_EQ(v.amp_env_source, 0.0f);
  // The voice stays active while silent; only a release ends it.
  EXPECT_TRUE(v.active);
}

TEST(AmpEnvelope, DecayReachesTheSustainLevel) {
  Engine engine(48000);
  apply_params(engine, params_with({{slot::ATTACK, 0.002f}, {slot::DECAY, 0.1f}, {slot::SUSTAIN, 0.5f}}));
  engine.note_on(60, 1.0f);
  const Voice& v = test::inside(engine).voices[0];
  const std::uint64_t n = samples_until(engine, [&] { return v.envelope.stage == EnvelopeStage::sustain; });
  // 96 samples of attack, then the decay's full 100 ms: its slope is set so
  // that it reaches the sustain level in the decay time, whatever that level.
  EXPECT_NEAR(static_cast<double>(n), 96.0 + 4800.0, 2.0);
  EXPECT_FLOAT_EQ(v.envelope.level, 0.5f);
}

TEST(AmpEnvelope, ReleaseEndsOnTime) {
  struct Case {
    const char* name;
    float release;
    double expected_seconds;
  };
  const Case cases[] = {
      {"shortest release", 0.01f, 0.01},
      {"default release", 0.35f, 0.35},
      {"two seconds", 2.0f, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_params(engine, params_with({{slot::RELEASE, c.release}, {slot::ATTACK, 0.002f}, {slot::SUSTAIN, 0.8f}}));
    engine.note_on(60, 1.0f);
    // Half a second, enough for the 2 ms attack and the decay to reach sustain; the assert below
    // checks this before the release is timed.
    render(engine, 24000);
    ASSERT_EQ(test::inside(engine).voices[0].envelope.stage, EnvelopeStage::sustain);
    engine.release_key(60);
    const Voice& v = test::inside(engine).voices[0];
    const std::uint64_t n = samples_until(engine, [&] { return !v.active; });
    const double expected = c.expected_seconds * 48000.0;
    // The count runs from the release until the voice turns inactive, allowing two samples or 0.1
    // %.
    EXPECT_NEAR(static_cast<double>(n), expected, std::max(2.0, expected * 1e-3));
    EXPECT_EQ(v.envelope.level, 0.0f);
    EXPECT_EQ(engine.active_voices(), 0u);
  }
}

TEST(AmpEnvelope, ReleaseOfASilentVoiceEndsAtOnce) {
  Engine engine(48000);
  engine.note_on(60, 1.0f);
  // The release comes before any sample is rendered, while the level is still 0.
  engine.release_key(60);  // level 0: nothing to fade
  render(engine, 1);
  EXPECT_EQ(engine.active_voices(), 0u);
}

// A sustain change sent as a jump slews at full scale per 5 ms.
TEST(AmpEnvelope, SustainJumpSlews) {
  struct Case {
    const char* name;
    float from;
    float to;
    double expected_ms;
  };
  // A full-scale slew per 5 ms is 240 samples per unit: 1 → 0 takes 240 samples, 0.2 → 0.7 takes
  // 120 and 0.6 → 0.5 takes 24.
  const Case cases[] = {
      {"1 to 0 takes 5 ms", 1.0f, 0.0f, 5.0},
      {"0.2 to 0.7 takes 2.5 ms", 0.2f, 0.7f, 2.5},
      {"0.6 to 0.5 takes 0.5 ms", 0.6f, 0.5f, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine engine(48000);
    apply_params(engine, params_with({{slot::SUSTAIN, c.from}, {slot::ATTACK, 0.002f}, {slot::DECAY, 0.005f}}));
    engine.note_on(60, 1.0f);
    // 4768 samples is a multiple of 32, which leaves the clock on a period boundary, so the patch
    // queued at engine.clock takes effect from the next sample.
    render(engine, 4800 - 32);  // well into the sustain; the clock is on a period boundary
    const Voice& v = test::inside(engine).voices[0];
    ASSERT_EQ(v.envelope.stage, EnvelopeStage::sustain);
    ASSERT_FLOAT_EQ(v.envelope.level, c.from);
    // ATTACK and DECAY are repeated from the first patch so that only SUSTAIN differs between the
    // two.
    engine.queue_patch(engine.clock, params_with({{slot::SUSTAIN, c.to}, {slot::ATTACK, 0.002f}, {slot::DECAY, 0.005f}}));
    // Waits for the level to equal the new sustain exactly, so the slew must land on the target
    // rather than only approach it.
    const std::uint64_t n = samples_until(engine, [&] { return v.envelope.level == c.to; });
    EXPECT_NEAR(static_cast<double>(n), c.expected_ms * 48.0, 1.0);
    EXPECT_TRUE(v.active);
    EXPECT_EQ(v.envelope.stage, EnvelopeStage::sustain);
  }
}

}  // namespace
}  // namespace drovmere
