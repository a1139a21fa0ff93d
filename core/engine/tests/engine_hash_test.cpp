// The engine's output, bit for bit: whole performances are rendered in
// irregular pieces (so control periods are cut at every kind of place) and
// the samples and the MIDI-out note events are hashed. The expected hashes
// were recorded from an earlier render loop that took every voice one
// sample at a time in scalar code; that loop is gone, and the segment-wise
// loop and its voice kernels must reproduce them exactly, in every SIMD
// build the processor offers. voice_kernel_test.cpp checks the kernels
// against the scalar reference voice sample by sample as well.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/dsp/tests/support/simd_builds.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/param_slots.hpp"
#include "core/engine/tests/support/engine_scenarios.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"

namespace drovmere {
namespace {

// Piece lengths the renders cycle through: whole and partial periods,
// single samples, pieces across several periods.
constexpr std::array<std::size_t, 10> PIECES = {512, 1, 31, 64, 33, 7, 256, 100, 32, 5};

// FNV-1a over 32-bit words: every sample's bit pattern, left then right,
// and every note event the sequencer posted, in order.
class Recorder {
 public:
  explicit Recorder(Engine& engine) : engine_(engine) {}

  // Renders `frames` samples in the cycling pieces, then takes the note
  // events, as the plug-in's blocks would.
  void render(std::size_t frames) {
    while (frames > 0) {
      const std::size_t n = std::min({frames, PIECES[piece_++ % PIECES.size()], left_.size()});
      engine_.process(std::span<float>(left_.data(), n), std::span<float>(right_.data(), n));
      for (std::size_t i = 0; i < n; ++i) {
        add(std::bit_cast<std::uint32_t>(left_[i]));
        add(std::bit_cast<std::uint32_t>(right_[i]));
        nonzero_ += (left_[i] != 0.0f || right_[i] != 0.0f) ? 1 : 0;
      }
      while (const std::optional<NoteEvent> event = engine_.pop_note_event()) {
        add(static_cast<std::uint32_t>(event->time));
        add(static_cast<std::uint32_t>(event->time >> 32));
        add(std::bit_cast<std::uint32_t>(event->velocity));
        add(static_cast<std::uint32_t>(event->note) << 8 | event->flags);
        ++events_;
      }
      frames -= n;
    }
  }

  [[nodiscard]] std::uint64_t hash() const { return hash_; }
  [[nodiscard]] std::uint64_t nonzero_samples() const { return nonzero_; }
  [[nodiscard]] std::uint64_t note_events() const { return events_; }

 private:
  void add(std::uint32_t word) {
    for (int b = 0; b < 4; ++b) {
      hash_ ^= (word >> (8 * b)) & 0xffu;
      hash_ *= 0x100000001b3ull;
    }
  }

  Engine& engine_;
  std::array<float, 512> left_{};
  std::array<float, 512> right_{};
  std::size_t piece_ = 0;
  std::uint64_t hash_ = 0xcbf29ce484222325ull;
  std::uint64_t nonzero_ = 0;
  std::uint64_t events_ = 0;
};

// Seeded draws for the parameter storms.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ += SPLITMIX64_GAMMA;
    return splitmix64_finalise(state_);
  }
  // Uniform in [0, 1).
  float unit() { return static_cast<float>(next() >> 40) * 0x1p-24f; }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// A value anywhere in slot `s`'s range (whole numbers for stepped rows).
float random_value(Draws& draws, std::size_t s) {
  if (s >= PARAM_COUNT) return draws.unit();
  const ParamSpec& spec = PARAM_SPECS[s];
  const float v = spec.min + (spec.max - spec.min) * draws.unit();
  return spec.smoothing == SmoothingMode::stepped ? static_cast<float>(static_cast<int>(v + 0.5f)) : v;
}

// A performance of random changes at random samples: single parameters
// (smoothed), whole patches (jumps), keys struck and released, the
// controllers, the tempo, now and then a jump in time; with or without the
// sequencer running.
void storm(Engine& engine, Recorder& recorder, std::uint64_t seed, std::size_t seconds, bool sequencer) {
  Draws draws(seed);
  if (sequencer) {
    engine.demo_pattern();
    engine.restart_transport();
  }
  std::vector<std::uint8_t> held;
  const std::uint64_t end = engine.clock + seconds * engine.sample_rate;
  while (engine.clock < end) {
    switch (draws.below(16)) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const auto s = static_cast<std::uint16_t>(draws.below(PARAM_SLOTS));
        engine.queue_param(engine.clock + draws.below(64), s, random_value(draws, s));
        break;
      }
      case 4: {
        std::array<float, PARAM_COUNT> patch{};
        for (std::size_t s = 0; s < PARAM_COUNT; ++s) patch[s] = random_value(draws, s);
        // Keep the sound short-lived enough that voices keep changing hands.
        patch[slot::RELEASE] = std::min(patch[slot::RELEASE], 1.0f);
        engine.queue_patch(engine.clock + draws.below(40), patch);
        break;
      }
      case 5:
      case 6:
      case 7:
      case 8: {
        const auto note = static_cast<std::uint8_t>(24 + draws.below(72));
        engine.play_key(note, draws.unit());
        held.push_back(note);
        break;
      }
      case 9:
      case 10:
      case 11:
        if (!held.empty()) {
          const std::size_t k = draws.below(static_cast<std::uint32_t>(held.size()));
          engine.release_key(held[k]);
          held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
        }
        break;
      case 12:
        engine.set_tempo(40000 + draws.below(200000));
        break;
      case 13:
        if (draws.below(8) == 0) engine.jump_to_time(engine.clock + draws.below(20000));
        break;
      default:
        break;
    }
    recorder.render(1 + draws.below(4000));
  }
}

struct HashCase {
  const char* name;
  std::uint32_t rate;
  std::function<void(Engine&, Recorder&)> play;
  std::uint64_t expected_hash;
  bool sounds;  // whether any sample is expected to be non-zero
};

const std::vector<HashCase>& hash_cases() {
  static const std::vector<HashCase> cases = {
      {"demo sequence, default sound", 48000,
       [](Engine& e, Recorder& r) {
         e.demo_pattern();
         e.restart_transport();
         r.render(8 * 48000);
       },
       0xdc4efbe82708a04dull, true},
      {"demo sequence at 44.1 kHz", 44100,
       [](Engine& e, Recorder& r) {
         e.demo_pattern();
         e.restart_transport();
         r.render(3 * 44100);
       },
       0x4c3fc496f8ff59cfull, true},
      {"reference performance", 48000,
       [](Engine& e, Recorder& r) {
         e.load_reference_performance();
         r.render(4 * 48000);
       },
       0xb480c9cd9c19a9dcull, true},
      {"worst-case sound, sixteen held notes", 48000,
       [](Engine& e, Recorder& r) {
         test::queue_worst_case(e);
         r.render(CONTROL_PERIOD);
         test::hold_worst_case_chord(e);
         r.render(48000 + 24000);
       },
       0x98f10ca4c81aab96ull, true},
      {"idle, default sound", 48000, [](Engine&, Recorder& r) { r.render(2 * 48000); }, 0xb928f2d0e7a08325ull, false},
      {"idle, worst-case sound", 48000,
       [](Engine& e, Recorder& r) {
         test::queue_worst_case(e);
         r.render(2 * 48000);
       },
       0xb928f2d0e7a08325ull, false},
      {"long release tail into silence", 48000,
       [](Engine& e, Recorder& r) {
         test::queue_worst_case(e);
         r.render(CONTROL_PERIOD);
         for (std::uint8_t i = 0; i < 8; ++i) e.note_on(static_cast<std::uint8_t>(40 + 3 * i), 1.0f);
         r.render(24000);
         for (std::uint8_t i = 0; i < 8; ++i) e.release_key(static_cast<std::uint8_t>(40 + 3 * i));
         r.render(26 * 48000);
       },
       0x2899c170d2acf978ull, true},
      {"default sound, sixteen notes retriggered every second", 48000,
       [](Engine& e, Recorder& r) {
         for (int second = 0; second < 4; ++second) {
           test::retrigger_chord(e);
           r.render(48000);
         }
       },
       0x49f444444e062669ull, true},
      {"sixteen notes retriggered off the period grid", 48000,
       [](Engine& e, Recorder& r) {
         r.render(13);
         for (int round = 0; round < 6; ++round) {
           test::retrigger_chord(e);
           r.render(9001 + 17 * static_cast<std::size_t>(round));
         }
       },
       0xbc71179b78650b24ull, true},
      {"parameter storm, keys", 48000, [](Engine& e, Recorder& r) { storm(e, r, 0x5EED0001, 8, false); }, 0x4851bd416a19f4e2ull,
       true},
      {"parameter storm, sequencer running", 48000, [](Engine& e, Recorder& r) { storm(e, r, 0x5EED0002, 8, true); },
       0xaa833a9e47ae685bull, true},
      {"parameter storm at 8 kHz", 8000, [](Engine& e, Recorder& r) { storm(e, r, 0x5EED0003, 6, true); }, 0xacc1a323f084820aull,
       true},
      {"parameter storm at 96 kHz", 96000, [](Engine& e, Recorder& r) { storm(e, r, 0x5EED0004, 3, false); },
       0x84a7d1a7e3b3cb4full, true},
  };
  return cases;
}

class EngineHash : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EngineHash, RendersTheRecordedBitsInEveryBuild) {
  const HashCase& c = hash_cases()[GetParam()];
  SCOPED_TRACE(c.name);
  for (const SimdBuild build : test::available_simd_builds()) {
    SCOPED_TRACE(simd_build_name(build));
    auto engine = std::make_unique<Engine>(c.rate);
    test::inside(*engine).simd_build = build;
    Recorder recorder(*engine);
    c.play(*engine, recorder);
    EXPECT_EQ(recorder.hash(), c.expected_hash) << std::hex << "0x" << recorder.hash();
    // A hash of silence where sound is expected would pin nothing.
    EXPECT_EQ(recorder.nonzero_samples() > 0, c.sounds) << recorder.nonzero_samples();
  }
}

INSTANTIATE_TEST_SUITE_P(Performances, EngineHash, ::testing::Range<std::size_t>(0, hash_cases().size()));

// The SIMD builds are really different code paths only if the processor
// offers them; say which ran and which went unchecked, so a report shows
// what was compared (./test's summary names them from these lines). The
// voice kernel test runs the same builds.
TEST(EngineHash, ReportsTheBuildsCompared) {
  const std::vector<SimdBuild> builds = test::available_simd_builds();
  ASSERT_FALSE(builds.empty());
  EXPECT_EQ(builds.front(), SimdBuild::baseline);
  EXPECT_EQ(builds.back(), best_simd_build());
  for (const SimdBuild b : {SimdBuild::baseline, SimdBuild::avx2, SimdBuild::avx512}) {
    const bool tested = std::find(builds.begin(), builds.end(), b) != builds.end();
    std::printf("SIMD build %s: %s\n", simd_build_name(b),
                tested ? "tested" : "unchecked (this processor does not offer it)");
  }
}

}  // namespace
}  // namespace drovmere
