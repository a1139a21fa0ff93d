#include "core/engine/voice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "core/base/numeric.hpp"
#include "core/engine/param_slots.hpp"

namespace drovmere {

namespace {

constexpr float PI_F = std::numbers::pi_v<float>;
constexpr float SQRT2_F = std::numbers::sqrt2_v<float>;
// Middle C in Hz: filter key tracking is neutral there.
constexpr float MIDDLE_C_HZ = 261.62558f;
// Shortest decay of the filter and pitch envelopes, in seconds, as their
// parameters allow: a decay never divides by zero.
constexpr float MIN_MOD_DECAY_S = 0.005f;

// Matrix sources (values of the `modN_source` rows).
enum MatrixSource : std::uint32_t {
  source_off = 0,
  source_lfo1 = 1,
  source_lfo2 = 2,
  source_filter_env = 3,
  source_amp_env = 4,
  source_velocity = 5,
  source_key = 6,
  source_mod_wheel = 7,
  // 8 and above: aftertouch
};

// Matrix destinations (values of the `modN_dest` rows), also the index of
// each destination's sum.
enum MatrixDest : std::uint32_t {
  dest_pitch = 0,
  dest_cutoff = 1,
  dest_resonance = 2,
  dest_osc_mix = 3,
  dest_pan = 4,
  dest_amp = 5,
  dest_fm_amount = 6,
  dest_lfo1_rate = 7,
  dest_lfo2_rate = 8,
};
constexpr std::size_t DEST_COUNT = 9;

// The result `compute` gives for arguments of bit patterns `x_bits` and
// `y_bits`, remembered in the voice's `memo` and, when there is one, in the
// memo its engine shares among its voices (the voices of a chord struck
// together ask the same).
template <class Compute>
float remembered(FunctionMemo& memo, FunctionMemo* shared, std::uint32_t x_bits, std::uint32_t y_bits,
                 Compute compute) noexcept {
  const auto fits = [&](const FunctionMemo& m) { return m.valid && m.x_bits == x_bits && m.y_bits == y_bits; };
  if (fits(memo)) return memo.result;
  if (shared != nullptr && fits(*shared)) {
    memo = *shared;
    return memo.result;
  }
  memo = {x_bits, y_bits, compute(), true};
  if (shared != nullptr) *shared = memo;
  return memo.result;
}

// powf(x, y), remembered.
float memo_pow(FunctionMemo& memo, FunctionMemo* shared, float x, float y) noexcept {
  return remembered(memo, shared, std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y),
                    [&] { return std::pow(x, y); });
}

// exp2f(x), remembered (its memos keep y_bits at 0).
float memo_exp2(FunctionMemo& memo, FunctionMemo* shared, float x) noexcept {
  return remembered(memo, shared, std::bit_cast<std::uint32_t>(x), 0, [&] { return std::exp2(x); });
}

}  // namespace

float note_frequency(std::uint8_t note) noexcept {
  return 440.0f * std::exp2((static_cast<float>(note) - 69.0f) / 12.0f);
}

float Voice::glided_frequency(std::uint64_t time) const noexcept {
  if (glide_samples > 0 && time < glide_start + glide_samples) {
    const std::uint64_t elapsed = time > glide_start ? time - glide_start : 0;
    const float position = static_cast<float>(elapsed) / static_cast<float>(glide_samples);
    return glide_from * std::pow(frequency / glide_from, position);
  }
  return frequency;
}

ModulationUse modulation_use(const float* values) noexcept {
  ModulationUse use;
  // Written so that a NaN depth or index counts as used.
  use.lfo1 = !(values[slot::LFO1_PITCH] == 0.0f && values[slot::LFO1_CUTOFF] == 0.0f && values[slot::LFO1_AMP] == 0.0f);
  use.lfo2 = false;
  use.amp_env = false;
  use.fm = !(values[slot::FM_INDEX] <= 0.0f);
  for (std::size_t row = 0; row < slot::MOD_MATRIX_ROWS; ++row) {
    const std::size_t base = slot::MOD1_SOURCE + 3 * row;
    // The rows modulate skips.
    const std::uint32_t source = saturate_cast<std::uint32_t>(values[base]);
    if (source == source_off || values[base + 2] == 0.0f) continue;
    use.lfo1 = use.lfo1 || source == source_lfo1;
    use.lfo2 = use.lfo2 || source == source_lfo2;
    use.amp_env = use.amp_env || source == source_amp_env;
    const std::uint32_t dest = std::min(saturate_cast<std::uint32_t>(values[base + 1]),
                                        static_cast<std::uint32_t>(dest_lfo2_rate));
    use.fm = use.fm || dest == dest_fm_amount;
  }
  return use;
}

bool Voice::settled(std::uint64_t time, const float* values, const ModulationUse& use, float fs) const noexcept {
  if (glide_samples > 0 && time < glide_start + glide_samples) return false;
  const std::uint64_t since_start = time > start_time ? time - start_time : 0;
  const float t = static_cast<float>(since_start) / fs;
  // The cutoff envelope's position (also the "filter_env" source's).
  if (!(std::min(t / std::max(values[slot::FILTER_ENV_DECAY], MIN_MOD_DECAY_S), 1.0f) == 1.0f)) return false;
  // The pitch swoop's factor; without depth the swoop is a zero anyway.
  if (values[slot::PITCH_ENV_AMOUNT] != 0.0f &&
      !(std::max(1.0f - t / std::max(values[slot::PITCH_ENV_DECAY], MIN_MOD_DECAY_S), 0.0f) == 0.0f)) {
    return false;
  }
  // The FM index's fall.
  if (use.fm &&
      !(std::min(t / (std::max(values[slot::ATTACK], MIN_ENVELOPE_S) + std::max(values[slot::DECAY], MIN_ENVELOPE_S)),
                 1.0f) == 1.0f)) {
    return false;
  }
  return true;
}

SnapshotMemo Voice::snapshot_memo(std::uint64_t epoch, std::uint64_t time, bool settled_then, float lfo1, float lfo2,
                                  float amp_env_source_value, float fs, const Modulation& result) const noexcept {
  SnapshotMemo m;
  m.valid = true;
  m.epoch = epoch;
  m.time = time;
  m.settled = settled_then;
  m.lfo1_bits = std::bit_cast<std::uint32_t>(lfo1);
  m.lfo2_bits = std::bit_cast<std::uint32_t>(lfo2);
  m.source_bits = std::bit_cast<std::uint32_t>(amp_env_source_value);
  m.fs_bits = std::bit_cast<std::uint32_t>(fs);
  m.note = note;
  m.velocity_bits = std::bit_cast<std::uint32_t>(velocity);
  m.frequency_bits = std::bit_cast<std::uint32_t>(frequency);
  m.glide_from_bits = std::bit_cast<std::uint32_t>(glide_from);
  m.glide_samples = glide_samples;
  m.start_time = start_time;
  m.glide_start = glide_start;
  m.result = result;
  return m;
}

bool Voice::memo_fits(const SnapshotMemo& memo, std::uint64_t epoch, std::uint64_t time, bool settled_now, float lfo1,
                      float lfo2, float amp_env_source_value, float fs, const ModulationUse& use) const noexcept {
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  return memo.valid && memo.epoch == epoch && (memo.time == time || (memo.settled && settled_now)) &&
         (!use.lfo1 || memo.lfo1_bits == bits(lfo1)) && (!use.lfo2 || memo.lfo2_bits == bits(lfo2)) &&
         (!use.amp_env || memo.source_bits == bits(amp_env_source_value)) && memo.fs_bits == bits(fs) &&
         memo.note == note && memo.velocity_bits == bits(velocity) && memo.frequency_bits == bits(frequency) &&
         memo.glide_from_bits == bits(glide_from) && memo.glide_samples == glide_samples &&
         memo.start_time == start_time && memo.glide_start == glide_start;
}

Modulation Voice::modulate(std::uint64_t time, const float* values, float lfo1, float lfo2,
                           float amp_env_source_value, float fs, FunctionMemos* shared) const noexcept {
  const auto in_shared = [shared](ModulationMemo kind) { return shared != nullptr ? &(*shared)[kind] : nullptr; };
  const std::uint64_t since_start = time > start_time ? time - start_time : 0;
  const float t = static_cast<float>(since_start) / fs;

  // 1. Matrix: each active row adds amount% of its source to its destination.
  std::array<float, DEST_COUNT> acc{};
  const float filter_env =
      1.0f - std::min(t / std::max(values[slot::FILTER_ENV_DECAY], MIN_MOD_DECAY_S), 1.0f);
  for (std::size_t row = 0; row < slot::MOD_MATRIX_ROWS; ++row) {
    const std::size_t base = slot::MOD1_SOURCE + 3 * row;
    const std::uint32_t source = saturate_cast<std::uint32_t>(values[base]);
    const float amount = values[base + 2];
    if (source == source_off || amount == 0.0f) continue;
    const std::uint32_t dest = std::min(saturate_cast<std::uint32_t>(values[base + 1]),
                                        static_cast<std::uint32_t>(dest_lfo2_rate));
    float source_value;
    switch (source) {
      case source_lfo1: source_value = lfo1; break;
      case source_lfo2: source_value = lfo2; break;
      case source_filter_env: source_value = filter_env; break;
      case source_amp_env: source_value = amp_env_source_value; break;
      case source_velocity: source_value = velocity; break;
      case source_key: source_value = (static_cast<float>(note) - 60.0f) / 60.0f; break;
      case source_mod_wheel: source_value = values[MOD_WHEEL_SLOT]; break;
      default: source_value = values[AFTERTOUCH_SLOT]; break;
    }
    acc[dest] += amount * 0.01f * source_value;
  }
  for (float& sum : acc) sum = flush_tiny(sum);

  // 2. Glide.
  const float f = glided_frequency(time);

  // 3-4. Pitch in cents: matrix, pitch envelope (falls linearly to 0) and
  // vibrato; the sub-oscillator takes neither vibrato nor detune.
  const float pitch_mod = 1200.0f * acc[dest_pitch];
  const float pitch_env = std::max(1.0f - t / std::max(values[slot::PITCH_ENV_DECAY], MIN_MOD_DECAY_S), 0.0f) *
                          values[slot::PITCH_ENV_AMOUNT] * 100.0f;
  const float vibrato = values[slot::LFO1_PITCH] * lfo1;
  const float r1 = memo_exp2(memos[MEMO_PITCH_1], in_shared(MEMO_PITCH_1), (vibrato + pitch_env + pitch_mod) / 1200.0f);
  const float r2 = memo_exp2(memos[MEMO_PITCH_2], in_shared(MEMO_PITCH_2), values[slot::OSC2_INTERVAL] / 12.0f +
                                                      (values[slot::OSC2_DETUNE] + pitch_env + vibrato + pitch_mod) / 1200.0f);
  const float r_sub = memo_exp2(memos[MEMO_PITCH_SUB], in_shared(MEMO_PITCH_SUB), (pitch_env + pitch_mod) / 1200.0f);

  Modulation out;
  VoiceMod& m = out.mod;
  // 5. Phase increments; the FM modulator follows glide only.
  m.osc1_step = r1 * f / fs;
  m.osc2_step = r2 * f / fs;
  m.sub_step = r_sub * 0.5f * f / fs;
  m.fm_step = values[slot::FM_RATIO] * f / fs;

  // 6. FM depth: the index falls exponentially to a tenth over attack + decay.
  const float index = std::clamp(12.0f * acc[dest_fm_amount] + values[slot::FM_INDEX], 0.0f, 12.0f);
  if (index > 0.0f) {
    const float x = index * f;
    const float d = std::max(0.1f * x, 0.001f) / x;
    const float u = std::min(
        t / (std::max(values[slot::ATTACK], MIN_ENVELOPE_S) + std::max(values[slot::DECAY], MIN_ENVELOPE_S)), 1.0f);
    m.fm_depth = memo_pow(memos[MEMO_FM_FALL], in_shared(MEMO_FM_FALL), d, u) * x * r1 / fs;
  } else {
    m.fm_depth = 0.0f;
  }

  // 7. Amplitude: tremolo dips to 1 - lfo1_amp at the LFO's trough.
  const float amp_mod = acc[dest_amp] != 0.0f ? std::clamp(1.0f + acc[dest_amp], 0.0f, 2.0f) : 1.0f;
  const float a = values[slot::LFO1_AMP];
  m.amp = (1.0f - a / 2.0f + (a / 2.0f) * lfo1) * amp_mod;

  // 8. Cutoff: a geometric glide from the pushed cutoff back to the cutoff
  // over the filter envelope's decay, then key and velocity tracking.
  const float cutoff = values[slot::CUTOFF];
  const float env_start = std::min(std::max(cutoff + values[slot::FILTER_ENV_AMOUNT], 20.0f), 0.45f * fs);
  const float env_target = std::min(cutoff, 0.45f * fs);
  const float env =
      env_start * memo_pow(memos[MEMO_CUTOFF_ENV], in_shared(MEMO_CUTOFF_ENV), env_target / env_start,
                           std::min(t / std::max(values[slot::FILTER_ENV_DECAY], MIN_MOD_DECAY_S), 1.0f));
  const float key_track = values[slot::FILTER_KEY_TRACK];
  float tracking = key_track != 0.0f ? memo_pow(memos[MEMO_KEY_TRACK], in_shared(MEMO_KEY_TRACK), f / MIDDLE_C_HZ, key_track * 0.01f) : 1.0f;
  const float octaves = 5.0f * acc[dest_cutoff] + velocity * values[slot::VEL_CUTOFF];
  if (octaves != 0.0f) tracking = tracking * memo_exp2(memos[MEMO_CUTOFF_OCTAVES], in_shared(MEMO_CUTOFF_OCTAVES), octaves);
  m.cutoff = std::min(0.49f * fs,
                      std::max(10.0f, tracking * (values[slot::LFO1_CUTOFF] * lfo1 + env)));

  // 9. Quality: resonance in dB for low- and high-pass, the plain Q otherwise.
  const float r = std::clamp(values[slot::RES] + 16.0f * acc[dest_resonance], 0.1f, 16.0f);
  m.filter_q = values[slot::FILTER_TYPE] < 1.5f ? memo_pow(memos[MEMO_QUALITY], in_shared(MEMO_QUALITY), 10.0f, r / 20.0f) : r;

  // 10. Oscillator 2 level offset.
  m.osc_mix = acc[dest_osc_mix];

  // 11. Equal-power pan; no modulation and a centred one give the same gains.
  if (acc[dest_pan] != 0.0f) {
    const float angle = (std::clamp(acc[dest_pan], -1.0f, 1.0f) + 1.0f) * (PI_F / 4.0f);
    m.pan_left = std::cos(angle) * SQRT2_F;
    m.pan_right = std::sin(angle) * SQRT2_F;
  } else {
    m.pan_left = 1.0f;
    m.pan_right = 1.0f;
  }

  // 12. LFO rate multipliers: +100 % is four octaves faster.
  out.lfo1_rate_multiplier = acc[dest_lfo1_rate] != 0.0f ? std::exp2(4.0f * acc[dest_lfo1_rate]) : 1.0f;
  out.lfo2_rate_multiplier = acc[dest_lfo2_rate] != 0.0f ? std::exp2(4.0f * acc[dest_lfo2_rate]) : 1.0f;
  return out;
}

}  // namespace drovmere
