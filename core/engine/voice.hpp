#pragma once
// One of the engine's 16 voices, its per-period modulation snapshot, the
// LFO shapes and the per-sample filter and envelope steps.
//
// Everything here is plain data and pure functions; the audio thread calls
// all of it, nothing allocates.

#include <array>
#include <cstdint>

#include "core/base/numeric.hpp"
#include "core/dsp/oscillator.hpp"
#include "core/engine/oscillator_bank.hpp"

namespace drovmere {

// Frequency in Hz of MIDI note n: 440 x 2^((n - 69) / 12), single precision.
[[nodiscard]] float note_frequency(std::uint8_t note) noexcept;

enum class EnvelopeStage : std::uint8_t { attack = 0, decay = 1, sustain = 2, release = 3 };

// Topology-preserving state-variable filter: coefficients a1, a2, a3 and
// k = 1/Q, then the two integrator states. The idle filter has a1 1, k 1.
struct SvfState {
  float a1 = 1.0f;
  float a2 = 0.0f;
  float a3 = 0.0f;
  float k = 1.0f;
  float ic1eq = 0.0f;
  float ic2eq = 0.0f;

  friend bool operator==(const SvfState&, const SvfState&) = default;
};

// Filter types of `filter_type` and the engine's `filter_mode`.
enum FilterMode : std::uint8_t { lowpass = 0, highpass = 1, bandpass = 2, notch = 3 };

// Sets the coefficients for `cutoff` Hz and quality `q` at rate `fs`; the
// states are kept. Audio thread.
void svf_set_coefficients(SvfState& svf, float cutoff, float q, float fs) noexcept;

// Gives `to` the coefficients of `from` (a second filter at the same cutoff
// and quality, without a second tangent); the states are kept. Audio thread.
inline void svf_copy_coefficients(const SvfState& from, SvfState& to) noexcept {
  to.a1 = from.a1;
  to.a2 = from.a2;
  to.a3 = from.a3;
  to.k = from.k;
}

// One sample through the filter; returns the output of `mode` (0..3).
// Integrator states below 1e-20 in magnitude are flushed. Inline: every
// voice runs it once or twice per sample. Audio thread.
[[nodiscard]] inline float svf_process(SvfState& svf, float input, std::uint8_t mode) noexcept {
  const float e = input - svf.ic2eq;
  const float band = svf.a1 * svf.ic1eq + svf.a2 * e;
  const float low = svf.ic2eq + svf.a2 * svf.ic1eq + svf.a3 * e;
  svf.ic1eq = flush_tiny(2.0f * band - svf.ic1eq);
  svf.ic2eq = flush_tiny(2.0f * low - svf.ic2eq);
  switch (mode) {
    case FilterMode::lowpass:
      return low;
    case FilterMode::highpass:
      return input - svf.k * band - low;
    case FilterMode::bandpass:
      return svf.k * band;
    default:
      return input - svf.k * band;
  }
}

// One modulation snapshot of a voice; read per sample as a linear
// interpolation between the voice's snapshots at period start and end.
struct VoiceMod {
  float osc1_step = 0.0f;  // cycles per sample
  float osc2_step = 0.0f;
  float sub_step = 0.0f;
  float fm_step = 0.0f;
  float fm_depth = 0.0f;  // added to oscillator 1's step at full modulator swing
  float amp = 1.0f;
  float cutoff = 1000.0f;  // Hz
  float filter_q = 1.0f;
  float osc_mix = 0.0f;  // offset to the oscillator 2 level
  float pan_left = 1.0f;
  float pan_right = 1.0f;

  friend bool operator==(const VoiceMod&, const VoiceMod&) = default;
};

// A snapshot together with the two LFO rate multipliers of the matrix's
// "lfo1_rate" and "lfo2_rate" destinations (used for the phase advance only).
struct Modulation {
  VoiceMod mod;
  float lfo1_rate_multiplier = 1.0f;
  float lfo2_rate_multiplier = 1.0f;
};

struct Voice {
  std::uint64_t stamp = 0;       // start order: the engine's voice counter for this note
  std::uint64_t start_time = 0;  // clock at note start: time base of the note's envelopes
  SvfState svf_left{};
  SvfState svf_right{};
  std::uint64_t lfo_seed = 0;
  std::uint64_t period_start = 0;  // time of mod_start
  std::uint64_t period_end = 1;    // time of mod_end
  std::uint64_t glide_start = 0;
  float velocity = 0.0f;
  float peak = 0.0f;       // velocity-scaled envelope peak
  float frequency = 0.0f;  // Hz, the glide target
  float level = 0.0f;      // envelope level, 0..peak
  float release_step = 0.0f;
  // One lane per unison copy, as the oscillator banks read them; lanes past
  // the copy count (and the eighth, which only pads the bank) stay at 0.
  std::array<float, UNISON_LANES> osc1_phases{};
  std::array<float, UNISON_LANES> osc2_phases{};
  float sub_phase = 0.0f;
  float fm_phase = 0.0f;
  std::uint32_t noise_state = 0;
  std::uint32_t noise_count = 0;
  float lfo1_phase = 0.0f;
  std::uint32_t lfo1_cycle = 0;
  float lfo2_phase = 0.0f;
  std::uint32_t lfo2_cycle = 0;
  float amp_env_source = 0.0f;
  VoiceMod mod_start{};
  VoiceMod mod_end{};
  UnisonTable unison_start{};  // all ones while idle
  UnisonTable unison_end{};
  float glide_from = 0.0f;
  std::uint32_t glide_samples = 0;  // 0: no glide
  std::uint8_t note = 0;
  std::uint8_t unison_count = 1;
  EnvelopeStage stage = EnvelopeStage::release;
  bool active = false;
  bool sequencer_owned = false;

  // The modulation snapshot at sample `time` from the 79 slot values `values`
  // (period-start, period-end or interpolated), the two LFO outputs and the
  // amplitude-envelope source. Reads the note, velocity, frequency, start
  // time and glide fields only. Audio thread.
  [[nodiscard]] Modulation modulate(std::uint64_t time, const float* values, float lfo1,
                                    float lfo2, float amp_env_source_value,
                                    float fs) const noexcept;

  // The glided frequency at `time`: from glide_from towards frequency along a
  // geometric curve over glide_samples, then frequency. Audio thread.
  [[nodiscard]] float glided_frequency(std::uint64_t time) const noexcept;
};

// LFO output for shape (0 sine, 1 triangle, 2 saw, 3 square, 4 sample and
// hold, 5 and above smooth random), phase in cycles [0, 1), completed cycle
// count, the voice's LFO seed and the LFO number (0 or 1). Audio thread.
[[nodiscard]] float lfo_value(float shape, float phase, std::uint32_t cycle, std::uint64_t seed,
                              std::uint32_t lfo_number) noexcept;

// The random value of cycle `cycle` of LFO `lfo_number`, in [-1, 1).
[[nodiscard]] float lfo_random(std::uint32_t cycle, std::uint64_t seed,
                               std::uint32_t lfo_number) noexcept;

// Advances an LFO by `cycles` (may be negative): the whole part goes to the
// cycle count (saturating), the fraction stays as the phase. Audio thread.
void advance_lfo(float& phase, std::uint32_t& cycle, float cycles) noexcept;

// LFO rate in Hz: tempo-synced when the sync setting is not 0 (tempo in
// thousandths of a BPM), else the free rate. Audio thread.
[[nodiscard]] float lfo_rate_hz(float sync_setting, float free_rate, std::uint32_t tempo) noexcept;

}  // namespace drovmere
