// The plug-in object's identity, construction, initialise, reset, the
// restore of the persisted patch text and the editor factory.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "framework/log.hpp"
#include "plugin/editor/editor_handle.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "plugin/standalone.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

using test::run_block;
using test::started_plugin;

// The identity record must match the host-facing values exactly, and the factory must carry the
// same record and build a SynthPlugin.
TEST(SynthPluginIdentity, RecordNamesTheInstrumentAndItsLayouts) {
  const PluginInfo info = synth_plugin_info();
  EXPECT_EQ(info.name, "Drovmere");
  EXPECT_EQ(info.vendor, "Brenholt Advancements");
  EXPECT_EQ(info.version, "0.2.0");
  EXPECT_EQ(info.description, "A hardware-style synth with a step sequencer");
  EXPECT_EQ(info.features, (std::vector<std::string>{"instrument", "synthesizer", "stereo", "mono"}));
  // ASSERT rather than EXPECT, because the next lines index both layouts: the stereo layout comes
  // first, then mono, and neither has a main input.
  ASSERT_EQ(info.audio_layouts.size(), 2u);
  EXPECT_EQ(info.audio_layouts[0].main_input_channels, 0u);
  EXPECT_EQ(info.audio_layouts[0].main_output_channels, 2u);
  EXPECT_EQ(info.audio_layouts[1].main_input_channels, 0u);
  EXPECT_EQ(info.audio_layouts[1].main_output_channels, 1u);
  EXPECT_TRUE(info.midi_input);
  EXPECT_TRUE(info.midi_output);
  const PluginFactory factory = synth_plugin_factory();
  EXPECT_EQ(factory.info.name, "Drovmere");
  const std::unique_ptr<Plugin> plugin = factory.create();
  // The factory returns the base Plugin type, so the cast checks the concrete class it built.
  EXPECT_NE(dynamic_cast<SynthPlugin*>(plugin.get()), nullptr);
}

// The only test that sets the process-wide --preset path: the construction
// without one comes first.
TEST(SynthPluginConstruction, LinkTakesThePresetPathWhenOneWasGiven) {
  // The preset path is process-wide state, so this precondition checks that no earlier test in
  // this process has set it; the plug-in built before `set` must report no path.
  ASSERT_FALSE(STARTUP_PRESET_PATH.get().has_value());
  const SynthPlugin without;
  EXPECT_FALSE(without.link()->preset_path().has_value());
  // The path does not have to exist: construction only hands it to the link, which reports it back
  // unchanged.
  const std::string path = "/nonexistent/drovmere/never-there.json";
  STARTUP_PRESET_PATH.set(path);
  const SynthPlugin with;
  EXPECT_EQ(with.link()->preset_path(), std::optional<std::string>(path));
}

TEST(SynthPluginConstruction, StartsWithDefaultsAndTheDefaultSequence) {
  const SynthPlugin plugin;
  // Before any initialise, both the plug-in's stored rate and the engine's rate are 48000, and the
  // engine clock is still at zero.
  EXPECT_EQ(plugin.sample_rate(), 48000u);
  EXPECT_EQ(plugin.engine().sample_rate, 48000u);
  EXPECT_EQ(plugin.engine().clock, 0u);
  EXPECT_EQ(plugin.last_sent(), test::default_param_values());
  EXPECT_TRUE(plugin.sequence() == default_sequence());
  // A fresh plug-in waits to render on seek but has no resync pending, and no restore has run, so
  // the link's generation is 0.
  EXPECT_TRUE(plugin.render_on_seek());
  EXPECT_FALSE(plugin.resync());
  EXPECT_FALSE(plugin.reload_pending());
  EXPECT_FALSE(plugin.sequencer_enabled());
  EXPECT_EQ(plugin.applied_reference(), PlayReference::off);
  EXPECT_FALSE(plugin.expected_position().has_value());
  EXPECT_EQ(plugin.pending_note_offs().count, 0u);
  EXPECT_TRUE(plugin.scratch().empty());
  EXPECT_TRUE(plugin.applied_patch_text().empty());
  EXPECT_EQ(plugin.link()->generation(), 0u);
  // The parameter set is the link's.
  EXPECT_EQ(plugin.synth_params(), plugin.link()->shared_params());
}

TEST(SynthPluginConstruction, ParamsAndEditorShareTheSameObjects) {
  SynthPlugin plugin;
  const std::shared_ptr<ParamSet> params = plugin.params();
  EXPECT_EQ(params.get(), plugin.synth_params().get());
  // The counts are taken before the editor exists, so the +1 checks below show the editor holds
  // exactly one extra reference to each shared object, and releasing it gives the link's reference
  // back.
  const long params_refs = plugin.synth_params().use_count();
  const long link_refs = plugin.link().use_count();
  // A default TaskHandle is enough here; the test only inspects what the editor shares.
  std::unique_ptr<Editor> editor = plugin.editor(TaskHandle{});
  auto* handle = dynamic_cast<EditorHandle*>(editor.get());
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle->params(), plugin.synth_params());
  EXPECT_EQ(handle->link(), plugin.link());
  EXPECT_EQ(plugin.synth_params().use_count(), params_refs + 1);
  EXPECT_EQ(plugin.link().use_count(), link_refs + 1);
  editor.reset();
  EXPECT_EQ(plugin.link().use_count(), link_refs);
}

// Initialise keeps the running engine when the rate is unchanged: after one 256-frame block the
// clock stays at 256 and the voice sounds. At 44100 the engine is rebuilt, with its clock at 0 and
// no voices.
TEST(SynthPluginInitialize, RebuildsTheEngineOnlyForANewRate) {
  struct Case {
    std::string name;
    float rate;
    bool rebuilt;
  };
  const std::vector<Case> cases = {
      {"same rate keeps the engine", 48000.0f, false},
      {"new rate rebuilds it", 44100.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = started_plugin();
    const MidiEvent events[] = {test::note_on(0, 60, 1.0f)};
    run_block(*plugin, 256, events);
    // The note at offset 0 must have started exactly one voice, or the comparisons after
    // initialise would mean nothing.
    ASSERT_EQ(plugin->engine().active_voices(), 1u);
    EXPECT_TRUE(plugin->initialize(AudioLayout{0, 2}, BufferConfig{c.rate, 512}));
    EXPECT_EQ(plugin->engine().sample_rate, static_cast<std::uint32_t>(c.rate));
    EXPECT_EQ(plugin->engine().clock, c.rebuilt ? 0u : 256u);
    EXPECT_EQ(plugin->engine().active_voices(), c.rebuilt ? 0u : 1u);
  }
}

// The float rate is cast to an integer: 44100.9 is stored as 44100. Zero, negative and NaN rates
// are stored as 0, while the engine still runs at 8000.
TEST(SynthPluginInitialize, StoresTheRateTruncatedAndSaturated) {
  struct Case {
    std::string name;
    float rate;
    std::uint32_t stored;
    std::uint32_t engine_rate;
  };
  const std::vector<Case> cases = {
      {"fraction truncated", 44100.9f, 44100, 44100},
      {"zero", 0.0f, 0, 8000},
      {"negative", -5.0f, 0, 8000},
      {"not a number", std::numeric_limits<float>::quiet_NaN(), 0, 8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SynthPlugin plugin;
    // A maximum block of 0 is accepted; initialise still returns true.
    EXPECT_TRUE(plugin.initialize(AudioLayout{0, 2}, BufferConfig{c.rate, 0}));
    EXPECT_EQ(plugin.sample_rate(), c.stored);
    EXPECT_EQ(plugin.engine().sample_rate, c.engine_rate);
  }
}

TEST(SynthPluginInitialize, KeepsTheScratchForTheSameSizeAndZeroesANewOne) {
  // A mono plug-in with a 2048-frame maximum block, so one 2048-frame block fills the whole
  // scratch buffer.
  auto plugin = started_plugin(test::TEST_RATE, 2048, 1);
  const MidiEvent events[] = {test::note_on(0, 60, 1.0f)};
  run_block(*plugin, 2048, events, Transport{}, 1);
  const std::vector<float> rendered(plugin->scratch().begin(), plugin->scratch().end());
  ASSERT_TRUE(test::has_sound(rendered));

  // An unchanged block size keeps the scratch contents as rendered, not cleared.
  plugin->initialize(AudioLayout{0, 1}, BufferConfig{test::TEST_RATE, 2048});
  EXPECT_EQ(std::vector<float>(plugin->scratch().begin(), plugin->scratch().end()), rendered);

  // A new size gives a scratch of exactly that many zeroed samples, and size 0 leaves it empty.
  plugin->initialize(AudioLayout{0, 1}, BufferConfig{test::TEST_RATE, 200});
  EXPECT_EQ(std::vector<float>(plugin->scratch().begin(), plugin->scratch().end()), std::vector<float>(200, 0.0f));

  plugin->initialize(AudioLayout{0, 1}, BufferConfig{test::TEST_RATE, 0});
  EXPECT_TRUE(plugin->scratch().empty());
}

TEST(SynthPluginReset, SetsTheResyncFlagsAndNothingElse) {
  auto plugin = started_plugin();
  Transport transport;
  transport.playing = true;
  transport.sample_rate = test::TEST_RATE;
  transport.pos_samples = 0;
  // Turning the sequencer on and playing 50 blocks from position 0 clears both resync flags, so
  // the reset below has something to set; the ASSERTs check that first.
  plugin->synth_params()->sequencer().set_plain(1.0f);
  for (int i = 0; i < 50; ++i) run_block(*plugin, 256, {}, transport);
  ASSERT_FALSE(plugin->render_on_seek());
  ASSERT_FALSE(plugin->resync());
  const std::uint64_t clock = plugin->engine().clock;
  const auto expected = plugin->expected_position();
  const auto last_sent = plugin->last_sent();
  const bool running = plugin->engine().sequencer().state.running;
  const std::uint64_t held = plugin->engine().sequencer().state.held_count;
  // Every value captured above must come through reset unchanged; only render_on_seek and resync
  // turn true.
  plugin->reset();
  EXPECT_TRUE(plugin->render_on_seek());
  EXPECT_TRUE(plugin->resync());
  EXPECT_EQ(plugin->engine().clock, clock);
  EXPECT_EQ(plugin->expected_position(), expected);
  EXPECT_EQ(plugin->last_sent(), last_sent);
  EXPECT_EQ(plugin->engine().sequencer().state.running, running);
  EXPECT_EQ(plugin->engine().sequencer().state.held_count, held);
  EXPECT_TRUE(plugin->sequencer_enabled());
  EXPECT_FALSE(plugin->reload_pending());
}

// ---------------------------------------------------------------------------
// Restoring the persisted patch text.

void store_text(SynthPlugin& plugin, const std::string& text) {
  // The patch text can only be reached through a guard of the patch-file lock, which stays held
  // for the whole assignment.
  auto guard = plugin.synth_params()->patch_file_lock().lock();
  plugin.synth_params()->patch_text(guard) = text;
}

void reinitialise(SynthPlugin& plugin) {
  // Same rate and block size as started, so the engine is kept; initialise is where the stored
  // patch text is checked against the one last applied.
  EXPECT_TRUE(plugin.initialize(AudioLayout{0, 2}, BufferConfig{test::TEST_RATE, test::TEST_MAX_BLOCK}));
}

// Collects what the plug-in's logger writes while it lives.
class LogCapture {
 public:
  // Adds a sink to the plug-in logger. The "%l %v" pattern writes the level name and then the
  // message, which is the form the tests search for.
  LogCapture() : logger_(get_logger(PLUGIN_LOG_TARGET)) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink_->set_pattern("%l %v");
    logger_->sinks().push_back(sink_);
  }
  // Removes the last sink, so captures must end in reverse order of creation, with no sink added
  // in between.
  ~LogCapture() { logger_->sinks().pop_back(); }
  [[nodiscard]] std::string text() const { return stream_.str(); }

 private:
  // Declared before sink_, so the stream is destroyed after the sink that writes to it.
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// A patch whose sequence differs from the default one.
Patch changed_patch() {
  Patch patch;
  patch.name = "Changed";
  // The default pattern 2 is 16 steps long, as the engine check at the end of the changed-sequence
  // test shows, so a length of 7 is enough to make the sequence differ.
  patch.sequence->patterns[2].length = 7;
  patch.sequence->seed = 12345;
  patch.values[0] = 800.0f;
  patch.values[3] = 1.0f;
  return patch;
}

TEST(SynthPluginRestore, IdenticalTextDoesNothing) {
  SynthPlugin plugin;
  // The stored text starts empty and matches the empty text last applied, so nothing is restored.
  reinitialise(plugin);  // empty text, as applied last
  EXPECT_EQ(plugin.link()->generation(), 0u);
  EXPECT_FALSE(plugin.reload_pending());
  const std::string text = write_patch_json(changed_patch());
  store_text(plugin, text);
  // New text bumps the generation to 1; the repeat with the same text must leave it at 1.
  reinitialise(plugin);
  ASSERT_EQ(plugin.link()->generation(), 1u);
  reinitialise(plugin);
  EXPECT_EQ(plugin.link()->generation(), 1u);
  EXPECT_EQ(plugin.applied_patch_text(), text);
}

TEST(SynthPluginRestore, UnreadableTextIsLoggedOnceAndNotRetried) {
  SynthPlugin plugin;
  LogCapture log;
  // Truncated JSON. The text is recorded as applied even though it can't be read, so the second
  // initialise finds it unchanged and does not log again.
  store_text(plugin, "{\"format\": ");
  reinitialise(plugin);
  reinitialise(plugin);
  const std::string text = log.text();
  const std::string line = "info Drovmere: the saved patch couldn't be read (";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // The first and last match are the same position only if the line appears once.
  EXPECT_EQ(text.find(line), text.rfind(line)) << "logged twice: " << text;
  EXPECT_NE(text.find("); keeping the current one"), std::string::npos) << text;
  EXPECT_EQ(plugin.applied_patch_text(), "{\"format\": ");
  EXPECT_EQ(plugin.link()->generation(), 0u);
  EXPECT_FALSE(plugin.reload_pending());
  // A failed read keeps the current sequence and shared patch, with no generation bump and no
  // reload.
  EXPECT_TRUE(plugin.sequence() == default_sequence());
}

TEST(SynthPluginRestore, UnchangedSequenceOnlyRecordsTheText) {
  SynthPlugin plugin;
  Patch patch;  // the default sequence, other values
  patch.name = "Other";
  patch.values[0] = 500.0f;
  const std::string text = write_patch_json(patch);
  store_text(plugin, text);
  reinitialise(plugin);
  EXPECT_EQ(plugin.applied_patch_text(), text);
  // The values are the host's to restore: neither its parameters nor what
  // the engine was sent take them here.
  EXPECT_EQ(plugin.synth_params()->row_param(0).plain(), test::default_param_values()[0]);
  EXPECT_EQ(plugin.last_sent(), test::default_param_values());
  EXPECT_EQ(plugin.link()->generation(), 0u);
  EXPECT_FALSE(plugin.reload_pending());
  // The shared patch keeps its default name, because a restore with an unchanged sequence replaces
  // nothing.
  EXPECT_EQ(plugin.link()->lock_patch()->name, "Init");
}

TEST(SynthPluginRestore, ChangedSequenceReplacesTheMirrorAndTheSharedPatch) {
  SynthPlugin plugin;
  const Patch patch = changed_patch();
  const std::string text = write_patch_json(patch);
  store_text(plugin, text);
  reinitialise(plugin);
  EXPECT_EQ(plugin.applied_patch_text(), text);
  EXPECT_TRUE(sequence_eq(plugin.sequence(), *patch.sequence));
  EXPECT_EQ(plugin.link()->generation(), 1u);
  // A changed sequence bumps the generation and marks a reload, and the shared patch takes the
  // restored name, values and sequence.
  EXPECT_TRUE(plugin.reload_pending());
  {
    auto shared = plugin.link()->lock_patch();
    EXPECT_EQ(shared->name, "Changed");
    EXPECT_EQ(shared->values, patch.values);
    EXPECT_TRUE(sequence_eq(*shared->sequence, *patch.sequence));
  }
  EXPECT_EQ(plugin.synth_params()->row_param(0).plain(), test::default_param_values()[0]);
  EXPECT_EQ(plugin.last_sent(), test::default_param_values());
  // The engine hears it only at the next block.
  EXPECT_EQ((*plugin.engine().sequencer().state.patterns)[2].length, 16);
}

TEST(SynthPluginRestore, PoisonedPatchFileLockReadsAsNoText) {
  SynthPlugin plugin;
  store_text(plugin, write_patch_json(changed_patch()));
  reinitialise(plugin);
  ASSERT_EQ(plugin.link()->generation(), 1u);
  // The exception leaves the scope while the guard is held, which poisons the lock.
  try {
    auto guard = plugin.synth_params()->patch_file_lock().lock();
    throw std::runtime_error("writer failed half way");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(plugin.synth_params()->patch_file_lock().poisoned());
  // No text means the default patch, whose sequence differs from the mirror.
  reinitialise(plugin);
  // A poisoned lock reads as empty text, so the default patch is restored: generation 1 becomes 2
  // because its sequence differs from the changed one.
  EXPECT_EQ(plugin.applied_patch_text(), "");
  EXPECT_TRUE(plugin.sequence() == default_sequence());
  EXPECT_EQ(plugin.link()->generation(), 2u);
  {
    auto shared = plugin.link()->lock_patch();
    EXPECT_EQ(shared->name, "Init");
    EXPECT_EQ(shared->values, test::default_param_values());
  }
}

TEST(SynthPluginRestore, PoisonedPresetLockKeepsTheSharedPatch) {
  SynthPlugin plugin;
  try {
    // Poisons the preset lock the same way, before any restore has run.
    auto access = plugin.link()->lock_patch();
    throw std::runtime_error("editor failed half way");
  } catch (const std::runtime_error&) {
  }
  const Patch patch = changed_patch();
  store_text(plugin, write_patch_json(patch));
  reinitialise(plugin);
  EXPECT_TRUE(sequence_eq(plugin.sequence(), *patch.sequence));
  EXPECT_EQ(plugin.link()->generation(), 1u);
  EXPECT_TRUE(plugin.reload_pending());
  // The mirror and generation still update, but the shared patch stays behind the poisoned lock,
  // so try_lock_patch yields nothing.
  EXPECT_FALSE(plugin.link()->try_lock_patch().has_value());
}

}  // namespace
}  // namespace drovmere
