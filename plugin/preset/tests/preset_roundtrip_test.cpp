// Property: every patch the writer produces reads back, from any other
// starting patch, to the same patch with no warning.

#include "plugin/preset/patch_reader.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "framework/text/tests/support/test_seed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace drovmere {
namespace {

class RandomPatches {
 public:
  explicit RandomPatches(std::uint64_t seed) : rng_(seed) {}

  // Fields are drawn in a fixed order, so one seed always gives the same run of patches; sequencer
  // is 0 or 1 and midi_in_mode 0 to 2.
  Patch next() {
    Patch patch;
    patch.name = name();
    for (std::size_t i = 0; i < PARAM_COUNT; ++i) patch.values[i] = value(PARAM_SPECS[i]);
    patch.sequencer = static_cast<std::uint8_t>(below(2));
    patch.midi_in_mode = static_cast<std::uint8_t>(below(3));
    fill_sequence(*patch.sequence);
    return patch;
  }

 private:
  // Uniform over [0, n - 1]; every caller here passes an n of at least 1.
  std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
  std::uint64_t between(std::uint64_t lo, std::uint64_t hi) {
    return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng_);
  }

  // Any float in [lo, hi], with extra weight on the ends, zero and tiny values.
  float float_between(float lo, float hi) {
    // Cases 0 to 3 each come up one time in eight; the bit-pattern case takes the other five.
    switch (below(8)) {
      case 0: return lo;
      case 1: return hi;
      // When zero lies outside the range, this falls back to lo.
      case 2: return (lo <= 0.0f && hi >= 0.0f) ? 0.0f : lo;
      case 3: {
        // The exponent runs 20 to 149, so tiny ranges from 2^-20 (about 9.5e-7) down to 2^-149,
        // the smallest subnormal float; a tiny value outside the range falls back to hi.
        const float tiny = std::ldexp(1.0f, -static_cast<int>(between(20, 149)));
        return (lo <= tiny && hi >= tiny) ? tiny : hi;
      }
      default: {
        // A uniformly random bit pattern inside the range.
        for (;;) {
          // Random bits give floats of every exponent; NaN, infinities and patterns outside [lo,
          // hi] fail the check. For a narrow range most patterns fail, so each miss tries a
          // uniform draw, and the extra range check keeps rounding from letting that draw slip
          // past hi.
          const auto bits = static_cast<std::uint32_t>(rng_());
          float f = 0.0f;
          std::memcpy(&f, &bits, sizeof f);
          if (std::isfinite(f) && f >= lo && f <= hi) return f;
          const float u = std::uniform_real_distribution<float>(lo, hi)(rng_);
          if (u >= lo && u <= hi) return u;
        }
      }
    }
  }

  float value(const ParamSpec& spec) {
    // Stepped parameters get a whole number from min to max, so what is written is an exact option
    // or count.
    if (spec.smoothing == SmoothingMode::stepped) {
      return static_cast<float>(between(static_cast<std::uint64_t>(spec.min), static_cast<std::uint64_t>(spec.max)));
    }
    return float_between(spec.min, spec.max);
  }

  // Up to 200 code points: ASCII (controls, quotes and backslashes included)
  // and two-, three- and four-byte UTF-8 characters.
  std::string name() {
    static const char* const pieces[] = {"a", "Z", " ", "\"", "\\", "/", "\t", "\n", "\x01", "\x1f", "\x7f",
                                         "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xB9", "{", "]", ","};
    std::string text;
    // One name in eight has the full MAX_PATCH_NAME_CHARS pieces, the rest 0 to 39. Each piece is
    // one code point, so the length counts code points, not bytes, and an empty name is possible.
    const std::uint64_t length = below(8) == 0 ? MAX_PATCH_NAME_CHARS : below(40);
    for (std::uint64_t i = 0; i < length; ++i) text += pieces[below(std::size(pieces))];
    return text;
  }

  void fill_sequence(Sequence& s) {
    static const std::uint16_t divisions[] = {1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 16, 20, 24, 30, 32,
                                              40, 48, 60, 64, 80, 96, 120, 128, 160, 192, 240, 256};
    static const std::uint8_t units[] = {1, 2, 4, 8, 16, 32};
    for (Pattern& p : s.patterns) {
      p.length = static_cast<std::uint8_t>(between(1, 64));
      p.division = divisions[below(std::size(divisions))];
      p.swing = static_cast<std::uint16_t>(between(0, 750));
      for (Step& step : p.steps) {
        // Starts from the default step, so a skipped step differs from default only in its unused
        // pitch slots.
        step = Step{};
        // Unused slots get garbage: they are neither written nor compared.
        for (StepNote& n : step.notes) n.pitch = static_cast<std::uint8_t>(below(256));
        if (below(3) != 0) continue;  // most steps stay default
        // Zero notes are allowed here, which gives steps with no notes that may still have
        // non-default probability or ratchets.
        step.note_count = static_cast<std::uint8_t>(below(9));
        for (std::size_t k = 0; k < step.note_count; ++k) {
          StepNote& n = step.notes[k];
          n.pitch = static_cast<std::uint8_t>(between(0, 127));
          n.velocity = float_between(0.0f, 1.0f);
          n.length = static_cast<std::uint16_t>(between(1, 512));
          n.gate = static_cast<std::uint16_t>(between(1, 1000));
          n.accent = static_cast<std::uint8_t>(below(2));
          n.slide = static_cast<std::uint8_t>(below(2));
        }
        // Three times in four, probability stays 100 and ratchets stay 1.
        step.probability = static_cast<std::uint8_t>(below(4) == 0 ? between(0, 100) : 100);
        step.ratchets = static_cast<std::uint8_t>(below(4) == 0 ? between(1, 8) : 1);
        step.random_ratchets = static_cast<std::uint8_t>(below(4) == 0 ? 1 : 0);
      }
    }
    // The whole chain is filled with junk first; only the first chain_length entries then get
    // valid pattern indices, and the rest must not reach the file.
    for (auto& entry : s.chain) entry = static_cast<std::uint8_t>(below(256));
    s.chain_length = between(1, CHAIN_CAPACITY);
    for (std::size_t c = 0; c < s.chain_length; ++c) s.chain[c] = static_cast<std::uint8_t>(below(PATTERN_COUNT));
    s.seed = rng_();
    // Tempo is in thousandths of a beat per minute. One time in four it is a whole tempo (128
    // gives 128000); otherwise it is any thousandth from 20.000 to 400.000.
    s.tempo = static_cast<std::uint32_t>(below(4) == 0 ? between(20, 400) * 1000 : between(20000, 400000));
    s.meter_beats = static_cast<std::uint8_t>(between(1, 32));
    s.meter_unit = units[below(std::size(units))];
  }

  std::mt19937_64 rng_;
};

void expect_same_bits(const Patch& a, const Patch& b) {
  EXPECT_EQ(a.name, b.name);
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    // Bit for bit: a value read back is the very float that was written.
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::memcpy(&x, &a.values[i], sizeof x);
    std::memcpy(&y, &b.values[i], sizeof y);
    // Skipped when both are zero, so +0 and -0 match; the generator never makes NaN, so == is
    // enough here.
    if (a.values[i] == 0.0f && b.values[i] == 0.0f) continue;  // "0" is written for either zero
    EXPECT_EQ(x, y) << PARAM_SPECS[i].id << ": " << a.values[i] << " vs " << b.values[i];
  }
  EXPECT_EQ(a.sequencer, b.sequencer);
  EXPECT_EQ(a.midi_in_mode, b.midi_in_mode);
  EXPECT_TRUE(sequence_eq(*a.sequence, *b.sequence));
}

TEST(PatchRoundTrip, RandomPatchesReadBackEqualWithoutWarnings) {
  // The seed appears in every failure message, so a failing run can be replayed.
  const std::uint64_t seed = test_seed();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with DROVMERE_TEST_SEED)");
  RandomPatches random(seed);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Patch written = random.next();
    // The start differs from the written patch, so any field the reader fails to set keeps a wrong
    // value and is caught.
    const Patch start = random.next();  // a different starting patch
    const std::string text = write_patch_json(written);
    const PatchReadResult result = read_patch_json(text, start);
    ASSERT_TRUE(result.ok()) << result.error;
    // The streamed message is built only when the check fails, so front() never sees an empty
    // vector.
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    expect_same_bits(*result.patch, written);
    // Written again, the text is the same (compared quietly: it is long).
    EXPECT_TRUE(write_patch_json(*result.patch) == text);
    // Stops at the first failing round, so the trace names that round and its seed.
    if (HasFailure()) break;
  }
}

// The start's zero values, name and seed 1 all differ from the defaults, so reading the default
// text has to set each of them back.
TEST(PatchRoundTrip, DefaultPatchReadsBackFromAnotherStart) {
  Patch start;
  start.name = "Other";
  start.values.fill(0.0f);
  start.sequence->seed = 1;
  const PatchReadResult result = read_patch_json(write_patch_json(Patch()), start);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_TRUE(result.warnings.empty());
  expect_same_bits(*result.patch, Patch());
}

}  // namespace
}  // namespace drovmere
