#pragma once
// The plug-in behind the plug-in lock, as every backend drives it.

#include <atomic>
#include <memory>
#include <mutex>

#include "framework/params/param_setter.hpp"
#include "framework/plugin.hpp"
#include "framework/standalone/shutdown.hpp"

namespace drovmere {

class PluginHost {
 public:
  // `setter` (may be null) holds the editor's parameter changes; they reach
  // the parameters after each block. It must outlive the host.
  PluginHost(std::unique_ptr<Plugin> plugin, AudioLayout layout, ShutdownSignal& shutdown,
             QueuedParamSetter* setter);
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Under the plug-in lock: `initialize`, then `reset` when it succeeded.
  // Main thread, before the audio starts.
  bool initialize(const BufferConfig& config);

  // Audio thread: one block under the plug-in lock, then, outside it, the
  // editor's parameter changes. noexcept; allocates nothing.
  void process_block(AudioBuffer& buffer, ProcessContext& context) noexcept;

  // Main thread: the audio side should stop at its next period.
  void request_stop() noexcept { stop_.store(true, std::memory_order_release); }
  // Audio thread; noexcept.
  [[nodiscard]] bool stop_requested() const noexcept { return stop_.load(std::memory_order_acquire); }

  // Audio side (or any thread): the audio stopped by itself; wake the runner
  // so that it shuts down. noexcept; one write to a pipe.
  void request_shutdown() noexcept { shutdown_.notify(StopReason::audio_stopped); }

  [[nodiscard]] const AudioLayout& layout() const noexcept { return layout_; }
  [[nodiscard]] Plugin& plugin() noexcept { return *plugin_; }

 private:
  std::unique_ptr<Plugin> plugin_;
  AudioLayout layout_;
  ShutdownSignal& shutdown_;
  QueuedParamSetter* setter_;
  // The plug-in lock: held by the audio thread for each block, by the main
  // thread around initialise and reset before the audio starts.
  std::mutex plugin_lock_;
  std::atomic<bool> stop_{false};
};

}  // namespace drovmere
