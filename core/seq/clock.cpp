/*
 * Turns sequencer positions in milli-ticks into engine sample times. The own clock uses exact
 * 128-bit integer division at a fixed tempo. The host clock uses double arithmetic that follows a
 * linear tempo ramp and can be inverted back to a host position. It also derives each step's
 * random draws from a seed and step counter, finds the bar and beat of a tick, and walks the
 * pattern chain. ticks_to_samples picks the clock from state.following_host, and both chain
 * functions check the chain length before indexing state.chain and state.patterns.
 */
#include "core/seq/clock.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"

#include <cmath>

namespace drovmere {

namespace {

// anchor + offset, held at the 64-bit maximum instead of wrapping.
std::uint64_t saturating_add(std::uint64_t anchor, MilliTicks offset) noexcept {
  // The sum is formed in 128 bits, so the comparison with UINT64_MAX sees a result past the 64-bit
  // range instead of a wrapped value.
  const MilliTicks sum = MilliTicks{anchor} + offset;
  return sum > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(sum);
}

}  // namespace

std::uint64_t own_clock_to_samples(std::uint64_t anchor_sample, std::uint64_t anchor_tick,
                                   std::uint32_t anchor_tempo, std::uint32_t sample_rate,
                                   MilliTicks position) noexcept {
  DROVMERE_CHECK(anchor_tempo != 0);
  const MilliTicks anchor = MilliTicks{anchor_tick} * MILLITICKS_PER_TICK;
  // A position before the anchor gives distance 0, so it maps to the anchor sample itself.
  const MilliTicks r = position > anchor ? position - anchor : 0;
  // samples = milli-ticks x (samples per second) x (60 s per minute x 1000)
  //           / (thousandths of a beat per minute x 960 ticks per beat x 1000)
  const MilliTicks numerator = r * sample_rate * 60000u;
  const MilliTicks denominator = MilliTicks{anchor_tempo} * TICKS_PER_QUARTER * MILLITICKS_PER_TICK;
  // Integer division truncates, so a position between two samples maps to the earlier one.
  return saturating_add(anchor_sample, numerator / denominator);
}

std::uint64_t host_clock_to_samples(const HostClock& clock, std::uint32_t sample_rate,
                                    MilliTicks position) noexcept {
  // d is the distance from the anchor in beats times 60 times the sample
  // rate, so that d / tempo is a sample count.
  const double d = (static_cast<double>(position) + clock.position_offset - clock.anchor_position) *
                   (static_cast<double>(sample_rate) * 60.0) / MILLITICKS_PER_BEAT;
  double s = 0.0;
  // With no ramp the tempo is constant: at 120 BPM and 48000 Hz, one beat gives d = 2880000 and s
  // = 24000.
  if (clock.tempo_ramp == 0.0) {
    s = d / clock.tempo;
  } else {
    // Solve tempo x s + ramp / 2 x s^2 = d in the form that stays accurate
    // for a small ramp.
    const double q = clock.tempo * clock.tempo + 2.0 * clock.tempo_ramp * d;
    // When q is not above zero (NaN included), a falling tempo stops before reaching the position.
    if (!(q > 0.0)) return saturating_add(clock.anchor_sample, UNREACHED_SAMPLES);
    // 2d / (tempo + sqrt(q)) equals (sqrt(q) - tempo) / ramp but avoids subtracting two nearly
    // equal numbers when the ramp is small.
    s = 2.0 * d / (clock.tempo + std::sqrt(q));
  }
  // The 0.0001 margin lets a result that rounding left just below a whole sample count as that
  // sample: 23999.99995 becomes 24000.
  const double whole = std::floor(s + 0.0001);
  if (whole >= 0.0) {
    return saturating_add(clock.anchor_sample, saturate_cast<std::uint64_t>(whole));
  }
  // A negative result lies before the anchor; it is taken off the anchor sample and held at 0
  // rather than wrapping.
  const std::uint64_t back = saturate_cast<std::uint64_t>(-whole);
  return back >= clock.anchor_sample ? 0 : clock.anchor_sample - back;
}

double host_position_at(const HostClock& clock, std::uint32_t sample_rate,
                        std::uint64_t t) noexcept {
  // The unsigned subtraction runs in the direction that cannot wrap, and the sign is applied
  // afterwards.
  const double e = t >= clock.anchor_sample
                       ? static_cast<double>(t - clock.anchor_sample)
                       : -static_cast<double>(clock.anchor_sample - t);
  const double samples_per_minute = static_cast<double>(sample_rate) * 60.0;
  // Integrates the ramped tempo, tempo × e + ramp / 2 × e², into beats per samples per minute,
  // then scales to milli-ticks from the anchor position.
  return (clock.tempo_ramp / 2.0 * e * e + clock.tempo * e) / samples_per_minute * MILLITICKS_PER_BEAT +
         clock.anchor_position;
}

std::uint64_t chance_draw(std::uint64_t seed, std::uint64_t step_counter) noexcept {
  // The chance draw hashes even inputs and the hit-count draw odd ones, so a step's two draws
  // start from different values.
  return splitmix64(splitmix64(2 * step_counter) ^ seed);
}

std::uint64_t hit_count_draw(std::uint64_t seed, std::uint64_t step_counter) noexcept {
  return splitmix64(splitmix64(2 * step_counter + 1) ^ seed);
}

bool step_plays(std::uint8_t probability, std::uint64_t seed,
                std::uint64_t step_counter) noexcept {
  // Probabilities of 100 and up play without a draw; probability 0 never plays, since no remainder
  // is below 0.
  if (probability > 99) return true;
  return chance_draw(seed, step_counter) % 100 < probability;
}

std::uint8_t step_hit_count(std::uint8_t ratchets, bool random_hits, std::uint64_t seed,
                            std::uint64_t step_counter) noexcept {
  if (!random_hits) return ratchets;
  DROVMERE_CHECK(ratchets != 0);
  // The result lies in 1..ratchets: with ratchets 4, a draw of 10 gives 10 % 4 + 1 = 3. The check
  // above prevents a modulo by zero.
  return static_cast<std::uint8_t>(hit_count_draw(seed, step_counter) % ratchets + 1);
}

BarBeat bar_and_beat_of(std::uint64_t tick, std::uint8_t beats, std::uint8_t unit) noexcept {
  DROVMERE_CHECK(beats != 0 && unit != 0);
  // 3840 is 4 × 960, the ticks of a whole note. In 4/4, a beat is 960 ticks and a bar 3840, so
  // tick 5000 is bar 1, beat 1.
  const std::uint64_t beat_ticks = 3840u / unit;
  const std::uint64_t bar_ticks = beat_ticks * beats;
  return {tick / bar_ticks, static_cast<std::uint32_t>((tick % bar_ticks) / beat_ticks)};
}

HostClock host_clock_of(const SequencerState& state) noexcept {
  return {state.host_anchor_sample, state.host_anchor_position, state.host_tempo,
          state.host_tempo_ramp, state.position_offset};
}

std::uint64_t ticks_to_samples(const SequencerState& state, std::uint32_t sample_rate,
                               MilliTicks position) noexcept {
  if (state.following_host) return host_clock_to_samples(host_clock_of(state), sample_rate, position);
  return own_clock_to_samples(state.anchor_sample, state.anchor_tick, state.anchor_tempo,
                              sample_rate, position);
}

namespace {

const Pattern& chained_pattern(const SequencerState& state, std::uint64_t chain_index) noexcept {
  const std::uint8_t number = state.chain[chain_index];
  // Each chain entry must name an existing pattern before the pattern array is indexed.
  DROVMERE_CHECK(number < PATTERN_COUNT);
  return (*state.patterns)[number];
}

void check_chain(const SequencerState& state) noexcept {
  DROVMERE_CHECK(state.chain_length >= 1 && state.chain_length <= CHAIN_CAPACITY);
}

}  // namespace

ChainStep next_chain_step(const SequencerState& state) noexcept {
  check_chain(state);
  std::uint64_t chain_index = state.chain_index;
  std::uint64_t step = state.step_index;
  // An index past the chain restarts at the chain's first step.
  if (chain_index >= state.chain_length) {
    chain_index = 0;
    step = 0;
  }
  // A step at or past the clamped length moves on to the next entry's step 0, wrapping from the
  // last entry to entry 0.
  if (step >= clamp_pattern_length(chained_pattern(state, chain_index).length)) {
    chain_index = (chain_index + 1) % state.chain_length;
    step = 0;
  }
  return {chain_index, step, state.chain[chain_index]};
}

ChainPlace chain_place_at(const SequencerState& state, std::uint32_t sample_rate, double tempo,
                          double position) noexcept {
  check_chain(state);
  std::uint64_t cycle_steps = 0;
  std::uint64_t cycle_ticks = 0;
  // One pass adds up the steps and ticks of the whole chain, which is one cycle.
  for (std::uint64_t i = 0; i < state.chain_length; ++i) {
    const Pattern& pattern = chained_pattern(state, i);
    const std::uint64_t length = clamp_pattern_length(pattern.length);
    cycle_steps += length;
    cycle_ticks += ticks_per_step(pattern.division) * length;
  }
  // The position one sample earlier, in ticks, so that a step starting
  // exactly on the position is the next to play.
  double y = (position - tempo * MILLITICKS_PER_BEAT / (static_cast<double>(sample_rate) * 60.0)) /
             static_cast<double>(MILLITICKS_PER_TICK);
  // A position at or within one sample of the start, a NaN, or a cycle of zero ticks gives the
  // start place.
  if (!(y > 0.0) || cycle_ticks == 0) return {};
  // Whole cycles are removed first, so the entry search below only has to cover a single cycle.
  const std::uint64_t cycles = saturate_cast<std::uint64_t>(std::floor(y / static_cast<double>(cycle_ticks)));
  const double base = static_cast<double>(cycles) * static_cast<double>(cycle_ticks);
  y -= base;

  std::uint64_t start = 0;
  std::uint64_t steps_before = 0;
  std::uint64_t entry = 0;
  for (;; ++entry) {
    const Pattern& pattern = chained_pattern(state, entry);
    const std::uint64_t end =
        start + clamp_pattern_length(pattern.length) * ticks_per_step(pattern.division);
    // The search stops at the first entry ending at or after y, or at the last entry, so every y
    // resolves to some entry.
    if (static_cast<double>(end) >= y || entry + 1 == state.chain_length) break;
    steps_before += clamp_pattern_length(pattern.length);
    start = end;
  }
  const Pattern& pattern = chained_pattern(state, entry);
  const std::uint64_t tps = ticks_per_step(pattern.division);
  const std::uint64_t length = clamp_pattern_length(pattern.length);
  // This finds the first step start at or after y: with tps 240 and y - start = 250, ceil(1.04)
  // gives step 2.
  double step_f = std::ceil((y - static_cast<double>(start)) / static_cast<double>(tps));
  if (!(step_f > 0.0)) step_f = 0.0;
  const std::uint64_t step =
      step_f >= static_cast<double>(length) ? length : static_cast<std::uint64_t>(step_f);

  const std::uint64_t whole_cycles_ticks = cycles * cycle_ticks;
  // tick and step_counter count from the chain's start across all whole cycles, so draws keyed on
  // the counter match playing from the start.
  return {entry, step, whole_cycles_ticks + start + step * tps,
          cycles * cycle_steps + steps_before + step};
}

}  // namespace drovmere
