#include "plugin/face/plate/mod_rings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "plugin/params/face_control.hpp"

namespace drovmere {
namespace {

// The matrix's rows and its sources: 0 is "off", 1 and 2 the two LFOs, which
// swing both ways; every other source runs 0 to 1.
constexpr int MATRIX_ROWS = 8;
constexpr double LAST_BIPOLAR_SOURCE = 2.0;

std::size_t ring_index(std::string_view target) {
  const auto found = std::find(RING_TARGETS.begin(), RING_TARGETS.end(), target);
  if (found == RING_TARGETS.end()) fatal_stop("a ring");
  return static_cast<std::size_t>(found - RING_TARGETS.begin());
}

// (v − min) / (max − min) clamped to 0..1, raised to the skew.
double travel(const FaceControl& control, double v) {
  const double t = std::clamp((v - control.min) / (control.max - control.min), 0.0, 1.0);
  return std::pow(t, control.skew);
}

}  // namespace

RingContext::RingContext(ControlValueOf value_of) : value_of(std::move(value_of)) {
  for (std::size_t i = 0; i < RING_TARGETS.size(); ++i) rings[i] = {RING_TARGETS[i], std::nullopt};
}

std::optional<RingDestination> ring_destination(double dest_value) {
  // The destination options: 0 pitch, 1 cutoff, 2 resonance, 3 oscillator
  // mix, 4 pan, 5 amplitude, 6 FM amount, 7 and 8 the LFO rates. Cutoff and
  // the rates move in octaves (an amount of 1 is 5 or 4 octaves); the others
  // move linearly over about their whole range.
  switch (saturate_cast<std::int64_t>(round_half_away(dest_value))) {
    case 1: return RingDestination{"cutoff", true, 5.0};
    case 2: return RingDestination{"res", false, 16.0};
    case 4: return RingDestination{"pan", false, 1.0};
    case 6: return RingDestination{"fm_index", false, 12.0};
    case 7: return RingDestination{"lfo1_rate", true, 4.0};
    case 8: return RingDestination{"lfo2_rate", true, 4.0};
    default: return std::nullopt;
  }
}

void add_ring_contribution(RingContext& context, std::string_view target, bool logarithmic, bool bipolar,
                           double depth) {
  ModRing& ring = context.rings[ring_index(target)];
  const double v = context.value_of(target);
  const FaceControl control = control_by_id(target);
  if (!ring.range) ring.range = RingRange{v, v};
  const auto reach = [&](double offset) {
    const double reached = logarithmic ? v * std::exp2(offset) : v + offset;
    const double clamped = std::clamp(reached, control.min, control.max);
    ring.range->lo = std::min(ring.range->lo, clamped);
    ring.range->hi = std::max(ring.range->hi, clamped);
  };
  if (bipolar) reach(-depth);
  reach(depth);
}

std::vector<ModRing> mod_rings(const ControlValueOf& value_of) {
  RingContext context(value_of);
  for (int row = 1; row <= MATRIX_ROWS; ++row) {
    const std::string prefix = "mod" + std::to_string(row) + "_";
    const double source = value_of(prefix + "source");
    const double amount = value_of(prefix + "amount") / 100.0;
    const std::optional<RingDestination> dest = ring_destination(value_of(prefix + "dest"));
    if (!dest || source == 0.0 || amount == 0.0) continue;
    add_ring_contribution(context, dest->target, dest->logarithmic, source <= LAST_BIPOLAR_SOURCE,
                          amount * dest->scale);
  }
  const double lfo_cutoff = value_of("lfo1_cutoff");
  if (lfo_cutoff != 0.0) add_ring_contribution(context, "cutoff", false, true, lfo_cutoff);

  std::vector<ModRing> out(context.rings.begin(), context.rings.end());
  for (ModRing& ring : out) {
    if (!ring.range) continue;
    const FaceControl control = control_by_id(ring.target);
    ring.range = RingRange{travel(control, ring.range->lo), travel(control, ring.range->hi)};
  }
  return out;
}

}  // namespace drovmere
