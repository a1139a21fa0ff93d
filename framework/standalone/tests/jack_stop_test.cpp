// The JACK backend's stop against a stand-in server (a JackApi of the test's
// own) on the test's clock: a table of what the server does after the stop
// request (runs on at its pace; stalls, then runs periods back to back, then
// at its pace; never runs a period again; goes away). Every period from the
// one that answers the stop carries the note-offs of the notes sounding when
// it came, and nothing else; the client is deactivated right after the first
// such period that ran at the server's pace, not before; a stop that reaches
// the deadline first gives up, and the stop's owner's line says what the
// server did not do. Time moves only when the stop's wait sleeps, and the
// stand-in runs its periods as the time passes their start, on the test's
// thread, so no verdict depends on how busy the machine is.
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/log.hpp"
#include "framework/standalone/exit_status.hpp"
#include "framework/standalone/jack_backend.hpp"
#include "framework/standalone/plugin_host.hpp"
#include "framework/standalone/program_stop.hpp"
#include "framework/standalone/tests/bare_plugin.hpp"

namespace drovmere {
namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

constexpr std::uint32_t RATE = 48000;
constexpr std::uint32_t FRAMES = 256;
constexpr Micros PERIOD{5333};  // 256 frames at 48 kHz, as the server's clock counts it
// Where the test's time starts on the steady clock (the stop's owner counts
// its deadline there).
const std::chrono::steady_clock::time_point T0 = std::chrono::steady_clock::time_point{} + 1h;

struct Heard {
  std::uint32_t frame;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Heard&, const Heard&) = default;
};

void PrintTo(const Heard& h, std::ostream* os) {
  *os << "{at " << h.frame << ":";
  for (const std::uint8_t b : h.bytes) *os << " " << int(b);
  *os << "}";
}

// What one period of the stand-in server left on the client's ports.
struct Period {
  Micros start;
  std::vector<Heard> midi;  // midi_output's events
  bool silent;              // both audio outputs
};

// The stand-in server: its clock, the periods it runs and when, and what the
// client asked of it. One at a time: JackApi holds plain function pointers.
struct FakeServer {
  std::atomic<std::int64_t> now_us{0};  // read by the stop's owner on its own thread too
  JackProcessCallback process = nullptr;
  void* process_arg = nullptr;
  JackInfoShutdownCallback shutdown = nullptr;
  void* shutdown_arg = nullptr;
  std::vector<Micros> schedule;       // starts of the periods still to come, in order
  std::optional<Micros> goes_away_at;  // the server goes away then
  bool gone = false;
  bool active = false;
  std::optional<std::size_t> deactivated_after;  // periods run when the client was deactivated
  bool closed = false;
  std::vector<Period> periods;
  std::vector<float> audio[2] = {std::vector<float>(8192, 1.0f), std::vector<float>(8192, 1.0f)};
  std::vector<Heard> midi_out;
  char ports[3] = {};  // addresses standing for output_1, output_2 and midi_output

  // Runs every period that starts by `t`, each at its start, then sets the
  // clock to `t`.
  void run_until(Micros t) {
    while (!gone && active && !schedule.empty() && schedule.front() <= t) {
      now_us.store(schedule.front().count());
      schedule.erase(schedule.begin());
      std::fill(audio[0].begin(), audio[0].end(), 1.0f);  // what the client must overwrite
      std::fill(audio[1].begin(), audio[1].end(), 1.0f);
      midi_out.push_back({9999, {0xFE}});  // left from an earlier cycle: the client must clear it
      process(FRAMES, process_arg);
      const auto quiet = [](const std::vector<float>& a) {
        return std::all_of(a.begin(), a.begin() + FRAMES, [](float s) { return s == 0.0f; });
      };
      periods.push_back({Micros(now_us.load()), midi_out, quiet(audio[0]) && quiet(audio[1])});
    }
    if (!gone && goes_away_at && *goes_away_at <= t) {
      now_us.store(goes_away_at->count());
      gone = true;
      shutdown(JackFailure, "the server was killed", shutdown_arg);
    }
    if (t.count() > now_us.load()) now_us.store(t.count());
  }
};

FakeServer* g_server = nullptr;

jack_port_t* port_at(int k) { return reinterpret_cast<jack_port_t*>(&g_server->ports[k]); }

jack_client_t* fake_open(const char*, jack_options_t, jack_status_t*, ...) {
  return reinterpret_cast<jack_client_t*>(g_server);
}

JackApi fake_api() {
  JackApi api{};
  api.client_open = fake_open;
  api.client_close = [](jack_client_t*) {
    g_server->closed = true;
    return 0;
  };
  api.get_sample_rate = [](jack_client_t*) -> jack_nframes_t { return RATE; };
  api.get_buffer_size = [](jack_client_t*) -> jack_nframes_t { return FRAMES; };
  api.port_register = [](jack_client_t*, const char* name, const char*, unsigned long, unsigned long) {
    const std::string n = name;
    return port_at(n == "output_1" ? 0 : n == "output_2" ? 1 : 2);
  };
  api.port_name = [](const jack_port_t*) { return "drovmere:port"; };
  api.port_get_buffer = [](jack_port_t* port, jack_nframes_t) -> void* {
    if (port == port_at(0)) return g_server->audio[0].data();
    if (port == port_at(1)) return g_server->audio[1].data();
    return &g_server->midi_out;
  };
  api.set_process_callback = [](jack_client_t*, JackProcessCallback callback, void* arg) {
    g_server->process = callback;
    g_server->process_arg = arg;
    return 0;
  };
  api.on_info_shutdown = [](jack_client_t*, JackInfoShutdownCallback callback, void* arg) {
    g_server->shutdown = callback;
    g_server->shutdown_arg = arg;
  };
  api.activate = [](jack_client_t*) {
    g_server->active = true;
    return 0;
  };
  api.deactivate = [](jack_client_t*) {
    g_server->active = false;
    g_server->deactivated_after = g_server->periods.size();
    return 0;
  };
  api.connect = [](jack_client_t*, const char*, const char*) { return 0; };
  api.midi_clear_buffer = [](void* buffer) { static_cast<std::vector<Heard>*>(buffer)->clear(); };
  api.midi_event_write = [](void* buffer, jack_nframes_t time, const jack_midi_data_t* data, size_t size) {
    static_cast<std::vector<Heard>*>(buffer)->push_back({time, std::vector<std::uint8_t>(data, data + size)});
    return 0;
  };
  api.transport_query = [](const jack_client_t*, jack_position_t* position) {
    *position = jack_position_t{};
    return JackTransportStopped;
  };
  api.get_time = []() -> jack_time_t { return static_cast<jack_time_t>(g_server->now_us.load()); };
  return api;
}

// The stop's wait sleeps on the stand-in's clock, which runs its periods.
class ServerClock final : public LoopClock {
 public:
  Nanos now() override { return (T0 + Micros(g_server->now_us.load())).time_since_epoch(); }
  void sleep_until(Nanos deadline) override {
    // Rounded up: the clock counts whole microseconds.
    g_server->run_until(std::chrono::ceil<Micros>(deadline - T0.time_since_epoch()));
  }
};

// Starts notes 60, 64 and 67 on channel 1 in its first block and ends 64 in
// its second, so that 60 and 67 sound from then on.
class ThreeNotes final : public BarePlugin {
 public:
  void process(AudioBuffer& buffer, ProcessContext& context) noexcept override {
    for (auto channel : buffer.channels) std::fill(channel.begin(), channel.end(), 0.5f);
    if (blocks_ == 0) {
      for (const std::uint8_t pitch : {60, 64, 67}) context.output->push({3, MidiEventKind::note_on, 0, pitch, 1.0f});
    } else if (blocks_ == 1) {
      context.output->push({5, MidiEventKind::note_off, 0, 64, 0.0f});
    }
    ++blocks_;
  }

 private:
  int blocks_ = 0;
};

// The note-offs of 60 and 67 at the period's first frame.
const std::vector<Heard> NOTE_OFFS = {{0, {0x80, 60, 0}}, {0, {0x80, 67, 0}}};

const std::string NO_PERIOD_LINE =
    "[error] [standalone] The JACK server did not answer within 900 ms of the stop request (it ran no period to "
    "send the note-offs); ending without it";
const std::string NO_PACED_PERIOD_LINE =
    "[error] [standalone] The JACK server did not answer within 900 ms of the stop request (it ran no period at its "
    "own pace after a stall, so the note-offs may not have reached the listener); ending without it";

struct ServerCase {
  const char* name;
  // When the server starts its periods after the stop request, from the
  // request; the last is repeated every period up to a second on when
  // `then_at_pace`.
  std::vector<Micros> periods;
  bool then_at_pace;
  bool goes_away;  // right after its periods
  // The periods run from the request until the client was deactivated
  // (none: it never was).
  std::optional<std::size_t> deactivated_after;
  std::string line;  // for a stop that gives up at the deadline
};

// The request comes 1 ms into a period; the next would start a period
// later. A stall that stopped the server 10 ms before the request for 150 ms
// lets it run the period it missed at 140 ms, and one more right after it.
constexpr Micros NEXT = PERIOD - 1ms;
constexpr Micros LATE = 140ms;
constexpr Micros BACK_TO_BACK{100};

TEST(JackStop, NoteOffsRepeatUntilAPeriodAtTheServersPaceThenTheClientIsDeactivated) {
  const std::vector<ServerCase> cases = {
      {"no stall: the answering period is at the pace", {NEXT}, true, false, 1, ""},
      {"a stall, one period back to back, then at the pace",
       {LATE, LATE + BACK_TO_BACK, LATE + BACK_TO_BACK + PERIOD}, true, false, 3, ""},
      {"a stall, four periods back to back, then at the pace",
       {LATE, LATE + BACK_TO_BACK, LATE + 2 * BACK_TO_BACK, LATE + 3 * BACK_TO_BACK, LATE + 4 * BACK_TO_BACK,
        LATE + 4 * BACK_TO_BACK + PERIOD},
       true, false, 6, ""},
      {"a stall shorter than a period: one period late, the next early by as much",
       {NEXT + PERIOD * 8 / 10, NEXT + PERIOD, NEXT + 2 * PERIOD}, true, false, 3, ""},
      {"the server never runs a period again", {}, false, false, std::nullopt, NO_PERIOD_LINE},
      {"a stall, one period back to back, then stalled for good",
       {LATE, LATE + BACK_TO_BACK}, false, false, std::nullopt, NO_PACED_PERIOD_LINE},
      {"the server goes away during the stall", {}, false, true, std::nullopt, ""},
  };
  for (const ServerCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    init_logging_to_sink(log);
    FakeServer server;
    g_server = &server;
    const JackApi api = fake_api();
    ServerClock clock;
    std::vector<int> ends;
    std::mutex ends_mutex;
    ProgramStop::Options options;
    options.now = [&server] { return T0 + Micros(server.now_us.load()); };
    options.end_process = [&](int status) {
      std::lock_guard lock(ends_mutex);
      ends.push_back(status);
    };
    ProgramStop owner(options);
    owner.begin(StopPart::audio);

    PluginInfo info;
    info.name = "Drovmere";
    info.midi_output = true;
    const AudioLayout layout{0, 2};
    std::string error;
    std::unique_ptr<JackBackend> backend =
        JackBackend::open(api, clock, info, layout, RunnerOptions{}, error, StopSteps(owner, StopPart::audio));
    ASSERT_NE(backend, nullptr) << error;
    PluginHost host(std::make_unique<ThreeNotes>(), layout, owner, nullptr);
    ASSERT_TRUE(host.initialize(backend->buffer_config()));
    ASSERT_EQ(backend->start(host), std::nullopt);

    // Plays at the server's pace for a while.
    for (int k = 1; k <= 20; ++k) server.schedule.push_back(PERIOD * k);
    server.run_until(PERIOD * 20);
    ASSERT_EQ(server.periods.size(), 20u);
    EXPECT_EQ(server.periods[0].midi, (std::vector<Heard>{{3, {0x90, 60, 127}}, {3, {0x90, 64, 127}},
                                                          {3, {0x90, 67, 127}}}))
        << "the notes are not sounding";
    EXPECT_EQ(server.periods[1].midi, (std::vector<Heard>{{5, {0x80, 64, 0}}}));

    // The request, 1 ms into a period.
    const Micros request = PERIOD * 20 + 1ms;
    server.run_until(request);
    owner.request(StopReason::interrupted);
    ASSERT_EQ(owner.wait_request(), StopReason::interrupted);  // taken at the request's time
    const std::chrono::steady_clock::time_point deadline = owner.wait_deadline();
    ASSERT_EQ(deadline, T0 + request + STOP_WAIT_LIMIT);
    host.request_stop();
    for (const Micros at : c.periods) server.schedule.push_back(request + at);
    if (c.then_at_pace) {
      for (Micros at = c.periods.back() + PERIOD; at < 1s; at += PERIOD) server.schedule.push_back(request + at);
    }
    if (c.goes_away) server.goes_away_at = request + LATE;
    const bool in_order = backend->stop(deadline);

    const std::vector<Period> answered(server.periods.begin() + 20, server.periods.end());
    EXPECT_EQ(server.deactivated_after.has_value(), c.deactivated_after.has_value());
    if (c.deactivated_after) {
      EXPECT_EQ(answered.size(), *c.deactivated_after) << "deactivated after so many periods since the request";
      EXPECT_TRUE(server.closed);
    }
    for (std::size_t k = 0; k < answered.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "period " << k + 1 << " since the request");
      EXPECT_EQ(answered[k].midi, NOTE_OFFS);
      EXPECT_TRUE(answered[k].silent);
    }
    if (c.line.empty()) {
      EXPECT_TRUE(in_order);
      if (!c.goes_away) {
        EXPECT_LE(Micros(server.now_us.load()) - (request + c.periods.back()), 1ms)
            << "the stop waited on after the period at the pace";
      }
      owner.end(StopPart::audio, c.goes_away ? PartEnd::failed : PartEnd::in_order);
      EXPECT_EQ(owner.wait_parts_ended(), c.goes_away ? EXIT_AUDIO_FAILED : EXIT_OK);
      owner.done();
    } else {
      EXPECT_FALSE(in_order);
      EXPECT_GE(T0 + Micros(server.now_us.load()), deadline) << "gave up before the deadline";
      owner.end(StopPart::audio, PartEnd::abandoned);
      const auto give_up = std::chrono::steady_clock::now() + 10s;
      while (std::chrono::steady_clock::now() < give_up) {
        std::lock_guard lock(ends_mutex);
        if (!ends.empty()) break;
      }
      std::this_thread::sleep_for(20ms);
      {
        std::lock_guard lock(ends_mutex);
        EXPECT_EQ(ends, std::vector<int>{EXIT_STOP_ABANDONED});
      }
      std::vector<std::string> lines;
      for (std::string line : log->last_formatted()) {
        if (line.size() > 26 && line[0] == '[') line.erase(0, 26);
        while (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
      }
      EXPECT_EQ(lines, std::vector<std::string>{c.line});
    }
    backend.reset();
    shutdown_logging();
    g_server = nullptr;
  }
}

// The pace, from the previous period's start: within half a period of one
// period; none before the first period.
TEST(JackStop, APeriodIsAtThePaceWithinHalfAPeriodOfOnePeriod) {
  struct Row {
    std::uint64_t since_us;
    std::uint32_t frames, rate;
    bool at_pace;
  };
  const Row rows[] = {
      {5333, 256, 48000, true},   {2667, 256, 48000, true},     {2666, 256, 48000, false},
      {8000, 256, 48000, true},   {8001, 256, 48000, false},    {100, 256, 48000, false},
      {150000, 256, 48000, false}, {0, 256, 48000, false},      {170667, 8192, 48000, true},
      {1333, 64, 48000, true},    {30000, 1024, 48000, true},   {33000, 1024, 48000, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.since_us << " us at " << r.frames << " frames");
    EXPECT_EQ(jack_period_at_pace(r.since_us, r.frames, r.rate), r.at_pace);
  }
}

}  // namespace
}  // namespace drovmere
