// The stop deadline: it ends the run only when a stop request finds the main
// thread inside the window system and it does not come back in time.
#include "framework/standalone/stop_deadline.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "framework/standalone/shutdown.hpp"

namespace drovmere {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts the expiries and notes when the first came.
struct Expiry {
  std::atomic<int> count{0};
  std::atomic<Clock::rep> at{0};
  void operator()() {
    at.store(Clock::now().time_since_epoch().count());
    ++count;
  }
  [[nodiscard]] Clock::time_point when() const { return Clock::time_point(Clock::duration(at.load())); }
};

bool within(std::chrono::milliseconds limit, const Expiry& expiry) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end && expiry.count.load() == 0) std::this_thread::sleep_for(1ms);
  return expiry.count.load() > 0;
}

TEST(StopDeadline, AStopInsideTheWindowSystemExpiresAfterTheLimit) {
  Expiry expiry;
  StopDeadline deadline(100ms, [&] { expiry(); });
  deadline.enter();
  const auto armed = Clock::now();
  deadline.arm();
  ASSERT_TRUE(within(10s, expiry)) << "no expiry";
  EXPECT_GE(expiry.when() - armed, 100ms) << "expired before the limit";
  EXPECT_FALSE(deadline.leave()) << "the main thread must learn it came back too late";
  EXPECT_EQ(expiry.count.load(), 1);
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
      StopDeadline deadline(50ms, [&] { expiry(); });
      if (c.enter) deadline.enter();
      if (c.arm) deadline.arm();
      if (c.enter && c.arm) {
        EXPECT_TRUE(deadline.leave());
      }
      std::this_thread::sleep_for(200ms);  // four limits
      EXPECT_EQ(expiry.count.load(), 0);
      if (c.enter && !c.arm) {
        EXPECT_TRUE(deadline.leave());
      }
    }
    EXPECT_EQ(expiry.count.load(), 0) << "expired at the end";
  }
}

TEST(StopDeadline, AStopBeforeTheWindowCountsFromItsOpening) {
  Expiry expiry;
  StopDeadline deadline(100ms, [&] { expiry(); });
  deadline.arm();
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(expiry.count.load(), 0);
  const auto entered = Clock::now();
  deadline.enter();
  ASSERT_TRUE(within(10s, expiry));
  EXPECT_GE(expiry.when() - entered, 100ms);
}

// Each stop signal arms the deadline through the interrupt handler.
TEST(StopDeadline, EveryStopSignalArmsIt) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    Expiry expiry;
    ShutdownSignal shutdown;
    StopDeadline deadline(20ms, [&] { expiry(); });
    {
      InterruptHandler handler(shutdown, nullptr, &deadline);
      deadline.enter();
      ASSERT_EQ(::raise(sig), 0);
      EXPECT_TRUE(within(10s, expiry));
      EXPECT_EQ(shutdown.notified(), StopReason::interrupted);
    }
    EXPECT_FALSE(deadline.leave());
  }
}

}  // namespace
}  // namespace drovmere
