// The drovmere program against a real JACK server (jackd on its dummy
// driver, private to the test): its client and port names, the connections
// it makes, a MIDI note played into it from another client, heard on its
// outputs from the note's own frame and ended by a note-off, and a stop that
// ends every note its sequencer left sounding on midi_output, also at a
// listener in a process of its own when the server stalls around the stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <utility>

#include "core/engine/engine.hpp"
#include "core/params/param_table.hpp"
#include "framework/standalone/jack_backend.hpp"
#include "framework/standalone/stop_ledger.hpp"
#include "framework/tests/support/missing_tool.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "tests/e2e/harness.hpp"
#include "tests/e2e/program_harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t RATE = 48000;
constexpr std::uint64_t PERIOD = 256;

std::vector<std::string> program_ports(jack_client_t* client) { return port_names(client, "^" + PROGRAM_CLIENT + ":.*"); }

const std::string USING_JACK = "[info] [standalone] Using the JACK backend";

// Whether the program, run with no display, has gone on without its window.
bool playing_without_window(const Subprocess& program) {
  return program.err().find(NO_DISPLAY_LINE) != std::string::npos;
}

struct PortsCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> audio_ports;
  std::vector<std::string> log;  // every line, time stamps removed
};

// The client "drovmere" has one audio output per channel of the layout,
// each connected to the server's playback port of its number, and the two
// MIDI ports, connected where the options say; it stops with status 0.
TEST(ProgramJack, PortNamesAndConnections) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(RATE, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  JackTestClient sender("e2e_sender", true, 0, false);
  JackTestClient recorder("e2e_recorder", false, 0, true);
  ASSERT_TRUE(sender.ok() && recorder.ok());

  const std::vector<PortsCase> cases = {
      {"stereo, backend auto", {}, {"output_1", "output_2"}, {USING_JACK, NO_DISPLAY_LINE}},
      {"mono, backend jack", {"-b", "jack", "-l", "1"}, {"output_1"}, {NO_DISPLAY_LINE}},
      {"mono, backend jack with a preset", {"--preset", "none.json", "--backend", "jack", "--audio-layout", "1"},
       {"output_1"},
       {"[info] [drovmere_plugin] Drovmere: the --preset file none.json doesn't exist yet; Ctrl+S will create it",
        NO_DISPLAY_LINE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--connect-jack-midi-input", sender.port("midi_out"),
                                     "--connect-jack-midi-output", recorder.port("midi_in")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Subprocess program(program_path(), args, {{"DROVMERE_LOG", "stderr"}});

    std::vector<std::string> expected = {PROGRAM_CLIENT + ":midi_input", PROGRAM_CLIENT + ":midi_output"};
    for (const auto& p : c.audio_ports) expected.push_back(PROGRAM_CLIENT + ":" + p);
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(eventually([&] { return program_ports(sender.client()) == expected; }))
        << testing::PrintToString(program_ports(sender.client())) << "\n" << program.err();

    for (std::size_t k = 0; k < c.audio_ports.size(); ++k) {
      const std::string port = PROGRAM_CLIENT + ":" + c.audio_ports[k];
      jack_port_t* p = jack_extras().port_by_name(sender.client(), port.c_str());
      EXPECT_STREQ(jack_extras().port_type(p), JACK_DEFAULT_AUDIO_TYPE);
      EXPECT_TRUE(jack_extras().port_flags(p) & JackPortIsOutput) << port;
      const std::string playback = "system:playback_" + std::to_string(k + 1);
      EXPECT_TRUE(eventually([&] { return port_connections(sender.client(), port) == std::vector{playback}; }))
          << port << " is connected to " << testing::PrintToString(port_connections(sender.client(), port));
    }
    const std::string midi_input = PROGRAM_CLIENT + ":midi_input";
    const std::string midi_output = PROGRAM_CLIENT + ":midi_output";
    jack_port_t* in = jack_extras().port_by_name(sender.client(), midi_input.c_str());
    jack_port_t* out = jack_extras().port_by_name(sender.client(), midi_output.c_str());
    EXPECT_STREQ(jack_extras().port_type(in), JACK_DEFAULT_MIDI_TYPE);
    EXPECT_STREQ(jack_extras().port_type(out), JACK_DEFAULT_MIDI_TYPE);
    EXPECT_TRUE(jack_extras().port_flags(in) & JackPortIsInput);
    EXPECT_TRUE(jack_extras().port_flags(out) & JackPortIsOutput);
    EXPECT_TRUE(eventually([&] {
      return port_connections(sender.client(), midi_input) == std::vector{sender.port("midi_out")};
    }));
    EXPECT_TRUE(eventually([&] {
      return port_connections(sender.client(), midi_output) == std::vector{recorder.port("midi_in")};
    }));

    ASSERT_TRUE(eventually([&] { return catches_signals(program.pid(), {SIGINT, SIGTERM}); }));
    ASSERT_TRUE(eventually([&] { return playing_without_window(program); })) << program.err();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    EXPECT_EQ(log_lines(program.err()), c.log);
    EXPECT_EQ(program.out(), "");
    // The client is gone with the program.
    EXPECT_TRUE(eventually([&] { return program_ports(sender.client()).empty(); }));
  }
}

// Samples from a key to the first non-zero output sample of an engine with
// the default sound: the output stage's look-ahead and the drive's filters
// delay every sound by the same whole number of samples.
std::size_t engine_delay(std::uint8_t note, float velocity) {
  auto engine = std::make_unique<Engine>(RATE);
  engine->play_key(note, velocity);
  std::vector<float> left(RATE / 10);
  std::vector<float> right(RATE / 10);
  engine->process(left, right);
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (left[i] != 0.0f || right[i] != 0.0f) return i;
  }
  ADD_FAILURE() << "the engine made no sound for note " << int(note);
  return 0;
}

std::uint64_t seconds(double s) { return static_cast<std::uint64_t>(s * RATE); }

struct NoteCase {
  const char* name;
  std::vector<std::string> args;
  std::size_t outputs;
  std::uint64_t offset;  // frame of the note-on within its period
  std::array<std::uint8_t, 3> on;
  std::array<std::uint8_t, 3> off;
};

// A note-on sent into midi_input sounds on the outputs from the note's own
// frame within the period (after the engine's fixed delay), holds while the
// key is down and fades within the release time after the note-off, on any
// MIDI channel. Played notes are not echoed: midi_output stays empty.
TEST(ProgramJack, MidiNoteSoundsFromItsFrameAndEnds) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(RATE, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  std::deque<Anchor> anchors;  // one per case; outlive the clients that use them
  JackTestClient sender("e2e_sender", true, 0, false);
  JackTestClient recorder("e2e_recorder", false, 2, true);
  ASSERT_TRUE(sender.ok() && recorder.ok());
  std::string error;
  const JackApi* api = load_jack(error);
  ASSERT_NE(api, nullptr) << error;

  // The patch's release time, from the parameter table's default.
  const double release = PARAM_SPECS[param_index("release")].default_value;
  const double held = 0.4;  // seconds between note-on and note-off

  const std::vector<NoteCase> cases = {
      {"stereo, channel 3, ended by a note-on with velocity 0", {}, 2, 100, {0x92, 60, 100}, {0x92, 60, 0}},
      {"mono, channel 1, ended by a note-off, last frame of a period", {"-l", "1"}, 1, PERIOD - 1, {0x90, 69, 127},
       {0x80, 69, 64}},
      {"stereo, channel 16, first frame of a period", {}, 2, 0, {0x9F, 48, 80}, {0x8F, 48, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-b", "jack", "--connect-jack-midi-input", sender.port("midi_out"),
                                     "--connect-jack-midi-output", recorder.port("midi_in")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Subprocess program(program_path(), args, {{"DROVMERE_LOG", "stderr"}});
    ASSERT_TRUE(eventually([&] {
      return ports_connected(sender.client(), sender.port("midi_out"), PROGRAM_CLIENT + ":midi_input") &&
             ports_connected(sender.client(), PROGRAM_CLIENT + ":midi_output", recorder.port("midi_in"));
    })) << program.err();
    for (std::size_t k = 1; k <= c.outputs; ++k) {
      const std::string from = PROGRAM_CLIENT + ":output_" + std::to_string(k);
      ASSERT_EQ(api->connect(recorder.client(), from.c_str(), recorder.port("in_" + std::to_string(k)).c_str()), 0);
    }

    const std::uint64_t delay = engine_delay(c.on[1], c.on[2] / 127.0f);
    // Frames counted from the recording's start, which the clients place
    // themselves on a period boundary four periods ahead, so that a busy
    // machine cannot make the events late.
    const std::uint64_t note_on = 4 * PERIOD + c.offset;
    const std::uint64_t note_off = note_on + seconds(held);
    // Sound at the outputs: each event shows `delay` samples later.
    const std::uint64_t heard_on = note_on + delay;
    const std::uint64_t heard_off = note_off + delay;
    const std::uint64_t faded = heard_off + seconds(release + 0.05);
    Anchor& record_from = anchors.emplace_back(4 * PERIOD);
    recorder.record_after(record_from, 0, faded + seconds(0.1));
    sender.schedule_after(record_from, note_on, c.on);
    sender.schedule_after(record_from, note_off, c.off);
    ASSERT_TRUE(eventually([&] { return recorder.recording_done(); }));

    for (std::size_t channel = 0; channel < c.outputs; ++channel) {
      SCOPED_TRACE("output_" + std::to_string(channel + 1));
      const auto& audio = recorder.audio(channel);
      std::uint64_t first = audio.size();
      for (std::uint64_t i = 0; i < audio.size(); ++i) {
        if (audio[i] != 0.0f) {
          first = i;
          break;
        }
      }
      EXPECT_EQ(first, heard_on) << "the note sounds " << std::int64_t(first) - std::int64_t(heard_on)
                                 << " samples away from its frame";
      EXPECT_TRUE(std::all_of(audio.begin(), audio.end(), [](float s) { return std::isfinite(s); }));
      const double level = rms(audio, heard_on + seconds(0.1), heard_off);
      EXPECT_GT(level, 1e-3) << "the held note is too quiet";
      // Still sounding right up to the note-off: the key held it.
      EXPECT_GT(rms(audio, heard_off - seconds(0.05), heard_off), level / 3);
      // The voice has released; what is left is the effects' fading tail.
      EXPECT_LT(rms(audio, faded, faded + seconds(0.1)), level / 10);
    }
    EXPECT_TRUE(recorder.midi().empty()) << recorder.midi().size() << " MIDI events came out";

    ASSERT_TRUE(eventually([&] { return playing_without_window(program); })) << program.err();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    EXPECT_EQ(log_lines(program.err()), std::vector<std::string>{NO_DISPLAY_LINE});
  }
}

struct ChordCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<int> chord;     // note-ons sent at one frame, in this order
  bool own_channels;          // each note on its own MIDI channel, else all on channel 1
  std::vector<int> sounding;  // pitches that sound
  std::vector<int> absent;    // pitches that must not sound
  std::vector<std::string> dropped;  // the log's line about dropped events, if any
};

// Every note of a chord that arrives within one period sounds, on any
// channel, as long as the period's MIDI has room (the MIDI capacity): each
// pitch's fundamental stands far above pitches not played. The room is made
// before the audio starts and never grows on the audio thread: notes beyond
// it are dropped, and the log says how many.
TEST(ProgramJack, AChordInOnePeriodSoundsWholeWithinTheMidiCapacity) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(RATE, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  std::deque<Anchor> anchors;  // one per case; outlive the clients that use them
  JackTestClient sender("e2e_sender", true, 0, false);
  JackTestClient recorder("e2e_recorder", false, 1, false);
  ASSERT_TRUE(sender.ok() && recorder.ok());
  std::string error;
  const JackApi* api = load_jack(error);
  ASSERT_NE(api, nullptr) << error;

  const std::vector<ChordCase> cases = {
      {"capacity 1, three notes: the first sounds", {"--midi-capacity", "1"}, {60, 64, 67}, false, {60},
       {62, 64, 66, 67},
       {"[warning] [standalone] Dropped 2 incoming MIDI events: a period brought more than the MIDI capacity of 1 "
        "(--midi-capacity)"}},
      {"capacity 5, five notes on five channels", {"--midi-capacity", "5"}, {60, 63, 66, 69, 71}, true,
       {60, 63, 66, 69, 71}, {62, 65}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"-b", "jack", "-l", "1", "--connect-jack-midi-input", sender.port("midi_out")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Subprocess program(program_path(), args, {{"DROVMERE_LOG", "stderr"}});
    ASSERT_TRUE(eventually([&] {
      return ports_connected(sender.client(), sender.port("midi_out"), PROGRAM_CLIENT + ":midi_input");
    })) << program.err();
    ASSERT_EQ(api->connect(recorder.client(), (PROGRAM_CLIENT + ":output_1").c_str(), recorder.port("in_1").c_str()), 0);

    // Placed by the clients four periods ahead, so none of it comes late.
    Anchor& record_from = anchors.emplace_back(4 * PERIOD);
    recorder.record_after(record_from, 0, seconds(0.5));
    for (std::size_t i = 0; i < c.chord.size(); ++i) {
      const auto status = static_cast<std::uint8_t>(0x90 | (c.own_channels ? i * 3 % 16 : 0));
      sender.schedule_after(record_from, 7, {status, std::uint8_t(c.chord[i]), 100});
    }
    ASSERT_TRUE(eventually([&] { return recorder.recording_done(); }));

    const auto& audio = recorder.audio(0);
    const std::uint64_t from = seconds(0.15);
    const std::uint64_t to = seconds(0.5);
    double loudest_absent = 0.0;
    for (const int note : c.absent) {
      loudest_absent = std::max(loudest_absent, tone_level(audio, from, to, note_hz(note), RATE));
    }
    for (const int note : c.sounding) {
      EXPECT_GT(tone_level(audio, from, to, note_hz(note), RATE), 10 * loudest_absent) << "note " << note << " is missing";
    }
    ASSERT_TRUE(eventually([&] { return playing_without_window(program); })) << program.err();
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    std::vector<std::string> expected = {NO_DISPLAY_LINE};
    expected.insert(expected.end(), c.dropped.begin(), c.dropped.end());
    EXPECT_EQ(log_lines(program.err()), expected);
  }
}

}  // namespace
}  // namespace drovmere::e2e

namespace drovmere::e2e {
namespace {

struct ServerGoneCase {
  const char* name;
  int signal;  // sent to jackd
};

// The JACK server going away, shut down or killed, is noticed at once: the
// log names the server's reason, and the program (playing without a window:
// no display) ends with status 1 within a second.
TEST(ProgramJack, TheServerGoingAwayEndsTheProgramWithStatusOne) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  const std::vector<ServerGoneCase> cases = {
      {"server shut down (SIGTERM)", SIGTERM},
      {"server killed (SIGKILL)", SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JackServer server(RATE, PERIOD);
    ASSERT_TRUE(server.ready()) << server.failure();
    Subprocess program(program_path(), {"-b", "jack"}, {{"DROVMERE_LOG", "stderr"}});
    ASSERT_TRUE(program_is_playing(program));
    ASSERT_TRUE(eventually([&] { return playing_without_window(program); })) << program.err();
    ASSERT_EQ(::kill(server.pid(), c.signal), 0);
    const auto sent = std::chrono::steady_clock::now();
    const auto status = program.wait(1s);
    const auto took = std::chrono::steady_clock::now() - sent;
    server.stop(c.signal);  // reaps jackd, and clears what a killed one left behind
    ASSERT_TRUE(status.has_value()) << "still running a second after the server went away\n" << program.err();
    EXPECT_EQ(*status, 1);
    EXPECT_LE(took, 1s);
    const auto lines = log_lines(program.err());
    ASSERT_EQ(lines.size(), 2u) << program.err();
    EXPECT_EQ(lines[0], NO_DISPLAY_LINE);
    const std::string prefix = "[error] [standalone] the JACK server stopped: ";
    EXPECT_EQ(lines[1].rfind(prefix, 0), 0u) << lines[1];
    EXPECT_GT(lines[1].size(), prefix.size()) << "no reason given";
  }
}

// A server running at a rate outside 8000 to 768000 Hz is a backend that
// cannot start: the line says why, and the program ends with status 1.
TEST(ProgramJack, AServerRateOutsideTheRangeCannotStart) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(4000, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  Subprocess program(program_path(), {"-b", "jack"}, {{"DROVMERE_LOG", "stderr"}});
  const auto status = program.wait(10s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(log_lines(program.err()),
            (std::vector<std::string>{"[error] [standalone] Could not initialize the JACK backend: the JACK server "
                                      "runs at 4000 Hz; the sample rate must be from 8000 to 768000 Hz"}));
}

std::string fd_target(pid_t pid, int fd) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error).string();
}

// Started with standard input, output and error closed, the program runs
// with them on /dev/null: its error line (a failed connection) lands
// nowhere, libjack's shared database stays intact and another client still
// connects afterwards.
TEST(ProgramJack, ClosedStandardStreamsLeaveTheServersDatabaseIntact) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(RATE, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  const std::string line = "Error connecting JACK ports";
  {
    Subprocess program(program_path(), {"-b", "jack", "--connect-jack-midi-output", "nosuch:port"},
                       {{"DROVMERE_LOG", "stderr"}}, {0, 1, 2});
    ASSERT_TRUE(program_is_playing(program));
    for (int fd = 0; fd <= 2; ++fd) EXPECT_EQ(fd_target(program.pid(), fd), "/dev/null") << "descriptor " << fd;
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
  }
  // The database is a directory of files under /dev/shm, shared by every
  // JACK client of the user on this machine.
  const std::string database = "/dev/shm/jack_db-" + std::to_string(::getuid());
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(database, error)) {
    EXPECT_EQ(read_file(file.path().string()).find(line), std::string::npos) << "written into " << file.path();
  }
  JackTestClient second("e2e_second", true, 1, false);
  ASSERT_TRUE(second.ok()) << "a client could not connect after the program ran";
  EXPECT_FALSE(port_names(second.client(), "^system:playback_.*").empty());
  EXPECT_EQ(port_names(second.client(), "^e2e_second:.*"),
            (std::vector<std::string>{"e2e_second:in_1", "e2e_second:midi_out"}));
}

// A patch whose sequence plays one note per step of a four-step pattern,
// `pitches` in turn, at `tempo_mbpm` (thousandths of a beat per minute) with
// 16 steps to the whole note, each note `length` steps long with a gate of
// `gate` thousandths; written to `dir`/`name`.
std::string write_sequence_patch(const std::string& dir, const char* name, std::uint32_t tempo_mbpm,
                                 const std::array<std::uint8_t, 4>& pitches, std::uint16_t length,
                                 std::uint16_t gate) {
  Patch patch;
  patch.sequencer = 1;
  Sequence& sequence = *patch.sequence;
  sequence.chain[0] = 0;
  sequence.chain_length = 1;
  sequence.tempo = tempo_mbpm;
  Pattern& pattern = sequence.patterns[0];
  pattern = Pattern{};
  pattern.length = 4;
  for (std::size_t k = 0; k < pitches.size(); ++k) {
    pattern.steps[k].note_count = 1;
    pattern.steps[k].notes[0].pitch = pitches[k];
    pattern.steps[k].notes[0].length = length;
    pattern.steps[k].notes[0].gate = gate;
  }
  const std::string file = dir + "/" + name;
  std::ofstream(file) << write_patch_json(patch);
  return file;
}

// One note per step, each for half the step: pitches 60, 62, 64 and 65, at
// 120 BPM (a step is 125 ms).
std::string write_four_note_patch(const std::string& dir) {
  return write_sequence_patch(dir, "four-notes.json", 120000, {60, 62, 64, 65}, 1, 500);
}

std::size_t note_ons(const std::vector<JackTestClient::RecordedMidi>& events) {
  return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), is_note_on));
}

// The notes (channel, pitch) that a note-on started and no later note-off
// ended.
std::vector<std::pair<int, int>> notes_left_sounding(const std::vector<JackTestClient::RecordedMidi>& events) {
  std::map<std::pair<int, int>, bool> sounding;
  for (const auto& e : events) {
    if (!is_note_on(e) && !is_note_off(e)) continue;
    sounding[{e.bytes[0] & 0x0F, e.bytes[1]}] = is_note_on(e);
  }
  std::vector<std::pair<int, int>> left;
  for (const auto& [note, on] : sounding) {
    if (on) left.push_back(note);
  }
  return left;
}

struct StopMoment {
  const char* name;
  std::chrono::milliseconds after_a_note_on;
};

// SIGTERM while the sequencer plays, at moments spread over a step (while a
// note sounds and after it ended): every note-on the program sent on
// midi_output has its note-off by the time the program has ended.
TEST(ProgramJack, AStopEndsEveryNoteItSentOnMidiOutput) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  const std::vector<StopMoment> moments = {
      {"as a note starts", 0ms},
      {"a fifth into the step", 25ms},
      {"as the note is about to end", 50ms},
      {"after the note ended", 75ms},
      {"just before the next step", 100ms},
  };
  JackServer server(RATE, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  const std::string file = write_four_note_patch(make_temp_dir());
  for (const StopMoment& m : moments) {
    SCOPED_TRACE(m.name);
    JackTestClient capture("e2e_capture", false, 0, true);
    ASSERT_TRUE(capture.ok());
    Subprocess program(program_path(),
                       {"-b", "jack", "--preset", file, "--connect-jack-midi-output", capture.port("midi_in")},
                       {{"DROVMERE_LOG", "stderr"}});
    ASSERT_TRUE(program_is_playing(program));
    ASSERT_TRUE(eventually([&] { return note_ons(capture.heard_midi()) >= 2; })) << "the sequence does not play\n"
                                                                              << program.err();
    // The moment is counted from the arrival of a note-on, watched closely.
    const std::size_t seen = note_ons(capture.heard_midi());
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (note_ons(capture.heard_midi()) == seen && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_GT(note_ons(capture.heard_midi()), seen) << "the sequence stopped playing";
    std::this_thread::sleep_for(m.after_a_note_on);
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait(10s), 0) << program.err();
    const std::vector<JackTestClient::RecordedMidi> events = capture.heard_midi();
    EXPECT_EQ(capture.heard_overflowed(), 0u);
    EXPECT_EQ(notes_left_sounding(events), (std::vector<std::pair<int, int>>{}))
        << "notes (channel, pitch) left sounding after " << note_ons(events) << " note-ons";
  }
}

// Under JACK too a stop ends the program within 0.2 s (a stop that a busy
// machine held up is measured again with a new run), with a server period of
// 2048 frames. (The period that answers the stop comes within a period, and
// the server takes a client out of its graph and closes it each at its next
// cycle, so the stop takes up to about three of the server's periods; that
// is the server's pace, not the program's.)
TEST(ProgramJack, CtrlCEndsTheProgramWithinAFifthOfASecond) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(RATE, 2048);
  ASSERT_TRUE(server.ready()) << server.failure();
  const auto stop_once = [&]() -> std::chrono::nanoseconds {
    Subprocess program(program_path(), {"-b", "jack"}, {{"DROVMERE_LOG", "stderr"}});
    EXPECT_TRUE(program_is_playing(program));
    EXPECT_TRUE(catches_signals(program.pid(), {SIGINT}));
    EXPECT_TRUE(eventually([&] { return playing_without_window(program); })) << program.err();
    std::this_thread::sleep_for(300ms);
    const auto sent = std::chrono::steady_clock::now();
    program.signal(SIGINT);
    const auto status = program.wait(10s);
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(status, 0) << program.err();
    EXPECT_EQ(log_lines(program.err()), std::vector<std::string>{NO_DISPLAY_LINE});
    return took;
  };
  std::vector<long long> times_ms;
  EXPECT_LE(shortest_stop(stop_once, 200ms, times_ms), 200ms) << "stops took " << testing::PrintToString(times_ms)
                                                              << " ms";
}

}  // namespace
}  // namespace drovmere::e2e

namespace drovmere::e2e {
namespace {

struct StartPhaseCase {
  const char* name;
  const char* pause_at;  // where the program is held while the server is frozen and the signal sent
  std::string what;      // what the JACK server did not do, in the line
};

// A stop while the audio starts, with the JACK server frozen in the middle
// of it: the program, held at the phase (DROVMERE_PAUSE_AT) while the server
// is frozen and SIGTERM sent, goes on into a call the server never answers,
// and still ends within a second of the request (a stop a busy machine held
// up is measured again), with status 1 and a line naming the call.
TEST(ProgramJack, AStopWhileTheAudioStartsEndsWithinASecondWithAFrozenServer) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  const std::vector<StartPhaseCase> cases = {
      {"while the client is opened", "jack-open", "it did not open the client"},
      {"while the client is activated", "jack-activate", "it did not activate the client"},
  };
  for (const StartPhaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_stops_within_a_second(c.name, [&] {
      JackServer server(RATE, PERIOD, "dummy", FROZEN_SERVER_TIMEOUT);
      EXPECT_TRUE(server.ready()) << server.failure();
      Subprocess program(program_path(), {"-b", "jack"}, {{"DROVMERE_LOG", "stderr"}, {"DROVMERE_PAUSE_AT", c.pause_at}});
      EXPECT_TRUE(eventually([&] { return is_stopped(program.pid()) || !program.running(); }))
          << "the program was not held";
      std::optional<int> status;
      std::chrono::nanoseconds stop_took{};
      {
        StoppedProcess frozen(server.pid());
        EXPECT_TRUE(frozen.stopped());
        program.signal(SIGTERM);  // taken as the program goes on
        const auto start = std::chrono::steady_clock::now();
        ::kill(program.pid(), SIGCONT);
        status = program.wait(10s);
        stop_took = std::chrono::steady_clock::now() - start;
      }
      EXPECT_TRUE(ended_as(Outcome::abandoned, false, status, log_lines(program.err()), {},
                           jack_did_not_answer(c.what)))
          << program.err();
      EXPECT_TRUE(recovers_and_ends(server));
      return stop_took;
    });
  }
}

// A patch whose sequence keeps notes sounding at every moment: one note a
// step (pitches 60, 64, 67 and 71 in turn) at 400 BPM with 16 steps to the
// whole note (a step is 37.5 ms), each held for eight steps, so that from
// the fifth step on all four sound, each started again before it ends.
std::string write_held_notes_patch(const std::string& dir) {
  return write_sequence_patch(dir, "held-notes.json", 400000, {60, 64, 67, 71}, 8, 1000);
}

// The MIDI listener (e2e_midi_listener) in a process of its own, named
// "e2e_listener": what it has heard so far, read from its output as it
// writes it.
class Listener {
 public:
  Listener() : process_(DROVMERE_MIDI_LISTENER_PATH, {"e2e_listener"}, {}) {}
  ~Listener() { end(); }
  [[nodiscard]] bool ready() {
    return eventually([&] { return process_.out().rfind("ready\n", 0) == 0 || !process_.running(); }) &&
           process_.running();
  }
  [[nodiscard]] std::string port() const { return "e2e_listener:midi_in"; }
  // Every event heard so far, in order (all of them once it has ended);
  // `overflowed` is set when it heard more than it had room for.
  [[nodiscard]] std::vector<JackTestClient::RecordedMidi> heard(bool* overflowed = nullptr) const {
    std::vector<JackTestClient::RecordedMidi> events;
    std::istringstream lines(process_.out());
    std::string line;
    while (std::getline(lines, line)) {
      if (line == "ready") continue;
      if (line.rfind("overflowed", 0) == 0) {
        if (overflowed != nullptr) *overflowed = true;
        continue;
      }
      std::istringstream words(line);
      JackTestClient::RecordedMidi event{};
      words >> event.frame;
      unsigned byte = 0;
      while (words >> byte) event.bytes.push_back(static_cast<std::uint8_t>(byte));
      events.push_back(event);
    }
    return events;
  }
  // Ends the listener, which then has written everything it heard; its status.
  std::optional<int> end() {
    if (!process_.running()) return process_.wait(std::chrono::milliseconds(0));
    process_.signal(SIGTERM);
    return process_.wait(std::chrono::seconds(10));
  }
  [[nodiscard]] std::string err() const { return process_.err(); }

 private:
  Subprocess process_;
};

// What one stop of the program under a stalling server came to.
struct StallRun {
  std::optional<int> status;
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> left_sounding;  // at the listener, after the program ended
  std::chrono::nanoseconds took{};                 // from SIGTERM to the program's end
};

// Plays the held-notes patch into a listener of its own process until notes
// sound there, then stops the server (SIGSTOP) 10 ms before SIGTERM to the
// program and continues it once `stall` has passed since it was stopped
// (no SIGSTOP for a stall of 0).
StallRun stop_during_a_stall(JackServer& server, const std::string& patch, std::chrono::milliseconds stall) {
  StallRun run;
  Listener listener;
  EXPECT_TRUE(listener.ready()) << listener.err();
  Subprocess program(program_path(), {"-b", "jack", "--preset", patch, "--connect-jack-midi-output", listener.port()},
                     {{"DROVMERE_LOG", "stderr"}});
  EXPECT_TRUE(program_is_playing(program));
  // The precondition: notes sound at the listener as the stop comes (the
  // patch keeps four sounding at every moment once it has played a while).
  EXPECT_TRUE(eventually([&] {
    const auto heard = listener.heard();
    return note_ons(heard) >= 8 && notes_left_sounding(heard).size() >= 2;
  })) << "no notes sound at the listener\n"
      << program.err();
  std::chrono::steady_clock::time_point start;
  if (stall.count() == 0) {
    start = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
  } else {
    StoppedProcess stalled(server.pid());
    EXPECT_TRUE(stalled.stopped());
    std::this_thread::sleep_for(10ms);
    start = std::chrono::steady_clock::now();
    program.signal(SIGTERM);
    // A stall past the deadline outlasts the program.
    run.status = program.wait(stall - 10ms);
  }
  if (!run.status) run.status = program.wait(10s);
  run.took = std::chrono::steady_clock::now() - start;
  run.lines = log_lines(program.err());
  EXPECT_EQ(listener.end(), 0) << listener.err();
  bool overflowed = false;
  run.left_sounding = notes_left_sounding(listener.heard(&overflowed));
  EXPECT_FALSE(overflowed);
  return run;
}

struct StallCase {
  std::uint32_t period;
  std::chrono::milliseconds stall;  // how long the server is stopped, from 10 ms before the signal
  int runs;
};

// A table of stalls around a stop while notes sound at a listener of its
// own process, on a server in its own (asynchronous) mode: after a stall the
// server runs periods back to back, and the listener misses the earlier of
// two that come so close; every period carries the note-offs until one has
// run at the server's pace, and only then is the client deactivated. So
// every stall that ends before the stop's deadline leaves no note sounding
// at the listener, and the stop ends in order (status 0) where the server's
// teardown (deactivating and closing the client, a cycle each) fits before
// the deadline too. At 8192 frames a stall of half a second leaves too
// little time: the stop may be abandoned (status 1 and the line), and where
// no period at the server's pace came, the line says the note-offs may not
// have reached the listener. A stall past the deadline: status 1, and the
// line says the server ran no period for the note-offs. Each stop ends
// within a second of the request (a stop a busy machine held up counts as
// the shortest of the row's runs).
void expect_stalls_end_every_note(const std::vector<StallCase>& cases) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  const std::string file = write_held_notes_patch(make_temp_dir());
  const std::string loaded = "[info] [drovmere_plugin::editor] Drovmere: start-up patch " + file + ": LOADED";
  std::unique_ptr<JackServer> shared;  // one server for the stops that end before the deadline, per period
  std::uint32_t shared_period = 0;
  for (const StallCase& c : cases) {
    const std::string name = std::to_string(c.stall.count()) + " ms at " + std::to_string(c.period) + " frames";
    SCOPED_TRACE(name);
    const bool past_deadline = c.stall >= STOP_WAIT_LIMIT;
    // After a stall: the late period, one back to back, one at the pace,
    // then deactivating and closing (a cycle each); room for a busy machine.
    const bool fits = c.stall + jack_stop_bound(c.period, RATE) + 150ms <= STOP_WAIT_LIMIT;
    const Outcome outcome = past_deadline ? Outcome::abandoned : fits ? Outcome::in_order : Outcome::either;
    const std::string line = past_deadline ? jack_did_not_answer(NO_NOTE_OFF_PERIOD)
                                           : jack_did_not_answer(NO_PACED_PERIOD + "|" + NOT_DEACTIVATED + "|" +
                                                                 NOT_CLOSED);
    std::unique_ptr<JackServer> own;
    if (past_deadline) {
      // A server stalled past the program's end takes many of its client
      // timeouts to give up the client that went meanwhile. One server at a
      // time on the machine (see JackServer).
      shared.reset();
      own = std::make_unique<JackServer>(RATE, c.period, "dummy", FROZEN_SERVER_TIMEOUT,
                                         JackServerMode::asynchronous);
    } else if (!shared || shared_period != c.period) {
      shared.reset();
      shared = std::make_unique<JackServer>(RATE, c.period, "dummy", JACK_CLIENT_TIMEOUT,
                                            JackServerMode::asynchronous);
      shared_period = c.period;
    }
    JackServer& server = past_deadline ? *own : *shared;
    ASSERT_TRUE(server.ready()) << server.failure();
    std::vector<long long> times_ms;
    std::vector<int> statuses;
    for (int k = 0; k < c.runs; ++k) {
      SCOPED_TRACE(testing::Message() << "run " << k + 1);
      const StallRun run = stop_during_a_stall(server, file, c.stall);
      times_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(run.took).count());
      statuses.push_back(run.status.value_or(-1));
      if (run.status != 0 && !run.lines.empty()) {
        std::cout << name << ", run " << k + 1 << ": " << run.lines.back() << "\n";
      }
      EXPECT_TRUE(ended_as(outcome, false, run.status, run.lines, {NO_DISPLAY_LINE, loaded}, line));
      const bool note_offs_may_be_lost =
          past_deadline || (run.lines.size() > 2 && run.lines.back().find(NO_PACED_PERIOD) != std::string::npos);
      if (!note_offs_may_be_lost) {
        EXPECT_EQ(run.left_sounding, (std::vector<std::pair<int, int>>{}))
            << "notes (channel, pitch) left sounding at the listener";
      }
    }
    std::cout << name << ": stops took " << testing::PrintToString(times_ms) << " ms, statuses "
              << testing::PrintToString(statuses) << "\n";
    EXPECT_LE(*std::min_element(times_ms.begin(), times_ms.end()), 1000);
    if (past_deadline) own.reset();
  }
}

class StallTable : public testing::TestWithParam<std::uint32_t> {};

// Stalls of 0 to half a second, three runs each, at 64, 256 and 1024 frames.
TEST_P(StallTable, EveryNoteOffReachesAListenerAfterAStall) {
  std::vector<StallCase> cases;
  for (const int stall_ms : {0, 10, 20, 50, 150, 500}) {
    cases.push_back({GetParam(), std::chrono::milliseconds(stall_ms), 3});
  }
  expect_stalls_end_every_note(cases);
}
INSTANTIATE_TEST_SUITE_P(Periods, StallTable, testing::Values(64u, 256u, 1024u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                           return "Frames" + std::to_string(info.param);
                         });

// The longest periods, which still end in order without a stall, and where
// the stall and the teardown come near the deadline; a stall past the
// deadline.
TEST(ProgramJack, AStallIsWaitedForUntilTheStopsDeadline) {
  expect_stalls_end_every_note(
      {{8192, 0ms, 2}, {8192, 50ms, 1}, {8192, 150ms, 1}, {8192, 500ms, 1}, {256, 1500ms, 1}});
}

struct BurstCase {
  const char* name;
  std::vector<std::string> args;
  bool at_once;  // the signals start the moment the handlers exist, not once the program plays
};

// A burst of stop signals (SIGTERM, SIGINT and SIGHUP in turn, one every
// half millisecond, at least 200, until the program has ended) makes one
// stop: the first is the request, the others change nothing, up to the
// process's end. The program ends with status 0 (not by a signal), within a
// second of the first, with nothing in the log beyond what it said before.
TEST(ProgramJack, ABurstOfStopSignalsIsOneStop) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(RATE, 8192);  // a stop of about three periods, half a second, for the burst to land in
  ASSERT_TRUE(server.ready()) << server.failure();
  const std::vector<BurstCase> cases = {
      {"JACK at 8192 frames, playing", {"-b", "jack"}, false},
      {"the dummy backend, playing", {"-b", "dummy"}, false},
      {"the dummy backend, from the first instant", {"-b", "dummy"}, true},
  };
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (const BurstCase& c : cases) {
    SCOPED_TRACE(c.name);
    expect_stops_within_a_second(c.name, [&] {
      Subprocess program(program_path(), c.args, {{"DROVMERE_LOG", "stderr"}});
      EXPECT_TRUE(eventually([&] { return catches_signals(program.pid(), {SIGINT, SIGTERM, SIGHUP}); }));
      if (!c.at_once) {
        EXPECT_TRUE(eventually([&] { return playing_without_window(program); })) << program.err();
      }
      const auto start = std::chrono::steady_clock::now();
      // One every half millisecond, 200 at least and on until the
      // program has ended: through the stop and the process's end.
      int sent = 0;
      while ((sent < 200 || program.running()) && ::kill(program.pid(), signals[sent % 3]) == 0) {
        ++sent;
        std::this_thread::sleep_for(500us);
      }
      const std::optional<int> status = program.wait(10s);
      const auto stop_took = std::chrono::steady_clock::now() - start;
      EXPECT_GE(sent, 200);
      EXPECT_EQ(status, 0) << "signals sent: " << sent << "\n" << program.err();
      const std::vector<std::string> lines = log_lines(program.err());
      for (const std::string& line : lines) {
        EXPECT_TRUE(line == NO_DISPLAY_LINE || line == USING_JACK) << line;
      }
      return std::chrono::duration_cast<std::chrono::nanoseconds>(stop_took);
    });
  }
}

}  // namespace
}  // namespace drovmere::e2e
