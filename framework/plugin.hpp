#pragma once
// The plug-in interface the standalone runner drives, and the plug-in's
// identity record.
//
// Call order, all from the runner: the factory's `create` on the main thread;
// `params` and `editor` on the main thread before the audio starts;
// `initialize` then at once `reset`, on the main thread before the audio
// starts; then `process` once per block on the audio thread. The calls never
// overlap, so the plug-in needs no lock of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/params/param_set.hpp"
#include "framework/process_context.hpp"
#include "framework/tasks.hpp"

namespace drovmere {

// One audio port configuration the plug-in supports.
struct AudioLayout {
  std::uint32_t main_input_channels = 0;
  std::uint32_t main_output_channels = 0;
};

// What `initialize` learns about the stream.
struct BufferConfig {
  float sample_rate = 0.0f;            // Hz
  std::uint32_t max_buffer_size = 0;   // no block is longer, in samples
};

// An option the program reads itself before it hands the command line to the
// runner (which then never sees it); the runner lists it in its help.
struct ProgramOption {
  std::string names;        // as the help shows them, e.g. "--preset"
  std::string value_name;   // e.g. "FILE"
  std::string description;
};

// Identity constants the runner reads.
struct PluginInfo {
  std::string name;          // program name; JACK client name in lower case
  std::string vendor;        // shown as the author in the help text
  std::string version;
  std::string description;
  std::string url;
  std::string manual_url;
  std::string id;            // reverse-domain identifier
  std::vector<std::string> features;
  std::vector<AudioLayout> audio_layouts;  // the first is the default
  bool midi_input = false;   // the backends open a MIDI input
  bool midi_output = false;  // the backends open a MIDI output
  std::vector<ProgramOption> program_options;  // listed in the help under "Program options"
};

struct EditorGlue;  // framework/window/editor_glue.hpp

// The editor the plug-in hands the runner. The runner keeps it for the run
// and destroys it on the main thread.
class Editor {
 public:
  virtual ~Editor() = default;
  // Main thread: what the window shell needs to open the editor's window,
  // living as long as the editor; null for an editor without a window.
  [[nodiscard]] virtual const EditorGlue* glue() const noexcept { return nullptr; }
};

class Plugin {
 public:
  virtual ~Plugin() = default;

  // Main thread, before the audio starts: a new shared reference to the
  // plug-in's parameter set (null when it has no parameters). The runner
  // applies the editor's changes to these parameters between blocks.
  [[nodiscard]] virtual std::shared_ptr<ParamSet> params() const = 0;

  // Main thread, before the audio starts. May return null for no editor.
  virtual std::unique_ptr<Editor> editor(TaskHandle tasks) = 0;

  // Main thread, before the audio starts. May allocate. Returns false when
  // the plug-in cannot run with this configuration.
  virtual bool initialize(const AudioLayout& layout, const BufferConfig& config) = 0;

  // Main thread, right after `initialize`.
  virtual void reset() noexcept = 0;

  // Audio thread, once per block. Must not allocate, lock, log or wait.
  virtual void process(AudioBuffer& buffer, ProcessContext& context) noexcept = 0;
};

// How a program hands its plug-in to the runner: the identity, readable
// before any plug-in exists, and a constructor.
struct PluginFactory {
  PluginInfo info;
  std::function<std::unique_ptr<Plugin>()> create;
};

}  // namespace drovmere
