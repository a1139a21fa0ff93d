// The voice kernel against its slow twin: the voices of many engines, at
// many moments, rendered by every SIMD build the processor offers and by the
// scalar reference (reference_voice.hpp), sample by sample: the dry bus bit
// for bit, and every voice's state afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/dsp/tests/support/simd_builds.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/param_slots.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"
#include "core/engine/tests/support/reference_voice.hpp"
#include "core/engine/voice_lanes.hpp"
#include "core/engine/voice_render.hpp"

namespace drovmere {
namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// The voice fields the render advances, for comparing two voices.
std::string state_difference(const Voice& a, const Voice& b) {
  const auto same_floats = [](std::span<const float> x, std::span<const float> y) {
    return std::equal(x.begin(), x.end(), y.begin(), [](float p, float q) { return bits(p) == bits(q); });
  };
  const auto svf = [](const SvfState& s) { return std::array{s.a1, s.a2, s.a3, s.k, s.ic1eq, s.ic2eq}; };
  if (a.active != b.active) return "active";
  if (!same_floats(a.osc1_phases, b.osc1_phases)) return "oscillator 1 phases";
  if (!same_floats(a.osc2_phases, b.osc2_phases)) return "oscillator 2 phases";
  if (bits(a.sub_phase) != bits(b.sub_phase)) return "sub phase";
  if (bits(a.fm_phase) != bits(b.fm_phase)) return "FM phase";
  if (a.noise_state != b.noise_state || a.noise_count != b.noise_count) return "noise";
  if (!same_floats(svf(a.svf_left), svf(b.svf_left))) return "left filter";
  if (a.unison_count >= 2 && !same_floats(svf(a.svf_right), svf(b.svf_right))) return "right filter";
  if (a.filter_cutoff_bits != b.filter_cutoff_bits || a.filter_q_bits != b.filter_q_bits) return "filter inputs";
  if (bits(a.envelope.level) != bits(b.envelope.level) || a.envelope.stage != b.envelope.stage) return "envelope";
  return "";
}

// A sound drawn at random: every parameter anywhere in its range, with the
// levels, depths and matrix amounts that switch whole parts of the kernel
// on or off (noise, FM, unison, LFO depths, envelope stages) often at
// exactly 0.
std::array<float, PARAM_COUNT> random_sound(std::mt19937_64& rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::array<float, PARAM_COUNT> p{};
  for (std::size_t s = 0; s < PARAM_COUNT; ++s) {
    const ParamSpec& spec = PARAM_SPECS[s];
    const float v = spec.min + (spec.max - spec.min) * unit(rng);
    p[s] = spec.smoothing == SmoothingMode::stepped ? std::round(v) : v;
  }
  for (const std::size_t s : {slot::NOISE_LEVEL, slot::FM_INDEX, slot::UNISON_VOICES, slot::LFO1_PITCH,
                              slot::LFO1_CUTOFF, slot::LFO1_AMP, slot::PITCH_ENV_AMOUNT, slot::SUB_LEVEL}) {
    if (rng() % 2 == 0) p[s] = 0.0f;
  }
  for (std::size_t row = 0; row < slot::MOD_MATRIX_ROWS; ++row) {
    if (rng() % 3 != 0) p[slot::MOD1_SOURCE + 3 * row + 2] = 0.0f;
  }
  // Short envelopes, so that every stage, and the ends of releases, come
  // within the renders.
  for (const std::size_t s : {slot::ATTACK, slot::DECAY, slot::FILTER_ENV_DECAY}) {
    p[s] = std::min(p[s], 0.01f + 0.3f * unit(rng));
  }
  p[slot::RELEASE] = 0.01f + 0.04f * unit(rng);
  return p;
}

struct Moment {
  std::string name;
  std::uint32_t rate;
  std::uint64_t seed;
};

// What the moments put to the test, counted so that the test shows it did.
struct Coverage {
  std::size_t voices = 0;          // sounding voices compared
  std::size_t unison = 0;          // of which with unison copies
  std::size_t ended = 0;           // of which whose release ended within the comparison
  std::size_t fast = 0;            // of which with an oscillator step above a quarter cycle
};

// Plays a random sound with random keys for a while, then at many moments
// renders the voices over the rest of their control period, in two pieces
// (so that the lanes keep the voices from one to the next), by each build
// and by the reference, and compares.
void check_moments(const Moment& m, Coverage& coverage) {
  SCOPED_TRACE(m.name);
  std::mt19937_64 rng(m.seed);
  auto engine = std::make_unique<Engine>(m.rate);
  engine->queue_patch(0, random_sound(rng));
  std::array<float, 256> left{};
  std::array<float, 256> right{};
  for (int step = 0; step < 80; ++step) {
    // Keys struck and released (short releases, many of them ending within
    // a comparison), anywhere up to the top of the keyboard (the shapes'
    // corrections at a quarter cycle per sample and more).
    const std::uint32_t keys = static_cast<std::uint32_t>(rng() % 5);
    for (std::uint32_t k = 0; k < keys; ++k) {
      const auto note = static_cast<std::uint8_t>(rng() % 128);
      if (rng() % 2 == 0) {
        for (std::uint8_t held = 0; held < 128; ++held) {
          if (rng() % 4 == 0) engine->release_key(held);
        }
      } else {
        engine->note_on(note, static_cast<float>(rng() % 1000) / 1000.0f);
      }
    }
    if (rng() % 8 == 0) engine->queue_patch(engine->clock, random_sound(rng));
    const std::size_t frames = 1 + rng() % left.size();
    engine->process(std::span<float>(left.data(), frames), std::span<float>(right.data(), frames));

    const std::size_t room = CONTROL_PERIOD - engine->clock % CONTROL_PERIOD;
    const std::size_t first = 1 + rng() % room;
    const std::size_t second = room - first;
    SCOPED_TRACE(::testing::Message() << "clock " << engine->clock << ", pieces " << first << " + " << second);

    const std::array<Voice, VOICE_COUNT> voices = test::inside(*engine).voices;
    std::array<Voice, VOICE_COUNT> expected = voices;
    std::array<float, SEGMENT_CAPACITY> expected_left{};
    std::array<float, SEGMENT_CAPACITY> expected_right{};
    VoiceSegment reference = test::reference_segment(*engine, room, SimdBuild::baseline);
    test::reference_render_voices(expected, reference, expected_left.data(), expected_right.data());

    for (const SimdBuild build : test::available_simd_builds()) {
      SCOPED_TRACE(simd_build_name(build));
      std::array<Voice, VOICE_COUNT> actual = voices;
      auto lanes = std::make_unique<VoiceLanes>();
      auto out = std::make_unique<LaneOutput>();
      std::array<float, SEGMENT_CAPACITY> bus_left{};
      std::array<float, SEGMENT_CAPACITY> bus_right{};
      std::size_t at = 0;
      for (const std::size_t piece : {first, second}) {
        if (piece == 0) continue;
        VoiceSegment seg = test::reference_segment(*engine, room, build);
        seg.clock += at;
        seg.frames = piece;
        // The per-sample values from this piece's first sample on.
        for (std::size_t t = 0; t + at < SEGMENT_CAPACITY; ++t) {
          seg.osc2_level[t] = reference.osc2_level[t + at];
          seg.sub_level[t] = reference.sub_level[t + at];
          seg.noise_level[t] = reference.noise_level[t + at];
          seg.osc1_gain[t] = reference.osc1_gain[t + at];
          seg.sustain[t] = reference.sustain[t + at];
          std::copy_n(reference.weights[t + at], HARMONIC_COUNT, seg.weights[t]);
        }
        const auto holds = [&](const float* row) {
          return std::all_of(row, row + piece, [&](float x) { return bits(x) == bits(row[0]); });
        };
        seg.noise_off = std::all_of(seg.noise_level, seg.noise_level + piece, [](float x) { return x == 0.0f; });
        seg.sustain_holds = holds(seg.sustain);
        seg.levels_hold = seg.sustain_holds && holds(seg.osc2_level) && holds(seg.sub_level) && holds(seg.noise_level);
        seg.voices = actual.data();
        render_voices(actual, seg, *lanes, *out, bus_left.data() + at, bus_right.data() + at);
        at += piece;
      }
      store_voice_state(*lanes, actual);
      for (std::size_t t = 0; t < room; ++t) {
        ASSERT_EQ(bits(bus_left[t]), bits(expected_left[t])) << "left, sample " << t;
        ASSERT_EQ(bits(bus_right[t]), bits(expected_right[t])) << "right, sample " << t;
      }
      for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
        if (!voices[i].active) continue;
        ASSERT_EQ(state_difference(actual[i], expected[i]), "") << "voice " << i;
      }
    }
    for (std::size_t i = 0; i < VOICE_COUNT; ++i) {
      const Voice& v = voices[i];
      if (!v.active) continue;
      ++coverage.voices;
      coverage.unison += v.unison_count >= 2 ? 1 : 0;
      coverage.ended += expected[i].active ? 0 : 1;
      coverage.fast += std::max(v.mod_start.osc1_step, v.mod_start.osc2_step) > 0.25f ? 1 : 0;
    }
  }
}

TEST(VoiceKernel, EveryBuildRendersTheScalarReferenceSampleBySample) {
  std::vector<Moment> moments;
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    const std::uint32_t rates[] = {8000, 44100, 48000, 96000};
    const std::uint32_t rate = rates[seed % 4];
    moments.push_back({"sound " + std::to_string(seed) + " at " + std::to_string(rate) + " Hz", rate, seed});
  }
  Coverage coverage;
  for (const Moment& m : moments) check_moments(m, coverage);
  EXPECT_GT(coverage.voices, 2000u);
  EXPECT_GT(coverage.unison, 500u);
  EXPECT_GT(coverage.ended, 20u);
  EXPECT_GT(coverage.fast, 20u);
  std::printf("voices compared: %zu (unison %zu, ended %zu, above a quarter cycle per sample %zu)\n", coverage.voices,
              coverage.unison, coverage.ended, coverage.fast);
}

}  // namespace
}  // namespace drovmere
