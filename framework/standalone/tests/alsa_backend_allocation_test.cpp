// The ALSA backend's period path allocates nothing, with a replaced allocator
// counting per thread: from one block's start to the next - the end of the
// backend's work after a block, the write to the device, the incoming MIDI
// taken from the input queue and the block itself - the stream thread
// allocates and frees nothing, even while the MIDI input thread refills the
// queue as fast as the stream thread empties it, and while the block's MIDI
// out finds no room for all it sends. A period never takes more events than
// its room.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/base/tests/support/alloc_probe.hpp"
#include "framework/log.hpp"
#include "framework/standalone/alsa_backend.hpp"
#include "framework/standalone/shutdown.hpp"
#include "framework/standalone/tests/bare_plugin.hpp"

namespace drovmere {
namespace {

using namespace std::chrono_literals;

// Room for this many events in a period: the flood refills a queue this
// long many times over while the stream thread takes its events.
constexpr std::uint32_t MIDI_CAPACITY = 4096;
constexpr std::size_t WARM_UP = 10;  // blocks before the flood
constexpr std::size_t BLOCKS = 60;
// Each block waits this long, so that the flood fills the input queue
// (MIDI_CAPACITY events take about a millisecond, a few under the
// sanitizers) before the next period takes its events.
constexpr auto BLOCK_WAIT = 10ms;

// A MIDI input that, once opened, never waits: every read is a note-on at
// once, so the MIDI input thread pushes as fast as it can.
class FloodInput final : public MidiInputDevice {
 public:
  std::optional<std::string> connect() override { return std::nullopt; }
  bool read(std::vector<std::uint8_t>& message) override {
    if (!open_.load(std::memory_order_acquire)) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return open_.load() || interrupted_.load(); });
    }
    if (interrupted_.load(std::memory_order_acquire)) return false;
    message.assign(NOTE.begin(), NOTE.end());
    return true;
  }
  void interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_.store(true);
    changed_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_.store(true);
    changed_.notify_all();
  }

 private:
  static constexpr std::array<std::uint8_t, 3> NOTE{0x90, 60, 100};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> open_{false};
  std::atomic<bool> interrupted_{false};
};

// A MIDI output that takes every message and keeps none.
class DiscardingOutput final : public MidiOutputDevice {
 public:
  std::optional<std::string> connect() override { return std::nullopt; }
  std::optional<std::string> send(std::span<const std::uint8_t>) override { return std::nullopt; }
};

class FloodDevices final : public MidiDevices {
 public:
  std::unique_ptr<MidiInputDevice> open_input(const std::string&, std::string&) override { return std::move(input); }
  std::unique_ptr<MidiOutputDevice> open_output(const std::string&, std::string&) override {
    return std::make_unique<DiscardingOutput>();
  }
  std::unique_ptr<FloodInput> input = std::make_unique<FloodInput>();
};

// Notes, at the start of each block, what the calling (stream) thread has
// allocated and freed so far, and how many events the block received.
struct Probe {
  std::array<std::uint64_t, BLOCKS> allocations{};
  std::array<std::uint64_t, BLOCKS> deallocations{};
  std::array<std::size_t, BLOCKS> events{};
};

class ProbePlugin final : public BarePlugin {
 public:
  ProbePlugin(Probe& probe, FloodInput& input) : probe_(probe), input_(input) {}
  void process(AudioBuffer&, ProcessContext& context) noexcept override {
    if (blocks_ >= BLOCKS) return;  // the stop request is on its way
    probe_.allocations[blocks_] = test::thread_allocation_count();
    probe_.deallocations[blocks_] = test::thread_deallocation_count();
    probe_.events[blocks_] = context.input.size();
    if (blocks_ == WARM_UP) input_.open();
    push_beyond_the_room(*context.output);
    if (++blocks_ == BLOCKS) host->request_stop();
    std::this_thread::sleep_for(BLOCK_WAIT);
  }
  PluginHost* host = nullptr;

 private:
  // More than the list takes: a note-on and a note-off for every channel and
  // pitch, then a second note-off for each, which waits for the next block
  // behind the note-offs carried into this one.
  static void push_beyond_the_room(OutputEvents& output) noexcept {
    for (const MidiEventKind kind : {MidiEventKind::note_on, MidiEventKind::note_off, MidiEventKind::note_off}) {
      for (std::uint8_t channel = 0; channel < 16; ++channel) {
        for (std::uint8_t pitch = 0; pitch < 128; ++pitch) (void)output.push({0, kind, channel, pitch, 0.5f});
      }
    }
  }

  Probe& probe_;
  FloodInput& input_;
  std::size_t blocks_ = 0;
};

TEST(AlsaBackendAllocation, ThePeriodPathAllocatesNothingWhileTheInputQueueIsRefilled) {
  // The MIDI input thread logs every event the full queue refuses.
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  init_logging_to_sink(log);
  RunnerOptions options;
  options.output_device = "null";  // in every ALSA configuration, no sound card needed
  options.midi_input = "Flood";
  options.midi_output = "Nowhere";
  options.midi_capacity = MIDI_CAPACITY;
  options.period_size = 64;
  FloodDevices devices;
  FloodInput& input = *devices.input;
  PluginInfo info;
  info.midi_input = true;
  info.midi_output = true;
  const AudioLayout layout{0, 2};
  std::string error;
  std::unique_ptr<AlsaBackend> backend = AlsaBackend::open(info, layout, options, devices, error);
  ASSERT_NE(backend, nullptr) << error;

  Probe probe;
  ShutdownSignal shutdown;
  auto plugin = std::make_unique<ProbePlugin>(probe, input);
  ProbePlugin& probe_plugin = *plugin;
  PluginHost host(std::move(plugin), layout, shutdown, nullptr);
  probe_plugin.host = &host;
  ASSERT_TRUE(host.initialize(backend->buffer_config()));
  ASSERT_EQ(backend->start(host), std::nullopt);
  EXPECT_EQ(shutdown.wait(), StopReason::audio_stopped);  // the stream thread saw the stop request
  EXPECT_TRUE(backend->stop(std::chrono::steady_clock::now() + std::chrono::seconds(10)));

  std::size_t full = 0;
  for (std::size_t b = WARM_UP + 1; b < BLOCKS; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(probe.allocations[b] - probe.allocations[b - 1], 0u);
    EXPECT_EQ(probe.deallocations[b] - probe.deallocations[b - 1], 0u);
    EXPECT_LE(probe.events[b], MIDI_CAPACITY) << "a period took more than its room";
    if (probe.events[b] == MIDI_CAPACITY) ++full;
  }
  EXPECT_GT(full, 0u) << "the flood never filled a period's room";
  // MIDI out found no room, which the log says once, from this thread.
  backend->log_dropped_events();
  backend->log_dropped_events();
  std::size_t outgoing_lines = 0;
  for (const std::string& line : log->last_formatted()) {
    if (line.find("outgoing MIDI events: a block sent more than the MIDI capacity of 4096") != std::string::npos) {
      ++outgoing_lines;
    }
  }
  EXPECT_EQ(outgoing_lines, 1u);
  backend.reset();
  shutdown_logging();
}

}  // namespace
}  // namespace drovmere
