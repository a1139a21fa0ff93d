#pragma once
// The framework's background worker: runs tasks off the main and audio
// threads, one at a time, in the order they were scheduled.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace drovmere {

class BackgroundWorker {
 public:
  BackgroundWorker();
  // Runs the tasks still queued, then joins the thread.
  ~BackgroundWorker();
  BackgroundWorker(const BackgroundWorker&) = delete;
  BackgroundWorker& operator=(const BackgroundWorker&) = delete;

  // Any thread but the audio thread (it takes a lock and allocates).
  void schedule(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// A non-owning handle to the worker, handed to the plug-in's editor factory.
// Valid for as long as the runner runs.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(BackgroundWorker* worker) : worker_(worker) {}

  // Schedules `task` on the worker; returns false when there is no worker.
  bool schedule(std::function<void()> task) const {
    if (worker_ == nullptr) return false;
    worker_->schedule(std::move(task));
    return true;
  }

 private:
  BackgroundWorker* worker_ = nullptr;
};

}  // namespace drovmere
