#include "framework/standalone/audio_stop.hpp"

#include <pthread.h>

#include <string>

#include <fmt/format.h>

#include "framework/log.hpp"

namespace drovmere {

AudioStop::AudioStop(PluginHost& host, Backend& backend, std::chrono::milliseconds limit)
    : host_(host), backend_(backend), limit_(limit) {}

AudioStop::~AudioStop() {
  // In the runner, reached only after a stop that ended (or none): an
  // abandoned one ends the process first.
  if (thread_.joinable()) thread_.join();
}

void AudioStop::begin() {
  std::lock_guard lock(mutex_);
  if (begun_) return;
  begun_ = true;
  begun_at_ = Clock::now();
  deadline_ = begun_at_ + limit_;
  host_.request_stop();
  thread_ = std::thread([this] { run(); });
}

void AudioStop::run() {
  pthread_setname_np(pthread_self(), "audio stop");
  const bool in_order = backend_.stop(deadline_);
  std::lock_guard lock(mutex_);
  // An abandoned stop logs nothing more: the process is ending without it.
  if (abandoned_) return;
  if (in_order) backend_.log_dropped_events();
  ended_ = true;
  in_order_ = in_order;
  ended_at_ = Clock::now();
  ended_changed_.notify_all();
}

bool AudioStop::finish() {
  begin();
  std::unique_lock lock(mutex_);
  ended_changed_.wait_until(lock, deadline_, [this] { return ended_; });
  if (ended_ && in_order_) return true;
  if (!abandoned_) {
    abandoned_ = true;
    // A stop that gave up says when; one still running was given the limit.
    const auto waited = ended_ ? std::chrono::duration_cast<std::chrono::milliseconds>(ended_at_ - begun_at_) : limit_;
    std::string line = backend_.unfinished_stop(waited) + "; ending without it";
    const std::chrono::duration<double> bound = backend_.stop_bound();
    if (bound > limit_) line += fmt::format(", as a stop takes up to {:.2f} s at this period and rate", bound.count());
    get_logger("standalone")->error("{}", line);
  }
  return false;
}

}  // namespace drovmere
