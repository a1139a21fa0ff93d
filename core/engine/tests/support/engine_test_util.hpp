#pragma once
// Small helpers shared by the engine tests: parameter sets built from the
// defaults, and rendering a stretch of samples.

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/engine/tests/support/engine_test_access.hpp"

namespace drovmere::test {

// The engine's sequencer state: for reading, and for setting up a position
// by hand where no operation leads there.
inline SequencerState& seq_state(Engine& engine) { return inside(engine).sequencer.state; }
inline const SequencerState& seq_state(const Engine& engine) { return engine.sequencer().state; }

// The 77 defaults with some rows overridden: {{slot, value}, ...}.
inline std::array<float, PARAM_COUNT> params_with(
    std::initializer_list<std::pair<std::size_t, float>> overrides) {
  std::array<float, PARAM_COUNT> values = PARAM_DEFAULTS;
  for (const auto& [slot_index, value] : overrides) values[slot_index] = value;
  return values;
}

// All 79 slot values (defaults, controllers 0) with some overridden, for
// calling Voice::modulate directly.
inline std::array<float, PARAM_SLOTS> slots_with(
    std::initializer_list<std::pair<std::size_t, float>> overrides) {
  std::array<float, PARAM_SLOTS> values{};
  std::copy(PARAM_DEFAULTS.begin(), PARAM_DEFAULTS.end(), values.begin());
  for (const auto& [slot_index, value] : overrides) values[slot_index] = value;
  return values;
}

// Applies a whole parameter set at once: queued as jumps, then one control
// period rendered so that it is in force (engine clock must be a multiple
// of 32). The period start and end both hold the new values afterwards.
inline void apply_params(Engine& engine, const std::array<float, PARAM_COUNT>& values) {
  engine.queue_patch(engine.clock, values);
  std::array<float, CONTROL_PERIOD> left{};
  std::array<float, CONTROL_PERIOD> right{};
  engine.process(left, right);
}

struct Rendered {
  std::vector<float> left;
  std::vector<float> right;
};

inline Rendered render(Engine& engine, std::size_t frames) {
  Rendered out{std::vector<float>(frames), std::vector<float>(frames)};
  engine.process(out.left, out.right);
  return out;
}

}  // namespace drovmere::test
