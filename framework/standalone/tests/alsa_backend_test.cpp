// The ALSA backend against a test-local ALSA configuration: playback goes to
// the "file" plug-in (raw samples in a file) over the "null" sink, and MIDI
// goes through fake devices.
#include "framework/standalone/alsa_backend.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>

#include "framework/log.hpp"
#include "framework/standalone/shutdown.hpp"
#include "framework/standalone/tests/bare_plugin.hpp"

namespace drovmere {
namespace {

std::string g_dir;
std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> g_log;

// Must run before the first ALSA call of the process: libasound reads its
// configuration once.
class AlsaConfigEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = "/tmp/drovmere-alsa-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    g_dir = pattern;
    std::ofstream conf(g_dir + "/asound.conf");
    conf << "pcm.!default { type null }\n";
    conf << "pcm.sink { type null }\n";
    // The one device the configuration names for the lists of devices (the
    // others carry no hint); it works both ways, as "null" does.
    conf << "pcm.recorder { type null hint { show on description \"A device for the tests\" } }\n";
    for (int i = 0; i < 16; ++i) {
      conf << "pcm.file" << i << " { type file slave.pcm \"sink\" file \"" << g_dir << "/out" << i
           << ".raw\" format \"raw\" }\n";
    }
    conf.close();
    ::setenv("ALSA_CONFIG_PATH", (g_dir + "/asound.conf").c_str(), 1);
    g_log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000);
    g_log->set_pattern("[%l] [%n] %v");
    init_logging_to_sink(g_log);
  }
};
const auto* const g_env = testing::AddGlobalTestEnvironment(new AlsaConfigEnvironment);

std::string log_text() {
  std::string text;
  for (const auto& line : g_log->last_formatted()) text += line;
  return text;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::vector<float> read_floats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

// MIDI input fed by the test.
class FakeInput final : public MidiInputDevice {
 public:
  std::optional<std::string> connect() override { return connect_error; }
  bool read(std::vector<std::uint8_t>& message) override {
    std::unique_lock lock(mutex_);
    ++reads;
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return interrupted_ || !pending_.empty(); });
    waiting_ = false;
    if (interrupted_) return false;
    message = pending_.front();
    pending_.pop_front();
    return true;
  }
  void interrupt() override {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
    changed_.notify_all();
  }
  void deliver(const std::vector<std::vector<std::uint8_t>>& messages) {
    std::lock_guard lock(mutex_);
    for (const auto& m : messages) pending_.push_back(m);
    changed_.notify_all();
  }
  // Waits until every delivered message was read and handled: the thread is
  // back in `read` with nothing pending.
  void wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pending_.empty() && waiting_; });
  }
  std::optional<std::string> connect_error;
  int reads = 0;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> pending_;
  bool interrupted_ = false;
  bool waiting_ = false;
};

// MIDI output that records what it sends; `hold` makes `send` wait.
class FakeOutput final : public MidiOutputDevice {
 public:
  std::optional<std::string> connect() override { return connect_error; }
  std::optional<std::string> send(std::span<const std::uint8_t> message) override {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return !held_; });
    attempts.emplace_back(message.begin(), message.end());
    send_count->fetch_add(1);
    return send_error;
  }
  void hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    released_.notify_all();
  }
  std::vector<std::vector<std::uint8_t>> sent() {
    std::lock_guard lock(mutex_);
    return attempts;
  }
  std::optional<std::string> connect_error;
  std::optional<std::string> send_error;
  // Outlives the device, which the backend drops when it cannot connect.
  std::shared_ptr<std::atomic<int>> send_count = std::make_shared<std::atomic<int>>(0);

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::vector<std::vector<std::uint8_t>> attempts;
};

class FakeDevices final : public MidiDevices {
 public:
  std::unique_ptr<MidiInputDevice> open_input(const std::string& device, std::string& error) override {
    opened_inputs.push_back(device);
    if (!input) error = "unknown MIDI input device '" + device + "'";
    return std::move(input);
  }
  std::unique_ptr<MidiOutputDevice> open_output(const std::string& device, std::string& error) override {
    opened_outputs.push_back(device);
    if (!output) error = "unknown MIDI output device '" + device + "'";
    return std::move(output);
  }
  std::unique_ptr<FakeInput> input;
  std::unique_ptr<FakeOutput> output;
  std::vector<std::string> opened_inputs;
  std::vector<std::string> opened_outputs;
};

// Holds the stream thread inside one block until the test releases it.
class BlockGate {
 public:
  void hold() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

struct BlockSeen {
  std::vector<MidiEvent> events;
  Transport transport;
  std::uint32_t samples = 0;
  std::size_t channels = 0;
  bool silent_on_entry = true;
};

// Runs `blocks` blocks on the stream thread, then stops the audio side. Each
// block writes a recognisable ramp and sends `sends` events; `gate` (when set)
// runs at the start of each block on the stream thread.
class ScriptedPlugin final : public BarePlugin {
 public:
  void process(AudioBuffer& buffer, ProcessContext& context) noexcept override {
    const std::size_t index = seen.size();
    if (gate) gate(index);
    BlockSeen b;
    b.events.assign(context.input.begin(), context.input.end());
    b.transport = context.transport;
    b.samples = buffer.samples;
    b.channels = buffer.channels.size();
    for (std::size_t c = 0; c < buffer.channels.size(); ++c) {
      for (std::uint32_t i = 0; i < buffer.samples; ++i) {
        b.silent_on_entry = b.silent_on_entry && buffer.channels[c][i] == 0.0f;
        buffer.channels[c][i] = sample_value(index, c, i);
      }
    }
    for (const MidiEvent& e : sends) (void)context.output->push(e);
    seen.push_back(std::move(b));
    if (seen.size() == blocks) host->request_stop();
    done.store(seen.size());
  }
  static float sample_value(std::size_t block, std::size_t channel, std::uint32_t i) {
    const float v = static_cast<float>(block + 1) * 0.01f + static_cast<float>(i) * 1e-4f;
    return channel == 0 ? v : -v;
  }
  std::size_t blocks = 4;
  std::vector<MidiEvent> sends;
  std::function<void(std::size_t)> gate;
  std::vector<BlockSeen> seen;
  std::atomic<std::size_t> done{0};
  PluginHost* host = nullptr;
};

// One backend run: open, start, wait for the plug-in's blocks, stop.
struct BackendRun {
  BackendRun(RunnerOptions options, AudioLayout layout, FakeDevices& devices, std::unique_ptr<ScriptedPlugin> p) {
    PluginInfo info;
    info.name = "Test";
    info.midi_input = true;
    info.midi_output = true;
    std::string error;
    backend = AlsaBackend::open(info, layout, options, devices, error);
    EXPECT_TRUE(backend) << error;
    plugin = p.get();
    host = std::make_unique<PluginHost>(std::move(p), layout, shutdown, nullptr);
    plugin->host = host.get();
  }
  void start() {
    ASSERT_TRUE(host->initialize(backend->buffer_config()));
    ASSERT_FALSE(backend->start(*host).has_value());
  }
  void finish() {
    shutdown.wait();  // the stream thread asks for the shut-down once stopped
    // The fake devices live on inside the backend.
    EXPECT_TRUE(backend->stop(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
  }
  ShutdownSignal shutdown;
  std::unique_ptr<AlsaBackend> backend;
  ScriptedPlugin* plugin = nullptr;
  std::unique_ptr<PluginHost> host;
};

// A run of four blocks with a MIDI input: block 1 takes its events (none),
// then waits while `messages` arrive and are queued. Returns what each block
// saw; empty when the backend did not open (the run has said why).
std::vector<BlockSeen> run_with_input_during_block_one(const RunnerOptions& options, FakeDevices& devices,
                                                       const std::vector<std::vector<std::uint8_t>>& messages) {
  devices.input = std::make_unique<FakeInput>();
  FakeInput& input = *devices.input;  // lives on inside the backend
  auto plugin = std::make_unique<ScriptedPlugin>();
  BlockGate gate;
  plugin->gate = [&](std::size_t block) {
    if (block == 1) gate.hold();
  };
  BackendRun run(options, {0, 2}, devices, std::move(plugin));
  if (!run.backend) return {};
  run.start();
  gate.wait_entered();
  input.deliver(messages);
  input.wait_idle();
  gate.release();
  run.finish();
  return run.plugin->seen;
}

struct AudioCase {
  const char* name;
  std::uint32_t channels;
  std::uint32_t rate;
  std::uint32_t period;
  double tempo;
  std::uint32_t num, denom;
};

TEST(AlsaBackend, PlaysOnePeriodPerBlockWithTheOptionsTransport) {
  const AudioCase cases[] = {
      {"stereo", 2, 48000, 64, 120.0, 4, 4},
      {"mono", 1, 44100, 100, 98.5, 7, 8},
      {"long period", 2, 96000, 2048, 60.0, 3, 4},
  };
  int file = 0;
  for (const AudioCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerOptions options;
    options.output_device = "file" + std::to_string(file);
    options.sample_rate = c.rate;
    options.period_size = c.period;
    options.tempo = c.tempo;
    options.timesig_num = c.num;
    options.timesig_denom = c.denom;
    FakeDevices devices;
    auto plugin = std::make_unique<ScriptedPlugin>();
    plugin->blocks = 5;
    {
      BackendRun run(options, {0, c.channels}, devices, std::move(plugin));
      ASSERT_TRUE(run.backend);
      EXPECT_EQ(run.backend->format(), SND_PCM_FORMAT_FLOAT_LE);
      EXPECT_EQ(run.backend->device_channels(), c.channels);
      EXPECT_EQ(run.backend->buffer_config().sample_rate, static_cast<float>(c.rate));
      EXPECT_EQ(run.backend->buffer_config().max_buffer_size, c.period);
      run.start();
      run.finish();
      const auto& seen = run.plugin->seen;
      ASSERT_EQ(seen.size(), 5u);
      for (std::size_t k = 0; k < seen.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(seen[k].samples, c.period);
        EXPECT_EQ(seen[k].channels, c.channels);
        EXPECT_TRUE(seen[k].silent_on_entry);
        EXPECT_TRUE(seen[k].events.empty());
        const Transport& t = seen[k].transport;
        EXPECT_TRUE(t.playing);
        EXPECT_EQ(t.sample_rate, static_cast<float>(c.rate));
        EXPECT_EQ(t.pos_samples, static_cast<std::int64_t>(k * c.period));
        EXPECT_EQ(t.tempo, c.tempo);
        EXPECT_EQ(t.time_sig_numerator, static_cast<std::int32_t>(c.num));
        EXPECT_EQ(t.time_sig_denominator, static_cast<std::int32_t>(c.denom));
        EXPECT_FALSE(t.pos_beats.has_value());
        EXPECT_FALSE(t.pos_seconds.has_value());
      }
    }
    const auto samples = read_floats(g_dir + "/out" + std::to_string(file) + ".raw");
    ASSERT_EQ(samples.size(), 5u * c.period * c.channels);
    for (std::size_t k = 0; k < 5; ++k) {
      for (std::uint32_t i = 0; i < c.period; ++i) {
        for (std::uint32_t ch = 0; ch < c.channels; ++ch) {
          ASSERT_EQ(samples[(k * c.period + i) * c.channels + ch], ScriptedPlugin::sample_value(k, ch, i))
              << "block " << k << " frame " << i << " channel " << ch;
        }
      }
    }
    ++file;
  }
}

// Messages that arrive while a block runs all act at the first sample of the
// next block, in arrival order; a note-on with velocity 0 arrives as a
// note-off.
TEST(AlsaBackend, IncomingMidiStartsAtTheNextBlocksFirstSample) {
  RunnerOptions options;
  options.output_device = "file10";
  options.midi_input = "Keys";
  FakeDevices devices;
  const std::vector<BlockSeen> seen =
      run_with_input_during_block_one(options, devices, {{0x90, 60, 127}, {0xF8}, {0x95, 64, 64}, {0x90, 67, 0}});
  EXPECT_EQ(devices.opened_inputs, std::vector<std::string>{"Keys"});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_TRUE(seen[0].events.empty());
  EXPECT_TRUE(seen[1].events.empty());
  ASSERT_EQ(seen[2].events.size(), 3u);
  const MidiEventKind kinds[] = {MidiEventKind::note_on, MidiEventKind::note_on, MidiEventKind::note_off};
  const std::uint8_t notes[] = {60, 64, 67};
  const std::uint8_t channels[] = {0, 5, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[2].events[i].timing, 0u);
    EXPECT_EQ(seen[2].events[i].kind, kinds[i]);
    EXPECT_EQ(seen[2].events[i].number, notes[i]);
    EXPECT_EQ(seen[2].events[i].channel, channels[i]);
  }
  EXPECT_EQ(seen[2].events[2].value, 0.0f);
  EXPECT_TRUE(seen[3].events.empty());
}

TEST(AlsaBackend, FullInputQueueDropsAndLogs) {
  RunnerOptions options;
  options.output_device = "file11";
  options.midi_input = "Keys";
  options.midi_capacity = 2;
  FakeDevices devices;
  const std::string line = "[error] [standalone] The MIDI input event queue was full, dropping event";
  const std::size_t before = count_of(log_text(), line);
  const std::vector<BlockSeen> seen =
      run_with_input_during_block_one(options, devices, {{0x90, 60, 127}, {0x90, 61, 127}, {0x90, 62, 127}});
  ASSERT_EQ(seen.size(), 4u);
  ASSERT_EQ(seen[2].events.size(), 2u);
  EXPECT_EQ(seen[2].events[0].number, 60);
  EXPECT_EQ(seen[2].events[1].number, 61);
  EXPECT_EQ(count_of(log_text(), line), before + 1);
}

const MidiEvent NOTE_ON{10, MidiEventKind::note_on, 0, 60, 0.5f};
const MidiEvent NOTE_OFF{20, MidiEventKind::note_off, 0, 60, 0.0f};

TEST(AlsaBackend, OutgoingEventsAreSentInOrder) {
  RunnerOptions options;
  options.output_device = "file12";
  options.midi_output = "Synth";
  FakeDevices devices;
  devices.output = std::make_unique<FakeOutput>();
  FakeOutput& output = *devices.output;
  auto plugin = std::make_unique<ScriptedPlugin>();
  plugin->sends = {NOTE_ON, NOTE_OFF};
  plugin->blocks = 3;
  BackendRun run(options, {0, 2}, devices, std::move(plugin));
  EXPECT_EQ(devices.opened_outputs, std::vector<std::string>{"Synth"});
  run.start();
  run.finish();
  std::vector<std::vector<std::uint8_t>> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back({0x90, 60, 64});
    expected.push_back({0x80, 60, 0});
  }
  EXPECT_EQ(output.sent(), expected);
}

// The output queue holds two blocks of events: a slow device does not lose the
// second block. Beyond them a note-on is dropped with its note-off, and a
// note-off waits for a later block or the stop: every note-on sent has its
// note-off, and what was not sent is counted and logged once, from the
// thread that asks.
TEST(AlsaBackend, OutputQueueHoldsTwoBlocksThenDropsNotesWhole) {
  struct Case {
    const char* name;
    std::size_t blocks;
    bool overflow;
  };
  const Case cases[] = {{"two blocks fit", 2, false}, {"four blocks do not", 4, true}};
  int file = 13;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerOptions options;
    options.output_device = "file" + std::to_string(file++);
    options.midi_output = "Synth";
    options.midi_capacity = 2;
    FakeDevices devices;
    devices.output = std::make_unique<FakeOutput>();
    FakeOutput& output = *devices.output;
    output.hold(true);
    auto plugin = std::make_unique<ScriptedPlugin>();
    plugin->sends = {NOTE_ON, NOTE_OFF};
    plugin->blocks = c.blocks;
    const std::string any_line = "outgoing MIDI events";
    const std::size_t lines_before = count_of(log_text(), any_line);
    BackendRun run(options, {0, 2}, devices, std::move(plugin));
    run.start();
    run.shutdown.wait();  // every block ran and queued its events
    output.hold(false);
    run.finish();
    const auto sent = output.sent();
    // Whole notes only, in order; when the last note's note-off still waited,
    // the stop sent it.
    EXPECT_EQ(sent.size() % 2, 0u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i], (std::vector<std::uint8_t>{static_cast<std::uint8_t>(i % 2 == 0 ? 0x90 : 0x80), 60,
                                                    static_cast<std::uint8_t>(i % 2 == 0 ? 64 : 0)}))
          << i;
    }
    const std::size_t pushed = 2 * c.blocks;
    run.backend->log_dropped_events();
    run.backend->log_dropped_events();  // nothing new
    if (!c.overflow) {
      EXPECT_EQ(sent.size(), pushed);
      EXPECT_EQ(count_of(log_text(), any_line), lines_before);
    } else {
      // At most one event in the device and four in the queue, and a
      // note-off at the stop.
      EXPECT_LE(sent.size(), 6u);
      EXPECT_GE(sent.size(), 4u);
      const std::string line = "[warning] [standalone] Dropped " + std::to_string(pushed - sent.size()) +
                               " outgoing MIDI events: a block sent more than the MIDI capacity of 2 "
                               "(--midi-capacity) or the MIDI port took\n";
      EXPECT_EQ(count_of(log_text(), any_line), lines_before + 1);
      EXPECT_EQ(count_of(log_text(), line), 1u) << log_text();
    }
  }
}

struct StopCase {
  const char* name;
  std::vector<MidiEvent> sends;  // by every block
  std::vector<std::vector<std::uint8_t>> after_the_blocks;
};

// When the audio stops, every note the output sent and did not end gets its
// note-off, sent before the stop returns and so before the connection closes
// with the backend.
TEST(AlsaBackend, AStopEndsTheNotesLeftSoundingBeforeTheOutputCloses) {
  const MidiEvent on_67_channel_9{0, MidiEventKind::note_on, 9, 67, 1.0f};
  const MidiEvent on_64{3, MidiEventKind::note_on, 0, 64, 0.25f};
  const std::vector<StopCase> cases = {
      {"every note ended", {NOTE_ON, NOTE_OFF}, {}},
      {"one note left sounding", {NOTE_ON}, {{0x80, 60, 0}}},
      {"notes on two channels", {on_67_channel_9, on_64}, {{0x80, 64, 0}, {0x89, 67, 0}}},
      {"ended, then started again", {NOTE_ON, NOTE_OFF, on_64, NOTE_ON}, {{0x80, 60, 0}, {0x80, 64, 0}}},
  };
  int file = 3;
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerOptions options;
    options.output_device = "file" + std::to_string(file++);
    options.midi_output = "Synth";
    FakeDevices devices;
    devices.output = std::make_unique<FakeOutput>();
    FakeOutput& output = *devices.output;
    auto plugin = std::make_unique<ScriptedPlugin>();
    plugin->sends = c.sends;
    plugin->blocks = 3;
    BackendRun run(options, {0, 2}, devices, std::move(plugin));
    run.start();
    run.finish();
    std::vector<std::vector<std::uint8_t>> expected;
    for (int block = 0; block < 3; ++block) {
      for (const MidiEvent& e : c.sends) {
        const MidiBytes bytes = encode_midi(e);
        expected.emplace_back(bytes.bytes().begin(), bytes.bytes().end());
      }
    }
    expected.insert(expected.end(), c.after_the_blocks.begin(), c.after_the_blocks.end());
    EXPECT_EQ(output.sent(), expected);
  }
}

struct TakeCase {
  const char* name;
  std::size_t queue_capacity;
  std::size_t queued;
  std::size_t room;
  std::size_t taken;
  std::uint64_t dropped;
};

// A period takes at most its room; what is still queued beyond it is
// dropped and counted, as JACK drops what a period brings beyond the room.
TEST(AlsaBackend, APeriodTakesAtMostItsRoomAndDropsTheRest) {
  const TakeCase cases[] = {
      {"fewer than the room", 8, 3, 8, 3, 0},
      {"exactly the room", 8, 8, 8, 8, 0},
      {"beyond the room", 8, 8, 5, 5, 3},
      {"nothing queued", 8, 0, 8, 0, 0},
  };
  for (const TakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto queue = SpscRing<MidiEvent>::create(c.queue_capacity);
    for (std::size_t i = 0; i < c.queued; ++i) {
      ASSERT_TRUE(queue.writer.try_push({99, MidiEventKind::note_on, 0, static_cast<std::uint8_t>(i), 1.0f}));
    }
    std::vector<MidiEvent> room(c.room);
    DroppedIncoming dropped;
    const std::size_t taken = take_period_events(queue.reader, room, dropped);
    EXPECT_EQ(taken, c.taken);
    for (std::size_t i = 0; i < taken; ++i) {
      EXPECT_EQ(room[i].number, i) << "in the order queued";
      EXPECT_EQ(room[i].timing, 0u) << "at the period's first sample";
    }
    EXPECT_EQ(queue.reader.waiting(), 0u);
    const std::string line = "[warning] [standalone] Dropped " + std::to_string(c.dropped) +
                             " incoming MIDI events: a period brought more than the MIDI capacity of " +
                             std::to_string(c.room) + " (--midi-capacity)\n";
    const std::string any_line = "incoming MIDI events: a period brought more";
    const std::size_t lines_before = count_of(log_text(), any_line);
    const std::size_t before = count_of(log_text(), line);
    dropped.log(c.room);
    EXPECT_EQ(count_of(log_text(), any_line), lines_before + (c.dropped > 0 ? 1 : 0));
    if (c.dropped > 0) {
      EXPECT_EQ(count_of(log_text(), line), before + 1);
    }
  }
}

TEST(AlsaBackend, FailedSendsAreLoggedAndTheThreadGoesOn) {
  RunnerOptions options;
  options.output_device = "file15";
  options.midi_output = "Synth";
  FakeDevices devices;
  devices.output = std::make_unique<FakeOutput>();
  devices.output->send_error = "device went away";
  FakeOutput& output = *devices.output;
  auto plugin = std::make_unique<ScriptedPlugin>();
  plugin->sends = {NOTE_ON, NOTE_OFF};
  plugin->blocks = 2;
  const std::string line = "[error] [standalone] Could not send MIDI event: device went away";
  const std::size_t before = count_of(log_text(), line);
  BackendRun run(options, {0, 2}, devices, std::move(plugin));
  run.start();
  run.finish();
  EXPECT_EQ(output.sent().size(), 4u);
  EXPECT_EQ(count_of(log_text(), line), before + 4);
}

TEST(AlsaBackend, FailedConnectionsAreLoggedAndTheAudioRuns) {
  RunnerOptions options;
  options.output_device = "file9";
  options.midi_input = "Keys";
  options.midi_output = "Synth";
  FakeDevices devices;
  devices.input = std::make_unique<FakeInput>();
  devices.input->connect_error = "permission denied";
  devices.output = std::make_unique<FakeOutput>();
  devices.output->connect_error = "no such port";
  const auto sends = devices.output->send_count;
  auto plugin = std::make_unique<ScriptedPlugin>();
  plugin->sends = {NOTE_ON};
  BackendRun run(options, {0, 2}, devices, std::move(plugin));
  run.start();
  run.finish();
  EXPECT_EQ(run.plugin->seen.size(), 4u);
  EXPECT_EQ(sends->load(), 0);
  const std::string text = log_text();
  EXPECT_NE(text.find("[error] [standalone] Could not create the MIDI input connection: permission denied\n"),
            std::string::npos);
  EXPECT_NE(text.find("[error] [standalone] Could not create the MIDI output connection: no such port\n"),
            std::string::npos);
}

struct OpenCase {
  const char* name;
  std::optional<std::string> output_device;
  std::optional<std::string> midi_input;
  std::optional<std::string> midi_output;
  bool opens;
  std::string error_prefix;
  std::vector<std::string> log_lines;
};

TEST(AlsaBackend, OpeningFailsOnUnknownDevicesAndHintsAtMissingMidi) {
  const std::vector<OpenCase> cases = {
      {"unknown output device", "nosuch", std::nullopt, std::nullopt, false,
       "could not open the audio device 'nosuch': ", {}},
      {"empty output device", "", std::nullopt, std::nullopt, false,
       "no output device was named; the available output devices are:", {}},
      {"unknown midi input", std::nullopt, "Nowhere", std::nullopt, false, "unknown MIDI input device 'Nowhere'", {}},
      {"unknown midi output", std::nullopt, std::nullopt, "Nowhere", false, "unknown MIDI output device 'Nowhere'",
       {}},
      {"no midi options", std::nullopt, std::nullopt, std::nullopt, true, "",
       {"[info] [standalone] Use the '--midi-input' option to select a MIDI input device.\n",
        "[info] [standalone] Use the '--midi-output' option to select a MIDI output device.\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerOptions options;
    options.output_device = c.output_device;
    options.midi_input = c.midi_input;
    options.midi_output = c.midi_output;
    FakeDevices devices;  // knows no device: every open fails
    PluginInfo info;
    info.midi_input = true;
    info.midi_output = true;
    std::string error;
    const std::size_t before = log_text().size();
    auto backend = AlsaBackend::open(info, {0, 2}, options, devices, error);
    EXPECT_EQ(backend != nullptr, c.opens);
    if (!c.opens) {
      EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
    }
    const std::string logged = log_text().substr(std::min(before, log_text().size()));
    for (const auto& l : c.log_lines) EXPECT_NE(logged.find(l), std::string::npos) << l;
  }
}

struct InputDeviceCase {
  const char* name;
  std::string input_device;
  bool opens;
  std::string error_starts;
};

// An empty or unknown --input-device name fails the start with the list of
// the capture devices the ALSA configuration names; a device that opens is
// taken (and not recorded from).
TEST(AlsaBackend, AnEmptyOrUnknownInputDeviceListsTheCaptureDevices) {
  const std::string list = "; the available input devices are:\n  recorder";
  const std::vector<InputDeviceCase> cases = {
      {"empty", "", false, "no input device was named" + list},
      {"unknown", "nosuch", false, "could not open the input device 'nosuch': "},
      {"a device that opens", "recorder", true, ""},
  };
  EXPECT_EQ(list_alsa_capture_devices(), "\n  recorder");
  EXPECT_EQ(list_alsa_playback_devices(), "\n  recorder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerOptions options;
    options.input_device = c.input_device;
    FakeDevices devices;
    std::string error;
    auto backend = AlsaBackend::open(PluginInfo{}, {0, 2}, options, devices, error);
    EXPECT_EQ(backend != nullptr, c.opens) << error;
    EXPECT_EQ(error.rfind(c.error_starts, 0), 0u) << error;
    if (!c.opens) {
      EXPECT_EQ(error.substr(error.size() - std::min(error.size(), list.size())), list) << error;
    }
  }
}

// The stream thread sees a stop within a period or a slice of its wait,
// whichever is shorter; the MIDI threads get one slice more to send what is
// queued and the note-offs.
TEST(AlsaBackend, ItsStopBoundIsTheStreamsWaitAndASliceForTheMidi) {
  struct Row {
    std::uint32_t period, rate;
    std::int64_t bound_ns;
  };
  const Row rows[] = {{64, 48000, 21'333'333}, {960, 48000, 40'000'000}, {8192, 8000, 40'000'000}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.period << " at " << r.rate);
    RunnerOptions options;
    options.period_size = r.period;
    options.sample_rate = r.rate;
    FakeDevices devices;
    PluginInfo info;
    info.name = "Test";
    std::string error;
    const auto backend = AlsaBackend::open(info, {0, 2}, options, devices, error);
    ASSERT_TRUE(backend) << error;
    EXPECT_EQ(backend->stop_bound().count(), r.bound_ns);
  }
}

}  // namespace
}  // namespace drovmere
