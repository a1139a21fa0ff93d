#include "core/engine/engine.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/dsp/output.hpp"
#include "core/params/param_value.hpp"

namespace drovmere {

namespace {

// Snap threshold of the controller slots, absolute (their range is 0..1).
constexpr float CONTROLLER_SNAP = 0.000001f;
// Snap threshold of the table rows, as a fraction of the row's range.
constexpr float ROW_SNAP_FRACTION = 0.000001f;

// The eight harmonic levels of a slot array.
std::array<float, HARMONIC_COUNT> harmonic_levels(const std::array<float, PARAM_SLOTS>& values) noexcept {
  std::array<float, HARMONIC_COUNT> levels{};
  for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) levels[h] = values[slot::HARMONIC_1 + h];
  return levels;
}

// Whether two snapshots hold the same bits, field by field.
// Each word is read from the snapshots where they lie (a copy of either to
// the stack first would cost more than the comparison).
bool same_bits(const VoiceMod& a, const VoiceMod& b) noexcept {
  static_assert(sizeof(VoiceMod) % sizeof(std::uint32_t) == 0, "a snapshot is whole words");
  const auto* x = reinterpret_cast<const unsigned char*>(&a);
  const auto* y = reinterpret_cast<const unsigned char*>(&b);
  std::uint32_t differ = 0;
  for (std::size_t i = 0; i < sizeof(VoiceMod); i += sizeof(std::uint32_t)) {
    std::uint32_t p;
    std::uint32_t q;
    std::memcpy(&p, x + i, sizeof p);
    std::memcpy(&q, y + i, sizeof q);
    differ |= p ^ q;
  }
  return differ == 0;
}

// Whole-number selection from a stepped value: negative and NaN give 0,
// anything above `last` gives `last`.
std::uint8_t selection(float value, std::uint32_t last) noexcept {
  return static_cast<std::uint8_t>(std::min(saturate_cast<std::uint32_t>(value), last));
}

}  // namespace

// ---------------------------------------------------------------------------
// Parameter queue

void Engine::append_param_event(const ParamEvent& event) noexcept {
  if (param_event_count >= PARAM_EVENT_CAPACITY) {
    ++dropped_param_events;
    return;
  }
  param_events[param_event_count++] = event;
}

// ---------------------------------------------------------------------------
// Value preparation

float prepare_queued_value(std::size_t slot, float value) noexcept {
  DROVMERE_CHECK(slot < PARAM_SLOTS);
  if (slot >= PARAM_COUNT) return flush_tiny(std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f));
  return flush_tiny(clamped_param_value(slot, value));
}

// ---------------------------------------------------------------------------
// Construction and reset

Engine::Engine(std::uint32_t requested_rate)
    : sample_rate(std::max(requested_rate, MIN_SAMPLE_RATE)),
      fs(static_cast<float>(sample_rate)),
      sine_table(std::make_unique<SineTable>()),
      harmonic_tables(std::make_unique<HarmonicTables>()),
      delay(fs),
      reverb(fs),
      compressor(fs),
      sequencer_(sample_rate) {
  build_sine_table(*sine_table);
  build_harmonic_tables(*sine_table, *harmonic_tables);
  // A 15 ms time constant applied once per control period.
  smoothing_coefficient = 1.0f - std::exp(-static_cast<float>(CONTROL_PERIOD) / (SMOOTHING_TIME_S * fs));
  osc1_shape = SHAPE_SAWTOOTH;
  osc2_shape = SHAPE_TRIANGLE;
  filter_type = FilterType::lowpass;
  // The drive stages designed their half-band taps when they were built;
  // the delay lines, reverb lines and look-ahead buffers are allocated
  // above. reset_params clears them all.
  reset_params();
}

void Engine::reset_params() noexcept {
  const std::array<float, PARAM_COUNT> defaults = PARAM_DEFAULTS;
  for (std::size_t i = 0; i < PARAM_SLOTS; ++i) {
    const float v = i < PARAM_COUNT ? defaults[i] : 0.0f;
    targets[i] = v;
    values_start[i] = v;
    values_end[i] = v;
  }
  clock = 0;
  param_event_count = 0;
  dropped_param_events = 0;
  values_at_rest_ = false;

  sequencer_.reset();

  release_lanes(voice_lanes_, voices);
  for (Voice& v : voices) v = Voice{};
  voice_counter = 0;
  last_note_frequency = 0.0f;

  // Effect state: histories, lines and look-ahead buffers cleared, drive
  // back to mono, compressor gains at their start values.
  drive.reset();
  reverb.reset();
  compressor.reset();

  update_shape_selections();
  custom_levels = harmonic_levels(values_start);
  custom_weights_end = build_custom_wave(*harmonic_tables, custom_levels);
  custom_weights_start = custom_weights_end;
  // The delay time starts on its target, and the first period update lands
  // on the target of whatever is applied there (a patch queued right after
  // the reset), so the echoes never glide in from the default time. The
  // tempo is the reset sequence's.
  delay.reset(values_end[slot::DELAY_SYNC], values_end[slot::DELAY_TIME], sequencer_.state.tempo);
}

// ---------------------------------------------------------------------------
// Parameter events

void Engine::queue_param(std::uint64_t time, std::uint16_t slot_index, float value) noexcept {
  DROVMERE_CHECK(slot_index < PARAM_SLOTS);
  append_param_event(ParamEvent{time, prepare_queued_value(slot_index, value), slot_index, false});
}

void Engine::queue_patch(std::uint64_t time, const std::array<float, PARAM_COUNT>& values) noexcept {
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    append_param_event(ParamEvent{time, prepare_queued_value(i, values[i]), static_cast<std::uint16_t>(i), true});
  }
}

float Engine::interpolated_value(std::size_t slot_index) const noexcept {
  const float fraction = static_cast<float>(clock % CONTROL_PERIOD) / static_cast<float>(CONTROL_PERIOD);
  return lerp(values_start[slot_index], values_end[slot_index], fraction);
}

void Engine::update_shape_selections() noexcept {
  osc1_shape = selection(values_start[slot::OSC1_WAVE], SHAPE_CUSTOM);
  osc2_shape = selection(values_start[slot::OSC2_WAVE], SHAPE_CUSTOM);
  filter_type = static_cast<FilterType>(
      selection(values_start[slot::FILTER_TYPE], static_cast<std::uint32_t>(FilterType::notch)));
}

void Engine::smoothing_step() noexcept {
  // At rest with nothing queued, the step would give every slot the value it
  // has (start, end and target equal, bit for bit: s = t gives s; a
  // controller's e + (t - e) k is e) and select the same shapes and weights.
  if (values_at_rest_ && param_event_count == 0) return;
  values_start = values_end;

  // Due events apply in queue order; later ones move to the front, in order.
  std::uint64_t kept = 0;
  for (std::uint64_t i = 0; i < param_event_count; ++i) {
    const ParamEvent& event = param_events[i];
    if (event.time > clock) {
      param_events[kept++] = event;
      continue;
    }
    DROVMERE_CHECK(event.index < PARAM_SLOTS);
    targets[event.index] = event.value;
    const bool stepped =
        event.index < PARAM_COUNT && PARAM_SPECS[event.index].smoothing == SmoothingMode::stepped;
    if (event.jump || stepped) values_start[event.index] = event.value;
  }
  param_event_count = kept;

  const float k = smoothing_coefficient;
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    const float s = values_start[i];
    const float t = targets[i];
    if (s == t) {
      values_end[i] = s;
      continue;
    }
    const ParamSpec& spec = PARAM_SPECS[i];
    float next;
    switch (spec.smoothing) {
      case SmoothingMode::stepped:
        next = t;
        break;
      case SmoothingMode::linear:
        next = s + (t - s) * k;
        break;
      case SmoothingMode::logarithmic:
      default: {
        // A geometric glide: equal ratios per period.
        const float log_s = std::log2(s);
        next = std::exp2(log_s + (std::log2(t) - log_s) * k);
        break;
      }
    }
    if (std::fabs(t - next) <= (spec.max - spec.min) * ROW_SNAP_FRACTION) next = t;
    values_end[i] = next;
  }
  for (std::size_t i = PARAM_COUNT; i < PARAM_SLOTS; ++i) {
    const float e = values_end[i];
    const float t = targets[i];
    float next = e + (t - e) * k;
    if (std::fabs(t - next) <= CONTROLLER_SNAP) next = t;
    values_end[i] = next;
  }

  update_shape_selections();

  const std::array<float, HARMONIC_COUNT> start_levels = harmonic_levels(values_start);
  const std::array<float, HARMONIC_COUNT> end_levels = harmonic_levels(values_end);
  if (start_levels != custom_levels) custom_weights_end = build_custom_wave(*harmonic_tables, start_levels);
  custom_weights_start = custom_weights_end;
  if (end_levels != start_levels) custom_weights_end = build_custom_wave(*harmonic_tables, end_levels);
  custom_levels = end_levels;

  values_at_rest_ = param_event_count == 0 &&
                    std::memcmp(values_start.data(), values_end.data(), sizeof values_end) == 0 &&
                    std::memcmp(values_end.data(), targets.data(), sizeof targets) == 0;
}

// ---------------------------------------------------------------------------
// Per-period voice modulation

void Engine::update_voice_modulation() noexcept {
  if (std::none_of(voices.begin(), voices.end(), [](const Voice& v) { return v.active; })) {
    modulation_end_values_ = values_end;
    ++modulation_epoch_;
    return;
  }
  // Unison tables are computed once per copy count and period and shared by
  // every voice with that count.
  std::array<bool, MAX_UNISON + 1> have_tables{};
  std::array<UnisonTable, MAX_UNISON + 1>& start_tables = unison_start_tables_;
  std::array<UnisonTable, MAX_UNISON + 1>& end_tables = unison_end_tables_;

  const float lfo1_rate =
      lfo_rate_hz(values_end[slot::LFO1_SYNC], values_end[slot::LFO1_RATE], sequencer_.state.tempo);
  const float lfo2_rate =
      lfo_rate_hz(values_end[slot::LFO2_SYNC], values_end[slot::LFO2_RATE], sequencer_.state.tempo);
  const float period = static_cast<float>(CONTROL_PERIOD);
  // An LFO's move over the period, multiplier x rate x 32 / fs in that
  // order; at a multiplier of 1 (no matrix row on its rate) 1 x rate is the
  // rate itself, so the move is worked out once for every voice.
  const float lfo1_cycles = lfo1_rate * period / fs;
  const float lfo2_cycles = lfo2_rate * period / fs;
  const auto lfo_cycles = [&](float multiplier, float rate, float at_one) noexcept {
    return multiplier == 1.0f ? at_one : multiplier * rate * period / fs;
  };
  // Bit for bit, the slot values the last update read at its period end:
  // at this period's start, and at its end.
  const bool had_end = modulation_epoch_ > 0;
  const bool values_continue =
      had_end && std::memcmp(values_start.data(), modulation_end_values_.data(), sizeof modulation_end_values_) == 0;
  const bool values_hold =
      had_end && std::memcmp(values_end.data(), modulation_end_values_.data(), sizeof modulation_end_values_) == 0;
  // What the snapshots read besides the slot values; an LFO neither reads
  // is not evaluated (any value gives the same snapshot; 0 is passed).
  const ModulationUse use_start = modulation_use(values_start.data());
  const ModulationUse use_end = modulation_use(values_end.data());
  const std::uint64_t end_time = clock + CONTROL_PERIOD;
  const bool values_rest = values_continue && values_hold && !use_end.lfo1 && !use_end.lfo2 && !use_end.amp_env;

  // A voice's new snapshots, and whether the lanes' copy of its period
  // values is stale after them (a snapshot changed in its bits, or the
  // period's length).
  const auto set_snapshots = [&](Voice& v, std::size_t index, const VoiceMod& start, const VoiceMod& end) noexcept {
    if (!same_bits(v.mod_start, start) || !same_bits(v.mod_end, end) || v.period_end - v.period_start != CONTROL_PERIOD) {
      voice_lanes_.stale_voices |= 1u << index;
    }
    v.mod_start = start;
    v.mod_end = end;
  };
  // The rest of a voice's update, once its snapshots are in place: the
  // envelope source, the unison tables and the period.
  const auto finish_voice = [&](Voice& v, std::size_t index, float src) noexcept {
    v.amp_env_source = src;
    if (v.unison_count >= 2) {
      const UnisonTable held_unison_start = v.unison_start;
      const UnisonTable held_unison_end = v.unison_end;
      const std::size_t n = std::min<std::size_t>(v.unison_count, MAX_UNISON);
      if (!have_tables[n]) {
        start_tables[n] = unison_table(static_cast<int>(n), values_start[slot::UNISON_DETUNE],
                                       values_start[slot::UNISON_SPREAD]);
        end_tables[n] = unison_table(static_cast<int>(n), values_end[slot::UNISON_DETUNE],
                                     values_end[slot::UNISON_SPREAD]);
        have_tables[n] = true;
      }
      v.unison_start = start_tables[n];
      v.unison_end = end_tables[n];
      if (std::memcmp(&held_unison_start, &v.unison_start, sizeof(UnisonTable)) != 0 ||
          std::memcmp(&held_unison_end, &v.unison_end, sizeof(UnisonTable)) != 0) {
        voice_lanes_.stale_voices |= 1u << index;
      }
    }
    v.period_start = clock;
    v.period_end = end_time;
  };

  for (Voice& v : voices) {
    if (!v.active) continue;
    const auto index = static_cast<std::size_t>(&v - voices.data());
    float src = 0.0f;
    const float level = voice_level(voice_lanes_, voices, index);
    if (v.envelope.peak > 0.0f) src = flush_tiny(level / v.envelope.peak);

    if (values_rest && v.end_memo.settled &&
        v.memo_fits(v.end_memo, modulation_epoch_ - 1, clock, true, 0.0f, 0.0f, 0.0f, fs, use_end)) {
      // Slot values that hold from the last period's end through this
      // period, no LFO or envelope source read, and a voice settled there:
      // its last end snapshot is this period's start and end alike (the end
      // is settled too, past its start); only its LFOs move on.
      SnapshotMemo& memo = v.end_memo;
      advance_lfo(v.lfo1_phase, v.lfo1_cycle, lfo_cycles(memo.result.lfo1_rate_multiplier, lfo1_rate, lfo1_cycles));
      advance_lfo(v.lfo2_phase, v.lfo2_cycle, lfo_cycles(memo.result.lfo2_rate_multiplier, lfo2_rate, lfo2_cycles));
      memo.epoch = modulation_epoch_;
      memo.time = end_time;
      memo.source_bits = std::bit_cast<std::uint32_t>(src);
      set_snapshots(v, index, memo.result.mod, memo.result.mod);
      finish_voice(v, index, src);
      continue;
    }

    const float lfo1_start = use_start.lfo1 ? v.lfo(0, values_start[slot::LFO1_SHAPE]) : 0.0f;
    const float lfo2_start = use_start.lfo2 ? v.lfo(1, values_start[slot::LFO2_SHAPE]) : 0.0f;
    // The last period's end snapshot, when this start has its inputs.
    const Modulation start =
        values_continue && v.memo_fits(v.end_memo, modulation_epoch_ - 1, clock, false, lfo1_start, lfo2_start,
                                       v.amp_env_source, fs, use_start)
            ? v.end_memo.result
            : v.modulate(clock, values_start.data(), lfo1_start, lfo2_start, v.amp_env_source, fs, &shared_memos_);

    advance_lfo(v.lfo1_phase, v.lfo1_cycle, lfo_cycles(start.lfo1_rate_multiplier, lfo1_rate, lfo1_cycles));
    advance_lfo(v.lfo2_phase, v.lfo2_cycle, lfo_cycles(start.lfo2_rate_multiplier, lfo2_rate, lfo2_cycles));

    const float lfo1_end = use_end.lfo1 ? v.lfo(0, values_end[slot::LFO1_SHAPE]) : 0.0f;
    const float lfo2_end = use_end.lfo2 ? v.lfo(1, values_end[slot::LFO2_SHAPE]) : 0.0f;
    // Past every envelope and glide, the last end snapshot serves this end
    // too when its other inputs are the same.
    const bool settled = v.settled(end_time, values_end.data(), use_end, fs);
    if (values_hold && v.memo_fits(v.end_memo, modulation_epoch_ - 1, end_time, settled, lfo1_end, lfo2_end, src,
                                   fs, use_end)) {
      // The memo stands for this end too: only its time and the inputs
      // it was not compared on move on.
      SnapshotMemo& memo = v.end_memo;
      memo.epoch = modulation_epoch_;
      memo.time = end_time;
      memo.lfo1_bits = std::bit_cast<std::uint32_t>(lfo1_end);
      memo.lfo2_bits = std::bit_cast<std::uint32_t>(lfo2_end);
      memo.source_bits = std::bit_cast<std::uint32_t>(src);
      set_snapshots(v, index, start.mod, memo.result.mod);
    } else {
      const Modulation end = v.modulate(end_time, values_end.data(), lfo1_end, lfo2_end, src, fs, &shared_memos_);
      set_snapshots(v, index, start.mod, end.mod);
      v.end_memo = v.snapshot_memo(modulation_epoch_, end_time, settled, lfo1_end, lfo2_end, src, fs, end);
    }
    finish_voice(v, index, src);
  }
  // Values that hold have the bits already.
  if (!values_hold) modulation_end_values_ = values_end;
  ++modulation_epoch_;
}

// ---------------------------------------------------------------------------
// Small queries

std::uint32_t Engine::sounding_voices() const noexcept {
  std::uint32_t sum = 0;
  for (const Voice& v : voices) {
    if (v.active) sum += v.unison_count;
  }
  return sum;
}

std::uint32_t Engine::active_voices() const noexcept {
  std::uint32_t count = 0;
  for (const Voice& v : voices) {
    if (v.active) ++count;
  }
  return count;
}

}  // namespace drovmere
