#include "core/dsp/compressor.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace drovmere {
namespace {

constexpr float HALF_PI = 1.57079632679489661923f;

// Bisection of the knee rate: bounds of the search and the first trial value
// (not the midpoint), on a logarithmic scale.
constexpr double KNEE_RATE_LOW = 0.1;
constexpr double KNEE_RATE_HIGH = 10000.0;
constexpr double KNEE_RATE_FIRST = 5.0;
constexpr int KNEE_RATE_STEPS = 15;
// The slope is measured between knee_end and 0.1 % above it.
constexpr float SLOPE_PROBE = 1.001f;

// The release polynomial passes through 0.09, 0.16, 0.42 and 0.98 times a
// quarter of the sample rate at z = 0, 1, 2 and 3: a 5 dB rise takes 22.5 ms
// far below the target and 245 ms close to it.
constexpr auto RELEASE_POLY_QUARTER_SECONDS =
    std::to_array<float>({0.09f, 0.0059887f, 0.0504095f, 0.0126554f, 0.00094632f});
// Each release step raises the smoothed level by this many dB over P(z)
// samples.
constexpr float RELEASE_STEP_DB = 5.0f;

inline float to_db(float magnitude) noexcept { return 20.0f * std::log10(magnitude); }

// The output gain at smoothed level `level`: make-up x sin(level x pi/2).
inline float output_gain_at(float makeup, float level) noexcept { return makeup * std::sin(level * HALF_PI); }

}  // namespace

Compressor::Compressor(float rate)
    : lookahead_left(LOOKAHEAD_CAPACITY, 0.0f), lookahead_right(LOOKAHEAD_CAPACITY, 0.0f) {
  // The engine never runs below 8000 Hz.
  DROVMERE_CHECK(rate >= 8000.0f && rate < 1.0e9f);
  const float quarter_rate = rate / 4.0f;

  knee_start = std::pow(10.0f, -0.6f);
  knee_end = std::pow(10.0f, 0.9f);
  knee_end_db = 18.0f;
  slope_above = 1.0f / 12.0f;
  knee_rate = find_knee_rate();
  knee_end_out_db = to_db(knee_curve(knee_end, knee_rate));
  // 0 dBFS lies inside the knee; make-up restores 60 % of the reduction
  // there (in dB).
  makeup = std::pow(1.0f / knee_curve(1.0f, knee_rate), 0.6f);
  rise_samples = 0.0025f * rate;
  floor_rise = std::pow(10.0f, MIN_RISE_DB / rise_samples / 20.0f) - 1.0f;
  attack_samples = 0.003f * rate;
  for (std::size_t i = 0; i < release_poly.size(); ++i) {
    release_poly[i] = quarter_rate * RELEASE_POLY_QUARTER_SECONDS[i];
  }
  const std::size_t six_ms = static_cast<std::size_t>(LOOKAHEAD_SECONDS * rate);
  lookahead = std::min(six_ms, LOOKAHEAD_CAPACITY - 1);
  coefficient = 0.0f;
  smoothed_target = 0.0f;
  reset();
  // What process() remembers starts out as the true results for a wanted
  // gain and a smoothed level of 1.
  Remembered& r = remembered_;
  r.wanted_bits = std::bit_cast<std::uint32_t>(1.0f);
  r.reduction_db = MIN_RISE_DB;  // -20 log10(1) is -0, below the floor
  r.reduction_bits = std::bit_cast<std::uint32_t>(r.reduction_db);
  r.rise_samples_bits = std::bit_cast<std::uint32_t>(rise_samples);
  r.rise = floor_rise;
  r.level_bits = std::bit_cast<std::uint32_t>(smoothed_level);
  r.makeup_bits = std::bit_cast<std::uint32_t>(makeup);
  r.gain = output_gain();
}

float Compressor::find_knee_rate() const noexcept {
  // The slope is a difference of two nearly equal levels (about 0.0007 dB
  // apart at +7 dB); in single precision its rounding error is near 0.2 %,
  // enough to flip a late bisection decision and land on 0.48622 instead of
  // 0.48634. The search runs once per construction, so it runs in double
  // precision on the single-precision curve constants.
  const double start = knee_start;
  const double end = knee_end;
  const auto curve = [start](double p, double k) {
    return start + (1.0 - std::exp(-k * (p - start))) / k;
  };
  const auto db = [](double magnitude) { return 20.0 * std::log10(magnitude); };
  const double probe = static_cast<double>(SLOPE_PROBE) * end;
  const double probe_span_db = db(probe) - db(end);
  const double target_slope = slope_above;
  double lo = KNEE_RATE_LOW;
  double hi = KNEE_RATE_HIGH;
  double k = KNEE_RATE_FIRST;
  for (int step = 0; step < KNEE_RATE_STEPS; ++step) {
    const double slope = (db(curve(probe, k)) - db(curve(end, k))) / probe_span_db;
    // A slope below the target means the curve flattens too early: k too big.
    if (slope < target_slope) {
      hi = k;
    } else {
      lo = k;
    }
    k = std::sqrt(lo * hi);
  }
  return static_cast<float>(k);
}

void Compressor::reset() noexcept {
  std::fill(lookahead_left.begin(), lookahead_left.end(), 0.0f);
  std::fill(lookahead_right.begin(), lookahead_right.end(), 0.0f);
  read_pos = 0;
  // A sample written now is read back `lookahead` samples later.
  write_pos = lookahead;
  quiet_inputs = LOOKAHEAD_CAPACITY;
  instant_gain = 0.0f;
  smoothed_level = 1.0f;
  attack_peak_db = NO_ATTACK;
}

float Compressor::knee_curve(float peak, float k) const noexcept {
  return knee_start + (1.0f - std::exp(-k * (peak - knee_start))) / k;
}

float Compressor::static_curve(float peak) const noexcept {
  if (peak < knee_start) return peak;
  if (peak < knee_end) return knee_curve(peak, knee_rate);
  // At or above knee_end, and NaN: the 12:1 line that joins the knee.
  return std::pow(10.0f, ((to_db(peak) - knee_end_db) * slope_above + knee_end_out_db) / 20.0f);
}

float Compressor::output_gain() const noexcept {
  return output_gain_at(makeup, smoothed_level);
}

void Compressor::update_period() noexcept {
  // The same running values give the same period values (as while the gain
  // rests): the arcsine, logarithm and power are not taken again.
  PeriodMemo& m = remembered_period_;
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  if (m.valid && bits(instant_gain) == m.gain_bits && bits(smoothed_level) == m.level_bits &&
      bits(attack_peak_db) == m.peak_bits) {
    instant_gain = m.gain;
    smoothed_target = m.target;
    coefficient = m.coefficient;
    attack_peak_db = m.peak;
    return;
  }
  m.valid = true;
  m.gain_bits = bits(instant_gain);
  m.level_bits = bits(smoothed_level);
  m.peak_bits = bits(attack_peak_db);
  update_period_values();
  m.gain = instant_gain;
  m.target = smoothed_target;
  m.coefficient = coefficient;
  m.peak = attack_peak_db;
}

void Compressor::update_period_values() noexcept {
  if (!std::isfinite(instant_gain)) instant_gain = 1.0f;
  const float x = std::asin(instant_gain) / HALF_PI;
  smoothed_target = x;
  const float distance_db = to_db(smoothed_level / x);

  if (x > smoothed_level) {
    // Release: the smoothed level is below its target.
    attack_peak_db = NO_ATTACK;
    const float d = std::isfinite(distance_db) ? distance_db : -1.0f;
    const float z = (std::min(std::max(d, -12.0f), 0.0f) + 12.0f) / 4.0f;
    const float* c = release_poly.data();
    const float p = c[0] + c[1] * z + c[2] * (z * z) + c[3] * (z * z * z) + c[4] * (z * z * z * z);
    coefficient = std::pow(10.0f, (RELEASE_STEP_DB / p) / 20.0f);
  } else {
    // Attack or hold: the speed follows the largest overshoot of this attack.
    const float d = std::isfinite(distance_db) ? distance_db : 1.0f;
    if (attack_peak_db == NO_ATTACK || d > attack_peak_db) attack_peak_db = d;
    coefficient = 1.0f - std::pow(0.25f / std::max(attack_peak_db, 0.5f), 1.0f / attack_samples);
  }
}

namespace {

// One step of the instant gain from `gain` towards `wanted` at `rise`.
inline float instant_gain_step(float gain, float wanted, float rise) noexcept {
  float next = gain + (wanted - gain) * (gain < wanted ? rise : 1.0f);
  next = next < 1.0f ? next : 1.0f;  // std::fmin(next, 1.0f): a NaN gives 1 too
  return std::isfinite(next) ? next : 1.0f;
}

// One step of the smoothed level from `level` with this period's
// coefficient and target.
inline float smoothed_level_step(float level, float coefficient, float target) noexcept {
  if (coefficient < 1.0f) return level + coefficient * (target - level);
  return std::min(coefficient * level, 1.0f);
}

}  // namespace

float Compressor::next_instant_gain(float wanted, float rise) const noexcept {
  return instant_gain_step(instant_gain, wanted, rise);
}

float Compressor::next_smoothed_level() const noexcept {
  return smoothed_level_step(smoothed_level, coefficient, smoothed_target);
}

bool Compressor::at_rest_in_silence() const noexcept {
  if (quiet_inputs < lookahead) return false;
  // Silence wants a gain of 1; the instant gain may rest just below it,
  // where its rise no longer moves it by a unit in the last place.
  // A wanted gain of 1 asks for no reduction, so it rises at the floor
  // rate. The output gain's check is remembered with the bits it came from
  // (silence asks the same of it segment after segment).
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  const float wanted = 1.0f;
  RestMemo& m = rest_memo_;
  if (!m.valid || m.level_bits != bits(smoothed_level) || m.makeup_bits != bits(makeup)) {
    m.gain_finite = std::isfinite(output_gain());
    m.level_bits = bits(smoothed_level);
    m.makeup_bits = bits(makeup);
  }
  m.valid = true;
  return bits(next_instant_gain(wanted, floor_rise)) == bits(instant_gain) &&
         bits(next_smoothed_level()) == bits(smoothed_level) && m.gain_finite;
}

void Compressor::skip_silence(std::size_t frames) noexcept {
  // With +0 in: the peak is 0 and the wanted gain 1, at which the instant
  // gain repeats itself, and so does the smoothed level; every read finds a
  // +0 written at least `lookahead` samples before, and +0 x g is +0.
  for (std::size_t t = 0; t < frames; ++t) {
    lookahead_left[write_pos] = 0.0f;
    lookahead_right[write_pos] = 0.0f;
    read_pos = (read_pos + 1) & LOOKAHEAD_MASK;
    write_pos = (write_pos + 1) & LOOKAHEAD_MASK;
  }
  quiet_inputs += frames;
}

void Compressor::process_block(const float* mix_left, const float* mix_right, float* out_left, float* out_right,
                               std::size_t frames) noexcept {
  // The running values in locals for the block (the per-sample chain from
  // one gain to the next then stays in registers), stored back after it.
  float* const ahead_left = lookahead_left.data();
  float* const ahead_right = lookahead_right.data();
  std::size_t read = read_pos;
  std::size_t write = write_pos;
  std::uint64_t quiet_count = quiet_inputs;
  float gain = instant_gain;
  float level = smoothed_level;
  Remembered r = remembered_;
  const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
  for (std::size_t t = 0; t < frames; ++t) {
    const float in_left = mix_left[t];
    const float in_right = mix_right[t];
    ahead_left[write] = in_left;
    ahead_right[write] = in_right;
    quiet_count = (bits(in_left) | bits(in_right)) == 0 ? quiet_count + 1 : 0;

    // fmax takes the other operand when one is NaN, so a NaN channel does
    // not capture the detector. Both are magnitudes (no -0), so it is:
    //   left > right ? left : (right is NaN ? left : right)
    const float left_peak = std::fabs(in_left);
    const float right_peak = std::fabs(in_right);
    const float peak = left_peak > right_peak ? left_peak : (right_peak != right_peak ? left_peak : right_peak);
    // Below the knee the curve is the peak itself, and peak / peak is 1.
    const float wanted = peak <= SILENCE_PEAK || peak < knee_start ? 1.0f : static_curve(peak) / peak;

    // Rise rate: the wanted reduction in dB (at least 2) spread over
    // rise_samples, as a fraction per sample. Only a rising gain reads it.
    float rise = 0.0f;
    if (gain < wanted) {
      if (wanted < FLOOR_RISE_GAIN && bits(wanted) != r.wanted_bits) {
        r.wanted_bits = bits(wanted);
        r.reduction_db = std::fmax(-to_db(wanted), MIN_RISE_DB);
      }
      const float reduction_db = wanted < FLOOR_RISE_GAIN ? r.reduction_db : MIN_RISE_DB;
      if (bits(reduction_db) != r.reduction_bits || bits(rise_samples) != r.rise_samples_bits) {
        r.reduction_bits = bits(reduction_db);
        r.rise_samples_bits = bits(rise_samples);
        r.rise = std::pow(10.0f, reduction_db / rise_samples / 20.0f) - 1.0f;
      }
      rise = r.rise;
    }
    gain = instant_gain_step(gain, wanted, rise);
    level = smoothed_level_step(level, coefficient, smoothed_target);
    if (bits(level) != r.level_bits || bits(makeup) != r.makeup_bits) {
      r.level_bits = bits(level);
      r.makeup_bits = bits(makeup);
      r.gain = output_gain_at(makeup, level);
    }
    const float g = r.gain;

    const float delayed_left = ahead_left[read];
    const float delayed_right = ahead_right[read];
    read = (read + 1) & LOOKAHEAD_MASK;
    write = (write + 1) & LOOKAHEAD_MASK;
    out_left[t] = flush_tiny(delayed_left * g);
    out_right[t] = flush_tiny(delayed_right * g);
  }
  read_pos = read;
  write_pos = write;
  quiet_inputs = quiet_count;
  instant_gain = gain;
  smoothed_level = level;
  remembered_ = r;
}

StereoSample Compressor::process(StereoSample mix) noexcept {
  StereoSample out;
  process_block(&mix.left, &mix.right, &out.left, &out.right, 1);
  return out;
}

}  // namespace drovmere
