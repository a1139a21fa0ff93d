#pragma once
// The plain values the faceplate shows: each control's value read from its
// host parameter. Window thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/params/face_control.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

// The control's plain value from its host parameter's normalised value v: a
// switch's option index round((options - 1) * v); for a knob or fader
// min + (max - min) * clamp(v, 0, 1)^(1 / skew). A control without a host
// parameter is a fault of the program's tables and stops the program with
// "the face has no parameter for <id>".
[[nodiscard]] double control_plain_value(const SynthParams& params, const FaceControl& control);

// Per module of the layout, the plain value of each of its controls in the
// module's order. Built afresh every frame.
using ControlValues = std::vector<std::vector<double>>;
[[nodiscard]] ControlValues build_control_values(const SynthParams& params, const PlateLayout& layout);

// The plain values of the host parameters of a layout's controls, as read
// once: a control's value follows from its parameter's plain value alone, so
// while every parameter holds the plain value read, the control values are
// what they were (the frame then spares itself reading them again, which
// costs a power per control).
//
// The check runs at every wake-up of an idle window, so it first looks at
// the count of the values the parameter table's rows stored: where that has
// not moved, no row parameter changed, and only the controls' parameters
// outside the rows are read. Window thread.
class ControlReadings {
 public:
  // Reads the parameters of every control of the layout; a control without
  // one stops the program as above.
  ControlReadings(const SynthParams& params, const PlateLayout& layout);
  // Whether each parameter still holds the plain value read. A row stored a
  // value since the last check: every parameter is compared, and when they
  // all hold, the count is taken as the new mark.
  [[nodiscard]] bool hold() const noexcept;

 private:
  [[nodiscard]] bool holds(std::size_t i) const noexcept;

  const SynthParams* table_;
  std::vector<const Param*> params_;  // per control, module by module
  std::vector<float> plains_;
  std::vector<std::size_t> outside_rows_;  // the indices of params_ that are no row's
  // The rows' store count up to which the values are known to hold.
  mutable std::uint64_t row_stores_seen_;
};

}  // namespace drovmere
