#include "framework/standalone/audio_run.hpp"

#include <pthread.h>

#include <chrono>
#include <optional>
#include <string>

#include "framework/log.hpp"

namespace drovmere {
namespace {

// How often what the audio side had to drop is logged while it runs.
constexpr std::chrono::milliseconds REPORT_INTERVAL{1000};

}  // namespace

AudioRun::AudioRun(ProgramStop& stop, PluginHost& host, Backend& backend, StoppedByItself stopped_by_itself)
    : stop_(stop), host_(host), backend_(backend), stopped_by_itself_(std::move(stopped_by_itself)) {
  thread_ = std::thread([this] { run(); });
}

AudioRun::~AudioRun() { thread_.join(); }

void AudioRun::run() {
  pthread_setname_np(pthread_self(), "audio run");
  while (!stop_.wait_audio_stop_for(REPORT_INTERVAL)) backend_.log_dropped_events();

  host_.request_stop();
  stop_.at(StopPart::audio, AUDIO_STOPPING);
  stop_.stopping(StopPart::audio, backend_.stop_bound());
  if (!backend_.stop(stop_.wait_deadline())) {
    // Its server did not answer: the owner ends the process without it.
    stop_.end(StopPart::audio, PartEnd::abandoned);
    return;
  }
  backend_.log_dropped_events();
  const std::optional<std::string> failure = backend_.failure();
  if (failure) get_logger("standalone")->error("{}", *failure);
  const bool by_itself = stop_.audio_stopped_by_itself();
  if (by_itself && stopped_by_itself_) stopped_by_itself_();
  stop_.end(StopPart::audio, failure || by_itself ? PartEnd::failed : PartEnd::in_order);
}

}  // namespace drovmere
