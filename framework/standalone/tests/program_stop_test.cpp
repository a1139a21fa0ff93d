// The stop's owner with its threads, on the test's clock: requests from many
// threads make one stop, parts that end in order let the program end, and a
// part that gives up or is still under way at the deadline makes the owner
// end the process, once, with its line. The audio's part (AudioRun) against
// a scripted backend that stops in order, gives up or blocks. No verdict here
// depends on how busy the machine is: the deadline counts on the test's
// clock, which moves only when the test moves it; real time only bounds how
// long the test waits for a thread to act.
#include "framework/standalone/program_stop.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "framework/log.hpp"
#include "framework/standalone/audio_run.hpp"
#include "framework/standalone/exit_status.hpp"
#include "framework/standalone/tests/bare_plugin.hpp"

namespace drovmere {
namespace {

using namespace std::chrono_literals;
using TimePoint = ProgramStop::TimePoint;

const TimePoint T0 = TimePoint{} + 1h;

// How long the test waits for a thread to act; never part of a verdict.
constexpr auto PATIENCE = 10s;

template <typename F>
bool eventually(F condition) {
  const auto end = std::chrono::steady_clock::now() + PATIENCE;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return condition();
}

// The test's clock and the record of the process's end.
class Harness {
 public:
  Harness() {
    log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    init_logging_to_sink(log);
  }
  ~Harness() { shutdown_logging(); }

  ProgramStop::Options options() {
    ProgramStop::Options o;
    o.now = [this] { return T0 + std::chrono::milliseconds(ms.load()); };
    o.end_process = [this](int status) {
      std::lock_guard lock(mutex);
      ends.push_back(status);
    };
    return o;
  }
  void advance_to(int to_ms) { ms.store(to_ms); }
  std::vector<int> ended() {
    std::lock_guard lock(mutex);
    return ends;
  }
  // The log's lines without their time stamps ("[yyyy-mm-dd hh:mm:ss.mmm] ").
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (std::string line : log->last_formatted()) {
      if (line.size() > 26 && line[0] == '[') line.erase(0, 26);
      while (!line.empty() && line.back() == '\n') line.pop_back();
      out.push_back(line);
    }
    return out;
  }

  std::atomic<int> ms{0};
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log;
  std::mutex mutex;
  std::vector<int> ends;
};

TEST(ProgramStop, ABurstOfRequestsIsOneStopWithOneDeadline) {
  Harness h;
  ProgramStop stop(h.options());
  stop.begin(StopPart::audio);
  EXPECT_FALSE(stop.requested().has_value());
  h.advance_to(100);
  stop.request(StopReason::window_closed);
  ASSERT_EQ(stop.wait_request(), StopReason::window_closed);
  // 200 more from four threads while the clock moves on.
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      for (int i = 0; i < 50; ++i) stop.request(StopReason::interrupted);
    });
  }
  h.advance_to(500);
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(stop.requested(), StopReason::window_closed);
  EXPECT_EQ(stop.wait_deadline(), T0 + 100ms + STOP_WAIT_LIMIT);
  h.advance_to(999);
  std::this_thread::sleep_for(50ms);  // the watch looks at least every 10 ms
  EXPECT_TRUE(h.ended().empty()) << "ended before the deadline";
  h.advance_to(1000);
  ASSERT_TRUE(eventually([&] { return !h.ended().empty(); })) << "not ended at the deadline";
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(h.ended(), std::vector<int>{EXIT_STOP_ABANDONED}) << "ended once";
  EXPECT_EQ(h.lines(), std::vector<std::string>{"[error] [standalone] The audio side did not stop within 900 ms of "
                                                "the stop request; ending without it"});
  EXPECT_EQ(stop.wait_parts_ended(), std::nullopt) << "the process is being ended";
}

// The watch sleeps without a timeout until it knows of a request, so a
// request must wake it even when another thread has already seen the reason
// (the program's main thread asks `requested` between its phases): else no
// deadline is ever counted and a stuck part holds the process for good.
TEST(ProgramStop, ARequestWakesTheWatchWhoeverSeesItFirst) {
  struct Case {
    const char* name;
    bool from_another_thread;  // the request comes from a thread of its own (a signal's, the audio's)
  };
  const std::vector<Case> cases = {{"asked on the requesting thread", false},
                                   {"asked while another thread requests", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Repeated: whether the watch or the caller takes the request first is
    // up to the scheduler, and each order must end the stop.
    for (int run = 0; run < 50; ++run) {
      SCOPED_TRACE(run);
      Harness h;
      ProgramStop stop(h.options());
      stop.begin(StopPart::audio);
      std::this_thread::sleep_for(1ms);  // the watch is asleep, with no deadline to wake it
      std::thread requester;
      if (c.from_another_thread) {
        requester = std::thread([&] { stop.request(StopReason::interrupted); });
        ASSERT_TRUE(eventually([&] { return stop.requested().has_value(); }));
      } else {
        stop.request(StopReason::interrupted);
        ASSERT_EQ(stop.requested(), StopReason::interrupted);
      }
      h.advance_to(900);
      ASSERT_TRUE(eventually([&] { return !h.ended().empty(); })) << "the watch never counted the deadline";
      EXPECT_EQ(h.ended(), std::vector<int>{EXIT_STOP_ABANDONED});
      if (requester.joinable()) requester.join();
    }
  }
}

TEST(ProgramStop, PartsThatEndInOrderLetTheProgramEndWithTheirStatus) {
  struct Case {
    const char* name;
    PartEnd audio_end;
    int status;
  };
  const std::vector<Case> cases = {
      {"in order", PartEnd::in_order, EXIT_OK},
      {"the audio failed", PartEnd::failed, EXIT_AUDIO_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ProgramStop stop(h.options());
    stop.begin(StopPart::audio);
    stop.begin(StopPart::window);
    stop.request(StopReason::interrupted);
    stop.wait_request();
    stop.end(StopPart::window, PartEnd::in_order);
    h.advance_to(400);
    stop.end(StopPart::audio, c.audio_end);
    EXPECT_EQ(stop.wait_parts_ended(), c.status);
    stop.done();
    h.advance_to(5000);
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(h.ended().empty()) << "a stop that ended in order is never ended";
    EXPECT_TRUE(h.lines().empty());
  }
}

enum class StopBehaviour { in_order, gives_up, blocks };

// A backend whose stop ends as scripted; a blocking one returns only once
// released (after its test has looked).
class ScriptedBackend final : public Backend {
 public:
  explicit ScriptedBackend(StopBehaviour behaviour, std::chrono::nanoseconds bound = 10ms)
      : behaviour_(behaviour), bound_(bound) {}
  ~ScriptedBackend() override { release.release(); }

  BufferConfig buffer_config() const override { return {48000.0f, 64}; }
  std::optional<std::string> start(PluginHost&) override { return std::nullopt; }
  std::chrono::nanoseconds stop_bound() const override { return bound_; }
  bool stop(std::chrono::steady_clock::time_point deadline) override {
    deadline_seen.store(deadline.time_since_epoch().count());
    if (during_stop) during_stop();
    ++stops;
    if (behaviour_ == StopBehaviour::blocks) release.acquire();
    return behaviour_ != StopBehaviour::gives_up;
  }
  std::optional<std::string> failure() const override {
    if (!failed) return std::nullopt;
    return "the server went away";
  }
  void log_dropped_events() override { ++dropped_logs; }

  std::binary_semaphore release{0};
  std::atomic<int> stops{0};
  std::atomic<int> dropped_logs{0};
  std::atomic<TimePoint::rep> deadline_seen{0};
  std::atomic<bool> failed{false};
  std::function<void()> during_stop;  // what the stop's time takes on the test's clock

 private:
  StopBehaviour behaviour_;
  std::chrono::nanoseconds bound_;
};

class Silent final : public BarePlugin {
 public:
  void process(AudioBuffer&, ProcessContext&) noexcept override {}
};

struct AudioCase {
  const char* name;
  StopBehaviour behaviour;
  std::chrono::nanoseconds bound;
  int gives_up_at_ms;  // when a stop that gives up returns, on the test's clock
  std::vector<int> ended;
  std::vector<std::string> lines;
};

TEST(AudioRun, StopsTheBackendAtTheRequestAndReportsHowItEnded) {
  const std::vector<AudioCase> cases = {
      {"in order", StopBehaviour::in_order, 10ms, 0, {}, {}},
      {"gives up before the deadline", StopBehaviour::gives_up, 10ms, 300, {EXIT_STOP_ABANDONED},
       {"[error] [standalone] The audio side did not stop within 250 ms of the stop request; ending without it"}},
      {"blocks past the deadline", StopBehaviour::blocks, 10ms, 0, {EXIT_STOP_ABANDONED},
       {"[error] [standalone] The audio side did not stop within 900 ms of the stop request; ending without it"}},
      {"blocks, with a bound past the deadline", StopBehaviour::blocks, 3120ms, 0, {EXIT_STOP_ABANDONED},
       {"[error] [standalone] The audio side did not stop within 900 ms of the stop request; ending without it, "
        "as a stop takes up to 3.12 s at this period and rate"}},
  };
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    ScriptedBackend backend(c.behaviour, c.bound);
    if (c.gives_up_at_ms > 0) backend.during_stop = [&] { h.advance_to(c.gives_up_at_ms); };
    ProgramStop stop(h.options());
    PluginHost host(std::make_unique<Silent>(), {0, 2}, stop, nullptr);
    stop.begin(StopPart::audio);
    {
      AudioRun audio(stop, host, backend);
      h.advance_to(50);
      stop.request(StopReason::interrupted);
      ASSERT_TRUE(eventually([&] { return backend.stops.load() == 1; })) << "the backend was not stopped";
      EXPECT_TRUE(host.stop_requested());
      EXPECT_EQ(backend.deadline_seen.load(), (T0 + 50ms + STOP_WAIT_LIMIT).time_since_epoch().count())
          << "the backend waits until the stop's deadline, counted from the request";
      if (c.behaviour == StopBehaviour::in_order) {
        EXPECT_EQ(stop.wait_parts_ended(), EXIT_OK);
        EXPECT_EQ(backend.dropped_logs.load(), 1) << "drops are logged after a stop in order";
        stop.done();
      }
      if (c.behaviour == StopBehaviour::blocks) {
        h.advance_to(949);
        std::this_thread::sleep_for(50ms);
        EXPECT_TRUE(h.ended().empty()) << "ended before the deadline";
        h.advance_to(950);
      }
      if (!c.ended.empty()) {
        ASSERT_TRUE(eventually([&] { return !h.ended().empty(); }));
      }
      std::this_thread::sleep_for(30ms);
      EXPECT_EQ(h.ended(), c.ended);
      EXPECT_EQ(h.lines(), c.lines);
      backend.release.release();  // a blocked stop returns, as the process ends without it
    }
    EXPECT_EQ(backend.stops.load(), 1);
  }
}

// The audio side stopping by itself, with no window: it is the request, the
// host is told once the stop has ended, and the run ends with status 1.
TEST(AudioRun, TheAudioStoppingByItselfEndsTheRunWithoutAWindow) {
  Harness h;
  ScriptedBackend backend(StopBehaviour::in_order);
  backend.failed.store(true);
  ProgramStop stop(h.options());
  PluginHost host(std::make_unique<Silent>(), {0, 2}, stop, nullptr);
  stop.begin(StopPart::audio);
  std::atomic<int> told{0};
  {
    AudioRun audio(stop, host, backend, [&] { ++told; });
    host.request_shutdown();  // as the backend's thread does when its server goes away
    EXPECT_EQ(stop.wait_request(), StopReason::audio_stopped);
    EXPECT_EQ(stop.wait_parts_ended(), EXIT_AUDIO_FAILED);
    stop.done();
  }
  EXPECT_EQ(told.load(), 1);
  EXPECT_EQ(h.lines(), std::vector<std::string>{"[error] [standalone] the server went away"});
  EXPECT_TRUE(h.ended().empty());
}

}  // namespace
}  // namespace drovmere
