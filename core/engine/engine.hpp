#pragma once
// The synthesiser core: 16 voices, 79 smoothed parameter slots, the
// fixed-capacity parameter-event queue and note-event ring, the oscillator
// tables, the sequencer's state and the effect chain's state (drive, delay,
// reverb, output compressor).
//
// Threads: the engine lives on the audio thread. Construction (and the
// reference loaders) run on whichever thread holds the plug-in lock; every
// other member function is called by the audio thread only, is noexcept,
// takes no lock and never allocates. Only the constructor allocates.
//
// The engine is a record: its fields are public so that the plug-in can read
// the few it reports between renders (clock, ring indices, sequencer
// position, tempo, meter, transpose, running, dropped_param_events) and the
// sequencer and effect code can work on them in place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/dsp/compressor.hpp"
#include "core/dsp/delay.hpp"
#include "core/dsp/drive.hpp"
#include "core/dsp/oscillator.hpp"
#include "core/dsp/reverb.hpp"
#include "core/engine/param_slots.hpp"
#include "core/engine/voice.hpp"
#include "core/params/param_table.hpp"
#include "core/seq/sequence.hpp"

namespace drovmere {

// Samples per control period: parameters, modulation and the compressor's
// smoothing are updated where clock mod 32 = 0.
inline constexpr std::uint64_t CONTROL_PERIOD = 32;
inline constexpr std::size_t VOICE_COUNT = 16;
inline constexpr std::size_t PARAM_EVENT_CAPACITY = 512;
inline constexpr std::size_t NOTE_EVENT_CAPACITY = 512;
// Lowest sample rate an engine runs at; lower requests are raised to it.
inline constexpr std::uint32_t MIN_SAMPLE_RATE = 8000;
// Time constant of parameter smoothing, in seconds.
inline constexpr float SMOOTHING_TIME_S = 0.015f;

// One queued parameter change: at sample `time` slot `index` moves to
// `value` (already prepared), at once when `jump` is set.
struct ParamEvent {
  std::uint64_t time = 0;
  float value = 0.0f;
  std::uint16_t index = 0;
  bool jump = false;
};

// Bit 0 of EngineNoteEvent::flags: set for a note-on, clear for a note-off.
inline constexpr std::uint8_t NOTE_EVENT_ON = 0x01;

// A note the sequencer played, for MIDI out. velocity 0 for a note-off.
struct EngineNoteEvent {
  std::uint64_t time = 0;
  float velocity = 0.0f;
  std::uint8_t note = 0;
  std::uint8_t flags = 0;

  friend bool operator==(const EngineNoteEvent&, const EngineNoteEvent&) = default;
};

// Fixed ring of note events; the sequencer appends, the plug-in pops.
struct NoteEventRing {
  std::array<EngineNoteEvent, NOTE_EVENT_CAPACITY> entries{};
  std::size_t read = 0;   // index of the oldest entry, 0..511
  std::size_t count = 0;  // 0..512

  // Appends at (read + count) mod 512; false (nothing written) when full.
  bool push(const EngineNoteEvent& event) noexcept;
  // Takes the oldest entry, if any.
  std::optional<EngineNoteEvent> pop() noexcept;
  void clear() noexcept {
    read = 0;
    count = 0;
  }
};

// Prepares `value` for PARAM_SPECS row `slot` (0..76) and stores it into
// values[slot]: NaN becomes the row's minimum, others are clamped to the
// range, stepped rows are rounded half away from zero. No flush, no queue
// (the patch reader uses it). Any thread.
void clamp_param_value(std::array<float, PARAM_COUNT>& values, std::size_t slot, float value) noexcept;

// The value a queued event for `slot` (0..78) carries: prepared as above
// (controller slots: NaN gives 0, clamped to 0..1), then magnitudes below
// 1e-20 flushed to 0. Any thread.
[[nodiscard]] float prepare_queued_value(std::size_t slot, float value) noexcept;

struct Engine {
  // A ready engine for `requested_rate` Hz (at least 8000), reset as by
  // reset_params. Allocates the tables and buffers; the only allocating call.
  explicit Engine(std::uint32_t requested_rate);

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;

  // Returns the whole engine to its initial state: default parameters, clock
  // 0, empty queues, idle voices, default patterns. Audio thread.
  void reset_params() noexcept;

  // Queues `value` for slot 0..78 at sample `time`, smoothed; a full queue
  // counts a drop instead. Audio thread.
  void queue_param(std::uint64_t time, std::uint16_t slot, float value) noexcept;

  // Queues all 77 values at `time` as jumps (no smoothing); each row that
  // finds the queue full counts a drop. Audio thread.
  void queue_patch(std::uint64_t time, const std::array<float, PARAM_COUNT>& values) noexcept;

  // Sum of unison copies over the active voices (0..112). Audio thread.
  [[nodiscard]] std::uint32_t sounding_voices() const noexcept;
  // Number of active voices (0..16). Audio thread.
  [[nodiscard]] std::uint32_t active_voices() const noexcept;

  // 0 transpose, 1 retrigger, 2 ignore; anything else is stored as 0.
  // Audio thread.
  void set_midi_in_mode(std::uint32_t mode) noexcept;

  // Plays a key honouring glide_mode (slides, legato, always). Audio thread.
  void note_on(std::uint8_t note, float velocity) noexcept;
  // Starts `note` (0..127) in a free or stolen voice, gliding from
  // `glide_from` Hz when that is above 0 and differs from the note; returns
  // the voice index 0..15. Audio thread.
  std::size_t start_voice(std::uint8_t note, float velocity, float glide_from) noexcept;
  // Glides sounding voice `index` to `note` without restarting it. Audio thread.
  void retune_voice(std::size_t index, std::uint8_t note, float velocity) noexcept;
  // A key from MIDI input or the editor's keyboard: while the sequencer runs
  // it transposes, restarts or is ignored (midi_in_mode); otherwise note_on.
  // Audio thread.
  void play_key(std::uint8_t note, float velocity) noexcept;
  // Releases the non-sequencer voices playing `note`. Audio thread.
  void release_key(std::uint8_t note) noexcept;

  // Renders min(left.size(), right.size()) samples, overwriting both
  // buffers (the rest of the longer one is untouched); clock rises by that
  // count. Every piece of state lives in the engine, so any split of a
  // stretch into consecutive calls renders the same samples. Audio thread.
  void process(std::span<float> left, std::span<float> right) noexcept;

  // Per-sample value of `slot` at the current clock: start + (end - start) *
  // (clock mod 32) / 32. Audio thread.
  [[nodiscard]] float interpolated_value(std::size_t slot) const noexcept;

  // The control-period smoothing step: period start takes the old period
  // end, due events apply, period end values are computed, the shape and
  // filter selections and custom weights follow. Audio thread.
  void smoothing_step() noexcept;

  // The per-voice modulation update of one control period, for every active
  // voice in index order. Audio thread.
  void update_voice_modulation() noexcept;

  // Takes the shape and filter-type selections from values_start. Audio thread.
  void update_shape_selections() noexcept;

  // --- time and rate ---
  std::uint64_t clock = 0;
  std::uint32_t sample_rate = MIN_SAMPLE_RATE;
  float fs = static_cast<float>(MIN_SAMPLE_RATE);  // sample_rate as float

  // --- parameters ---
  std::array<float, PARAM_SLOTS> targets{};
  std::array<float, PARAM_SLOTS> values_start{};
  std::array<float, PARAM_SLOTS> values_end{};
  float smoothing_coefficient = 0.0f;  // 1 - exp(-32 / (0.015 fs)) per period
  std::array<ParamEvent, PARAM_EVENT_CAPACITY> param_events{};
  std::uint64_t param_event_count = 0;
  std::uint32_t dropped_param_events = 0;

  // --- voices ---
  std::array<Voice, VOICE_COUNT> voices{};
  std::uint64_t voice_counter = 0;
  float last_note_frequency = 0.0f;

  // --- oscillator tables and the period's shape selections ---
  std::unique_ptr<SineTable> sine_table;
  std::unique_ptr<HarmonicTables> harmonic_tables;
  std::array<float, HARMONIC_COUNT> custom_weights_start{};
  std::array<float, HARMONIC_COUNT> custom_weights_end{};
  std::array<float, HARMONIC_COUNT> custom_levels{};
  std::uint8_t osc1_shape = SHAPE_SAWTOOTH;
  std::uint8_t osc2_shape = SHAPE_TRIANGLE;
  FilterType filter_type = FilterType::lowpass;

  // --- sequencer ---
  // Sequencer state (bank, chain, clock, step slots, held notes) and the
  // note events it writes for MIDI out.
  SequencerState seq;
  NoteEventRing note_events;
  std::uint32_t dropped_note_events = 0;

  // Writes the demo patterns, chain and seed into a freshly built engine.
  void demo_pattern() noexcept;
  // Appends to note_events, or counts a drop when 512 are waiting.
  void append_note_event(const EngineNoteEvent& event) noexcept;
  // Appends to param_events, or counts a drop when the queue is full. Any
  // thread that owns the engine (the audio thread included).
  void append_param_event(const ParamEvent& event) noexcept;
  // Starts the sequencer from the chain's start at the current clock.
  void restart_transport() noexcept;

  // The sequencer's clock, scheduling and transport (core/seq). All audio
  // thread, noexcept, no allocation. BarBeat and TransportInfo are defined
  // in core/seq/transport.hpp, which callers of those two include.

  // The sequencer wake-up at the current clock: ends expired notes, fires due
  // hits, schedules at most one step and recomputes seq.wake_time. The
  // render loop calls it after the control-period work, at every sample
  // where clock >= seq.wake_time; nothing else is due at other samples.
  void wake_sequencer() noexcept;
  // Fires every hit of the two step slots that is due at `now`.
  void fire_steps(std::uint64_t now) noexcept;
  // Ends every held sequencer note at `t` (release, note-off); the step
  // slots are left as they are.
  void release_sequencer_notes(std::uint64_t t) noexcept;
  // Stops the sequencer: not running, both step slots idle, held notes ended
  // at the current clock, wake time recomputed.
  void stop_transport() noexcept;
  // The oldest waiting note event, if any.
  std::optional<EngineNoteEvent> pop_note_event() noexcept;
  // Bar and beat of the step last scheduled, under the sequencer's meter.
  [[nodiscard]] struct BarBeat bar_and_beat() const noexcept;
  // Places the sequencer at `position` (milli-ticks): the first step whose
  // start lies at or after it (less one sample) plays next.
  void locate(double position) noexcept;
  // Moves the whole engine to sample time `t` without rendering: note-offs
  // for held notes, voices silenced, due parameter events applied at once.
  void jump_to_time(std::uint64_t t) noexcept;
  // Follows, starts or stops with a host transport, once per block.
  void sync_transport(const struct TransportInfo& info) noexcept;
  // Writes the reference pattern (chain [0], 128.5 BPM), queues the
  // reference automation and starts the sequencer. Called right after
  // reset_params, with the plug-in lock held.
  void load_reference_performance() noexcept;

  // Internals of the above.
  void schedule_step() noexcept;
  void fire_hit(std::size_t slot_index, std::uint64_t now) noexcept;
  void recompute_wake_time() noexcept;
  // Releases a held note's voice when that voice still plays it.
  void release_held_voice(const SequencerHeldNote& held) noexcept;
  // Whether a held note's voice still plays it (active, same stamp, not releasing).
  [[nodiscard]] bool held_voice_plays(const SequencerHeldNote& held) const noexcept;
  // Ends held note `index` at `t` (voice released, note-off) and closes the gap.
  void end_held_note(std::size_t index, std::uint64_t t) noexcept;
  // --- end sequencer ---

  // --- effects ---
  // After the voices, in this order per sample: the oversampled drive, the
  // echo lines (whose delay time, at the period start and end, lives in
  // `delay`), the reverb, then the output stage with the compressor. All
  // buffers are allocated by the constructor.
  Drive drive;
  StereoDelay delay;
  Reverb reverb;
  Compressor compressor;
  // --- end effects ---
};

}  // namespace drovmere
