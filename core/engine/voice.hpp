#pragma once
// One of the engine's 16 voices and its per-period modulation snapshot.
//
// Everything here is plain data and pure functions; the audio thread calls
// all of it, nothing allocates.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/base/numeric.hpp"
#include "core/dsp/envelope.hpp"
#include "core/dsp/lfo.hpp"
#include "core/dsp/oscillator.hpp"
#include "core/dsp/svf.hpp"

namespace drovmere {

// Frequency in Hz of MIDI note n: 440 x 2^((n - 69) / 12), single precision.
[[nodiscard]] float note_frequency(std::uint8_t note) noexcept;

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

// The last result of one costly function call (exp2f or powf) with the bit
// patterns of its arguments: a call whose arguments repeat them gets the
// result the function gave, which is the one it would give again.
struct FunctionMemo {
  std::uint32_t x_bits = 0;
  std::uint32_t y_bits = 0;
  float result = 0.0f;
  bool valid = false;
};

// The call sites of Voice::modulate that remember their last result.
enum ModulationMemo : std::size_t {
  MEMO_PITCH_1,
  MEMO_PITCH_2,
  MEMO_PITCH_SUB,
  MEMO_FM_FALL,
  MEMO_CUTOFF_ENV,
  MEMO_KEY_TRACK,
  MEMO_CUTOFF_OCTAVES,
  MEMO_QUALITY,
  MEMO_COUNT
};
using FunctionMemos = std::array<FunctionMemo, MEMO_COUNT>;

// Which inputs of Voice::modulate besides the slot values can move its
// result, for given slot values. An LFO whose three depths are 0 and that
// no active matrix row reads enters only as 0 x LFO, a zero that every sum
// it meets absorbs (exp2 of either zero is 1; 1 + a zero is 1; a zero plus
// the positive cutoff envelope is that envelope), and an envelope source no
// row reads is not read at all: their values need not be known. The FM
// fall is read only where the FM index can be above 0.
struct ModulationUse {
  bool lfo1 = true;
  bool lfo2 = true;
  bool amp_env = true;
  bool fm = true;
};
[[nodiscard]] ModulationUse modulation_use(const float* values) noexcept;

// The inputs of a voice's last period-end modulate call besides the slot
// values, and its result: the next period's start snapshot has the same
// inputs when nothing moved in between, and then it is this result. So has
// the next period's end snapshot, at a later time, when both times lie past
// every envelope and glide of the note (`settled`). The engine checks the
// slot values and the period (`epoch`); inputs the slot values leave unused
// (ModulationUse) are not compared.
struct SnapshotMemo {
  bool valid = false;
  std::uint64_t epoch = 0;  // the engine's modulation update that made it
  std::uint64_t time = 0;
  bool settled = false;  // Voice::settled at `time`
  std::uint32_t lfo1_bits = 0;
  std::uint32_t lfo2_bits = 0;
  std::uint32_t source_bits = 0;
  std::uint32_t fs_bits = 0;
  // The voice fields modulate reads, as they were.
  std::uint8_t note = 0;
  std::uint32_t velocity_bits = 0;
  std::uint32_t frequency_bits = 0;
  std::uint32_t glide_from_bits = 0;
  std::uint32_t glide_samples = 0;
  std::uint64_t start_time = 0;
  std::uint64_t glide_start = 0;
  Modulation result{};
};

// The last value one of a voice's LFOs gave and the bit patterns it was read
// at: the same shape at the same phase and cycle (with the voice's own seed)
// gives the same value, so a period's start reading, which repeats the last
// period's end reading while nothing moved, is not computed again.
struct LfoMemo {
  bool valid = false;
  std::uint32_t shape_bits = 0;
  std::uint32_t phase_bits = 0;
  std::uint32_t cycle = 0;
  float value = 0.0f;
};

struct Voice {
  std::uint64_t stamp = 0;       // start order: the engine's voice counter for this note
  std::uint64_t start_time = 0;  // clock at note start: time base of the note's envelopes
  SvfState svf_left{};
  SvfState svf_right{};
  // Bit patterns of the cutoff and quality svf_left's coefficients were
  // last computed from: while both repeat, the coefficients would come out
  // the same, so the tangent is skipped. Set wherever the coefficients are.
  std::uint32_t filter_cutoff_bits = 0;
  std::uint32_t filter_q_bits = 0;
  std::uint64_t lfo_seed = 0;
  std::uint64_t period_start = 0;  // time of mod_start
  std::uint64_t period_end = 1;    // time of mod_end
  std::uint64_t glide_start = 0;
  float velocity = 0.0f;
  float frequency = 0.0f;  // Hz, the glide target
  Envelope envelope{};     // amplitude: velocity-scaled peak, level 0..peak, stage
  // One phase per unison copy; those past the copy count stay at 0.
  std::array<float, MAX_UNISON> osc1_phases{};
  std::array<float, MAX_UNISON> osc2_phases{};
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
  bool active = false;
  bool sequencer_owned = false;
  // modulate's remembered results (a cache, not state: any content gives
  // the same snapshots). Filled by the const modulate, hence mutable.
  mutable FunctionMemos memos{};
  SnapshotMemo end_memo{};
  std::array<LfoMemo, 2> lfo_memos{};

  // lfo_value of LFO `lfo_number` (0 or 1) in `shape` at the voice's phase
  // and cycle of that LFO, remembered in lfo_memos. Audio thread.
  [[nodiscard]] float lfo(std::uint32_t lfo_number, float shape) noexcept {
    const float phase = lfo_number == 0 ? lfo1_phase : lfo2_phase;
    const std::uint32_t cycle = lfo_number == 0 ? lfo1_cycle : lfo2_cycle;
    LfoMemo& memo = lfo_memos[lfo_number];
    const auto shape_bits = std::bit_cast<std::uint32_t>(shape);
    const auto phase_bits = std::bit_cast<std::uint32_t>(phase);
    if (memo.valid && memo.shape_bits == shape_bits && memo.phase_bits == phase_bits && memo.cycle == cycle) {
      return memo.value;
    }
    memo.valid = true;
    memo.shape_bits = shape_bits;
    memo.phase_bits = phase_bits;
    memo.cycle = cycle;
    memo.value = lfo_value(shape, phase, cycle, lfo_seed, lfo_number);
    return memo.value;
  }

  // The memo of a modulate call at `time` with these inputs (the slot values
  // aside) and its result. Audio thread.
  [[nodiscard]] SnapshotMemo snapshot_memo(std::uint64_t epoch, std::uint64_t time, bool settled_then, float lfo1,
                                           float lfo2, float amp_env_source_value, float fs,
                                           const Modulation& result) const noexcept;
  // Whether `memo` was made for these inputs (the slot values aside, and
  // those `use` leaves unused), at this time or, when the memo's time and
  // this one are both settled, at any. Audio thread.
  [[nodiscard]] bool memo_fits(const SnapshotMemo& memo, std::uint64_t epoch, std::uint64_t time, bool settled_now,
                               float lfo1, float lfo2, float amp_env_source_value, float fs,
                               const ModulationUse& use) const noexcept;

  // Whether modulate at `time` with `values` (whose use is `use`) no longer
  // depends on the time: the filter envelope has run its decay, the pitch
  // envelope too (or has no depth), the FM fall too (where FM can sound),
  // and no glide is under way. Each test is modulate's own expression
  // reaching its end value, so every later time gives the same snapshot
  // for the same other inputs. Audio thread.
  [[nodiscard]] bool settled(std::uint64_t time, const float* values, const ModulationUse& use,
                             float fs) const noexcept;

  // The modulation snapshot at sample `time` from the 79 slot values `values`
  // (period-start, period-end or interpolated), the two LFO outputs and the
  // amplitude-envelope source. Reads the note, velocity, frequency, start
  // time and glide fields only. `shared`, when given, remembers results
  // for all the voices of an engine besides each voice's own `memos`.
  // Audio thread.
  [[nodiscard]] Modulation modulate(std::uint64_t time, const float* values, float lfo1, float lfo2,
                                    float amp_env_source_value, float fs,
                                    FunctionMemos* shared = nullptr) const noexcept;

  // The glided frequency at `time`: from glide_from towards frequency along a
  // geometric curve over glide_samples, then frequency. Audio thread.
  [[nodiscard]] float glided_frequency(std::uint64_t time) const noexcept;
};

}  // namespace drovmere
