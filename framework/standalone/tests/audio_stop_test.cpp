// The audio's stop held to its limit: a fake backend whose stop ends in
// order, gives up, or blocks (as a call into a frozen server's library
// does), against the deadline counted from the first request.
#include "framework/standalone/audio_stop.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "framework/log.hpp"

namespace drovmere {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Pins the one-second budget for a whole stop as the wait limit plus the end allowance, so
// changing either constant alone breaks the build here instead of quietly moving the limits the
// stop tests count on.
static_assert(STOP_WAIT_LIMIT + END_ALLOWANCE == STOP_LIMIT && STOP_LIMIT == 1s,
              "a whole stop takes at most a second, the end included");

// in_order makes the scripted stop return true; gives_up makes it return false; blocks waits on
// `release` before returning false.
enum class StopBehaviour { in_order, gives_up, blocks };

// A backend whose stop takes `takes`, then ends as scripted; a blocking one
// returns only once released (after its test has looked).
class ScriptedBackend final : public Backend {
 public:
  // `bound` is only reported back through stop_bound; the last case shows it reaching AudioStop's
  // error line (3120 ms written as 3.12 s).
  ScriptedBackend(StopBehaviour behaviour, std::chrono::milliseconds takes, std::chrono::nanoseconds bound)
      : behaviour_(behaviour), takes_(takes), bound_(bound) {}
  ~ScriptedBackend() override { release.release(); }

  BufferConfig buffer_config() const override { return {48000.0f, 64}; }
  std::optional<std::string> start(PluginHost&) override { return std::nullopt; }
  std::chrono::nanoseconds stop_bound() const override { return bound_; }
  // Stores the deadline as a raw tick count so that the test thread can read it atomically,
  // whichever thread calls stop.
  bool stop(Clock::time_point deadline) override {
    deadline_seen = deadline.time_since_epoch().count();
    ++stops;
    std::this_thread::sleep_for(takes_);
    if (behaviour_ == StopBehaviour::blocks) release.acquire();
    return behaviour_ == StopBehaviour::in_order;
  }
  void log_dropped_events() override { ++dropped_logs; }

  // These members are public so the test can read the counts and free a blocked stop. The counters
  // are atomic because stop may run on another thread than the one that checks them.
  std::binary_semaphore release{0};
  std::atomic<int> stops{0};
  std::atomic<int> dropped_logs{0};
  std::atomic<Clock::rep> deadline_seen{0};

 private:
  StopBehaviour behaviour_;
  std::chrono::milliseconds takes_;
  std::chrono::nanoseconds bound_;
};

class Silent final : public Plugin {
 public:
  std::shared_ptr<ParamSet> params() const override { return nullptr; }
  std::unique_ptr<Editor> editor(TaskHandle) override { return nullptr; }
  bool initialize(const AudioLayout&, const BufferConfig&) override { return true; }
  void reset() noexcept override {}
  void process(AudioBuffer&, ProcessContext&) noexcept override {}
};

struct StopCase {
  const char* name;
  StopBehaviour behaviour;
  std::chrono::milliseconds takes;
  std::chrono::nanoseconds bound;
  bool in_order;
  // The time from begin to finish's return. For a stop that outlasts LIMIT, this is LIMIT itself.
  std::chrono::milliseconds ends_after;  // finish returns no earlier (and not much later)
  // An empty string means no line may be logged at all.
  std::string line;                       // the log's line, a regular expression; "" for none
};

// The lines logged, without their time stamps ("[yyyy-mm-dd hh:mm:ss.mmm] ",
// 26 characters) and ends.
std::vector<std::string> logged(spdlog::sinks::ringbuffer_sink_mt& sink) {
  std::vector<std::string> lines;
  for (std::string line : sink.last_formatted()) {
    // The prefix is stripped only when the line is long enough and starts with '[', so a line
    // without a time stamp passes through whole.
    if (line.size() > 26 && line[0] == '[') line.erase(0, 26);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(AudioStop, FinishWaitsForTheStopUntilItsDeadlineAndAbandonsItThen) {
  constexpr auto LIMIT = 300ms;
  const std::vector<StopCase> cases = {
      {"in order at once", StopBehaviour::in_order, 0ms, 10ms, true, 0ms, ""},
      {"in order, late but within the limit", StopBehaviour::in_order, 100ms, 10ms, true, 100ms, ""},
      {"gives up before the limit", StopBehaviour::gives_up, 50ms, 10ms, false, 50ms,
       R"(\[error\] \[standalone\] The audio side did not stop within (5[0-9]|[6-9][0-9]|1[0-9][0-9]) ms of the )"
       R"(stop request; ending without it)"},
      {"blocks past the limit", StopBehaviour::blocks, 0ms, 10ms, false, LIMIT,
       R"(\[error\] \[standalone\] The audio side did not stop within 300 ms of the stop request; ending without )"
       R"(it)"},
      {"in order, but only after the limit", StopBehaviour::in_order, 500ms, 10ms, false, LIMIT,
       R"(\[error\] \[standalone\] The audio side did not stop within 300 ms of the stop request; ending without )"
       R"(it)"},
      {"blocks, with a bound beyond the limit", StopBehaviour::blocks, 0ms, 3120ms, false, LIMIT,
       R"(\[error\] \[standalone\] The audio side did not stop within 300 ms of the stop request; ending without )"
       R"(it, as a stop takes up to 3\.12 s at this period and rate)"},
  };
  // Each case gets a new ring-buffer sink, backend and host, and logging is set up and shut down
  // again each round, so no line or count carries over between cases.
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10);
    init_logging_to_sink(log);
    ScriptedBackend backend(c.behaviour, c.takes, c.bound);
    ShutdownSignal shutdown;
    PluginHost host(std::make_unique<Silent>(), {0, 2}, shutdown, nullptr);
    {
      // Scoped in its own block so that AudioStop is destroyed before the stop count is checked
      // after it.
      AudioStop stop(host, backend, LIMIT);
      const auto begun = Clock::now();
      stop.begin();
      EXPECT_TRUE(host.stop_requested()) << "the audio side is asked to stop at once";
      // The 20 ms between begin and finish separate a deadline counted from begin (about 300 ms
      // after `begun`) from one counted from finish (about 320 ms), which the two deadline checks
      // below tell apart.
      std::this_thread::sleep_for(20ms);
      // For example, "gives up before the limit" sleeps 50 ms and then returns false. finish then
      // returns false at about 50 ms, and the error line must give 50 to 199 ms.
      EXPECT_EQ(stop.finish(), c.in_order);
      const auto ended = Clock::now() - begun;
      EXPECT_GE(ended, c.ends_after);
      EXPECT_LE(ended, c.ends_after + 200ms) << "a generous bound for a busy machine";
      EXPECT_EQ(stop.finish(), c.in_order) << "a second call gives the same answer";
      // Rebuilds the deadline that the backend was handed from the tick count it recorded.
      const Clock::time_point deadline{Clock::duration(backend.deadline_seen.load())};
      EXPECT_GE(deadline - begun, LIMIT) << "the deadline counts from the first request";
      EXPECT_LT(deadline - begun, LIMIT + 20ms) << "the deadline counts from the first request, not from finish";
      const auto lines = logged(*log);
      EXPECT_EQ(lines.size(), c.line.empty() ? 0u : 1u) << "logged once";
      if (lines.size() == 1) {
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex(c.line))) << lines.back();
      }
      // The dropped-events log runs once, and only when the stop ended in order.
      EXPECT_EQ(backend.dropped_logs.load(), c.in_order ? 1 : 0) << "drops are logged after a stop in order only";
      backend.release.release();  // a blocked stop returns, as the process ends without it
    }
    // Two finish calls, yet stop was called exactly once.
    EXPECT_EQ(backend.stops.load(), 1);
    shutdown_logging();
  }
}

// Every thread that waits gets the same answer at the deadline, and the line
// is written once.
TEST(AudioStop, SeveralWaitersShareOneStopAndOneLine) {
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(10);
  init_logging_to_sink(log);
  ScriptedBackend backend(StopBehaviour::blocks, 0ms, 10ms);
  ShutdownSignal shutdown;
  PluginHost host(std::make_unique<Silent>(), {0, 2}, shutdown, nullptr);
  {
    // begin is never called here; each of the four threads goes straight to finish with a 100 ms
    // limit while the backend blocks.
    AudioStop stop(host, backend, 100ms);
    std::atomic<int> abandoned{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
      waiters.emplace_back([&] {
        if (!stop.finish()) ++abandoned;
      });
    }
    for (std::thread& t : waiters) t.join();
    // All four threads get false, because the blocked stop never returns before the deadline.
    EXPECT_EQ(abandoned.load(), 4);
    // Only one line is logged although four threads gave up.
    EXPECT_EQ(log->last_formatted().size(), 1u);
    backend.release.release();
  }
  EXPECT_EQ(backend.stops.load(), 1);
  shutdown_logging();
}

}  // namespace
}  // namespace drovmere
