/*
 * Checks the modulation rings the faceplate draws around knobs. For a set of control values,
 * mod_rings gives six rings in RING_TARGETS order, and each ring's range is how far matrix rows
 * and LFO 1's cutoff depth can push its target, normalised to knob travel. Every case feeds its
 * values through the lookup built by values, so any control not given takes its table default.
 * RingContext and add_ring_contribution are also driven directly to show the plain, unnormalised
 * ends. ring_destination is checked as the map from a rounded matrix destination to a target, an
 * octave flag and a depth.
 */
#include "plugin/face/plate/mod_rings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "plugin/params/face_control.hpp"

namespace drovmere {
namespace {

// The ring ends a knob of this range and skew shows for a plain value.
double on_travel(double v, double min, double max, double skew) {
  // Clamping before the power keeps out-of-range ends on the knob's end stops. For example, 3500
  // Hz on the cutoff range is 3480 / 19980 ≈ 0.174 of the way, and its fourth root is ≈ 0.646.
  return std::pow(std::clamp((v - min) / (max - min), 0.0, 1.0), skew);
}
double cutoff_travel(double hz) { return on_travel(hz, 20.0, 20000.0, 0.25); }

// Control values: the given ones, every other control at its table default.
ControlValueOf values(std::map<std::string, double> given) {
  // The map is moved into the closure, so the lookup owns its values and outlives the argument. An
  // id that is not given falls back to control_by_id's default.
  return [given = std::move(given)](std::string_view id) {
    const auto found = given.find(std::string(id));
    return found != given.end() ? found->second : control_by_id(id).default_value;
  };
}

struct RingCase {
  const char* name;
  std::map<std::string, double> given;
  std::string_view target;                // the ring that must have a range
  std::optional<RingRange> expected;      // normalised; none: no ring has a range
};

// Amounts are percentages of the destination's full depth, so cutoff's 5 octaves at 50 give ±2.5.
// Velocity covers only the side the amount's sign picks. Two rows on resonance give the outermost
// of each row's own span, not a sum: 1 − 1.6 clamps to 0, and 1 + 8 = 9 beats 1 + 1.6.
TEST(ModRings, RangesOfTheMatrixRowsAndTheLfoCutoffDepth) {
  // Sources: 0 off, 1 LFO 1, 2 LFO 2, 5 velocity. Destinations: 0 pitch, 1
  // cutoff, 2 resonance, 3 oscillator mix, 4 pan, 5 amp, 6 FM amount.
  const RingCase cases[] = {
      {"no modulation", {}, "cutoff", std::nullopt},
      {"LFO 1 to cutoff by 50 swings 2.5 octaves both ways",
       {{"mod1_source", 1}, {"mod1_dest", 1}, {"mod1_amount", 50}, {"cutoff", 3500}},
       "cutoff",
       RingRange{cutoff_travel(3500 * std::exp2(-2.5)), cutoff_travel(3500 * std::exp2(2.5))}},
      {"velocity reaches upwards only",
       {{"mod1_source", 5}, {"mod1_dest", 1}, {"mod1_amount", 50}, {"cutoff", 3500}},
       "cutoff",
       RingRange{cutoff_travel(3500), cutoff_travel(3500 * std::exp2(2.5))}},
      {"a negative unipolar amount reaches downwards",
       {{"mod3_source", 5}, {"mod3_dest", 1}, {"mod3_amount", -50}, {"cutoff", 3500}},
       "cutoff",
       RingRange{cutoff_travel(3500 * std::exp2(-2.5)), cutoff_travel(3500)}},
      {"pan pushed past its range is clamped",
       {{"mod2_source", 2}, {"mod2_dest", 4}, {"mod2_amount", 100}, {"pan", 0.8}},
       "pan",
       RingRange{0.4, 1.0}},
      {"two rows on one target widen one ring",
       {{"mod1_source", 1}, {"mod1_dest", 2}, {"mod1_amount", 10}, {"mod8_source", 5}, {"mod8_dest", 2},
        {"mod8_amount", 50}, {"res", 1.0}},
       "res",
       RingRange{0.0, on_travel(9.0, 0.1, 16.0, 0.5)}},
      {"a destination of 1.5 rounds to resonance",
       {{"mod1_source", 5}, {"mod1_dest", 1.5}, {"mod1_amount", 25}, {"res", 1.0}},
       "res",
       RingRange{on_travel(1.0, 0.1, 16.0, 0.5), on_travel(5.0, 0.1, 16.0, 0.5)}},
      {"FM amount moves the FM index linearly",
       {{"mod4_source", 1}, {"mod4_dest", 6}, {"mod4_amount", 25}, {"fm_index", 6}},
       "fm_index",
       RingRange{std::sqrt(0.25), std::sqrt(0.75)}},
      {"LFO 2 rate in octaves",
       {{"mod1_source", 3}, {"mod1_dest", 8}, {"mod1_amount", 25}, {"lfo2_rate", 2}},
       "lfo2_rate",
       RingRange{on_travel(2, 0.05, 20, 0.5), on_travel(4, 0.05, 20, 0.5)}},
      {"LFO 1's cutoff depth adds hertz both ways",
       {{"lfo1_cutoff", 1000}, {"cutoff", 3500}},
       "cutoff",
       RingRange{cutoff_travel(2500), cutoff_travel(4500)}},
      {"pitch has no ring", {{"mod1_source", 1}, {"mod1_dest", 0}, {"mod1_amount", 50}}, "cutoff", std::nullopt},
      {"amp has no ring", {{"mod1_source", 1}, {"mod1_dest", 5}, {"mod1_amount", 50}}, "cutoff", std::nullopt},
      {"a destination of 2.5 rounds to the oscillator mix",
       {{"mod1_source", 1}, {"mod1_dest", 2.5}, {"mod1_amount", 50}},
       "cutoff",
       std::nullopt},
      {"source off", {{"mod1_source", 0}, {"mod1_dest", 1}, {"mod1_amount", 50}}, "cutoff", std::nullopt},
      {"amount 0", {{"mod1_source", 1}, {"mod1_dest", 1}, {"mod1_amount", 0}}, "cutoff", std::nullopt},
  };
  for (const RingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case must still give all six rings in fixed order. Each ring other than the expected
    // target must stay empty, which catches a range landing on the wrong ring.
    const std::vector<ModRing> rings = mod_rings(values(c.given));
    ASSERT_EQ(rings.size(), 6u);
    for (std::size_t i = 0; i < rings.size(); ++i) {
      EXPECT_EQ(rings[i].target, RING_TARGETS[i]);
      if (c.expected && rings[i].target == c.target) {
        ASSERT_TRUE(rings[i].range.has_value());
        EXPECT_NEAR(rings[i].range->lo, c.expected->lo, 1e-12);
        EXPECT_NEAR(rings[i].range->hi, c.expected->hi, 1e-12);
      } else {
        EXPECT_FALSE(rings[i].range.has_value()) << rings[i].target;
      }
    }
  }
}

// Here the context keeps plain units: 3500 × 2^−2.5 ≈ 618.72 Hz and 3500 × 2^2.5 ≈ 19798.99 Hz.
// Reading the flags as "in octaves" then "both ways": +100 Hz upwards leaves the top alone, and
// ±3000 Hz lowers the bottom to 500 while its top of 6500 stays inside.
TEST(ModRings, TheWorkedCutoffRingSpansFiveOctaves) {
  // The plain ends before normalising: 3500 × 2^±2.5.
  RingContext context(values({{"cutoff", 3500}}));
  add_ring_contribution(context, "cutoff", true, true, 2.5);
  ASSERT_TRUE(context.rings[0].range.has_value());
  EXPECT_NEAR(context.rings[0].range->lo, 618.718, 1e-3);
  EXPECT_NEAR(context.rings[0].range->hi, 19798.99, 1e-2);
  // A second contribution only widens.
  add_ring_contribution(context, "cutoff", false, false, 100.0);
  EXPECT_NEAR(context.rings[0].range->hi, 19798.99, 1e-2);
  add_ring_contribution(context, "cutoff", false, true, 3000.0);
  EXPECT_NEAR(context.rings[0].range->lo, 500.0, 1e-9);
}

// A destination is rounded to an index first. Pitch, oscillator mix, amp, 9, negatives and NaN
// give no ring. A hit carries the target id, whether its depth is in octaves, and the depth at
// full amount.
TEST(ModRings, DestinationsWithRings) {
  const struct {
    double dest;
    std::optional<RingDestination> expected;
  } cases[] = {
      {0, std::nullopt},
      {1, RingDestination{"cutoff", true, 5}},
      {2, RingDestination{"res", false, 16}},
      {3, std::nullopt},
      {4, RingDestination{"pan", false, 1}},
      {5, std::nullopt},
      {6, RingDestination{"fm_index", false, 12}},
      {7, RingDestination{"lfo1_rate", true, 4}},
      {8, RingDestination{"lfo2_rate", true, 4}},
      {9, std::nullopt},
      {-1, std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest);
    EXPECT_EQ(ring_destination(c.dest), c.expected);
  }
}

// A ring asked for on a control outside RING_TARGETS aborts, with a message containing "a ring".
TEST(ModRingsDeathTest, ATargetWithoutARingStops) {
  RingContext context(values({}));
  EXPECT_DEATH(add_ring_contribution(context, "volume", false, false, 1.0), "a ring");
}

}  // namespace
}  // namespace drovmere
