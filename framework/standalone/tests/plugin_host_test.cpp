#include "framework/standalone/plugin_host.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "framework/standalone/shutdown.hpp"

namespace drovmere {
namespace {

class GainParams final : public ParamSet {
 public:
  std::vector<ParamListEntry> param_list() override { return {{"gain", &gain, ""}}; }
  void save_persisted_fields(PersistedFields&) const override {}
  void load_persisted_fields(const PersistedFields&) override {}
  FloatParam gain{"Gain", 0.0f, ParamRange::linear(0.0f, 1.0f)};
};

// Notes the calls it receives and the parameter value while a block runs.
class CallLog final : public Plugin {
 public:
  explicit CallLog(GainParams& params, bool init_ok) : params_(params), init_ok_(init_ok) {}
  std::shared_ptr<ParamSet> params() const override { return nullptr; }
  std::unique_ptr<Editor> editor(TaskHandle) override { return nullptr; }
  bool initialize(const AudioLayout& layout, const BufferConfig& config) override {
    calls.push_back("initialize " + std::to_string(layout.main_output_channels) + " " +
                    std::to_string(static_cast<int>(config.sample_rate)) + " " +
                    std::to_string(config.max_buffer_size));
    return init_ok_;
  }
  void reset() noexcept override { calls.push_back("reset"); }
  void process(AudioBuffer&, ProcessContext&) noexcept override {
    calls.push_back("process");
    gain_in_block.push_back(params_.gain.plain());
  }
  std::vector<std::string> calls;
  std::vector<float> gain_in_block;

 private:
  GainParams& params_;
  bool init_ok_;
};

TEST(PluginHost, InitializeThenResetOnlyWhenItSucceeds) {
  struct Row {
    const char* name;
    bool init_ok;
    std::vector<std::string> calls;
  };
  const Row rows[] = {
      {"succeeds", true, {"initialize 1 44100 4096", "reset"}},
      {"fails", false, {"initialize 1 44100 4096"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GainParams params;
    auto plugin = std::make_unique<CallLog>(params, r.init_ok);
    CallLog& log = *plugin;
    ShutdownSignal shutdown;
    PluginHost host(std::move(plugin), {0, 1}, shutdown, nullptr);
    EXPECT_EQ(host.initialize({44100.0f, 4096}), r.init_ok);
    EXPECT_EQ(log.calls, r.calls);
  }
}

// A value the editor sets reaches the parameter after the block, never while
// one runs.
TEST(PluginHost, EditorChangesLandBetweenBlocks) {
  GainParams params;
  auto plugin = std::make_unique<CallLog>(params, true);
  CallLog& log = *plugin;
  QueuedParamSetter setter({&params.gain});
  ShutdownSignal shutdown;
  PluginHost host(std::move(plugin), {0, 2}, shutdown, &setter);
  AudioBuffer buffer;
  OutputEvents out(4);
  ProcessContext context;
  context.output = &out;

  setter.begin_set(params.gain);
  setter.set_normalised(params.gain, 0.5f);
  setter.end_set(params.gain);
  EXPECT_EQ(params.gain.plain(), 0.0f);
  host.process_block(buffer, context);
  EXPECT_EQ(params.gain.plain(), 0.5f);
  host.process_block(buffer, context);
  EXPECT_EQ(log.gain_in_block, (std::vector<float>{0.0f, 0.5f}));
  EXPECT_FALSE(setter.has_pending());
}

// The plug-in is initialised only before the audio starts, so no lock is
// needed between the two: an initialisation after the first block is a
// programming fault that stops the program.
TEST(PluginHostDeathTest, InitializingOnceTheAudioRunsIsRefused) {
  GainParams params;
  ShutdownSignal shutdown;
  PluginHost host(std::make_unique<CallLog>(params, true), {0, 2}, shutdown, nullptr);
  ASSERT_TRUE(host.initialize({48000.0f, 512}));
  ASSERT_TRUE(host.initialize({44100.0f, 256})) << "again before the audio: allowed";
  AudioBuffer buffer;
  OutputEvents out(4);
  ProcessContext context;
  context.output = &out;
  host.process_block(buffer, context);
  EXPECT_DEATH((void)host.initialize({48000.0f, 512}), "check failed: .*only before the audio starts");
}

TEST(PluginHost, StopAndShutdownRequests) {
  GainParams params;
  ShutdownSignal shutdown;
  PluginHost host(std::make_unique<CallLog>(params, true), {0, 2}, shutdown, nullptr);
  EXPECT_FALSE(host.stop_requested());
  EXPECT_FALSE(shutdown.notified());
  host.request_stop();
  EXPECT_TRUE(host.stop_requested());
  EXPECT_FALSE(shutdown.notified());
  host.request_shutdown();
  EXPECT_EQ(shutdown.notified(), StopReason::audio_stopped);
  EXPECT_EQ(shutdown.wait(), StopReason::audio_stopped);  // returns at once once notified
}

// The wait with a limit: none before a reason, the first reason after.
TEST(ShutdownSignal, AWaitWithALimitGivesUpOrReportsTheFirstReason) {
  ShutdownSignal shutdown;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(shutdown.wait_for(std::chrono::milliseconds(30)).has_value());
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  shutdown.request(StopReason::window_closed);
  shutdown.request(StopReason::interrupted);
  EXPECT_EQ(shutdown.wait_for(std::chrono::seconds(10)), StopReason::window_closed);
}

// A window shell that only counts the requests to close it.
class CountingShell final : public WindowShell {
 public:
  WindowRunResult run(const EditorGlue&, ParamSetter&, const WindowOptions&) override { return {}; }
  void request_close() noexcept override { ++close_requests; }
  int close_requests = 0;
};

// The first reason given is the one the wait reports; each of the stop
// signals, while the handler is installed, is an interruption and asks the
// window to close.
TEST(ShutdownSignal, FirstReasonWinsAndEveryStopSignalInterrupts) {
  {
    ShutdownSignal shutdown;
    shutdown.request(StopReason::audio_stopped);
    shutdown.request(StopReason::interrupted);
    EXPECT_EQ(shutdown.wait(), StopReason::audio_stopped);
    EXPECT_EQ(shutdown.notified(), StopReason::audio_stopped);
  }
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ShutdownSignal shutdown;
    CountingShell window;
    {
      InterruptHandler handler(shutdown, &window);
      EXPECT_FALSE(shutdown.notified().has_value());
      ASSERT_EQ(::raise(sig), 0);  // with no handler this would end the test program
      EXPECT_EQ(shutdown.wait(), StopReason::interrupted);
      EXPECT_EQ(window.close_requests, 1);
    }
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the earlier handler was not put back";
  }
}

// A process that ends with a stop under way ignores the stop signals after
// the handler goes: a default handler would end it by the signal, with
// another status than the stop's.
TEST(ShutdownSignal, AfterAStopTheSignalsAreIgnoredUntilTheProcessEnds) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    ShutdownSignal shutdown;
    {
      InterruptHandler handler(shutdown);
      ASSERT_EQ(::raise(sig), 0);
      EXPECT_EQ(shutdown.wait(), StopReason::interrupted);
      handler.keep_ignoring();
    }
    struct sigaction now {};
    ::sigaction(sig, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    ASSERT_EQ(::raise(sig), 0);  // with the default handler this would end the test program
    ASSERT_EQ(::raise(sig), 0);
    ::signal(sig, SIG_DFL);
  }
}

}  // namespace
}  // namespace drovmere
