#pragma once
// The silent backend: a timed loop on its own thread that runs one block per
// period, hands in no MIDI and discards everything the plug-in outputs.

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "framework/standalone/backend.hpp"
#include "framework/standalone/cli.hpp"
#include "framework/standalone/loop_clock.hpp"

namespace drovmere {

class DummyBackend final : public Backend {
 public:
  // `clock` must outlive the backend.
  DummyBackend(const RunnerOptions& options, const AudioLayout& layout, LoopClock& clock);
  ~DummyBackend() override;

  [[nodiscard]] BufferConfig buffer_config() const override;
  [[nodiscard]] std::optional<std::string> start(PluginHost& host) override;
  // The loop's own wait for a stop (stop_check_wait): there is no server.
  [[nodiscard]] std::chrono::nanoseconds stop_bound() const override;
  [[nodiscard]] bool stop(std::chrono::steady_clock::time_point deadline) override;

  // The loop itself, on the calling thread, until `host.stop_requested()`,
  // which it notices within STOP_CHECK_INTERVAL even in a long period.
  void run_loop(PluginHost& host) noexcept;

 private:
  RunnerOptions options_;
  LoopClock& clock_;
  std::vector<std::vector<float>> channel_storage_;
  std::vector<std::span<float>> channels_;
  std::thread thread_;
};

}  // namespace drovmere
