#pragma once
// A value brought into its parameter-table row: the preparation the patch
// reader and the engine's queues share.

#include <array>
#include <cstddef>

#include "core/params/param_table.hpp"

namespace drovmere {

// `value` for PARAM_SPECS row `slot` (0..76): NaN becomes the row's minimum,
// others are clamped to the range, stepped rows are rounded half away from
// zero. No flush. Any thread (the audio thread included).
[[nodiscard]] float clamped_param_value(std::size_t slot, float value) noexcept;

// Stores clamped_param_value(slot, value) into values[slot] (the patch
// reader's preparation). Any thread.
void clamp_param_value(std::array<float, PARAM_COUNT>& values, std::size_t slot, float value) noexcept;

}  // namespace drovmere
