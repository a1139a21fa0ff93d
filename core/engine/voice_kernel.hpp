#pragma once
// The voice kernel's one source, compiled once per SIMD build by
// voice_lanes_baseline.cpp, voice_lanes_avx2.cpp and voice_lanes_avx512.cpp.
// Private to those files. Like oscillator_lanes.hpp, everything sits in an
// unnamed namespace so that each file keeps its own copy for its own
// instruction set, and every helper is inlined.
//
// A build file defines its lane policy before including this header:
//
//   struct Lanes {
//     static constexpr std::size_t WIDTH;   // lanes per vector
//     using F = ...;                        // WIDTH floats
//     using I = IntLanes<F>;                // WIDTH 32-bit integers
//     using U = ...;                        // WIDTH 32-bit unsigned integers
//     static F floor(F x);                  // std::floor on every lane
//     static bool any(I mask);              // some lane's mask set
//     struct Reads;                         // a read policy of sine_lanes
//   };
//
// The kernel renders the lanes in groups of WIDTH, each group sample by
// sample over the segment. Every lane computes the operations of one voice's
// sample as the one-sample functions give them (oscillator_sample,
// noise_sample, svf_process, Envelope::step, in the order of the test
// support's reference voice, tests/support/reference_voice.hpp) in their
// written order; where those branch, the lanes compute both sides and
// select, which gives the same bits. Work no lane of a group needs (a
// unison copy, an envelope stage, and, while it is seldom needed, a shape's
// correction at samples where no lane is near a discontinuity) is left out,
// and values that hold over the period are computed once.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/base/numeric.hpp"
#include "core/dsp/envelope.hpp"
#include "core/dsp/oscillator_lanes.hpp"
#include "core/dsp/oscillator.hpp"
#include "core/dsp/svf.hpp"
#include "core/engine/voice_lanes.hpp"

namespace drovmere {
namespace {

// Above this chance per sample that some lane of a group is near an edge
// of its oscillator's shape, the corrections go unguarded (measured: at
// sixteen voices, chances near 0.2 and 0.4, unguarded was the faster).
inline constexpr float GUARD_CHANCE_LIMIT = 0.1f;

// The snapshot fields a voice reads at every sample (the filter's cutoff and
// quality, read only at refreshes, are not among them).
inline constexpr ModField PER_SAMPLE_FIELDS[] = {MOD_OSC1_STEP, MOD_OSC2_STEP, MOD_SUB_STEP,
                                                 MOD_FM_STEP, MOD_FM_DEPTH, MOD_AMP,
                                                 MOD_OSC_MIX, MOD_PAN_LEFT, MOD_PAN_RIGHT};

template <class L>
struct VoiceKernel {
  using F = typename L::F;
  using I = typename L::I;
  using U = typename L::U;
  static constexpr std::size_t W = L::WIDTH;

  // --- lane helpers ---

  [[gnu::always_inline]] static F splat(float x) noexcept { return F{} + x; }
  [[gnu::always_inline]] static F row(const LaneRow& r, std::size_t o) noexcept { return load<F>(r.v + o); }
  [[gnu::always_inline]] static void put(LaneRow& r, std::size_t o, F x) noexcept { store(r.v + o, x); }
  [[gnu::always_inline]] static I irow(const LaneIntRow& r, std::size_t o) noexcept {
    I x;
    std::memcpy(&x, r.v + o, sizeof x);
    return x;
  }
  [[gnu::always_inline]] static void iput(LaneIntRow& r, std::size_t o, I x) noexcept {
    std::memcpy(r.v + o, &x, sizeof x);
  }
  [[gnu::always_inline]] static U urow(const LaneWordRow& r, std::size_t o) noexcept {
    U x;
    std::memcpy(&x, r.v + o, sizeof x);
    return x;
  }
  [[gnu::always_inline]] static void uput(LaneWordRow& r, std::size_t o, U x) noexcept {
    std::memcpy(r.v + o, &x, sizeof x);
  }

  // static_cast<float> of each unsigned lane, correctly rounded as the
  // scalar conversion is: both halves convert exactly, and their sum
  // rounds once.
  [[gnu::always_inline]] static F unsigned_to_float(U x) noexcept {
    const F high = __builtin_convertvector(reinterpret_cast<I>(x >> 16u), F) * 65536.0f;
    const F low = __builtin_convertvector(reinterpret_cast<I>(x & 0xffffu), F);
    return high + low;
  }

  // flush_tiny per lane.
  [[gnu::always_inline]] static F flush(F x) noexcept {
    const F zero = {};
    return magnitude(x) < FLUSH_THRESHOLD ? zero : x;
  }

  // The fractional part x - floor(x).
  [[gnu::always_inline]] static F frac(F x) noexcept { return x - L::floor(x); }

  // sine_table_read per lane, for phases in [0, 1] or NaN (as every phase
  // the voices hold is).
  [[gnu::always_inline]] static F sine_read(const float* sine, F phase) noexcept {
    return sine_lanes<typename L::Reads>(sine, static_cast<float>(SINE_TABLE_CYCLE) * phase);
  }

  // --- oscillator shapes, per lane as oscillator_sample ---

  // Lanes within dt of a discontinuity at t = 0 (t in [0, 1)): the only
  // ones whose correction below is not +0.
  [[gnu::always_inline]] static I near_edge(F t, F dt) noexcept { return (t < dt) | (t > 1.0f - dt); }

  // The polynomial step residual. Each lane takes one of two forms, each
  // with one division: t / dt for t < dt, (t - 1) / dt for t > 1 - dt. The
  // numerator is chosen first, so one division serves both forms.
  [[gnu::always_inline]] static F poly_blep(F t, F dt) noexcept {
    const F x = (t < dt ? t : t - 1.0f) / dt;
    const F early = 2.0f * x - x * x - 1.0f;
    const F late = x * x + 2.0f * x + 1.0f;
    const F zero = {};
    return t < dt ? early : (t > 1.0f - dt ? late : zero);
  }

  // The polynomial ramp residual, one division by dt likewise (t / dt - 1
  // and (t - 1) / dt + 1), and one by 3: the early form -(u1^3) / 3 and the
  // late form u2^3 / 3 divide their own numerators, chosen first.
  [[gnu::always_inline]] static F poly_blamp(F t, F dt) noexcept {
    const I early = t < dt;
    const F x = (early ? t : t - 1.0f) / dt;
    const F u1 = x - 1.0f;
    const F u2 = x + 1.0f;
    const F cubed = early ? -(u1 * u1 * u1) : u2 * u2 * u2;
    const F value = cubed / 3.0f;
    const F zero = {};
    return early ? value : (t > 1.0f - dt ? value : zero);
  }

  // The corrections c1 = residual(t1) and c2 = residual(t2) of a shape with
  // two discontinuities half a cycle apart (t2 = t1 +- 0.5). Below a
  // quarter cycle per sample no lane is near both, so one evaluation at
  // the near one's position serves each lane, the other correction being
  // +0; and with `guard`, when no lane is near either, both are +0 and
  // nothing is evaluated.
  template <class Residual>
  [[gnu::always_inline]] static void corrections(F t1, F t2, F dt, Residual residual, bool guard, F& c1,
                                                 F& c2) noexcept {
    const F zero = {};
    const I near1 = near_edge(t1, dt);
    const I near2 = near_edge(t2, dt);
    if (guard && !L::any(near1 | near2)) {
      c1 = zero;
      c2 = zero;
    } else if (L::any(near1 & near2)) {
      c1 = residual(t1, dt);
      c2 = residual(t2, dt);
    } else {
      const F c = residual(near1 ? t1 : t2, dt);
      c1 = near1 ? c : zero;
      c2 = near2 ? c : zero;
    }
  }

  // The custom shape at phase p with dt = min(|step|, 0.5), per lane as
  // oscillator_sample.
  [[gnu::always_inline]] static F custom(F p, F dt, const float* sine, const float* weights) noexcept {
    // The shorter road, taking the same values: when every lane's phase
    // lies in [0, 1] (NaN does not) and even the highest harmonic stays at
    // or below 0.45 cycles per sample (h dt <= 8 dt for h <= 8), every
    // taper is exactly 1 (w x 1 = w), no harmonic is left out, and no table
    // position is negative or NaN.
    static_assert(HARMONIC_COUNT == 8, "the shorter road's bound is that of the eighth harmonic");
    const I short_road = (p >= 0.0f) & (p <= 1.0f) & (8.0f * dt <= 0.45f);
    if (!L::any(~short_road)) {
      F sum = {};
      if constexpr (W < 8) {
        // Four lanes (the baseline build): harmonic by harmonic. Its
        // sixteen registers cannot hold the eight harmonics' fractions of
        // the wider builds' order below, and the spills cost more than the
        // overlapping reads gain.
        for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
          const float w = weights[h - 1];
          if (w == 0.0f) continue;
          sum = sum + w * sine_read(sine, frac(static_cast<float>(h) * p));
        }
      } else {
        // Every harmonic's position and entry index is computed before any
        // entry is read, so that the reads of the harmonics overlap; the
        // terms are then added in harmonic order.
        alignas(64) std::uint32_t at[HARMONIC_COUNT][W];
        F fraction[HARMONIC_COUNT] = {};
#pragma GCC unroll 8
        for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
          if (weights[h - 1] == 0.0f) continue;
          const F x = static_cast<float>(SINE_TABLE_CYCLE) * frac(static_cast<float>(h) * p);
          const I whole = __builtin_convertvector(x, I);
          fraction[h - 1] = x - __builtin_convertvector(whole, F);
          store_indexes(at[h - 1], whole & SINE_INDEX_MASK);
        }
#pragma GCC unroll 8
        for (std::size_t h = 1; h <= HARMONIC_COUNT; ++h) {
          const float w = weights[h - 1];
          if (w == 0.0f) continue;
          F a;
          F b;
          L::Reads::read_at(sine, at[h - 1], a, b);
          sum = sum + w * (a + (b - a) * fraction[h - 1]);
        }
      }
      return sum;
    }
    return custom_lanes<typename L::Reads, L>(sine, weights, p, dt);
  }

  // One sample of every lane of an oscillator at `phase`, which then
  // advances by `step` and wraps. `weights` are the custom shape's. With
  // `guard`, a correction no lane needs is not evaluated; without, it is
  // evaluated and comes out +0 in those lanes all the same.
  [[gnu::always_inline]] static F oscillator(std::uint8_t shape, F& phase, F step, const float* sine,
                                             const float* weights, bool guard) noexcept {
    const F p = phase;
    const F dt = half_cycle_limit(magnitude(step));
    F out;
    switch (shape) {
      case SHAPE_SINE:
        out = sine_read(sine, p);
        break;
      case SHAPE_TRIANGLE: {
        const F rise = 4.0f * p;
        const F fall = 2.0f - 4.0f * p;
        const F rise_again = 4.0f * p - 4.0f;
        const F n = p < 0.25f ? rise : (p < 0.75f ? fall : rise_again);
        F corner1;
        F corner2;
        corrections(frac(p - 0.25f), frac(p - 0.75f), dt, poly_blamp, guard, corner1, corner2);
        out = n - 8.0f * dt * corner1 + 8.0f * dt * corner2;
        break;
      }
      case SHAPE_SAWTOOTH: {
        const F t = frac(p + 0.5f);
        const F step = !guard || L::any(near_edge(t, dt)) ? poly_blep(t, dt) : F{};
        out = (2.0f * t - 1.0f - step) * SAW_GAIN;
        break;
      }
      case SHAPE_SQUARE: {
        const F up = splat(1.0f);
        const F down = splat(-1.0f);
        const F q = p < 0.5f ? up : down;
        F rise;
        F fall;
        corrections(p, frac(p + 0.5f), dt, poly_blep, guard, rise, fall);
        out = (q + rise - fall) * SQUARE_GAIN;
        break;
      }
      default:
        out = custom(p, dt, sine, weights);
        break;
    }
    const F advanced = p + step;
    phase = advanced - L::floor(advanced);
    return out;
  }

  // --- the filter, per lane as svf_process ---

  [[gnu::always_inline]] static F filter(F& ic1, F& ic2, F a1, F a2, F a3, F k, F input, FilterType type) noexcept {
    const F e = input - ic2;
    const F band = a1 * ic1 + a2 * e;
    const F low = ic2 + a2 * ic1 + a3 * e;
    ic1 = flush(2.0f * band - ic1);
    ic2 = flush(2.0f * low - ic2);
    switch (type) {
      case FilterType::lowpass:
        return low;
      case FilterType::highpass:
        return input - k * band - low;
      case FilterType::bandpass:
        return k * band;
      default:
        return input - k * band;
    }
  }

  // --- one group of lanes over the segment ---

  // Whether a group's per-sample values all hold over the segment: the
  // snapshot fields read at every sample (the filter's, read only at
  // refreshes, aside), the unison tables and the shared levels. Such a group
  // renders with them worked out once, outside the sample loop.
  static bool steady_group(const VoiceLanes& lanes, const VoiceSegment& seg, std::size_t o) noexcept {
    if (!seg.levels_hold) return false;
    const I alive = irow(lanes.alive, o);
    const auto holds = [&](const LaneRow& delta) noexcept { return !L::any(alive & ~(row(delta, o) == 0.0f)); };
    for (const ModField f : PER_SAMPLE_FIELDS) {
      if (!holds(lanes.mod_delta[f])) return false;
    }
    const I copies = irow(lanes.copies, o);
    for (std::size_t c = 0; c < MAX_UNISON; ++c) {
      if (!L::any(alive & (copies > static_cast<std::int32_t>(c)) & (copies > 1))) break;
      if (!holds(lanes.ratio_delta[c]) || !holds(lanes.left_delta[c]) || !holds(lanes.right_delta[c])) return false;
    }
    return true;
  }

  static void render_group(VoiceLanes& lanes, const VoiceSegment& seg, LaneOutput& out, std::size_t o) noexcept {
    if (steady_group(lanes, seg, o)) {
      render_group_as<true>(lanes, seg, out, o);
    } else {
      render_group_as<false>(lanes, seg, out, o);
    }
  }

  // One group over the segment; with Steady, every value steady_group looks
  // at is taken once.
  template <bool Steady>
  static void render_group_as(VoiceLanes& lanes, const VoiceSegment& seg, LaneOutput& out, std::size_t o) noexcept {
    const std::size_t n = seg.frames;
    const float* sine = seg.sine;
    const F zero = {};
    const F one = splat(1.0f);

    // Which kinds of voice the group holds.
    const I copies = irow(lanes.copies, o);
    const I unison = copies > 1;
    const bool any_unison = L::any(unison & irow(lanes.alive, o));
    const bool any_single = L::any(~unison & irow(lanes.alive, o));
    std::size_t most_copies = 1;
    for (std::size_t l = 0; l < W; ++l) {
      if (lanes.alive.v[o + l] != 0 && static_cast<std::size_t>(copies[l]) > most_copies) {
        most_copies = static_cast<std::size_t>(copies[l]);
      }
    }

    // Fixed values.
    const I offset = irow(lanes.period_offset, o);
    const F length = row(lanes.period_length, o);
    const U seed = urow(lanes.noise_seed, o);
    const F peak = row(lanes.peak, o);
    const F release_step = row(lanes.release_step, o);
    const F attack_step = row(lanes.attack_step, o);
    const F sustain_slew = row(lanes.sustain_slew, o);
    const F fs = splat(seg.fs);
    // What the segment fixes, in locals: the samples' stores cannot then be
    // taken for writes to it, and it is read once instead of at every
    // sample.
    const std::uint8_t shape1 = seg.osc1_shape;
    const std::uint8_t shape2 = seg.osc2_shape;
    const FilterType filter_type = seg.filter_type;
    const F decay_samples = splat(seg.decay_samples);

    // State.
    I alive = irow(lanes.alive, o);
    F phase1[MAX_UNISON];
    F phase2[MAX_UNISON];
    for (std::size_t c = 0; c < most_copies; ++c) {
      phase1[c] = row(lanes.osc1_phase[c], o);
      phase2[c] = row(lanes.osc2_phase[c], o);
    }
    F sub_phase = row(lanes.sub_phase, o);
    F fm_phase = row(lanes.fm_phase, o);

    // FM at zero depth: when every sounding lane's depth is 0 at both ends
    // of its period and its modulator stays finite (a finite phase and a
    // modest step), the product depth x modulator is +0 or -0, and adding
    // either to an oscillator step changes nothing the oscillator uses: its
    // magnitude is the same, and a phase advanced by it is the same once its
    // whole part is taken off (x - floor(x) of +0 and of -0 is +0). The
    // modulator's table read is then left out; its phase still advances.
    bool fm_idle = true;
    {
      const I live = irow(lanes.alive, o);
      const F depth_start = row(lanes.mod_start[MOD_FM_DEPTH], o);
      const F depth_delta = row(lanes.mod_delta[MOD_FM_DEPTH], o);
      const F step_start = row(lanes.mod_start[MOD_FM_STEP], o);
      const F step_delta = row(lanes.mod_delta[MOD_FM_STEP], o);
      const I quiet = (depth_start == 0.0f) & (depth_delta == 0.0f) & (magnitude(step_start) < 1.0e6f) &
                      (magnitude(step_delta) < 1.0e6f) & (magnitude(fm_phase) < 1.0e6f);
      fm_idle = !L::any(live & ~quiet);
    }
    U noise_state = urow(lanes.noise_state, o);
    U noise_count = urow(lanes.noise_count, o);
    F a1 = row(lanes.a1, o);
    F a2 = row(lanes.a2, o);
    F a3 = row(lanes.a3, o);
    F k = row(lanes.k, o);
    U cutoff_bits = urow(lanes.cutoff_bits, o);
    U q_bits = urow(lanes.q_bits, o);
    F left_ic1 = row(lanes.left_ic1, o);
    F left_ic2 = row(lanes.left_ic2, o);
    F right_ic1 = row(lanes.right_ic1, o);
    F right_ic2 = row(lanes.right_ic2, o);
    F level = row(lanes.level, o);
    I stage = irow(lanes.stage, o);

    // A period starts at the segment's first sample in some lane.
    const bool period_starts_here = L::any((offset == 0) & alive);

    // The envelope at rest: every sounding lane in sustain, at its target
    // (sustain x peak) and beyond the flush, and the sustain level the same
    // at every sample. Each sample's step then gives the level it has (the
    // sustain step holds a level equal to its target, which the flush
    // keeps): nothing to compute.
    bool envelope_rests = false;
    if (seg.sustain_holds) {
      const F target = splat(seg.sustain[0]) * peak;
      const I resting = (stage == static_cast<std::int32_t>(EnvelopeStage::sustain)) & (level == target) &
                        (reinterpret_cast<I>(flush(level)) == reinterpret_cast<I>(level));
      envelope_rests = !L::any(alive & ~resting);
    }

    const auto save = [&]() noexcept {
      iput(lanes.alive, o, alive);
      for (std::size_t c = 0; c < most_copies; ++c) {
        put(lanes.osc1_phase[c], o, phase1[c]);
        put(lanes.osc2_phase[c], o, phase2[c]);
      }
      put(lanes.sub_phase, o, sub_phase);
      put(lanes.fm_phase, o, fm_phase);
      uput(lanes.noise_state, o, noise_state);
      uput(lanes.noise_count, o, noise_count);
      put(lanes.a1, o, a1);
      put(lanes.a2, o, a2);
      put(lanes.a3, o, a3);
      put(lanes.k, o, k);
      uput(lanes.cutoff_bits, o, cutoff_bits);
      uput(lanes.q_bits, o, q_bits);
      put(lanes.left_ic1, o, left_ic1);
      put(lanes.left_ic2, o, left_ic2);
      put(lanes.right_ic1, o, right_ic1);
      put(lanes.right_ic2, o, right_ic2);
      put(lanes.level, o, level);
      iput(lanes.stage, o, stage);
    };

    // A period value of each lane, start + (end - start) x w at the sample's
    // position w in its period. Where end - start is +0 or -0 in every
    // sounding lane (the value holds over the period), (end - start) x w is
    // that same zero for every w >= 0 (as every w is), so the value is
    // start + (end - start) at every sample: computed once.
    struct Track {
      const LaneRow* start;
      const LaneRow* delta;
      bool fixed;
      F value;
    };
    const auto track = [&](const LaneRow& start, const LaneRow& delta) noexcept {
      const F d = row(delta, o);
      return Track{&start, &delta, !L::any(alive & ~(d == 0.0f)), row(start, o) + d};
    };
    const auto at = [&](const Track& x, F w) noexcept {
      return x.fixed ? x.value : row(*x.start, o) + row(*x.delta, o) * w;
    };
    Track mods[MOD_FIELD_COUNT];
    for (std::size_t f = 0; f < MOD_FIELD_COUNT; ++f) mods[f] = track(lanes.mod_start[f], lanes.mod_delta[f]);
    Track ratios[MAX_UNISON];
    Track lefts[MAX_UNISON];
    Track rights[MAX_UNISON];
    if (any_unison) {
      for (std::size_t c = 0; c < most_copies; ++c) {
        ratios[c] = track(lanes.ratio_start[c], lanes.ratio_delta[c]);
        lefts[c] = track(lanes.left_start[c], lanes.left_delta[c]);
        rights[c] = track(lanes.right_start[c], lanes.right_delta[c]);
      }
    }
    const auto mod = [&](ModField field, F w) noexcept {
      if constexpr (Steady) {
        if (field != MOD_CUTOFF && field != MOD_FILTER_Q) return mods[field].value;
      }
      return at(mods[field], w);
    };
    // Whether every value read at every sample holds over the period; the
    // filter's cutoff and quality, read only at refreshes, aside.
    bool steady = Steady;
    if (!Steady) {
      steady = true;
      for (const ModField f : PER_SAMPLE_FIELDS) {
        steady = steady && mods[f].fixed;
      }
      if (any_unison) {
        for (std::size_t c = 0; c < most_copies; ++c) {
          steady = steady && ratios[c].fixed && lefts[c].fixed && rights[c].fixed;
        }
      }
    }
    // Noise at level 0 throughout: its term noise_level x noise is a zero,
    // and a zero added to the source mix can change only the sign of a zero
    // mix, which the filter carries only into outputs and states that are
    // flushed (a zero of either sign becomes +0) before anything hears or
    // keeps them. The term is left out; the generator still advances.
    const bool noise_heard = !seg.noise_off;

    // Noise nobody hears: while no lane's count reaches the sample rate in
    // this segment (so no generator restarts), the generator's n steps are
    // one step by the n-fold map, s -> A s + C (mod 2^32), taken where the
    // state is next needed. A and C for k steps come from k compositions.
    const U noise_state_first = noise_state;
    const U noise_count_first = noise_count;
    const bool noise_leaps =
        !noise_heard && !L::any(unsigned_to_float(noise_count + static_cast<std::uint32_t>(n)) >= fs);
    const auto noise_after = [&](std::size_t steps) noexcept {
      std::uint32_t a = 1u;
      std::uint32_t c = 0u;
      for (std::size_t i = 0; i < steps; ++i) {
        a = a * NOISE_MULTIPLIER;
        c = c * NOISE_MULTIPLIER + NOISE_INCREMENT;
      }
      noise_state = noise_state_first * a + c;
      noise_count = noise_count_first + static_cast<std::uint32_t>(steps);
    };

    // Whether a shape's corrections are guarded (evaluated only at samples
    // where some lane needs them): the guard is a branch that pays while it
    // is mostly not taken, and costs more than it saves once the lanes near
    // an edge at many samples (its outcome then defies prediction). A lane
    // is near an edge at about 2 dt of its samples per edge of its shape
    // and copy, so the chance that some lane is, at a sample, is about the
    // sum of these over the lanes at the period start. Either way the
    // samples take the same values.
    const auto guarded = [&](std::uint8_t shape, ModField field) noexcept {
      float edges = 0.0f;
      if (shape == SHAPE_SAWTOOTH) edges = 1.0f;
      if (shape == SHAPE_TRIANGLE || shape == SHAPE_SQUARE) edges = 2.0f;
      if (edges == 0.0f) return true;
      const F dt = half_cycle_limit(magnitude(row(lanes.mod_start[field], o)));
      float chance = 0.0f;
      for (std::size_t l = 0; l < W; ++l) {
        if (alive[l] != 0) chance += 2.0f * edges * dt[l] * static_cast<float>(copies[l]);
      }
      return chance < GUARD_CHANCE_LIMIT;
    };
    const bool guard1 = guarded(shape1, MOD_OSC1_STEP);
    const bool guard2 = guarded(shape2, MOD_OSC2_STEP);

    // Oscillator 2's gain: its level plus the matrix's offset, clamped to
    // [0, 1] as std::clamp does.
    const auto osc2_gain = [&](float osc2_level, F offset) noexcept {
      const F g2_raw = splat(osc2_level) + offset;
      return g2_raw < 0.0f ? zero : (1.0f < g2_raw ? one : g2_raw);
    };
    // The levels of a steady group, which hold over the segment, taken once.
    struct Held {
      F g1;
      F g2;
      F sub_level;
      F noise_level;
      F sustain;
    };
    Held held{};
    if constexpr (Steady) {
      held = Held{splat(seg.osc1_gain[0]), osc2_gain(seg.osc2_level[0], mods[MOD_OSC_MIX].value),
                  splat(seg.sub_level[0]), splat(seg.noise_level[0]), splat(seg.sustain[0])};
    }

    for (std::size_t t = 0; t < n; ++t) {
      const std::uint64_t clock = seg.clock + t;
      const I since = offset + static_cast<std::int32_t>(t);
      const auto position = [&]() noexcept { return __builtin_convertvector(since, F) / length; };
      // Only values that move read the position.
      F w = {};
      if (!steady) w = position();

      // Filter coefficients at every eighth sample and at a voice's first;
      // a lane whose cutoff and quality repeat the bits its coefficients
      // came from keeps them (the same inputs give the same coefficients).
      // A lane's position `since` is 0 only at the segment's first sample
      // where its offset is 0 (offsets are never negative).
      const bool every_eighth = clock % FILTER_UPDATE_INTERVAL == 0;
      if (every_eighth || (t == 0 && period_starts_here)) {
        const I refresh = (every_eighth ? (since == since) : (since == 0)) & alive;
        const F wr = steady ? position() : w;
        const F cutoff = mod(MOD_CUTOFF, wr);
        const F q = mod(MOD_FILTER_Q, wr);
        const U new_cutoff_bits = reinterpret_cast<U>(cutoff);
        const U new_q_bits = reinterpret_cast<U>(q);
        const I changed = refresh & reinterpret_cast<I>((new_cutoff_bits != cutoff_bits) | (new_q_bits != q_bits));
        if (L::any(changed)) {
          // Lanes whose cutoff and quality have the bits of the lane before
          // (the voices of a chord struck together) take its coefficients:
          // the same inputs give the same coefficients.
          SvfState s;
          std::uint32_t s_cutoff_bits = 0;
          std::uint32_t s_q_bits = 0;
          bool have_s = false;
          for (std::size_t l = 0; l < W; ++l) {
            if (changed[l] == 0) continue;
            if (!have_s || new_cutoff_bits[l] != s_cutoff_bits || new_q_bits[l] != s_q_bits) {
              svf_set_coefficients(s, cutoff[l], q[l], seg.fs);
              s_cutoff_bits = new_cutoff_bits[l];
              s_q_bits = new_q_bits[l];
              have_s = true;
            }
            a1[l] = s.a1;
            a2[l] = s.a2;
            a3[l] = s.a3;
            k[l] = s.k;
          }
          cutoff_bits = changed ? new_cutoff_bits : cutoff_bits;
          q_bits = changed ? new_q_bits : q_bits;
        }
      }

      // FM modulator, sub-oscillator and noise.
      const F fm = fm_idle ? zero : mod(MOD_FM_DEPTH, w) * sine_read(sine, fm_phase);
      const F fm_advanced = fm_phase + mod(MOD_FM_STEP, w);
      fm_phase = fm_advanced - L::floor(fm_advanced);
      const F sub = sine_read(sine, sub_phase);
      const F sub_advanced = sub_phase + mod(MOD_SUB_STEP, w);
      sub_phase = sub_advanced - L::floor(sub_advanced);
      F noise = zero;
      if (!noise_leaps) {
        noise_state = noise_state * NOISE_MULTIPLIER + NOISE_INCREMENT;
        if (noise_heard) noise = unsigned_to_float(noise_state) * 4.656612873077392578125e-10f - 1.0f;
        noise_count += 1u;
        const I restart = unsigned_to_float(noise_count) >= fs;
        noise_count = restart ? U{} : noise_count;
        noise_state = restart ? seed : noise_state;
      }

      const F g1 = Steady ? held.g1 : splat(seg.osc1_gain[t]);
      const F g2 = Steady ? held.g2 : osc2_gain(seg.osc2_level[t], mod(MOD_OSC_MIX, w));
      const F sub_level = Steady ? held.sub_level : splat(seg.sub_level[t]);
      const F noise_level = Steady ? held.noise_level : splat(seg.noise_level[t]);
      const float* weights = seg.weights[t];
      const F step1 = mod(MOD_OSC1_STEP, w);
      const F step2 = mod(MOD_OSC2_STEP, w);

      // Copy 0: the only one of a single-copy voice, the first of a unison
      // voice; their steps differ, so each lane takes its own.
      F first_step1 = step1 + fm;
      F first_step2 = step2;
      if (any_unison) {
        const F d = at(ratios[0], w);
        first_step1 = unison ? step1 * d + fm : first_step1;
        first_step2 = unison ? step2 * d : first_step2;
      }
      const F o1 = oscillator(shape1, phase1[0], first_step1, sine, weights, guard1);
      const F o2 = oscillator(shape2, phase2[0], first_step2, sine, weights, guard2);

      F x_left = {};
      F x_right = {};
      if (any_single) {
        const F mix = g1 * o1 + g2 * o2 + sub_level * sub;
        x_left = SOURCE_MIX_GAIN * (noise_heard ? mix + noise_level * noise : mix);
      }
      if (any_unison) {
        const F a0 = g1 * o1 + g2 * o2;
        F sum_left = 0.0f + a0 * at(lefts[0], w);
        F sum_right = 0.0f + a0 * at(rights[0], w);
        for (std::size_t c = 1; c < most_copies; ++c) {
          const I present = static_cast<std::int32_t>(c) < copies;
          const F d = at(ratios[c], w);
          // Lanes without this copy keep step 0, as their idle bank lanes do.
          const F s1 = present ? step1 * d + fm : zero;
          const F s2 = present ? step2 * d : zero;
          const F oc1 = oscillator(shape1, phase1[c], s1, sine, weights, guard1);
          const F oc2 = oscillator(shape2, phase2[c], s2, sine, weights, guard2);
          const F a = g1 * oc1 + g2 * oc2;
          const F more_left = sum_left + a * at(lefts[c], w);
          const F more_right = sum_right + a * at(rights[c], w);
          sum_left = present ? more_left : sum_left;
          sum_right = present ? more_right : sum_right;
        }
        const F sub_part = sub_level * sub;
        const F shared = noise_heard ? sub_part + noise_level * noise : sub_part;  // the same in both channels
        const F unison_left = SOURCE_MIX_GAIN * (shared + sum_left);
        x_right = SOURCE_MIX_GAIN * (shared + sum_right);
        x_left = unison ? unison_left : x_left;
      }

      const F out_left = filter(left_ic1, left_ic2, a1, a2, a3, k, x_left, filter_type);
      F out_right = out_left;
      if (any_unison) {
        F ic1 = right_ic1;
        F ic2 = right_ic2;
        const F filtered = filter(ic1, ic2, a1, a2, a3, k, x_right, filter_type);
        right_ic1 = unison ? ic1 : right_ic1;
        right_ic2 = unison ? ic2 : right_ic2;
        out_right = unison ? filtered : out_left;
      }

      I ended = {};
      if (!envelope_rests) {
        // The envelope: each stage present in the group computed, each lane
        // taking its own stage's result.
        const F sustain = Steady ? held.sustain : splat(seg.sustain[t]);
        const I in_attack = stage == static_cast<std::int32_t>(EnvelopeStage::attack);
        const I in_decay = stage == static_cast<std::int32_t>(EnvelopeStage::decay);
        const I in_sustain = stage == static_cast<std::int32_t>(EnvelopeStage::sustain);
        const I in_release = stage == static_cast<std::int32_t>(EnvelopeStage::release);
        F next_level = level;
        I next_stage = stage;
        if (L::any(in_attack & alive)) {
          const F rising = level + attack_step;
          const I top = rising >= peak;
          next_level = in_attack ? (top ? peak : rising) : next_level;
          next_stage = in_attack & top ? I{} + static_cast<std::int32_t>(EnvelopeStage::decay) : next_stage;
        }
        if (L::any(in_decay & alive)) {
          const F falling = level - peak * (1.0f - sustain) / decay_samples;
          const F floor_level = sustain * peak;
          const I bottom = floor_level >= falling;
          next_level = in_decay ? (bottom ? floor_level : falling) : next_level;
          next_stage = in_decay & bottom ? I{} + static_cast<std::int32_t>(EnvelopeStage::sustain) : next_stage;
        }
        if (L::any(in_sustain & alive)) {
          const F target = sustain * peak;
          const F up = level + sustain_slew;
          const F down = level - sustain_slew;
          const F raised = target < up ? target : up;      // std::min(up, target)
          const F lowered = down < target ? target : down;  // std::max(down, target)
          const F held = level < target ? raised : (level > target ? lowered : level);
          next_level = in_sustain ? held : next_level;
        }
        if (L::any(in_release & alive)) {
          const F falling = level - release_step;
          ended = in_release & (falling < FLUSH_THRESHOLD) & alive;
          next_level = in_release ? (ended ? zero : falling) : next_level;
        }
        level = ended ? zero : flush(next_level);
        stage = next_stage;
      }

      const F amp = mod(MOD_AMP, w);
      const F left = flush(out_left * level * amp * mod(MOD_PAN_LEFT, w));
      const F right = flush(out_right * level * amp * mod(MOD_PAN_RIGHT, w));
      const I sounding = alive & ~ended;
      put(out.left[t], o, sounding ? left : zero);
      put(out.right[t], o, sounding ? right : zero);

      if (L::any(ended)) {
        // A release ended: the voice keeps its state as of this sample and
        // goes idle; its lane renders on unheard until the segment ends.
        alive = sounding;
        if (noise_leaps) noise_after(t + 1);
        save();
        for (std::size_t l = 0; l < W; ++l) {
          if (ended[l] != 0) store_lane(lanes, o + l, seg.voices);
        }
      }
    }
    if (noise_leaps) noise_after(n);
    save();
  }

  // The dry bus: at each sample the lanes' contributions added in lane
  // (voice) order, starting from +0 (a lane that does not sound adds +0,
  // which changes no sum: a sum that starts at +0 and adds flushed values is
  // never -0). W samples at a time: each W x W square of contributions
  // (W samples' rows of W lanes) is transposed, so that each lane's W
  // samples form one vector, and the lanes' vectors are added in order.
  static void sum_bus(const LaneRow* rows, std::size_t count, std::size_t n, float* bus) noexcept {
    static_assert(SEGMENT_CAPACITY % W == 0, "the rows come in whole squares");
    for (std::size_t t0 = 0; t0 < n; t0 += W) {
      F sum = {};
      for (std::size_t o = 0; o < count; o += W) {
        F square[W];
        for (std::size_t j = 0; j < W; ++j) square[j] = row(rows[t0 + j], o);
        L::transpose(square);
        const std::size_t lanes_here = count - o < W ? count - o : W;
        for (std::size_t j = 0; j < lanes_here; ++j) sum = sum + square[j];
      }
      // Samples past n are summed from stale rows and not kept.
      float sums[W];
      store(sums, sum);
      for (std::size_t j = 0; j < W && t0 + j < n; ++j) bus[t0 + j] = sums[j];
    }
  }

  static void render(VoiceLanes& lanes, const VoiceSegment& seg, LaneOutput& out, float* bus_left,
                     float* bus_right) noexcept {
    for (std::size_t o = 0; o < lanes.count; o += W) render_group(lanes, seg, out, o);
    sum_bus(out.left, lanes.count, seg.frames, bus_left);
    sum_bus(out.right, lanes.count, seg.frames, bus_right);
  }
};

}  // namespace
}  // namespace drovmere
