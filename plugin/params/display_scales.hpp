#pragma once
// Rounding multipliers, one per parameter-table row: a host value v is shown
// and stored as round(v * scale) / scale. Derived once from the controls
// table's steps and the rows' ranges.

#include <array>

#include "core/params/param_table.hpp"
#include "plugin/params/controls.hpp"

namespace drovmere {

using DisplayScales = std::array<float, PARAM_COUNT>;

// The scale for one row: enough decimals for the step, then fewer while the
// range times the scale exceeds a million, never below 1. Any thread.
[[nodiscard]] float display_scale(double step, float min, float max) noexcept;

// Every row's scale, in parameter-table order. A row whose id no control has
// is scaled as if its step were 0.001.
[[nodiscard]] DisplayScales build_display_scales(const ControlsTable& table);

// The process-wide scales (DISPLAY_SCALES), built from the embedded table by
// the first caller from any thread (concurrent first callers wait), then
// read-only. Only the first call parses and allocates; the parameter set makes
// it, so by the time the audio thread reads the scales a call only reads.
[[nodiscard]] const DisplayScales& display_scales();

}  // namespace drovmere
