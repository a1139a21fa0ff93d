#pragma once
// The engine's own parts, for tests that set up a case by hand or look at
// what the engine keeps: the parameter slots and queue, the voices, the
// tables and shape selections, the effects, the sequencer and the SIMD
// build. Production code never includes this header; it goes through the
// engine's operations.
//
//   test::inside(engine).values_end[slot::CUTOFF]
//   test::inside(engine).voices[0].envelope.level
//
// Header-only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/engine/engine.hpp"

namespace drovmere::test {

struct EngineTestAccess {
  // References to the parts of `engine` (an Engine or a const Engine).
  template <class E>
  struct Inside {
    template <class T>
    using Ref = std::conditional_t<std::is_const_v<E>, const T&, T&>;

    E& engine;
    Ref<float> fs;
    Ref<SimdBuild> simd_build;
    Ref<std::array<float, PARAM_SLOTS>> targets;
    Ref<std::array<float, PARAM_SLOTS>> values_start;
    Ref<std::array<float, PARAM_SLOTS>> values_end;
    Ref<float> smoothing_coefficient;
    Ref<std::array<ParamEvent, PARAM_EVENT_CAPACITY>> param_events;
    Ref<std::uint64_t> param_event_count;
    Ref<std::array<Voice, VOICE_COUNT>> voices;
    Ref<std::uint64_t> voice_counter;
    Ref<float> last_note_frequency;
    Ref<std::unique_ptr<SineTable>> sine_table;
    Ref<std::array<float, HARMONIC_COUNT>> custom_weights_start;
    Ref<std::array<float, HARMONIC_COUNT>> custom_weights_end;
    Ref<std::array<float, HARMONIC_COUNT>> custom_levels;
    Ref<std::uint8_t> osc1_shape;
    Ref<std::uint8_t> osc2_shape;
    Ref<FilterType> filter_type;
    Ref<Drive> drive;
    Ref<StereoDelay> delay;
    Ref<Reverb> reverb;
    Ref<Compressor> compressor;
    Ref<Sequencer> sequencer;

    // Per-sample value of `slot` at the current clock.
    [[nodiscard]] float interpolated_value(std::size_t slot) const { return engine.interpolated_value(slot); }
    // The sequencer wake-up at the current clock, as the render loop runs it.
    void wake_sequencer() const { engine.wake_sequencer(); }
  };

  // Whatever the render kept of the voices in its lanes is handed back to
  // them first, and the slots are no longer taken to be at rest, so that
  // voices and slots changed by hand render as changed.
  template <class E>
  static Inside<E> inside(E& e) {
    if constexpr (!std::is_const_v<E>) {
      release_lanes(e.voice_lanes_, e.voices);
      e.values_at_rest_ = false;
    }
    return Inside<E>{e,
                     e.fs,
                     e.simd_build,
                     e.targets,
                     e.values_start,
                     e.values_end,
                     e.smoothing_coefficient,
                     e.param_events,
                     e.param_event_count,
                     e.voices,
                     e.voice_counter,
                     e.last_note_frequency,
                     e.sine_table,
                     e.custom_weights_start,
                     e.custom_weights_end,
                     e.custom_levels,
                     e.osc1_shape,
                     e.osc2_shape,
                     e.filter_type,
                     e.drive,
                     e.delay,
                     e.reverb,
                     e.compressor,
                     e.sequencer_};
  }
};

// The parts of `engine`, as EngineTestAccess::inside.
inline EngineTestAccess::Inside<Engine> inside(Engine& engine) { return EngineTestAccess::inside(engine); }
inline EngineTestAccess::Inside<const Engine> inside(const Engine& engine) { return EngineTestAccess::inside(engine); }

}  // namespace drovmere::test
