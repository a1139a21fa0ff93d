// The JACK backend's process path allocates nothing, against a real JACK
// server (jackd on its dummy driver): with a replaced allocator counting per
// thread, every period from one block's start to the next - the end of the
// backend's work after a block, libjack's cycle, the transport, the ports,
// the incoming MIDI (more than it has room for), the block itself and the
// editor's parameter changes, MIDI out beyond its room - allocates and frees
// nothing, and neither does the period that answers the stop, which runs no
// block and writes the note-offs of the notes left sounding, nor the silent
// ones after it. The events beyond the room are dropped, counted, and logged
// from outside the audio thread.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/tests/support/alloc_probe.hpp"
#include "framework/log.hpp"
#include "framework/params/param.hpp"
#include "framework/params/param_setter.hpp"
#include "framework/standalone/jack_backend.hpp"
#include "framework/standalone/plugin_host.hpp"
#include "framework/standalone/shutdown.hpp"
#include "framework/tests/support/missing_tool.hpp"
#include "tests/e2e/harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t MIDI_CAPACITY = 8;
constexpr std::size_t BLOCKS = 400;

// Notes, at the start of each block, what the calling (JACK's) thread has
// allocated and freed so far, and how many events the block received; and,
// at the end of every block, where that thread counts and its counts then,
// so that the test can read them after the last block.
struct Probe {
  std::array<std::uint64_t, BLOCKS> allocations{};
  std::array<std::uint64_t, BLOCKS> deallocations{};
  std::array<std::size_t, BLOCKS> events{};
  std::atomic<std::size_t> blocks{0};
  std::atomic<const std::atomic<std::uint64_t>*> thread_allocations{nullptr};
  std::atomic<const std::atomic<std::uint64_t>*> thread_deallocations{nullptr};
  std::atomic<std::uint64_t> allocations_after_block{0};
  std::atomic<std::uint64_t> deallocations_after_block{0};
  // Set once the notes left sounding for the stop have been sent.
  std::atomic<bool> held_sent{false};
};

// Notes started after the flood has ended and its note-offs have gone out,
// and never ended by the plug-in: the stop's period must end them.
constexpr std::array<std::uint8_t, 4> HELD_PITCHES{90, 91, 92, 93};
// Blocks after the probed ones before they start: the flood's note-offs
// still waiting for room go out within two blocks.
constexpr std::size_t HELD_AFTER = 10;

class ProbePlugin final : public Plugin {
 public:
  explicit ProbePlugin(Probe& probe) : probe_(probe) {}
  std::shared_ptr<ParamSet> params() const override { return nullptr; }
  std::unique_ptr<Editor> editor(TaskHandle) override { return nullptr; }
  bool initialize(const AudioLayout&, const BufferConfig&) override { return true; }
  void reset() noexcept override {}
  void process(AudioBuffer&, ProcessContext& context) noexcept override {
    const std::size_t n = probe_.blocks.load(std::memory_order_relaxed);
    if (n == BLOCKS) {
      if (++blocks_after_ == HELD_AFTER) {
        for (const std::uint8_t pitch : HELD_PITCHES) (void)context.output->push({0, MidiEventKind::note_on, 0, pitch, 0.5f});
        probe_.held_sent.store(true, std::memory_order_release);
      }
      return;
    }
    if (n < BLOCKS) {
      probe_.allocations[n] = test::thread_allocation_count();
      probe_.deallocations[n] = test::thread_deallocation_count();
      probe_.events[n] = context.input.size();
      // Stored after the values, so the test reads only blocks that are done.
      probe_.blocks.store(n + 1, std::memory_order_release);
    }
    // More than MIDI out has room for: the note-offs carried into the block
    // fill it, a note-on and a note-off for eight pitches find none, and a
    // second note-off for each waits for the next block.
    for (const MidiEventKind kind : {MidiEventKind::note_on, MidiEventKind::note_off, MidiEventKind::note_off}) {
      for (std::uint8_t pitch = 40; pitch < 40 + MIDI_CAPACITY; ++pitch) (void)context.output->push({0, kind, 0, pitch, 0.5f});
    }
    for (const MidiEvent& event : context.input) {
      if (event.kind == MidiEventKind::note_on) (void)context.output->push(event);  // echo: MIDI out works too
    }
    const test::ThreadCounts counts = test::thread_counts();
    probe_.allocations_after_block.store(counts.allocations.load());
    probe_.deallocations_after_block.store(counts.deallocations.load());
    probe_.thread_allocations.store(&counts.allocations);
    probe_.thread_deallocations.store(&counts.deallocations);
  }

 private:
  Probe& probe_;
  std::size_t blocks_after_ = 0;  // blocks since the probed ones
};

TEST(JackBackendAllocation, TheProcessPathAllocatesNothingAndCountsWhatItDrops) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(100);
  init_logging_to_sink(log);
  JackServer server(48000, 256);
  ASSERT_TRUE(server.ready()) << server.failure();

  PluginInfo info;
  info.name = "Alloc Probe";
  info.midi_input = true;
  info.midi_output = true;
  const AudioLayout layout{0, 2};
  RunnerOptions options;
  options.midi_capacity = MIDI_CAPACITY;
  std::string error;
  std::unique_ptr<JackBackend> backend = JackBackend::open(info, layout, options, error);
  ASSERT_NE(backend, nullptr) << error;

  Probe probe;
  FloatParam gain{"Gain", 0.0f, ParamRange::linear(0.0f, 1.0f)};
  QueuedParamSetter setter({&gain});
  ShutdownSignal shutdown;
  PluginHost host(std::make_unique<ProbePlugin>(probe), layout, shutdown, &setter);
  ASSERT_TRUE(host.initialize(backend->buffer_config()));

  JackTestClient sender("e2e_sender", true, 0, false);
  JackTestClient recorder("e2e_recorder", false, 0, true);
  ASSERT_TRUE(sender.ok() && recorder.ok());
  ASSERT_EQ(backend->start(host), std::nullopt);
  const JackApi* api = load_jack(error);
  ASSERT_NE(api, nullptr) << error;
  ASSERT_EQ(api->connect(sender.client(), sender.port("midi_out").c_str(), "alloc_probe:midi_input"), 0);
  ASSERT_EQ(api->connect(recorder.client(), "alloc_probe:midi_output", recorder.port("midi_in").c_str()), 0);

  // Sixteen events in one period, twice the room: half are dropped. Later
  // the editor's parameter changes arrive between blocks.
  ASSERT_TRUE(eventually([&] { return probe.blocks.load() > 20; }));
  const std::uint64_t at = sender.frame_now() + 4 * 256;
  for (std::uint8_t note = 60; note < 76; ++note) sender.schedule(at, {0x90, note, 100});
  for (int i = 0; probe.blocks.load() < BLOCKS && i < 200; ++i) {
    setter.begin_set(gain);
    setter.set_normalised(gain, static_cast<float>(i % 10) / 10.0f);
    setter.end_set(gain);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(eventually([&] { return probe.blocks.load() == BLOCKS && probe.held_sent.load(); }));

  // The period that answers the stop tells the runner to shut down; the
  // counts of JACK's thread are read a few silent periods later, while it
  // still runs, then compared with those at the end of the last block.
  host.request_stop();
  ASSERT_EQ(shutdown.wait_for(10s), StopReason::audio_stopped) << "no period answered the stop";
  std::this_thread::sleep_for(50ms);
  const std::uint64_t allocations_after_stop = probe.thread_allocations.load()->load();
  const std::uint64_t deallocations_after_stop = probe.thread_deallocations.load()->load();
  EXPECT_TRUE(backend->stop(std::chrono::steady_clock::now() + 10s));
  EXPECT_EQ(allocations_after_stop - probe.allocations_after_block.load(), 0u)
      << "allocated from the end of the last block through the stop's periods";
  EXPECT_EQ(deallocations_after_stop - probe.deallocations_after_block.load(), 0u)
      << "freed from the end of the last block through the stop's periods";
  // That period did its work: the notes left sounding were heard starting,
  // and nothing sounds once it has run.
  std::set<std::uint8_t> sounding;
  std::set<std::uint8_t> started;
  for (const auto& event : recorder.heard_midi()) {
    if (event.bytes.size() != 3) continue;
    const std::uint8_t status = event.bytes[0] & 0xF0;
    if (status == 0x90 && event.bytes[2] > 0) {
      sounding.insert(event.bytes[1]);
      started.insert(event.bytes[1]);
    } else if (status == 0x80 || status == 0x90) {
      sounding.erase(event.bytes[1]);
    }
  }
  for (const std::uint8_t pitch : HELD_PITCHES) EXPECT_TRUE(started.contains(pitch)) << int(pitch);
  EXPECT_TRUE(sounding.empty()) << "the stop's period did not end the notes left sounding";

  // The first blocks may still set up what the thread keeps for good.
  constexpr std::size_t WARM_UP = 10;
  std::size_t flooded = 0;
  for (std::size_t b = WARM_UP + 1; b < BLOCKS; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(probe.allocations[b] - probe.allocations[b - 1], 0u);
    EXPECT_EQ(probe.deallocations[b] - probe.deallocations[b - 1], 0u);
    if (probe.events[b] > 0) {
      EXPECT_EQ(probe.events[b], MIDI_CAPACITY) << "the period's events, as many as there is room for";
      ++flooded;
    }
  }
  EXPECT_EQ(flooded, 1u) << "the flood did not reach one block";

  // Logged from this thread, once: a second call finds nothing new.
  backend->log_dropped_events();
  backend->log_dropped_events();
  const auto lines = log->last_formatted();
  ASSERT_GE(lines.size(), 2u);
  const auto warning = [](const std::string& line) { return line.substr(std::min(line.find("[warning]"), line.size())); };
  EXPECT_EQ(warning(lines[lines.size() - 2]),
            "[warning] [standalone] Dropped 8 incoming MIDI events: a period brought more than the MIDI capacity "
            "of 8 (--midi-capacity)\n");
  const std::string outgoing = warning(lines.back());
  EXPECT_EQ(outgoing.rfind("[warning] [standalone] Dropped ", 0), 0u) << outgoing;
  EXPECT_NE(outgoing.find(" outgoing MIDI events: a block sent more than the MIDI capacity of 8 (--midi-capacity) "
                          "or the MIDI port took\n"),
            std::string::npos)
      << outgoing;
  backend.reset();
  shutdown_logging();
}

}  // namespace
}  // namespace drovmere::e2e
