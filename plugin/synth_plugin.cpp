// The plug-in object: identity, construction, initialise with the restore of
// the persisted patch text, reset, and the editor factory.

#include "plugin/synth_plugin.hpp"

#include <utility>

#include "core/base/numeric.hpp"
#include "framework/log.hpp"
#include "plugin/editor/editor_handle.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/preset/patch_reader.hpp"
#include "plugin/standalone.hpp"

namespace drovmere {

PluginInfo synth_plugin_info() {
  PluginInfo info;
  info.name = "Drovmere";
  info.vendor = "Brenholt Advancements";
  info.version = "0.2.0";
  info.description = "A hardware-style synth with a step sequencer";
  info.url = "https://brenholt-advancements.example/drovmere";
  info.manual_url = "https://brenholt-advancements.example/drovmere/manual";
  info.id = "com.brenholt-advancements.drovmere";
  info.features = {"instrument", "synthesizer", "stereo", "mono"};
  // Stereo first: the runner's layout option picks by position, the first
  // by default. No inputs, no auxiliary ports.
  info.audio_layouts = {AudioLayout{0, 2}, AudioLayout{0, 1}};
  info.midi_input = true;
  info.midi_output = true;
  return info;
}

PluginFactory synth_plugin_factory() {
  return PluginFactory{synth_plugin_info(), [] { return std::make_unique<SynthPlugin>(); }};
}

void PendingNoteOffs::add(std::uint8_t pitch) noexcept {
  if (count >= CAPACITY) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (pitches[i] == pitch) return;
  }
  pitches[static_cast<std::size_t>(count)] = pitch;
  ++count;
}

namespace {

// The link gets the --preset path as text, whether or not the file exists;
// the editor reads the file when its window first opens. A path with no
// file behind it is said once here, at the start, so that a mistyped name
// does not pass for a fresh patch.
Link::Parts build_link(const std::shared_ptr<SynthParams>& params) {
  std::optional<std::string> path = STARTUP_PRESET_PATH.get();
  if (path) {
    if (const std::optional<std::string> note = preset_file_note(*path)) {
      get_logger(PLUGIN_LOG_TARGET)->info("Drovmere: {}", *note);
    }
  }
  return Link::create(params, std::move(path));
}

}  // namespace

SynthPlugin::SynthPlugin() : SynthPlugin(std::make_shared<SynthParams>()) {}

SynthPlugin::SynthPlugin(std::shared_ptr<SynthParams> params)
    : SynthPlugin(params, build_link(params)) {}

SynthPlugin::SynthPlugin(std::shared_ptr<SynthParams> params, Link::Parts parts)
    : params_(std::move(params)),
      link_(std::move(parts.link)),
      link_reader_(std::move(parts.link_reader)),
      keys_writer_(std::move(parts.keys_writer)),
      engine_(INITIAL_SAMPLE_RATE) {
  set_last_sent(PARAM_DEFAULTS);
  sequence_ = std::make_unique<Sequence>();
  fill_default_sequence(*sequence_);
}

std::shared_ptr<ParamSet> SynthPlugin::params() const { return params_; }

std::unique_ptr<Editor> SynthPlugin::editor(TaskHandle /*tasks*/) {
  return std::make_unique<EditorHandle>(params_, link_);
}

bool SynthPlugin::initialize(const AudioLayout& /*layout*/, const BufferConfig& config) {
  // Truncation, saturating: NaN and negative rates give 0, rates beyond the
  // 32-bit range its maximum.
  sample_rate_ = saturate_cast<std::uint32_t>(config.sample_rate);
  // A new rate needs new tables and delay lines; the old engine's voices,
  // parameters and sequencer position go with it. The next block's
  // resynchronisation loads the user's material into the new one.
  if (sample_rate_ != engine_.sample_rate) engine_ = Engine(sample_rate_);
  if (scratch_.size() != config.max_buffer_size) {
    scratch_ = std::vector<float>(config.max_buffer_size, 0.0f);
  }
  restore_saved_patch();
  return true;
}

void SynthPlugin::reset() noexcept {
  render_on_seek_ = true;
  resync_ = true;
}

void SynthPlugin::restore_saved_patch() {
  // Copy the text out under the "patch-file lock" and let go at once; a
  // poisoned lock reads as no text (the default patch).
  std::string text;
  {
    std::optional<NamedMutex::Guard> held = params_->patch_file_lock().try_lock_unpoisoned();
    if (held) text = params_->patch_text(*held);
  }
  if (text == applied_patch_text_) return;

  Patch patch;  // the default patch, for an empty text
  if (!text.empty()) {
    PatchReadResult read = read_patch_json(text, Patch());
    if (!read.ok()) {
      get_logger(PLUGIN_LOG_TARGET)
          ->info("Drovmere: the saved patch couldn't be read ({}); keeping the current one", read.error);
      // Recorded anyway, so an unreadable text is tried once only.
      applied_patch_text_ = std::move(text);
      return;
    }
    patch = std::move(*read.patch);
  }

  // The 77 values belong to the host parameter set, which the host layer
  // restores itself; only a changed sequence needs the audio side.
  if (sequence_eq(*patch.sequence, *sequence_)) {
    applied_patch_text_ = std::move(text);
    return;
  }

  sequence_ = std::make_unique<Sequence>(*patch.sequence);
  if (std::optional<Link::PatchAccess> shared = link_->try_lock_patch()) {
    **shared = std::move(patch);
  }
  link_->raise_generation();
  reload_pending_ = true;
  applied_patch_text_ = std::move(text);
}

}  // namespace drovmere
