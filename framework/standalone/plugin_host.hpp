#pragma once
// The plug-in behind the plug-in lock, as every backend drives it.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/params/param_setter.hpp"
#include "framework/plugin.hpp"
#include "framework/standalone/shutdown.hpp"

namespace drovmere {

// A saved state the editor side hands the runner: plain parameter values by
// id, and the parameter set's persisted fields.
struct PluginState {
  std::vector<std::pair<std::string, float>> params;
  PersistedFields fields;
};

class PluginHost {
 public:
  // `params` is the plug-in's parameter set (may be null). `setter` (may be
  // null) holds the editor's parameter changes; they reach the parameters
  // after each block. It must outlive the host.
  PluginHost(std::unique_ptr<Plugin> plugin, AudioLayout layout, ShutdownSignal& shutdown,
             std::shared_ptr<ParamSet> params, QueuedParamSetter* setter);
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Under the plug-in lock: `initialize`, then `reset` when it succeeded.
  // Main thread before the audio starts, or the audio thread between blocks.
  bool initialize(const BufferConfig& config);

  // Audio thread: one block under the plug-in lock, then, outside it, the
  // runner's work between blocks. noexcept; allocates nothing.
  void process_block(AudioBuffer& buffer, ProcessContext& context) noexcept;

  // Editor side (any thread but the audio thread): after the next block the
  // audio thread applies `state` (parameter values, then persisted fields)
  // and calls `initialize` and `reset` again under the plug-in lock, before
  // the following block. A state still pending is replaced.
  void load_state(PluginState state);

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
  // Audio thread, between blocks. Allocates and frees (the state, the
  // plug-in's initialise), as a state load may.
  void apply_pending_state() noexcept;

  std::unique_ptr<Plugin> plugin_;
  AudioLayout layout_;
  ShutdownSignal& shutdown_;
  std::shared_ptr<ParamSet> params_;
  std::map<std::string, Param*, std::less<>> params_by_id_;
  QueuedParamSetter* setter_;
  std::mutex plugin_lock_;  // the plug-in lock
  BufferConfig config_;     // as last given to initialize
  std::atomic<bool> stop_{false};

  std::mutex state_mutex_;  // guards pending_state_; the audio thread only tries it
  std::optional<PluginState> pending_state_;
  std::atomic<bool> state_pending_{false};
};

}  // namespace drovmere
