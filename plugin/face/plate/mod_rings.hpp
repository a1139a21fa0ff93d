#pragma once
// The modulation rings of the knobs whose values the modulation matrix and
// LFO 1's cutoff depth move: for each of six target knobs, the span of plain
// values the modulation can reach, as ends on the knob's normalised travel.
// The editor turns a ring into the blue part of the knob's LED ring.
//
// Pure functions of the values they are given; the editor's thread.

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "plugin/face/parts/lamps.hpp"

namespace drovmere {

// The knobs that can carry a ring, in the order mod_rings lists them.
inline constexpr std::array<std::string_view, 6> RING_TARGETS{"cutoff",   "res",       "pan",
                                                              "fm_index", "lfo1_rate", "lfo2_rate"};

// A ring's range holds plain values while contributions are gathered and
// positions on the knob's travel (0..1) once mod_rings returns them.
struct ModRing {
  std::string_view target;         // one of RING_TARGETS
  std::optional<RingRange> range;  // none while nothing modulates the target
  friend bool operator==(const ModRing&, const ModRing&) = default;
};

// The current plain value of a control by id.
using ControlValueOf = std::function<double(std::string_view)>;

// The rings being gathered and where the targets' values come from.
struct RingContext {
  std::array<ModRing, RING_TARGETS.size()> rings;
  ControlValueOf value_of;

  explicit RingContext(ControlValueOf value_of);
};

// A matrix destination (its option index) as a ring: the target, whether the
// modulation multiplies the value by 2^depth (else it adds depth), and the
// factor an amount of 1 is worth. None for destinations without a ring
// (pitch, oscillator mix, amplitude, anything unknown).
struct RingDestination {
  std::string_view target;
  bool logarithmic = false;
  double scale = 0.0;
  friend bool operator==(const RingDestination&, const RingDestination&) = default;
};
[[nodiscard]] std::optional<RingDestination> ring_destination(double dest_value);

// Widens the target's ring (in plain values) by one modulation of `depth`
// around the target's current value: both ways when bipolar, upwards
// otherwise; each reached value is clamped to the control's range. A target
// outside RING_TARGETS is a programming fault ("a ring").
void add_ring_contribution(RingContext& context, std::string_view target, bool logarithmic, bool bipolar,
                           double depth);

// The six rings for the given control values: every active matrix row (source
// and amount not 0, destination with a ring) and LFO 1's cutoff depth, each
// range then normalised on its knob's travel, ((v − min) / (max − min))
// clamped to 0..1 and raised to the knob's skew.
[[nodiscard]] std::vector<ModRing> mod_rings(const ControlValueOf& value_of);

}  // namespace drovmere
