/*
 * One atomic phase hands the plug-in over: initialize moves idle to initializing and back, and the
 * first block moves idle to audio for good, so a later initialize fails its check.
 */
#include "framework/standalone/plugin_host.hpp"

#include "core/base/check.hpp"

namespace drovmere {

PluginHost::PluginHost(std::unique_ptr<Plugin> plugin, AudioLayout layout, StopRequests& stop,
                       QueuedParamSetter* setter)
    : plugin_(std::move(plugin)), layout_(layout), requests_(stop), setter_(setter) {}

bool PluginHost::initialize(const BufferConfig& config) {
  Phase seen = Phase::idle;
  const bool before_the_audio = phase_.compare_exchange_strong(seen, Phase::initializing, std::memory_order_acquire);
  DROVMERE_CHECK(before_the_audio && "the plug-in is initialised only before the audio starts");
  const bool initialized = plugin_->initialize(layout_, config);
  if (initialized) plugin_->reset();
  // Release pairs with begin_audio's acquire, publishing the plug-in's initialised state to the
  // audio thread.
  phase_.store(Phase::idle, std::memory_order_release);
  return initialized;
}

void PluginHost::begin_audio() noexcept {
  Phase seen = Phase::idle;
  const bool handed_over = phase_.compare_exchange_strong(seen, Phase::audio, std::memory_order_acq_rel);
  // Fails when the compare saw initializing, a block overlapping initialize; finding audio already
  // set is accepted.
  DROVMERE_CHECK((handed_over || seen == Phase::audio) && "no block runs while the plug-in is initialised");
}

void PluginHost::process_block(AudioBuffer& buffer, ProcessContext& context) noexcept {
  // One load per block once the audio side has the plug-in.
  if (phase_.load(std::memory_order_acquire) != Phase::audio) begin_audio();
  plugin_->process(buffer, context);
  // Between blocks: the editor's parameter changes.
  if (setter_ != nullptr) setter_->apply_pending();
}

}  // namespace drovmere
