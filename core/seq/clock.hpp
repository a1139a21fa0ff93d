#pragma once
// The sequencer's time arithmetic: positions in thousandths of a tick
// (milli-ticks) to engine sample times on the own clock and on a host clock,
// the swing grid of a step, and the chance and hit-count draws of a step.
//
// Everything here is a pure function of its arguments: no allocation, no
// state, noexcept. The audio thread calls all of it.

#include "core/seq/sequence.hpp"

#include <cstdint>

namespace drovmere {

// Milli-ticks need more than 64 bits once multiplied by a sample rate and
// 60000, so positions travel as unsigned 128-bit numbers.
using MilliTicks = unsigned __int128;

inline constexpr std::uint64_t TICKS_PER_QUARTER = 960;
// Positions are kept in thousandths of a tick so that swing, given in
// thousandths of a step, stays exact.
inline constexpr std::uint64_t MILLITICKS_PER_TICK = 1000;
// Milli-ticks per quarter-note beat, as a double for the host arithmetic.
inline constexpr double MILLITICKS_PER_BEAT = 960.0 * 1000.0;
// Where a host tempo ramp never reaches a position, the position is put this
// many samples after the host anchor.
inline constexpr std::uint64_t UNREACHED_SAMPLES = std::uint64_t{1} << 40;

// Own clock: tick `anchor_tick` falls on sample `anchor_sample`, and
// `anchor_tempo` (thousandths of a BPM, non-zero) holds from there on.
// Returns the sample of position `position` (milli-ticks); positions before
// the anchor map to the anchor. Exact whole-number arithmetic, so long runs
// never drift; a result past the 64-bit range saturates. Audio thread.
[[nodiscard]] std::uint64_t own_clock_to_samples(std::uint64_t anchor_sample,
                                                 std::uint64_t anchor_tick,
                                                 std::uint32_t anchor_tempo,
                                                 std::uint32_t sample_rate,
                                                 MilliTicks position) noexcept;

// A host transport seen as a position (milli-ticks) that moves with the
// sample time: at `anchor_sample` the host stood at `anchor_position`, moving
// at `tempo` BPM, which changes by `tempo_ramp` BPM per sample.
// `position_offset` is the host position that counts as the sequencer's tick 0.
struct HostClock {
  std::uint64_t anchor_sample = 0;
  double anchor_position = 0.0;
  double tempo = 120.0;
  double tempo_ramp = 0.0;
  double position_offset = 0.0;
};

// Host clock: the sample at which the sequencer's position `position`
// (milli-ticks) falls. Positions the ramp never reaches give the anchor plus
// 2^40 samples; results saturate at 0 and at the 64-bit maximum. Audio thread.
[[nodiscard]] std::uint64_t host_clock_to_samples(const HostClock& clock,
                                                  std::uint32_t sample_rate,
                                                  MilliTicks position) noexcept;

// The inverse: the host position (milli-ticks, offset not removed) at sample
// time `t`. Audio thread.
[[nodiscard]] double host_position_at(const HostClock& clock, std::uint32_t sample_rate,
                                      std::uint64_t t) noexcept;

// Ticks per step of a division (steps per whole note, at least 1).
[[nodiscard]] constexpr std::uint64_t ticks_per_step(std::uint16_t division) noexcept {
  return TICKS_PER_WHOLE_NOTE / division;
}

// Swing is read clamped to its range: at most 750 thousandths of a step, so
// a swung step never reaches the next one.
inline constexpr std::uint16_t MAX_SWING = 750;
[[nodiscard]] constexpr std::uint16_t clamp_swing(std::uint16_t swing) noexcept {
  return swing > MAX_SWING ? MAX_SWING : swing;
}

// A pattern's length is read clamped to 1..64 steps.
[[nodiscard]] constexpr std::uint8_t clamp_pattern_length(std::uint8_t length) noexcept {
  return length < 1 ? 1 : (length > 64 ? 64 : length);
}

// The swung span of a step on the straight grid: step number `step` (within
// its pattern) starts on tick `tick`, lasts `tps` ticks, and every odd step is
// delayed by `swing` thousandths of a step. The end is the start of the
// following step with its own swing. Milli-ticks.
struct SwungSpan {
  MilliTicks start = 0;
  MilliTicks end = 0;
};
[[nodiscard]] constexpr SwungSpan swung_step_span(std::uint64_t tick, std::uint64_t tps,
                                                  std::uint16_t swing,
                                                  std::uint64_t step) noexcept {
  const MilliTicks w = MilliTicks{swing} * tps;
  const MilliTicks k = MilliTicks{tick} * MILLITICKS_PER_TICK;
  const MilliTicks next = (MilliTicks{tick} + tps) * MILLITICKS_PER_TICK;
  const bool odd = (step & 1u) != 0;
  return {k + (odd ? w : 0), next + (odd ? 0 : w)};
}

// Where a note of `length` steps begun on step `step` (tick `tick`) ends: the
// start of the step `length` steps later, with that step's swing. Milli-ticks.
[[nodiscard]] constexpr MilliTicks swung_note_end(std::uint64_t tick, std::uint64_t tps,
                                                  std::uint16_t swing, std::uint64_t step,
                                                  std::uint16_t length) noexcept {
  const MilliTicks w = MilliTicks{swing} * tps;
  const MilliTicks end = (MilliTicks{tick} + MilliTicks{length} * tps) * MILLITICKS_PER_TICK;
  return end + (((step + length) & 1u) != 0 ? w : 0);
}

// A step's draws depend only on its step counter (steps since the chain's
// start) and the seed, so a located sequencer draws what it would have drawn
// playing from the start.
[[nodiscard]] std::uint64_t chance_draw(std::uint64_t seed, std::uint64_t step_counter) noexcept;
[[nodiscard]] std::uint64_t hit_count_draw(std::uint64_t seed, std::uint64_t step_counter) noexcept;

// Whether a step of chance `probability` percent plays: above 99 always
// (without drawing), otherwise when the chance draw mod 100 is below it.
[[nodiscard]] bool step_plays(std::uint8_t probability, std::uint64_t seed,
                              std::uint64_t step_counter) noexcept;

// Hits to fire for a step: with random hits (hit-count draw mod ratchets) + 1,
// `ratchets` being at least 1; otherwise `ratchets` as stored.
[[nodiscard]] std::uint8_t step_hit_count(std::uint8_t ratchets, bool random_hits,
                                          std::uint64_t seed,
                                          std::uint64_t step_counter) noexcept;

// Bar and beat of a tick under a meter of `beats` beats of a whole note
// divided by `unit` (both non-zero).
struct BarBeat {
  std::uint64_t bar = 0;
  std::uint32_t beat = 0;
};
[[nodiscard]] BarBeat bar_and_beat_of(std::uint64_t tick, std::uint8_t beats,
                                      std::uint8_t unit) noexcept;

// The host clock held in the sequencer state.
[[nodiscard]] HostClock host_clock_of(const SequencerState& state) noexcept;

// The sample time of position `position` (milli-ticks) with the clock in
// force: the host clock while following a host, else the own clock.
// Audio thread.
[[nodiscard]] std::uint64_t ticks_to_samples(const SequencerState& state,
                                             std::uint32_t sample_rate,
                                             MilliTicks position) noexcept;

// The place of the next step to schedule: chain index, step within the
// pattern, and the pattern number the chain names there.
struct ChainStep {
  std::uint64_t chain_index = 0;
  std::uint64_t step = 0;
  std::uint8_t pattern = 0;
};

// The chain walk: the step at (`chain_index`, `step_index`), or the chain's
// start when the index lies past the chain, moving on to the next entry's
// first step when the step lies past its pattern's (clamped) length.
[[nodiscard]] ChainStep next_chain_step(const SequencerState& state) noexcept;

// A position on the chain: where the sequencer stands before the first step
// whose start lies at or after a musical position.
struct ChainPlace {
  std::uint64_t chain_index = 0;
  std::uint64_t step = 0;
  std::uint64_t tick = 0;
  std::uint64_t step_counter = 0;
};

// The place of position `position` (milli-ticks) less one sample at `tempo`
// BPM: the step counter is what playing from the chain's start gives there,
// so the chance and hit draws match. Positions before the start count as the
// start. Audio thread.
[[nodiscard]] ChainPlace chain_place_at(const SequencerState& state, std::uint32_t sample_rate,
                                        double tempo, double position) noexcept;

}  // namespace drovmere
