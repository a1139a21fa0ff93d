#pragma once
// The step sequencer's plain records (a note of a step, a step, a pattern, the
// bank, a whole sequence), the limits of tempo and meter, and the sequencer's
// own playing state.
//
// Every record is a fixed-size plain value, copied whole. Patches, patch files
// and editor messages carry the same records; the sequencer keeps its own copy
// of the bank in one heap block made when it is built.

#include <array>
#include <cstdint>
#include <memory>

namespace drovmere {

// Ticks to the whole note; ticks per step = TICKS_PER_WHOLE_NOTE / division.
inline constexpr std::uint32_t TICKS_PER_WHOLE_NOTE = 3840;
inline constexpr std::size_t NOTES_PER_STEP = 8;
inline constexpr std::size_t STEPS_PER_PATTERN = 64;
inline constexpr std::size_t PATTERN_COUNT = 8;
inline constexpr std::size_t CHAIN_CAPACITY = 16;
inline constexpr std::size_t HELD_NOTE_CAPACITY = 64;
// The sequencer's seed after construction and reset.
inline constexpr std::uint64_t INITIAL_SEED = 0x5eed;
// Thousandths of a beat per minute: 120 BPM.
inline constexpr std::uint32_t INITIAL_TEMPO = 120000;
// The tempo range a sequence plays at, thousandths of a BPM: patches are read
// into it, and tempos given to the sequencer (by the editor or a host) are
// held to it.
inline constexpr std::uint32_t MIN_TEMPO = 20000;
inline constexpr std::uint32_t MAX_TEMPO = 400000;
// A meter is `beats` beats of a whole note divided by `unit`: 4/4 at first,
// at most 32 beats, and a unit that is a power of two up to 32.
inline constexpr std::uint8_t INITIAL_METER_BEATS = 4;
inline constexpr std::uint8_t INITIAL_METER_UNIT = 4;
inline constexpr std::uint8_t MAX_METER_BEATS = 32;
inline constexpr std::uint8_t MAX_METER_UNIT = 32;

// Whether the sequencer can count bars in this meter (see above). Any thread.
[[nodiscard]] constexpr bool valid_meter(std::uint8_t beats, std::uint8_t unit) noexcept {
  const bool power_of_two = unit != 0 && (unit & (unit - 1)) == 0;
  return beats >= 1 && beats <= MAX_METER_BEATS && power_of_two && unit <= MAX_METER_UNIT;
}

// What a key from MIDI input or the editor does while the sequencer runs:
// transposes it (the key's distance from middle C), restarts it, or nothing.
// The options of the MIDI-in mode parameter, in this order.
enum class MidiInMode : std::uint8_t { transpose = 0, retrigger = 1, ignore = 2 };
// "No planned time": a wake time or off time that never comes.
inline constexpr std::uint64_t NO_TIME = UINT64_MAX;

// One note of a step. Writers keep velocity 0..1, length 1..512 steps,
// gate 1..1000 thousandths, pitch 0..127 and the flag bytes 0 or 1.
struct StepNote {
  float velocity = 0.8f;
  std::uint16_t length = 1;
  std::uint16_t gate = 500;
  std::uint8_t pitch = 0;
  std::uint8_t accent = 0;
  std::uint8_t slide = 0;

  friend bool operator==(const StepNote&, const StepNote&) = default;
};

// One step: up to eight notes (only the first `note_count` count), its chance
// in percent and its hit count. Clearing a step writes a default Step whole.
struct Step {
  std::array<StepNote, NOTES_PER_STEP> notes{};
  std::uint8_t note_count = 0;
  std::uint8_t probability = 100;
  std::uint8_t ratchets = 1;
  std::uint8_t random_ratchets = 0;

  friend bool operator==(const Step&, const Step&) = default;
};

// 64 steps and their timing: `division` steps per whole note (a divisor of
// 3840 from 1 to 256), `swing` in thousandths of a step (delays odd steps),
// `length` steps played before the chain moves on (1..64).
struct Pattern {
  std::array<Step, STEPS_PER_PATTERN> steps{};
  std::uint16_t division = 16;
  std::uint16_t swing = 0;
  std::uint8_t length = 16;

  friend bool operator==(const Pattern&, const Pattern&) = default;
};

using PatternBank = std::array<Pattern, PATTERN_COUNT>;

// A whole sequence: the bank, the chain of pattern numbers (entries beyond
// `chain_length` are ignored), the seed of the chance and hit draws, the tempo
// in thousandths of a BPM and the meter (`meter_beats` beats of a whole note
// divided by `meter_unit`). Defaults are those of a freshly reset sequencer.
struct Sequence {
  PatternBank patterns{};
  std::array<std::uint8_t, CHAIN_CAPACITY> chain{};
  std::uint64_t chain_length = 1;
  std::uint64_t seed = INITIAL_SEED;
  std::uint32_t tempo = INITIAL_TEMPO;
  std::uint8_t meter_beats = INITIAL_METER_BEATS;
  std::uint8_t meter_unit = INITIAL_METER_UNIT;

  friend bool operator==(const Sequence&, const Sequence&) = default;
};

// One scheduled step whose hits are still being fired. Idle when
// `ratchet_index` is not below `ratchets`. Hit k is due at
// start_time + (end_time - start_time) * k / ratchets (whole numbers).
struct StepSlot {
  std::array<StepNote, NOTES_PER_STEP> notes{};
  std::uint64_t step_counter = 0;
  std::array<std::uint64_t, NOTES_PER_STEP> note_off_times{};
  std::uint64_t start_time = 0;
  std::uint64_t end_time = 0;
  std::uint8_t note_count = 0;
  std::uint8_t ratchets = 0;
  std::uint8_t ratchet_index = 0;

  [[nodiscard]] bool idle() const noexcept { return ratchet_index >= ratchets; }
  friend bool operator==(const StepSlot&, const StepSlot&) = default;
};

// A note the sequencer started and has not ended yet. A voice whose stamp no
// longer equals `voice_stamp` has been taken over and is left alone.
struct SequencerHeldNote {
  std::uint64_t voice_stamp = 0;
  std::uint64_t off_time = 0;  // NO_TIME for a slide note waiting for the next step
  std::uint64_t step_counter = 0;
  std::uint8_t voice = 0;
  std::uint8_t pitch = 0;  // sounding pitch, transposition included
  std::uint8_t note_index = 0;
  std::uint8_t slide = 0;

  friend bool operator==(const SequencerHeldNote&, const SequencerHeldNote&) = default;
};

// The step last scheduled, for the status display.
struct PlayingStep {
  std::uint64_t chain_index = 0;
  std::uint64_t step = 0;
  std::uint64_t step_counter = 0;
  std::uint8_t pattern = 0;
  std::uint8_t present = 0;

  friend bool operator==(const PlayingStep&, const PlayingStep&) = default;
};

// The sequencer's playing state. Built once with the sequencer (the bank is
// its only heap block); reset() returns every field to its initial value and
// frees nothing, so the audio thread may call it.
struct SequencerState {
  // Allocates the bank (default patterns).
  SequencerState();

  SequencerState(SequencerState&&) noexcept = default;
  SequencerState& operator=(SequencerState&&) noexcept = default;

  // Every field back to the value its declaration below gives it; the bank's
  // patterns become default patterns. No allocation. Audio thread.
  void reset() noexcept;

  std::unique_ptr<PatternBank> patterns;
  std::array<std::uint8_t, CHAIN_CAPACITY> chain{};
  std::uint64_t chain_length = 1;
  std::uint64_t seed = INITIAL_SEED;
  std::uint32_t tempo = INITIAL_TEMPO;         // as last set; synced LFOs and delay follow it
  std::uint32_t anchor_tempo = INITIAL_TEMPO;  // in force since the anchor point
  std::uint8_t meter_beats = INITIAL_METER_BEATS;
  std::uint8_t meter_unit = INITIAL_METER_UNIT;
  std::int16_t transpose = 0;  // semitones added to every step pitch
  MidiInMode midi_in_mode = MidiInMode::transpose;
  bool running = false;
  std::uint64_t anchor_sample = 0;
  std::uint64_t anchor_tick = 0;
  std::uint64_t next_step_time = 0;
  std::uint64_t next_step_tick = 0;  // without swing
  std::uint64_t chain_index = 0;
  std::uint64_t step_index = 0;
  std::uint64_t step_counter = 0;  // steps scheduled since the chain's start
  std::uint64_t playing_tick = 0;
  PlayingStep playing_step{};
  std::array<StepSlot, 2> step_slots{};
  std::array<SequencerHeldNote, HELD_NOTE_CAPACITY> held_notes{};
  std::uint64_t held_count = 0;
  std::uint64_t wake_time = NO_TIME;
  bool following_host = false;
  std::uint64_t host_anchor_sample = 0;
  double host_anchor_position = 0.0;  // milli-ticks
  double host_tempo = 120.0;          // BPM
  double host_tempo_ramp = 0.0;       // BPM per sample
  double host_ramp_estimate = 0.0;
  double position_offset = 0.0;  // milli-ticks

 private:
  // Takes over an existing bank; the rest as declared. No allocation.
  explicit SequencerState(std::unique_ptr<PatternBank> bank) noexcept;
};

// Writes the demo content into `bank` (which should hold default patterns)
// and the demo chain into `chain` / `chain_length`; returns the demo seed.
std::uint64_t write_demo_content(PatternBank& bank, std::array<std::uint8_t, CHAIN_CAPACITY>& chain,
                                 std::uint64_t& chain_length) noexcept;

}  // namespace drovmere
