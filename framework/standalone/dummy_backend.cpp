#include "framework/standalone/dummy_backend.hpp"

#include <pthread.h>

#include <algorithm>

namespace drovmere {

DummyBackend::DummyBackend(const RunnerOptions& options, const AudioLayout& layout, LoopClock& clock)
    : options_(options), clock_(clock) {
  channel_storage_.assign(layout.main_output_channels, std::vector<float>(options.period_size, 0.0f));
  for (auto& channel : channel_storage_) channels_.emplace_back(channel);
}

DummyBackend::~DummyBackend() {
  if (thread_.joinable()) thread_.join();
}

BufferConfig DummyBackend::buffer_config() const {
  return {static_cast<float>(options_.sample_rate), options_.period_size};
}

std::optional<std::string> DummyBackend::start(PluginHost& host) {
  thread_ = std::thread([this, &host] {
    pthread_setname_np(pthread_self(), "dummy audio");
    run_loop(host);
  });
  return std::nullopt;
}

std::chrono::nanoseconds DummyBackend::stop_bound() const {
  return stop_check_wait(options_.period_size, options_.sample_rate);
}

bool DummyBackend::stop(std::chrono::steady_clock::time_point) {
  if (thread_.joinable()) thread_.join();
  return true;
}

void DummyBackend::run_loop(PluginHost& host) noexcept {
  const auto period = period_duration(options_.period_size, options_.sample_rate);
  // No room and no MidiOutRoom: the block's MIDI goes nowhere, and nothing
  // is carried or counted as dropped.
  OutputEvents discarded;
  std::int64_t sample_count = 0;
  for (;;) {
    const auto t0 = clock_.now();
    for (auto& channel : channels_) std::fill(channel.begin(), channel.end(), 0.0f);
    if (host.stop_requested()) break;

    AudioBuffer buffer{options_.period_size, channels_};
    ProcessContext context;
    context.transport.playing = true;
    context.transport.sample_rate = static_cast<float>(options_.sample_rate);
    context.transport.pos_samples = sample_count;
    context.output = &discarded;
    host.process_block(buffer, context);

    // No drift correction: a late period is not made up. The sleep is cut
    // into slices so that a stop request ends it early.
    const auto deadline = t0 + period;
    for (auto now = clock_.now(); now < deadline; now = clock_.now()) {
      clock_.sleep_until(std::min<LoopClock::Nanos>(deadline, now + STOP_CHECK_INTERVAL));
      if (host.stop_requested()) return;
    }
    sample_count += options_.period_size;
  }
}

}  // namespace drovmere
