#include "framework/standalone/plugin_host.hpp"

namespace drovmere {

PluginHost::PluginHost(std::unique_ptr<Plugin> plugin, AudioLayout layout, ShutdownSignal& shutdown,
                       std::shared_ptr<ParamSet> params, QueuedParamSetter* setter)
    : plugin_(std::move(plugin)), layout_(layout), shutdown_(shutdown), params_(std::move(params)), setter_(setter) {
  if (params_) {
    for (const ParamListEntry& entry : params_->param_list()) params_by_id_.emplace(entry.id, entry.param);
  }
}

bool PluginHost::initialize(const BufferConfig& config) {
  std::lock_guard lock(plugin_lock_);
  config_ = config;
  if (!plugin_->initialize(layout_, config)) return false;
  plugin_->reset();
  return true;
}

void PluginHost::process_block(AudioBuffer& buffer, ProcessContext& context) noexcept {
  // The plug-in lock is the framework's by design: the main thread holds it
  // only around initialise and reset, before the audio starts.
  {
    std::lock_guard lock(plugin_lock_);
    plugin_->process(buffer, context);
  }
  // Between blocks, outside the lock: the editor's parameter changes, then a
  // saved state the editor side handed over.
  if (setter_ != nullptr) setter_->apply_pending();
  if (state_pending_.load(std::memory_order_acquire)) apply_pending_state();
}

void PluginHost::load_state(PluginState state) {
  std::lock_guard lock(state_mutex_);
  pending_state_ = std::move(state);
  state_pending_.store(true, std::memory_order_release);
}

void PluginHost::apply_pending_state() noexcept {
  std::optional<PluginState> state;
  {
    // Never wait for the editor side: a state being handed over now is
    // applied after the next block.
    std::unique_lock slot(state_mutex_, std::try_to_lock);
    if (!slot.owns_lock()) return;
    state = std::move(pending_state_);
    pending_state_.reset();
    state_pending_.store(false, std::memory_order_relaxed);
  }
  if (!state) return;
  for (const auto& [id, value] : state->params) {
    const auto found = params_by_id_.find(id);
    if (found != params_by_id_.end()) found->second->set_plain(value);
  }
  if (params_) params_->load_persisted_fields(state->fields);
  std::lock_guard lock(plugin_lock_);
  if (plugin_->initialize(layout_, config_)) plugin_->reset();
}

}  // namespace drovmere
