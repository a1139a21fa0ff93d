#pragma once
// The audio side while it runs, as one part of the program's stop. A thread
// of its own logs, once a second, what the audio side had to drop; when the
// audio must stop (a stop request, or it stopped by itself) the same thread
// stops the backend, which waits no longer than the stop's deadline, and
// tells the stop's owner how the audio part ended. It waits for nobody past
// the deadline: the owner ends the process then.

#include <functional>
#include <thread>

#include "framework/standalone/backend.hpp"
#include "framework/standalone/plugin_host.hpp"
#include "framework/standalone/program_stop.hpp"

namespace drovmere {

class AudioRun {
 public:
  // Called on the run's thread once the audio side, stopped by itself, has
  // ended (its failure logged): the host goes on without it.
  using StoppedByItself = std::function<void()>;

  // Starts the thread. The audio part must have begun and the audio
  // started; `stop`, `host` and `backend` must outlive the object.
  AudioRun(ProgramStop& stop, PluginHost& host, Backend& backend, StoppedByItself stopped_by_itself = {});
  // Joins the thread: only once the audio part has ended.
  ~AudioRun();
  AudioRun(const AudioRun&) = delete;
  AudioRun& operator=(const AudioRun&) = delete;

 private:
  void run();

  ProgramStop& stop_;
  PluginHost& host_;
  Backend& backend_;
  StoppedByItself stopped_by_itself_;
  std::thread thread_;
};

}  // namespace drovmere
