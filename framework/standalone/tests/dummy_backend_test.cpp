#include "framework/standalone/dummy_backend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "framework/standalone/shutdown.hpp"
#include "framework/standalone/tests/bare_plugin.hpp"

namespace drovmere {
namespace {

using std::chrono::nanoseconds;

// Time moves only when the loop sleeps or a block "works".
class FakeClock final : public LoopClock {
 public:
  Nanos now() override { return time; }
  void sleep_until(Nanos deadline) override {
    sleeps.push_back(deadline);
    if (deadline > time) time = deadline;
    if (on_sleep) on_sleep(sleeps.size());
  }
  Nanos time{0};
  std::vector<Nanos> sleeps;
  std::function<void(std::size_t)> on_sleep;  // called with the number of sleeps so far
};

struct BlockSeen {
  nanoseconds start;
  std::int64_t position;
  bool playing;
  std::uint32_t samples;
  std::size_t channels;
  std::size_t input_events;
  bool output_accepts;
  bool silent_on_entry;
};

// Records every block; stops the loop after `work.size()` blocks, each block
// taking work[i] of fake time. Also writes into the channels and tries to send
// MIDI, which the loop must discard.
class RecordingPlugin final : public BarePlugin {
 public:
  RecordingPlugin(FakeClock& clock, std::vector<nanoseconds> work, PluginHost*& host)
      : clock_(clock), work_(std::move(work)), host_(host) {}
  void process(AudioBuffer& buffer, ProcessContext& context) noexcept override {
    bool silent = true;
    for (auto channel : buffer.channels) {
      for (float s : channel.first(buffer.samples)) silent = silent && s == 0.0f;
      std::fill(channel.begin(), channel.end(), 0.5f);
    }
    const bool accepted = context.output->push(MidiEvent{0, MidiEventKind::note_on, 0, 60, 1.0f});
    seen.push_back({clock_.now(), context.transport.pos_samples.value_or(-1), context.transport.playing,
                    buffer.samples, buffer.channels.size(), context.input.size(), accepted, silent});
    blocks.fetch_add(1);
    if (work_.empty()) return;  // runs until stopped from outside
    clock_.time += work_[seen.size() - 1];
    if (seen.size() == work_.size()) host_->request_stop();
  }
  std::vector<BlockSeen> seen;
  std::atomic<std::size_t> blocks{0};

 private:
  FakeClock& clock_;
  std::vector<nanoseconds> work_;
  PluginHost*& host_;
};

struct PacingCase {
  const char* name;
  std::uint32_t sample_rate;
  std::uint32_t period;
  std::uint32_t channels;
  std::vector<nanoseconds> work;            // time each block takes
  std::vector<nanoseconds> expected_starts;
  std::vector<nanoseconds> expected_sleeps;  // deadlines the loop slept until
};

TEST(DummyBackend, PacesBlocksByThePeriodWithoutMakingUpLateOnes) {
  const nanoseconds ms(1'000'000);
  const nanoseconds p512(10'666'667);  // 512 samples at 48000 Hz
  const std::vector<PacingCase> cases = {
      {"steady", 48000, 512, 2, {ms, ms, ms},
       {nanoseconds(0), p512, 2 * p512},
       {p512, 2 * p512, 3 * p512}},
      {"late block starts the next at once", 48000, 512, 2, {ms, 15 * ms, ms, ms},
       {nanoseconds(0), p512, p512 + 15 * ms, 2 * p512 + 15 * ms},
       {p512, 2 * p512 + 15 * ms, 3 * p512 + 15 * ms}},
      {"block exactly one period long", 48000, 512, 1, {p512, ms},
       {nanoseconds(0), p512},
       {2 * p512}},
      {"other rate and period", 44100, 441, 1, {nanoseconds(0), nanoseconds(0)},
       {nanoseconds(0), 10 * ms},
       {10 * ms, 20 * ms}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    RunnerOptions options;
    options.sample_rate = c.sample_rate;
    options.period_size = c.period;
    const AudioLayout layout{0, c.channels};
    DummyBackend backend(options, layout, clock);
    EXPECT_EQ(backend.buffer_config().sample_rate, static_cast<float>(c.sample_rate));
    EXPECT_EQ(backend.buffer_config().max_buffer_size, c.period);

    PluginHost* host_ptr = nullptr;
    auto plugin = std::make_unique<RecordingPlugin>(clock, c.work, host_ptr);
    RecordingPlugin& recorder = *plugin;
    ShutdownSignal shutdown;
    PluginHost host(std::move(plugin), layout, shutdown, nullptr);
    host_ptr = &host;
    backend.run_loop(host);

    ASSERT_EQ(recorder.seen.size(), c.work.size());
    for (std::size_t i = 0; i < recorder.seen.size(); ++i) {
      SCOPED_TRACE(i);
      const BlockSeen& b = recorder.seen[i];
      EXPECT_EQ(b.start, c.expected_starts[i]);
      EXPECT_EQ(b.position, static_cast<std::int64_t>(i * c.period));
      EXPECT_TRUE(b.playing);
      EXPECT_EQ(b.samples, c.period);
      EXPECT_EQ(b.channels, c.channels);
      EXPECT_EQ(b.input_events, 0u);
      EXPECT_FALSE(b.output_accepts);
      EXPECT_TRUE(b.silent_on_entry);
    }
    EXPECT_EQ(clock.sleeps, c.expected_sleeps);
  }
}

// A long period is slept in slices of STOP_CHECK_INTERVAL up to its end; a
// stop request that comes during it ends the loop after the current slice,
// not at the end of the period.
TEST(DummyBackend, LongPeriodSleepsInSlicesAndAStopEndsItEarly) {
  const nanoseconds ms(1'000'000);
  const nanoseconds slice = STOP_CHECK_INTERVAL;
  const nanoseconds period = period_duration(8192, 8000);
  ASSERT_EQ(period.count(), 1'024'000'049);  // 8192 / 8000 in single precision
  struct Row {
    const char* name;
    std::size_t stop_after_sleeps;  // 0: the second block stops the loop
    std::size_t blocks;
    std::size_t sleeps;
  };
  // Each block takes 1 ms; the period then has 1023.000049 ms to sleep: 51
  // slices of 20 ms and a last one of 3.000049 ms up to its end.
  const Row rows[] = {
      {"stop during the first period", 5, 1, 5},
      {"stop requested by the second block", 0, 2, 53},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeClock clock;
    RunnerOptions options;
    options.sample_rate = 8000;
    options.period_size = 8192;
    const AudioLayout layout{0, 1};
    DummyBackend backend(options, layout, clock);
    PluginHost* host_ptr = nullptr;
    auto plugin = std::make_unique<RecordingPlugin>(clock, std::vector<nanoseconds>{ms, ms}, host_ptr);
    RecordingPlugin& recorder = *plugin;
    ShutdownSignal shutdown;
    PluginHost host(std::move(plugin), layout, shutdown, nullptr);
    host_ptr = &host;
    if (r.stop_after_sleeps > 0) {
      clock.on_sleep = [&](std::size_t n) {
        if (n == r.stop_after_sleeps) host.request_stop();
      };
    }
    backend.run_loop(host);

    ASSERT_EQ(recorder.seen.size(), r.blocks);
    ASSERT_EQ(clock.sleeps.size(), r.sleeps);
    for (std::size_t i = 0; i + 1 < std::min<std::size_t>(clock.sleeps.size(), 52); ++i) {
      EXPECT_EQ(clock.sleeps[i], ms + static_cast<std::int64_t>(i + 1) * slice) << "slice " << i;
    }
    if (r.blocks == 2) {
      EXPECT_EQ(clock.sleeps[50], ms + 51 * slice);
      EXPECT_EQ(clock.sleeps[51], period);  // the last slice ends exactly at the period's end
      EXPECT_EQ(recorder.seen[1].start, period);
      EXPECT_EQ(clock.sleeps[52], period + ms + slice);  // one slice, then the stop is seen
    }
  }
}

TEST(DummyBackend, PeriodDurationIsRoundedToWholeNanoseconds) {
  struct Row {
    std::uint32_t period, rate;
    std::int64_t ns;
  };
  const Row rows[] = {{512, 48000, 10'666'667}, {441, 44100, 10'000'000}, {1, 3, 333'333'343},
                      {64, 96000, 666'667}, {48000, 48000, 1'000'000'000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.period << " at " << r.rate);
    EXPECT_EQ(period_duration(r.period, r.rate).count(), r.ns);
  }
}

// The real thread ends when the runner asks the audio side to stop.
TEST(DummyBackend, ThreadStopsOnRequest) {
  SteadyLoopClock clock;
  RunnerOptions options;
  options.period_size = 64;
  const AudioLayout layout{0, 2};
  DummyBackend backend(options, layout, clock);
  FakeClock unused;
  PluginHost* host_ptr = nullptr;
  auto plugin = std::make_unique<RecordingPlugin>(unused, std::vector<nanoseconds>{}, host_ptr);
  RecordingPlugin& recorder = *plugin;
  recorder.seen.reserve(100000);
  ShutdownSignal shutdown;
  PluginHost host(std::move(plugin), layout, shutdown, nullptr);
  host_ptr = &host;
  ASSERT_FALSE(backend.start(host).has_value());
  while (recorder.blocks.load() < 3) std::this_thread::yield();
  host.request_stop();
  EXPECT_TRUE(backend.stop(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  const std::size_t after_stop = recorder.blocks.load();
  EXPECT_GE(after_stop, 3u);
  EXPECT_EQ(recorder.seen.size(), after_stop);
}

// A stop is seen within the loop's slice, or at the next period's start when
// periods are shorter; the loop has no server to wait for.
TEST(DummyBackend, ItsStopBoundIsTheShorterOfAPeriodAndTheSlice) {
  struct Row {
    std::uint32_t period, rate;
    std::int64_t bound_ns;
  };
  const Row rows[] = {{64, 48000, 1'333'333}, {882, 44100, 20'000'000}, {960, 48000, 20'000'000},
                      {8192, 8000, 20'000'000}};
  SteadyLoopClock clock;
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.period << " at " << r.rate);
    RunnerOptions options;
    options.period_size = r.period;
    options.sample_rate = r.rate;
    const DummyBackend backend(options, {0, 2}, clock);
    EXPECT_EQ(backend.stop_bound().count(), r.bound_ns);
  }
}

}  // namespace
}  // namespace drovmere
