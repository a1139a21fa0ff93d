#pragma once
// The plug-in as every backend drives it: initialised on the main thread
// before the audio starts, then one block at a time on the audio thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "framework/params/param_setter.hpp"
#include "framework/plugin.hpp"
#include "framework/standalone/stop_ledger.hpp"

namespace drovmere {

class PluginHost {
 public:
  // `setter` (may be null) holds the editor's parameter changes; they reach
  // the parameters after each block. `stop` hears when the audio side stops
  // by itself. Both must outlive the host.
  PluginHost(std::unique_ptr<Plugin> plugin, AudioLayout layout, StopRequests& stop, QueuedParamSetter* setter);
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // `initialize`, then `reset` when it succeeded. Main thread, before the
  // audio starts: the first block closes the plug-in to it for good, and a
  // call after it (or a block that comes while it runs) is a programming
  // fault that stops the program.
  bool initialize(const BufferConfig& config);

  // Audio thread: one block, then the editor's parameter changes. noexcept;
  // allocates nothing, takes no lock: nothing else reaches the plug-in while
  // blocks run.
  void process_block(AudioBuffer& buffer, ProcessContext& context) noexcept;

  // Main thread: the audio side should stop at its next period.
  void request_stop() noexcept { stop_.store(true, std::memory_order_release); }
  // Audio thread; noexcept.
  [[nodiscard]] bool stop_requested() const noexcept { return stop_.load(std::memory_order_acquire); }

  // Audio side (or any thread): the audio stopped (by itself, or answering a
  // stop request); tells the stop's owner. noexcept; one write to a pipe.
  void request_shutdown() noexcept { requests_.request(StopReason::audio_stopped); }

  [[nodiscard]] const AudioLayout& layout() const noexcept { return layout_; }
  [[nodiscard]] Plugin& plugin() noexcept { return *plugin_; }

 private:
  // Who has the plug-in: nobody between initialisations, `initialize` while
  // it runs, the audio side from its first block on. Taken with a
  // compare-and-swap, so that an initialisation and a block that overlap are
  // caught instead of racing; the handover also publishes what `initialize`
  // wrote to the audio thread.
  enum class Phase : std::uint8_t { idle, initializing, audio };
  // Audio thread, at the first block; noexcept.
  void begin_audio() noexcept;

  std::unique_ptr<Plugin> plugin_;
  AudioLayout layout_;
  StopRequests& requests_;
  QueuedParamSetter* setter_;
  std::atomic<Phase> phase_{Phase::idle};
  std::atomic<bool> stop_{false};
};

}  // namespace drovmere
