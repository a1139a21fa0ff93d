/*
 * Tests BackgroundWorker and TaskHandle. Tasks scheduled through a handle run in order on one
 * thread other than the caller's. Destroying the worker runs the tasks still queued. A default
 * TaskHandle schedules nothing.
 */
#include "framework/tasks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace drovmere {
namespace {

TEST(BackgroundWorker, RunsTasksInOrderOffTheCallingThread) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::promise<void> last;
  {
    BackgroundWorker worker;
    const TaskHandle handle(&worker);
    for (int i = 0; i < 5; ++i) {
      EXPECT_TRUE(handle.schedule([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    }
    // Tasks run in order, so when this one fulfils the promise, the five before it have run.
    EXPECT_TRUE(handle.schedule([&] { last.set_value(); }));
    // Waiting here lets the checks read `order` and `threads` knowing every task has written them.
    last.get_future().wait();
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  for (const auto& id : threads) {
    EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_EQ(id, threads.front());
  }
}

// Tasks still queued when the worker goes away are run, not dropped.
TEST(BackgroundWorker, FinishesQueuedTasksWhenDestroyed) {
  std::atomic<int> ran{0};
  std::promise<void> release;
  auto released = release.get_future().share();
  {
    BackgroundWorker worker;
    // This first task blocks the worker until `release` is set just before destruction, so the ten
    // counting tasks are still queued until then; a count of 10 shows the destructor runs them.
    worker.schedule([released] { released.wait(); });
    for (int i = 0; i < 10; ++i) worker.schedule([&] { ran.fetch_add(1); });
    release.set_value();
  }
  EXPECT_EQ(ran.load(), 10);
}

TEST(TaskHandle, WithoutAWorkerSchedulesNothing) {
  bool ran = false;
  // A default handle has no worker: schedule returns false and the task never runs.
  EXPECT_FALSE(TaskHandle().schedule([&] { ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace drovmere
