#pragma once
// The step sequencer: its material (bank, chain, tempo, meter, seed), its
// clock and transport, and the notes it plays. It plays them on voices it
// does not own, through the narrow SequencerVoices interface, and posts each
// note-on and note-off as a NoteEvent for MIDI out.
//
// Threads: construction allocates the bank (the only allocation). Every
// other member function is noexcept, takes no lock, never allocates and runs
// on the audio thread (or on the thread that owns the engine before the
// audio starts). `now` is always the engine clock, in samples.
//
// The sequencer is a record like the engine that owns it: its fields are
// public so that the owner can read what it reports (tempo, seed, running,
// position) and tests can set up a position by hand. Everything else changes
// it through the operations below.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/seq/clock.hpp"
#include "core/seq/note_events.hpp"
#include "core/seq/sequence.hpp"
#include "core/seq/transport.hpp"

namespace drovmere {

// A voice the sequencer started: its index and the stamp that tells the
// note apart from a later one in the same voice.
struct StartedVoice {
  std::size_t index = 0;
  std::uint64_t stamp = 0;
};

// What the sequencer needs of the voices it plays. Implemented by the
// engine; every function is called on the audio thread and is noexcept.
class SequencerVoices {
 public:
  // Starts `pitch` (0..127) in a free or stolen voice, without glide, and
  // marks the voice as the sequencer's (keys no longer release it).
  virtual StartedVoice start_sequencer_voice(std::uint8_t pitch, float velocity) noexcept = 0;
  // Glides sounding voice `index` to `pitch` without restarting it.
  virtual void retune_voice(std::size_t index, std::uint8_t pitch, float velocity) noexcept = 0;
  // Whether voice `index` still plays the note started with `stamp`:
  // active, not taken over by another note, not releasing.
  [[nodiscard]] virtual bool voice_plays(std::size_t index, std::uint64_t stamp) const noexcept = 0;
  // Releases voice `index` when it still plays the note of `stamp`.
  virtual void release_voice(std::size_t index, std::uint64_t stamp) noexcept = 0;

 protected:
  ~SequencerVoices() = default;
};

struct Sequencer {
  // A reset sequencer for an engine at `rate` Hz. Allocates the bank.
  explicit Sequencer(std::uint32_t rate);

  Sequencer(Sequencer&&) noexcept = default;
  Sequencer& operator=(Sequencer&&) noexcept = default;

  // ---- material

  // Everything back to its initial state: default patterns, chain [0], 120
  // BPM, 4/4, the initial seed, stopped, no note events waiting.
  void reset() noexcept;
  // Takes the bank, tempo, meter and seed of `sequence`, and its chain when
  // the chain's length is 1..16 (otherwise the chain stays as it is). The
  // tempo is held to MIN_TEMPO..MAX_TEMPO; a meter the sequencer cannot
  // count (valid_meter) leaves the meter as it is.
  void load(const Sequence& sequence) noexcept;
  // Pattern `slot` (0..7) becomes `pattern`.
  void write_pattern(std::size_t slot, const Pattern& pattern) noexcept;
  // Step `step` (0..63) of pattern `pattern` (0..7) becomes `value`.
  void write_step(std::size_t pattern, std::size_t step, const Step& value) noexcept;
  // The chain becomes `entries` (1..16 pattern numbers, each 0..7).
  void set_chain(std::span<const std::uint8_t> entries) noexcept;
  // Thousandths of a BPM, held to MIN_TEMPO..MAX_TEMPO. Takes effect at the
  // next step boundary.
  void set_tempo(std::uint32_t tempo) noexcept;
  // Takes the meter when valid_meter allows it; false (nothing changed)
  // otherwise.
  bool set_meter(std::uint8_t beats, std::uint8_t unit) noexcept;
  // The seed of the chance and hit-count draws.
  void set_seed(std::uint64_t seed) noexcept;
  // 0 transpose, 1 retrigger, 2 ignore; anything else counts as transpose.
  void set_midi_in_mode(std::uint32_t mode) noexcept;
  // Writes the demo patterns, chain and seed over a reset sequencer.
  void load_demo() noexcept;
  // Pattern 0 becomes the reference pattern, the chain [0] and the tempo
  // 128.5 BPM.
  void load_reference_pattern() noexcept;

  // ---- transport and playing

  // The wake-up at `now`: ends expired notes, fires due hits, schedules at
  // most one step and recomputes state.wake_time. The render loop calls it
  // at every sample where now >= state.wake_time; nothing is due at others.
  void wake(std::uint64_t now, SequencerVoices& voices) noexcept;
  // Starts from the chain's start at `now`.
  void restart(std::uint64_t now, SequencerVoices& voices) noexcept;
  // Stops: not running, both step slots idle, held notes ended at `now`.
  void stop(std::uint64_t now, SequencerVoices& voices) noexcept;
  // Places the sequencer at `position` (milli-ticks): the first step whose
  // start lies at or after it (less one sample) plays next.
  void locate(std::uint64_t now, double position, SequencerVoices& voices) noexcept;
  // Follows, starts or stops with a host transport, once per block.
  void sync_transport(std::uint64_t now, const TransportInfo& info, SequencerVoices& voices) noexcept;
  // A key from MIDI input or the editor: while running, it transposes,
  // restarts or is ignored (state.midi_in_mode) and true is returned; when
  // stopped, false (the key is the caller's to play).
  bool take_key(std::uint64_t now, std::uint8_t note, SequencerVoices& voices) noexcept;
  // The first half of a jump in time to `t`: every held note gets its
  // note-off at `t` without its voice being released (the caller silences
  // every voice).
  void drop_held_notes(std::uint64_t t) noexcept;
  // The second half, once the clock stands at `now`: a running sequencer is
  // placed where its clock says it is now.
  void follow_jump(std::uint64_t now, SequencerVoices& voices) noexcept;
  // The earliest time anything is due: the next step while running, the
  // next hit of either slot, the first off time of a held note.
  void recompute_wake_time() noexcept;

  // ---- note events out

  // Appends to note_events, or counts a drop when 512 are waiting.
  void append_note_event(const NoteEvent& event) noexcept;
  // The oldest waiting note event, if any.
  std::optional<NoteEvent> pop_note_event() noexcept;

  // Bar and beat of the step last scheduled, under the meter.
  [[nodiscard]] BarBeat bar_and_beat() const noexcept;

  SequencerState state;
  NoteEventRing note_events;
  std::uint32_t dropped_note_events = 0;
  std::uint32_t sample_rate;

 private:
  void schedule_step() noexcept;
  // Fires every hit of the two step slots that is due at `now`.
  void fire_steps(std::uint64_t now, SequencerVoices& voices) noexcept;
  void fire_hit(std::size_t slot_index, std::uint64_t now, SequencerVoices& voices) noexcept;
  // Ends every held note at `t` (release, note-off); the step slots are
  // left as they are.
  void release_notes(std::uint64_t t, SequencerVoices& voices) noexcept;
  // Ends held note `index` at `t` (voice released, note-off) and closes the gap.
  void end_held_note(std::size_t index, std::uint64_t t, SequencerVoices& voices) noexcept;
  // Removes held note `index` from the list, closing the gap.
  void forget_held_note(std::size_t index) noexcept;
};

}  // namespace drovmere
