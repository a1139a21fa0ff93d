#pragma once
// The host parameter values rounded to their display precision: what the
// engine is given and what patches store.

#include "core/params/param_table.hpp"

#include <array>
#include <cstddef>

namespace drovmere {

class SynthParams;

// The rounding multiplier of parameter-table row `index`: 10 for cutoff,
// filter_env_amount and filter_key_track (held to tenths), 1000 for res,
// 10000 for decay and filter_env_decay, 1 for every other stepped row, the
// display scale for the rest. Any thread, once the display scales exist
// (building the parameter set makes them); no allocation, no lock.
[[nodiscard]] float quantise_multiplier(std::size_t index) noexcept;

// round(value x multiplier) / multiplier in single precision, halves away
// from zero. Any thread; noexcept.
[[nodiscard]] float quantise_value(float value, float multiplier) noexcept;

// The 77 plain values of the parameter set in parameter-table order, each
// rounded to its display precision (filter_type as its option index). Reads
// each parameter once, lock-free, allocates nothing: safe on the audio thread.
[[nodiscard]] std::array<float, PARAM_COUNT> quantised_values(const SynthParams& params) noexcept;

}  // namespace drovmere
