#pragma once
// The audio side's stop, held to the second a whole stop may take. It runs
// once, on a thread of its own, from the moment the first caller asks (the
// runner's waiting thread, the moment a stop request arrives, so that it runs
// beside the window's close), and nobody waits for it past its deadline. A
// stop that has not ended in order by then, or that gave up because its
// server did not answer, is abandoned: the reason is logged once, and the
// process must end at once, leaving the backend as it is (its stop may still
// wait inside the server's library, and a destructor would call into it
// again).

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/standalone/backend.hpp"
#include "framework/standalone/plugin_host.hpp"

namespace drovmere {

// How long a stop may take, from the request to the end of the process.
inline constexpr std::chrono::milliseconds STOP_LIMIT{1000};
// What the end needs after a stop's last wait: the log line, writing out the
// log and ending the process (measured: 8 to 30 ms from the deadline to the
// end, with the window and the X server stopped), with room for a busy
// machine that is slow to run the thread that ends it.
inline constexpr std::chrono::milliseconds END_ALLOWANCE{100};
// How long the waits of a stop may last, from the request.
inline constexpr std::chrono::milliseconds STOP_WAIT_LIMIT = STOP_LIMIT - END_ALLOWANCE;

class AudioStop {
 public:
  using Clock = std::chrono::steady_clock;

  // `host` and `backend` must outlive the object. `limit`: how long after
  // `begin` the stop may last.
  AudioStop(PluginHost& host, Backend& backend, std::chrono::milliseconds limit = STOP_WAIT_LIMIT);
  // Joins the stop's thread, whose backend stop must have returned or be
  // about to.
  ~AudioStop();
  AudioStop(const AudioStop&) = delete;
  AudioStop& operator=(const AudioStop&) = delete;

  // Asks the audio side to stop and starts the backend's stop on the stop's
  // thread, unless that has happened already; the deadline is `limit` from
  // the first call. Any thread but the audio thread.
  void begin();

  // `begin`, then waits until the stop has ended or its deadline has passed.
  // True when the audio side ended in order (or found its server gone, which
  // the backend's `failure` reports): no block runs any more. False when the
  // stop is abandoned: the first such call logs why (the backend names what
  // did not answer, and how long a stop takes at its period and rate when
  // that passes the limit), and the caller must end the process with status
  // 1 without touching the backend again. Any thread but the audio thread;
  // several may wait at once.
  [[nodiscard]] bool finish();

 private:
  void run();

  PluginHost& host_;
  Backend& backend_;
  const std::chrono::milliseconds limit_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable ended_changed_;
  bool begun_ = false;
  bool ended_ = false;
  bool in_order_ = false;
  bool abandoned_ = false;
  Clock::time_point begun_at_;
  Clock::time_point deadline_;
  Clock::time_point ended_at_;
  std::thread thread_;
};

}  // namespace drovmere
