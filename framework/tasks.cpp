/*
 * One thread drains a mutex-guarded queue of tasks in order, running each with the lock released;
 * the destructor sets the stop flag, wakes the thread and joins it once the queue is empty.
 */
#include "framework/tasks.hpp"

#include <pthread.h>

namespace drovmere {

BackgroundWorker::BackgroundWorker() : thread_([this] { run(); }) {}

BackgroundWorker::~BackgroundWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void BackgroundWorker::schedule(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void BackgroundWorker::run() {
  pthread_setname_np(pthread_self(), "worker");
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping and nothing left
    auto task = std::move(queue_.front());
    queue_.pop_front();
    // Released so schedule can queue more tasks while this one runs.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace drovmere
