#pragma once
// The synthesiser core: 16 voices, 79 smoothed parameter slots, the
// fixed-capacity parameter-event queue, the oscillator tables, the effect
// chain (drive, delay, reverb, output compressor) and the step sequencer
// that plays the voices.
//
// Threads: the engine lives on the audio thread. Construction (and the
// reference loaders) may run on the thread that owns the engine before the
// audio starts; every other member function is called by the audio thread
// only, is noexcept, takes no lock and never allocates. Only the constructor
// allocates.
//
// Outside the engine, its operations below change it; the plug-in reads the
// clock, the rate and the dropped events between renders, and the sequencer
// through sequencer(). Everything else is the engine's own (tests reach it
// through engine_test_access.hpp in the engine's tests).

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
#include "core/dsp/simd_build.hpp"
#include "core/engine/param_slots.hpp"
#include "core/engine/voice.hpp"
#include "core/engine/voice_lanes.hpp"
#include "core/engine/voice_render.hpp"
#include "core/params/param_table.hpp"
#include "core/seq/sequencer.hpp"

namespace drovmere {

// Samples per control period: parameters, modulation and the compressor's
// smoothing are updated where clock mod 32 = 0.
inline constexpr std::uint64_t CONTROL_PERIOD = 32;
inline constexpr std::size_t VOICE_COUNT = 16;
inline constexpr std::size_t PARAM_EVENT_CAPACITY = 512;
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

// The value a queued event for `slot` (0..78) carries: table rows prepared
// by clamped_param_value (core/params/param_value.hpp), controller slots
// with NaN giving 0 and clamped to 0..1; then magnitudes below 1e-20
// flushed to 0. Any thread.
[[nodiscard]] float prepare_queued_value(std::size_t slot, float value) noexcept;

namespace test {
struct EngineTestAccess;
}  // namespace test

class Engine final : private SequencerVoices {
 public:
  // A ready engine for `requested_rate` Hz (at least 8000), reset as by
  // reset_params. Allocates the tables and buffers; the only allocating call.
  explicit Engine(std::uint32_t requested_rate);

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  Engine(Engine&&) noexcept = default;
  Engine& operator=(Engine&&) noexcept = default;

  // Returns the whole engine to its initial state: default parameters, clock
  // 0, empty queues, idle voices, a reset sequencer. Audio thread.
  void reset_params() noexcept;

  // Queues `value` for slot 0..78 at sample `time`, smoothed; a full queue
  // counts a drop instead. Audio thread.
  void queue_param(std::uint64_t time, std::uint16_t slot, float value) noexcept;

  // Queues all 77 values at `time` as jumps (no smoothing); each row that
  // finds the queue full counts a drop. Audio thread.
  void queue_patch(std::uint64_t time, const std::array<float, PARAM_COUNT>& values) noexcept;

  // Appends to the parameter queue, or counts a drop when the queue is
  // full. Any thread that owns the engine (the audio thread included).
  void append_param_event(const ParamEvent& event) noexcept;

  // Sum of unison copies over the active voices (0..112). Audio thread.
  [[nodiscard]] std::uint32_t sounding_voices() const noexcept;
  // Number of active voices (0..16). Audio thread.
  [[nodiscard]] std::uint32_t active_voices() const noexcept;

  // Plays a key honouring glide_mode (slides, legato, always). Audio thread.
  void note_on(std::uint8_t note, float velocity) noexcept;
  // Starts `note` (0..127) in a free or stolen voice, gliding from
  // `glide_from` Hz when that is above 0 and differs from the note; returns
  // the voice index 0..15. Audio thread.
  std::size_t start_voice(std::uint8_t note, float velocity, float glide_from) noexcept;
  // Glides sounding voice `index` to `note` without restarting it. Audio thread.
  void retune_voice(std::size_t index, std::uint8_t note, float velocity) noexcept override;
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

  // --- sequencer operations (audio thread; the material ones also before
  // the audio starts) ---

  // The sequencer, for reading what it reports.
  [[nodiscard]] const Sequencer& sequencer() const noexcept { return sequencer_; }

  // Material, as Sequencer's operations of the same names: the user's
  // sequence, a pattern or a step from the editor, the chain, tempo (held
  // to its range), meter (only one the sequencer can count) and seed.
  void load_sequence(const Sequence& sequence) noexcept { sequencer_.load(sequence); }
  void write_pattern(std::size_t slot, const Pattern& pattern) noexcept { sequencer_.write_pattern(slot, pattern); }
  void write_step(std::size_t pattern, std::size_t step, const Step& value) noexcept {
    sequencer_.write_step(pattern, step, value);
  }
  void set_chain(std::span<const std::uint8_t> entries) noexcept { sequencer_.set_chain(entries); }
  void set_tempo(std::uint32_t tempo) noexcept { sequencer_.set_tempo(tempo); }
  bool set_meter(std::uint8_t beats, std::uint8_t unit) noexcept { return sequencer_.set_meter(beats, unit); }
  void set_seed(std::uint64_t seed) noexcept { sequencer_.set_seed(seed); }
  // 0 transpose, 1 retrigger, 2 ignore; anything else is stored as 0.
  void set_midi_in_mode(std::uint32_t mode) noexcept { sequencer_.set_midi_in_mode(mode); }
  // Writes the demo patterns, chain and seed into a freshly built engine.
  void demo_pattern() noexcept { sequencer_.load_demo(); }
  // The reference pattern (chain [0], 128.5 BPM), started at the current
  // clock. Called right after reset_params.
  void load_reference_pattern() noexcept;
  // The reference pattern with the reference automation queued, started at
  // the current clock. Called right after reset_params.
  void load_reference_performance() noexcept;

  // Transport, at the current clock.
  void restart_transport() noexcept { sequencer_.restart(clock, *this); }
  void stop_transport() noexcept { sequencer_.stop(clock, *this); }
  // Places the sequencer at `position` (milli-ticks).
  void locate(double position) noexcept { sequencer_.locate(clock, position, *this); }
  // Follows, starts or stops with a host transport, once per block.
  void sync_transport(const TransportInfo& info) noexcept { sequencer_.sync_transport(clock, info, *this); }
  // Moves the whole engine to sample time `t` without rendering: note-offs
  // for held notes, voices silenced, due parameter events applied at once.
  void jump_to_time(std::uint64_t t) noexcept;

  // Note events for MIDI out: the oldest waiting one, if any.
  std::optional<NoteEvent> pop_note_event() noexcept { return sequencer_.pop_note_event(); }
  // Posts a note event as if the sequencer had played it (a full ring
  // counts a drop).
  void append_note_event(const NoteEvent& event) noexcept { sequencer_.append_note_event(event); }
  // Bar and beat of the step last scheduled, under the sequencer's meter.
  [[nodiscard]] BarBeat bar_and_beat() const noexcept { return sequencer_.bar_and_beat(); }

  // --- what the plug-in reads between renders ---
  std::uint64_t clock = 0;  // samples rendered since the last reset (or jumped to)
  std::uint32_t sample_rate = MIN_SAMPLE_RATE;
  std::uint32_t dropped_param_events = 0;  // events a full queue refused

 private:
  // Tests reach the parts below through it (engine_test_access.hpp in the
  // engine's tests).
  friend struct test::EngineTestAccess;

  // --- the render loop's steps ---

  // The work at a control period boundary, in order: the smoothing step,
  // the delay-time target, the compressor's period update, the drive mono
  // check and the voices' modulation update.
  void control_period() noexcept;
  // The control-period smoothing step: period start takes the old period
  // end, due events apply, period end values are computed, the shape and
  // filter selections and custom weights follow.
  void smoothing_step() noexcept;
  // Takes the shape and filter-type selections from values_start.
  void update_shape_selections() noexcept;
  // The per-voice modulation update of one control period, for every active
  // voice in index order.
  void update_voice_modulation() noexcept;
  // The sequencer wake-up at the current clock; the render loop calls it
  // wherever clock >= the sequencer's wake time.
  void wake_sequencer() noexcept { sequencer_.wake(clock, *this); }
  // Renders `n` samples (1..32) that lie within one control period and hold
  // no sequencer wake-up past their first, stage by stage, into the two
  // output pointers; clock rises by n.
  void render_segment(float* out_left, float* out_right, std::size_t n) noexcept;

  // Per-sample value of `slot` at the current clock: start + (end - start) *
  // (clock mod 32) / 32.
  [[nodiscard]] float interpolated_value(std::size_t slot) const noexcept;

  // --- time and rate ---
  float fs = static_cast<float>(MIN_SAMPLE_RATE);  // sample_rate as float
  // The instruction-set build of the vectorised render code: the best the
  // processor has, chosen at construction. Every build renders the same
  // bits; tests set another available one to compare them.
  SimdBuild simd_build = best_simd_build();

  // --- parameters ---
  std::array<float, PARAM_SLOTS> targets{};
  std::array<float, PARAM_SLOTS> values_start{};
  std::array<float, PARAM_SLOTS> values_end{};
  float smoothing_coefficient = 0.0f;  // 1 - exp(-32 / (0.015 fs)) per period
  std::array<ParamEvent, PARAM_EVENT_CAPACITY> param_events{};
  std::uint64_t param_event_count = 0;
  // Set by a smoothing step that left start, end and target equal in every
  // slot and nothing queued: until an event is queued (or the slots are set
  // otherwise), the step has nothing to do.
  bool values_at_rest_ = false;

  // --- voices ---
  std::array<Voice, VOICE_COUNT> voices{};
  std::uint64_t voice_counter = 0;
  float last_note_frequency = 0.0f;
  // Counts update_voice_modulation calls; the slot values its last call
  // read at the period end (to know when a voice's end snapshot may serve
  // as the next start, or as the next end).
  std::uint64_t modulation_epoch_ = 0;
  std::array<float, PARAM_SLOTS> modulation_end_values_{};
  // The costly functions' last results over all voices (a cache: any
  // content gives the same snapshots).
  FunctionMemos shared_memos_{};
  // Working space of update_voice_modulation: the period's unison tables
  // per copy count (written before they are read in each call).
  std::array<UnisonTable, MAX_UNISON + 1> unison_start_tables_{};
  std::array<UnisonTable, MAX_UNISON + 1> unison_end_tables_{};

  // --- oscillator tables and the period's shape selections ---
  std::unique_ptr<SineTable> sine_table;
  std::unique_ptr<HarmonicTables> harmonic_tables;
  std::array<float, HARMONIC_COUNT> custom_weights_start{};
  std::array<float, HARMONIC_COUNT> custom_weights_end{};
  std::array<float, HARMONIC_COUNT> custom_levels{};
  std::uint8_t osc1_shape = SHAPE_SAWTOOTH;
  std::uint8_t osc2_shape = SHAPE_TRIANGLE;
  FilterType filter_type = FilterType::lowpass;

  // --- effects ---
  // After the voices, in this order per sample: the oversampled drive, the
  // echo lines (whose delay time, at the period start and end, lives in
  // `delay`), the reverb, then the output stage with the compressor. All
  // buffers are allocated by the constructor.
  Drive drive;
  StereoDelay delay;
  Reverb reverb;
  Compressor compressor;

  // The voices' shared values of the segment being rendered, the voices as
  // lanes and their contributions: working space of the render loop, kept
  // here rather than on the stack (together about 20 KB).
  VoiceSegment voice_segment_;
  VoiceLanes voice_lanes_;
  LaneOutput lane_output_;

  // The voices as the sequencer plays them (SequencerVoices).
  StartedVoice start_sequencer_voice(std::uint8_t pitch, float velocity) noexcept override;
  [[nodiscard]] bool voice_plays(std::size_t index, std::uint64_t stamp) const noexcept override;
  void release_voice(std::size_t index, std::uint64_t stamp) noexcept override;

  Sequencer sequencer_;
};

}  // namespace drovmere
