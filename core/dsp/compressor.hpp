#pragma once
// The output compressor: 6 ms of look-ahead, a fixed soft-knee curve with
// make-up gain, and a gain smoothed in two stages. An instantaneous gain
// falls at once and rises at a rate set by how much reduction is wanted; a
// smoothed level, held as the arcsine of the gain, follows it with an attack
// speed set by how far the gain must fall and a release speed set by how far
// below its target it is. There are no user controls: the curve and timing
// are constants derived from the sample rate.
//
// All levels are linear sample magnitudes with 1.0 = 0 dBFS; dB values are
// 20 log10 of them.
//
// Construction allocates the two look-ahead buffers; nothing else allocates.
// Every member function other than the constructor is noexcept and runs on
// the audio thread.

#include "core/dsp/stereo_sample.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace drovmere {

struct Compressor {
  // Look-ahead buffer capacity; a power of two so positions wrap by masking.
  static constexpr std::size_t LOOKAHEAD_CAPACITY = 4096;
  static constexpr std::size_t LOOKAHEAD_MASK = LOOKAHEAD_CAPACITY - 1;
  static_assert((LOOKAHEAD_CAPACITY & LOOKAHEAD_MASK) == 0, "capacity must be a power of two");
  // Look-ahead in seconds: the gain can start falling before a peak leaves.
  static constexpr float LOOKAHEAD_SECONDS = 0.006f;
  // Peaks at or below this (-80 dB) want no gain change.
  static constexpr float SILENCE_PEAK = 0.0001f;
  // Marks "no attack in progress" in `attack_peak_db`.
  static constexpr float NO_ATTACK = -1.0f;
  // Least reduction, in dB, a rising gain is spread over rise_samples with:
  // smaller reductions still rise at the 2 dB rate, so a gain just below its
  // target does not crawl.
  static constexpr float MIN_RISE_DB = 2.0f;
  // From this wanted gain up (10^(-2/20), rounded up to the first float
  // where it holds), a reduction max(-20 log10(g), 2) is its floor of 2 dB:
  // checked for every float from here to 1 by the compressor's test (and
  // above 1 the logarithm is not negative). The rise then needs no
  // logarithm.
  static constexpr float FLOOR_RISE_GAIN = 0.794328272f;

  // Derives the curve and timing constants for `sample_rate` (Hz, at least
  // 8000), allocates the look-ahead buffers and sets the running state as
  // `reset` does, with `coefficient` and `smoothed_target` 0. Allocates; not
  // for the audio thread.
  explicit Compressor(float sample_rate);

  // Clears both look-ahead buffers and returns the positions, `instant_gain`,
  // `smoothed_level` and `attack_peak_db` to their start values; the
  // constants, `coefficient` and `smoothed_target` stay (the next period
  // update sets those). Audio thread.
  void reset() noexcept;

  // Once per control period, before its samples: sets `smoothed_target` from
  // `instant_gain` and chooses `coefficient`, a release factor above 1 or an
  // attack fraction below 1. Audio thread.
  void update_period() noexcept;

  // One sample: takes the mixed left and right samples (already summed and
  // flushed), stores them in the look-ahead buffers, updates both gain
  // stages from their peak and returns the pair that leaves the buffers
  // `lookahead` samples later, scaled by the gain. Audio thread.
  StereoSample process(StereoSample mix) noexcept;

  // process() for `frames` samples: (mix_left[t], mix_right[t]) in, the
  // pair out at out_left[t] and out_right[t]. Audio thread.
  void process_block(const float* mix_left, const float* mix_right, float* out_left, float* out_right,
                     std::size_t frames) noexcept;

  // The knee curve C(p) = knee_start + (1 - exp(-k (p - knee_start))) / k
  // for knee rate k: slope 1 at knee_start, bending towards horizontal. Any
  // thread.
  [[nodiscard]] float knee_curve(float peak, float k) const noexcept;

  // The static curve T(p): the output magnitude wanted for input peak p,
  // before make-up. Unity below knee_start, the knee curve up to knee_end,
  // then a ratio of 12:1 (also for NaN). Any thread.
  [[nodiscard]] float static_curve(float peak) const noexcept;

  // The gain G = makeup x sin(smoothed_level x pi/2) applied to the sample
  // leaving the look-ahead buffers. Any thread.
  [[nodiscard]] float output_gain() const noexcept;

  // Constants, set by the constructor.
  std::size_t lookahead = 0;     // samples: min(trunc(0.006 fs), 4095)
  float knee_start = 0.0f;       // 10^-0.6 (-12 dB): the knee begins
  float knee_end = 0.0f;         // 10^0.9 (+18 dB): the 12:1 line begins
  float knee_end_db = 0.0f;      // 18
  float knee_end_out_db = 0.0f;  // 20 log10 C(knee_end), about 7.0767
  float slope_above = 0.0f;      // 1/12: dB out per dB in above the knee
  float knee_rate = 0.0f;        // k of the knee curve, about 0.4863
  float makeup = 0.0f;           // (1 / C(1))^0.6, about 1.0806
  float rise_samples = 0.0f;     // 0.0025 fs
  float floor_rise = 0.0f;       // 10^(MIN_RISE_DB / rise_samples / 20) - 1
  float attack_samples = 0.0f;   // 0.003 fs
  // Release polynomial P(z) = c0 + c1 z + c2 z^2 + c3 z^3 + c4 z^4, the
  // samples over which the smoothed level rises by 5 dB; z runs from 0
  // (12 dB or more below the target) to 3 (at the target).
  std::array<float, 5> release_poly{};

  // Running state.
  std::vector<float> lookahead_left;   // LOOKAHEAD_CAPACITY samples
  std::vector<float> lookahead_right;  // LOOKAHEAD_CAPACITY samples
  std::size_t read_pos = 0;
  std::size_t write_pos = 0;
  float instant_gain = 0.0f;     // 0..1
  float smoothed_level = 1.0f;   // gain in the arcsine domain, 0..1
  float attack_peak_db = NO_ATTACK;
  float coefficient = 0.0f;      // per-sample smoothing factor of this period
  float smoothed_target = 0.0f;  // arcsine-domain value of instant_gain

  // Whether samples of +0 input would leave the compressor as it is and
  // give +0: the look-ahead holds +0 wherever they read (the last
  // `lookahead` inputs were +0), the instant gain and the smoothed level are
  // fixed points of their steps (for a wanted gain of 1 and this period's
  // coefficient) and the output gain is finite. Audio thread.
  [[nodiscard]] bool at_rest_in_silence() const noexcept;

  // `frames` samples of +0 input when at_rest_in_silence(): writes the +0s
  // and moves the positions, as process() would; each output is +0.
  // Audio thread.
  void skip_silence(std::size_t frames) noexcept;

  // How many inputs in a row (at least) were +0 in both channels.
  std::uint64_t quiet_inputs = 0;

  // The knee rate k for which the knee curve's slope just above knee_end is
  // 1/12 dB per dB, found by 15 steps of bisection on a logarithmic scale.
  [[nodiscard]] float find_knee_rate() const noexcept;

 private:
  // One step of the instant gain towards `wanted` at `rise`, and of the
  // smoothed level, as process() takes them.
  [[nodiscard]] float next_instant_gain(float wanted, float rise) const noexcept;
  [[nodiscard]] float next_smoothed_level() const noexcept;

  // The last results of process()'s costly functions, with the bit patterns
  // of their arguments: while an argument repeats (the wanted gain stays 1
  // below the silence peak, the smoothed level rests at 1), the result is
  // reused, and it is the one the function would give again.
  struct Remembered {
    std::uint32_t wanted_bits = 0;
    float reduction_db = 0.0f;  // fmax(-to_db(wanted), 2)
    std::uint32_t reduction_bits = 0;
    std::uint32_t rise_samples_bits = 0;
    float rise = 0.0f;  // 10^(reduction_db / rise_samples / 20) - 1
    std::uint32_t level_bits = 0;
    std::uint32_t makeup_bits = 0;
    float gain = 0.0f;  // output_gain()
  };
  Remembered remembered_;

  // update_period's last inputs (bit patterns) and what it made of them.
  struct PeriodMemo {
    bool valid = false;
    std::uint32_t gain_bits = 0;
    std::uint32_t level_bits = 0;
    std::uint32_t peak_bits = 0;
    float gain = 0.0f;
    float target = 0.0f;
    float coefficient = 0.0f;
    float peak = 0.0f;
  };
  PeriodMemo remembered_period_;
  // at_rest_in_silence's output-gain check, with the bits it came from (a
  // cache: the const query fills it).
  struct RestMemo {
    bool valid = false;
    std::uint32_t level_bits = 0;
    std::uint32_t makeup_bits = 0;
    bool gain_finite = false;
  };
  mutable RestMemo rest_memo_;
  // update_period's computation.
  void update_period_values() noexcept;
};

}  // namespace drovmere
