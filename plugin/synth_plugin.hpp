#pragma once
// The instrument as the standalone runner sees it: the one object that owns
// the sound engine and the audio side of the editor link.
//
// Threads: constructed on the main thread before the audio exists; `params`,
// `editor`, `initialize` and `reset` on the main thread before the audio
// starts (the runner never calls `initialize` again once blocks run);
// `process` and everything it calls on the audio thread. The object takes no
// lock of its own; only the restore of the saved patch (inside `initialize`)
// takes the parameter set's "patch-file lock" and then the link's "preset
// lock", one after the other.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/engine/engine.hpp"
#include "core/params/param_table.hpp"
#include "core/seq/sequence.hpp"
#include "framework/plugin.hpp"
#include "framework/process_context.hpp"
#include "plugin/link/link.hpp"
#include "plugin/link/link_message.hpp"
#include "plugin/link/link_ring.hpp"
#include "plugin/link/played_key.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

// Rate of the engine built with the object, before the first initialise, in Hz.
inline constexpr std::uint32_t INITIAL_SAMPLE_RATE = 48000;
// Silent renders (catch-up, seek) work in pieces of this many samples.
inline constexpr std::size_t SILENT_PIECE_SAMPLES = 256;
// A seek renders silently up to this many seconds into the material; further
// away it jumps, since rendering would cost too long for one block.
inline constexpr std::uint64_t SEEK_RENDER_LIMIT_S = 10;
// Log target of the plug-in object.
inline constexpr const char* PLUGIN_LOG_TARGET = "drovmere_plugin";

// The plug-in's identity record, as the runner reads it.
[[nodiscard]] PluginInfo synth_plugin_info();
// The identity and a constructor, for the runner.
[[nodiscard]] PluginFactory synth_plugin_factory();

// Note-offs still owed to the MIDI output after a silent render or a reset:
// up to 32 distinct pitches in the order they were added.
struct PendingNoteOffs {
  static constexpr std::size_t CAPACITY = 32;

  std::array<std::uint8_t, CAPACITY> pitches{};
  std::uint64_t count = 0;

  // Adds `pitch` unless it is already owed or 32 pitches are held. Audio
  // thread; noexcept.
  void add(std::uint8_t pitch) noexcept;
  void clear() noexcept { count = 0; }
  [[nodiscard]] std::span<const std::uint8_t> owed() const noexcept {
    return {pitches.data(), static_cast<std::size_t>(count)};
  }
};

class SynthPlugin final : public Plugin {
 public:
  // Main thread, once, before anything else of the plug-in: builds the
  // parameter set, the link (with the --preset path when one was given), an
  // engine for 48000 Hz and the sequence mirror (the default sequence).
  SynthPlugin();
  SynthPlugin(const SynthPlugin&) = delete;
  SynthPlugin& operator=(const SynthPlugin&) = delete;

  // ---- the runner's operations

  // Main thread: a new reference to the shared parameter set.
  [[nodiscard]] std::shared_ptr<ParamSet> params() const override;
  // Main thread: the editor, built from new references to the parameter set
  // and the link. The task handle is not used.
  std::unique_ptr<Editor> editor(TaskHandle tasks) override;
  // Main thread, before the audio starts; may allocate. Stores the sample
  // rate (saturating truncation), rebuilds the engine only when the rate
  // changed, sizes the scratch buffer to the largest block and restores the
  // saved patch. The layout is not read. Always true.
  bool initialize(const AudioLayout& layout, const BufferConfig& config) override;
  // Main thread, right after `initialize`; noexcept: the next block
  // resynchronises and may render a seek silently.
  void reset() noexcept override;
  // Audio thread, once per block. Never allocates, locks, logs or waits.
  void process(AudioBuffer& buffer, ProcessContext& context) noexcept override;

  // Called by `initialize` only: applies the persisted patch text when it
  // differs from the text applied last. Takes the "patch-file lock", later
  // the "preset lock", never both; may allocate and log.
  void restore_saved_patch();

  // ---- audio-side application (audio thread, inside the block; noexcept,
  // no allocation, no lock)

  // Queues, at the engine clock, every parameter whose rounded host value
  // differs bit for bit from the value last sent. (Rounds the values only
  // when a row stored a value since it last did, or last_sent_ was set.)
  void queue_param_changes() noexcept;
  // Applies one editor message to the sequence mirror and, unless a reference
  // plays, to the engine (notes always reach the engine).
  void handle_link_message(const LinkMessage& message) noexcept;
  // Stops the sequencer (its note-offs become owed), resets the engine and
  // loads the material of `mode`: the user's sequence and sound (off), the
  // reference pattern (pattern) or the reference performance (performance).
  void apply_play_reference(PlayReference mode) noexcept;
  // Applies `mode` and brings the engine to sample `target` (not below 0):
  // silently rendered when allowed and within ten seconds, else jumped.
  void seek_engine(PlayReference mode, std::int64_t target) noexcept;
  // Renders `samples` silently from the engine clock; the note-offs of the
  // gap become owed.
  void catch_up(std::uint64_t samples) noexcept;

  // ---- state, for the runner's tests and diagnostics (from the thread that
  // drives the plug-in, between its calls)

  [[nodiscard]] Engine& engine() noexcept { return engine_; }
  [[nodiscard]] const Engine& engine() const noexcept { return engine_; }
  [[nodiscard]] std::uint32_t sample_rate() const noexcept { return sample_rate_; }
  [[nodiscard]] const std::shared_ptr<SynthParams>& synth_params() const noexcept { return params_; }
  [[nodiscard]] const std::shared_ptr<Link>& link() const noexcept { return link_; }
  [[nodiscard]] const Sequence& sequence() const noexcept { return *sequence_; }
  [[nodiscard]] const std::array<float, PARAM_COUNT>& last_sent() const noexcept { return last_sent_; }
  [[nodiscard]] const PendingNoteOffs& pending_note_offs() const noexcept { return pending_note_offs_; }
  [[nodiscard]] std::span<const float> scratch() const noexcept { return scratch_; }
  [[nodiscard]] const std::string& applied_patch_text() const noexcept { return applied_patch_text_; }
  [[nodiscard]] std::optional<std::int64_t> expected_position() const noexcept { return expected_position_; }
  [[nodiscard]] PlayReference applied_reference() const noexcept { return applied_reference_; }
  [[nodiscard]] bool sequencer_enabled() const noexcept { return sequencer_enabled_; }
  [[nodiscard]] bool render_on_seek() const noexcept { return render_on_seek_; }
  [[nodiscard]] bool resync() const noexcept { return resync_; }
  [[nodiscard]] bool reload_pending() const noexcept { return reload_pending_; }

 private:
  // ---- steps of the block (audio thread; noexcept, no allocation, no lock)

  // Pops every waiting engine note event; note-offs become owed.
  void drain_note_events_into_owed() noexcept;
  // Sets the values last sent, so that the next queue_param_changes
  // compares with them.
  void set_last_sent(const std::array<float, PARAM_COUNT>& values) noexcept;
  // Pops and drops every waiting engine note event.
  void discard_note_events() noexcept;
  // Renders `samples` from the engine clock into the throw-away buffers, in
  // pieces; after each piece the note events are drained (owed or dropped).
  void render_silently(std::uint64_t samples, bool keep_note_offs) noexcept;
  // Owed note-offs, then the engine's note events of the block, to `output`
  // (dropped when there is none).
  void send_midi(OutputEvents* output, std::uint64_t block_start, std::uint32_t samples) noexcept;
  // The block's counters, voices and sequencer position, for the editor.
  void publish_status(PlayReference reference, std::uint64_t messages) noexcept;

  // Construction order: the parameter set, then the link built over it, then
  // the engine.
  explicit SynthPlugin(std::shared_ptr<SynthParams> params);
  SynthPlugin(std::shared_ptr<SynthParams> params, Link::Parts parts);

  std::shared_ptr<SynthParams> params_;
  std::shared_ptr<Link> link_;
  LinkRingReader link_reader_;
  KeysRingWriter keys_writer_;
  Engine engine_;
  std::uint32_t sample_rate_ = INITIAL_SAMPLE_RATE;
  std::unique_ptr<Sequence> sequence_;
  std::array<float, PARAM_COUNT> last_sent_{};
  // SynthParams::row_stores at the last queue_param_changes that rounded the
  // values; none after last_sent_ was set otherwise.
  std::optional<std::uint64_t> scanned_stores_;
  PendingNoteOffs pending_note_offs_;
  std::vector<float> scratch_;  // right channel of the mono layout, sized by initialise
  std::string applied_patch_text_;
  std::optional<std::int64_t> expected_position_;
  PlayReference applied_reference_ = PlayReference::off;
  bool sequencer_enabled_ = false;
  bool render_on_seek_ = true;
  bool resync_ = false;
  bool reload_pending_ = false;

  // Throw-away output of silent renders (both channels).
  std::array<float, SILENT_PIECE_SAMPLES> silent_left_{};
  std::array<float, SILENT_PIECE_SAMPLES> silent_right_{};
  // Where each popped message lands; a member so the audio thread's stack
  // never holds a 6 KB slot.
  LinkMessage incoming_message_{};
};

}  // namespace drovmere
