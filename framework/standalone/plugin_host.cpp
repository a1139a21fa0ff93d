#include "framework/standalone/plugin_host.hpp"

namespace drovmere {

PluginHost::PluginHost(std::unique_ptr<Plugin> plugin, AudioLayout layout, ShutdownSignal& shutdown,
                       QueuedParamSetter* setter)
    : plugin_(std::move(plugin)), layout_(layout), shutdown_(shutdown), setter_(setter) {}

bool PluginHost::initialize(const BufferConfig& config) {
  std::lock_guard lock(plugin_lock_);
  if (!plugin_->initialize(layout_, config)) return false;
  plugin_->reset();
  return true;
}

void PluginHost::process_block(AudioBuffer& buffer, ProcessContext& context) noexcept {
  // Uncontended while the audio runs: the main thread takes the lock only
  // before the audio starts.
  {
    std::lock_guard lock(plugin_lock_);
    plugin_->process(buffer, context);
  }
  // Between blocks, outside the lock: the editor's parameter changes.
  if (setter_ != nullptr) setter_->apply_pending();
}

}  // namespace drovmere
