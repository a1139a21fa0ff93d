// The stop deadline: it ends the run only when a stop request finds the main
// thread inside the window system, and the thread neither comes back in time
// nor is held by a window system that still answers (only slow). The test's
// thread plays the main thread; a flag plays whether the window system
// answers.
#include "framework/standalone/stop_deadline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "framework/standalone/shutdown.hpp"

namespace drovmere {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the expiries and notes when the first came, and whether the window
// system still answered then.
class Expiry {
 public:
  void operator()(bool answered) {
    std::lock_guard lock(mutex_);
    if (count_++ == 0) {
      at_ = Clock::now();
      answered_ = answered;
    }
    changed_.notify_all();
  }
  // Blocks (using no processor time) until an expiry or `limit`; whether one came.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return count_ > 0; });
  }
  [[nodiscard]] int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  [[nodiscard]] Clock::time_point at() {
    std::lock_guard lock(mutex_);
    return at_;
  }
  [[nodiscard]] bool answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  [[nodiscard]] StopDeadline::Expire callback() {
    return [this](bool answered) { (*this)(answered); };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
  Clock::time_point at_;
  bool answered_ = false;
};

// Whether the window system answers, as the test sets it; counts the asks
// and notes when the last came.
struct WindowSystem {
  std::atomic<bool> answering{false};
  std::atomic<int> asked{0};
  std::atomic<Clock::rep> last_ask{0};
  StopDeadline::Answers answers() {
    return [this](std::chrono::milliseconds) {
      last_ask = Clock::now().time_since_epoch().count();
      ++asked;
      return answering.load();
    };
  }
  [[nodiscard]] Clock::time_point last_asked() const { return Clock::time_point(Clock::duration(last_ask.load())); }
};

TEST(StopDeadline, AStopWhileTheWindowSystemDoesNotAnswerExpires) {
  Expiry expiry;
  WindowSystem system;
  StopDeadline deadline(100ms, 1s, expiry.callback(), system.answers());
  deadline.enter();
  const auto armed = Clock::now();
  deadline.arm();
  ASSERT_TRUE(expiry.wait(10s)) << "no expiry";
  EXPECT_GE(expiry.at() - armed, 20ms) << "expired before the window system was asked";
  EXPECT_LE(expiry.at() - armed, 5s);
  EXPECT_EQ(system.asked.load(), 1);
  EXPECT_FALSE(expiry.answered());
  EXPECT_FALSE(deadline.leave()) << "the main thread must learn it came back too late";
  EXPECT_EQ(expiry.count(), 1);
}

// A window system that answers is only slow (a busy machine): the deadline
// waits, asking again now and then, and expires once it stops answering.
TEST(StopDeadline, AWindowSystemThatAnswersIsWaitedFor) {
  Expiry expiry;
  WindowSystem system;
  system.answering = true;
  StopDeadline deadline(100ms, 10s, expiry.callback(), system.answers());
  deadline.enter();
  deadline.arm();
  EXPECT_FALSE(expiry.wait(400ms)) << "expired while the window system answered";
  EXPECT_GE(system.asked.load(), 2) << "asked again while it waited";
  system.answering = false;
  ASSERT_TRUE(expiry.wait(10s)) << "no expiry once it stopped answering";
  EXPECT_FALSE(expiry.answered());
  EXPECT_FALSE(deadline.leave());
}

// Even a window system that answers holds a stop no longer than the latest
// it was given; an ask that could not end by then (four fifths of the limit
// after it starts) is not made.
TEST(StopDeadline, AtTheLatestItsLatestAfterTheRequest) {
  Expiry expiry;
  WindowSystem system;
  system.answering = true;
  StopDeadline deadline(100ms, 300ms, expiry.callback(), system.answers());
  deadline.enter();
  const auto armed = Clock::now();
  deadline.arm();
  ASSERT_TRUE(expiry.wait(10s));
  EXPECT_GE(expiry.at() - armed, 300ms);
  EXPECT_LE(expiry.at() - armed, 5s) << "a generous bound for a busy machine";
  EXPECT_TRUE(expiry.answered());
  // Asked at 20 ms, then every 80 ms: at most three asks end by 300 ms.
  EXPECT_GE(system.asked.load(), 1);
  EXPECT_LE(system.asked.load(), 3);
  // (The deadline counts from when its thread saw the request, a moment
  // after `armed`.)
  EXPECT_LE(system.last_asked() + 80ms - armed, 320ms) << "an ask would have ended past the latest";
  EXPECT_FALSE(deadline.leave());
}

TEST(StopDeadline, CasesThatNeverExpire) {
  struct Case {
    const char* name;
    bool enter;
    bool arm;
  };
  const Case cases[] = {
      {"a stop that finds the main thread back in time", true, true},
      {"inside the window system without a stop", true, false},
      {"a stop while the main thread is elsewhere", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Expiry expiry;
    {
      StopDeadline deadline(50ms, 50ms, expiry.callback());
      if (c.enter) deadline.enter();
      if (c.arm) deadline.arm();
      if (c.enter && c.arm) {
        EXPECT_TRUE(deadline.leave());
      }
      EXPECT_FALSE(expiry.wait(200ms));  // four limits
      if (c.enter && !c.arm) {
        EXPECT_TRUE(deadline.leave());
      }
    }
    EXPECT_EQ(expiry.count(), 0) << "expired at the end";
  }
}

TEST(StopDeadline, AStopBeforeTheWindowCountsFromItsOpening) {
  Expiry expiry;
  StopDeadline deadline(100ms, 100ms, expiry.callback());
  deadline.arm();
  EXPECT_FALSE(expiry.wait(150ms));
  const auto entered = Clock::now();
  deadline.enter();
  ASSERT_TRUE(expiry.wait(10s));
  EXPECT_GE(expiry.at() - entered, 20ms) << "counted from the request, not from the opening";
}

// Each stop signal arms the deadline through the interrupt handler.
TEST(StopDeadline, EveryStopSignalArmsIt) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Expiry expiry;
    ShutdownSignal shutdown;
    StopDeadline deadline(20ms, 20ms, expiry.callback());
    {
      InterruptHandler handler(shutdown, nullptr, &deadline);
      deadline.enter();
      ASSERT_EQ(::raise(sig), 0);
      EXPECT_TRUE(expiry.wait(10s));
      EXPECT_EQ(shutdown.notified(), StopReason::interrupted);
    }
    EXPECT_FALSE(deadline.leave());
  }
}

}  // namespace
}  // namespace drovmere
