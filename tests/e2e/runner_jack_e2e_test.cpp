// The runner against a real JACK server (jackd on its dummy driver, private
// to the test): client and port names, connections, sample-accurate MIDI in,
// MIDI out, and every period size the server may choose.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "framework/tests/support/missing_tool.hpp"
#include "tests/e2e/harness.hpp"

namespace drovmere::e2e {
namespace {

using namespace std::chrono_literals;

const std::string CLIENT = "framework_test_synth";

std::vector<std::string> synth_ports(jack_client_t* client) { return port_names(client, CLIENT + ":.*"); }

bool connected(jack_client_t* client, const std::string& a, const std::string& b) {
  return ports_connected(client, a, b);
}

// A server that cannot start is tried twice, and the failure shows what
// jackd itself said each time, so that a test that cannot get a server says
// why.
TEST(JackServerHarness, AFailedStartIsRetriedOnceAndShowsJackdsOutput) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(48000, 256, "drovmere-no-such-driver");
  EXPECT_FALSE(server.ready());
  const std::string& failure = server.failure();
  for (const char* text : {"jackd did not start (attempt 1 of 2): server 'drovmere-e2e-",
                           "jackd did not start (attempt 2 of 2): server 'drovmere-e2e-",
                           "it ended with status 255; its output:\n", "Unknown driver \"drovmere-no-such-driver\""}) {
    EXPECT_NE(failure.find(text), std::string::npos) << text << "\nin:\n" << failure;
  }
  const auto second = failure.find("attempt 2 of 2");
  EXPECT_NE(failure.find("Unknown driver", second), std::string::npos) << "the second attempt's output is missing";
}

struct LayoutCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> audio_ports;
  std::string init_line;
};

TEST(RunnerJack, PortsAndConnectionsPerLayout) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(48000, 256);
  ASSERT_TRUE(server.ready()) << server.failure();
  JackTestClient sender("e2e_sender", true, 0, false);
  JackTestClient recorder("e2e_recorder", false, 2, true);
  ASSERT_TRUE(sender.ok() && recorder.ok());

  const std::vector<LayoutCase> cases = {
      {"stereo", {}, {"output_1", "output_2"}, "initialize: 48000 Hz, max block 8192, 2 outputs"},
      {"mono", {"--audio-layout", "1"}, {"output_1"}, "initialize: 48000 Hz, max block 8192, 1 outputs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--backend", "jack", "--connect-jack-midi-input", sender.port("midi_out"),
                                     "--connect-jack-midi-output", recorder.port("midi_in")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Subprocess program(args, {{"DROVMERE_LOG", "stderr"}});
    ASSERT_TRUE(eventually([&] { return program.err().find(c.init_line) != std::string::npos; })) << program.err();

    std::vector<std::string> expected = {CLIENT + ":midi_input", CLIENT + ":midi_output"};
    for (const auto& p : c.audio_ports) expected.push_back(CLIENT + ":" + p);
    std::sort(expected.begin(), expected.end());
    ASSERT_TRUE(eventually([&] { return synth_ports(sender.client()) == expected; }))
        << testing::PrintToString(synth_ports(sender.client()));

    for (std::size_t k = 0; k < c.audio_ports.size(); ++k) {
      const std::string port = CLIENT + ":" + c.audio_ports[k];
      jack_port_t* p = jack_extras().port_by_name(sender.client(), port.c_str());
      EXPECT_STREQ(jack_extras().port_type(p), JACK_DEFAULT_AUDIO_TYPE);
      EXPECT_TRUE(jack_extras().port_flags(p) & JackPortIsOutput);
      const std::string system = "system:playback_" + std::to_string(k + 1);
      EXPECT_TRUE(eventually([&] { return connected(sender.client(), port, system); })) << port;
    }
    jack_port_t* midi_in = jack_extras().port_by_name(sender.client(), (CLIENT + ":midi_input").c_str());
    jack_port_t* midi_out = jack_extras().port_by_name(sender.client(), (CLIENT + ":midi_output").c_str());
    EXPECT_STREQ(jack_extras().port_type(midi_in), JACK_DEFAULT_MIDI_TYPE);
    EXPECT_STREQ(jack_extras().port_type(midi_out), JACK_DEFAULT_MIDI_TYPE);
    EXPECT_TRUE(jack_extras().port_flags(midi_in) & JackPortIsInput);
    EXPECT_TRUE(jack_extras().port_flags(midi_out) & JackPortIsOutput);
    EXPECT_TRUE(eventually([&] { return connected(sender.client(), sender.port("midi_out"), CLIENT + ":midi_input"); }));
    EXPECT_TRUE(eventually([&] { return connected(sender.client(), CLIENT + ":midi_output", recorder.port("midi_in")); }));

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    EXPECT_EQ(program.err().find("[error]"), std::string::npos) << program.err();
  }
}

TEST(RunnerJack, FailedConnectionIsLogged) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(48000, 256);
  ASSERT_TRUE(server.ready()) << server.failure();
  Subprocess program({"-b", "jack", "--connect-jack-midi-output", "nosuch:port"}, {{"DROVMERE_LOG", "stderr"}});
  ASSERT_TRUE(eventually([&] {
    return program.err().find("[error] [standalone] Error connecting JACK ports: ") != std::string::npos;
  })) << program.err();
  EXPECT_TRUE(program.running());
  program.signal(SIGINT);
  EXPECT_EQ(program.wait(10s), 0);
}

// A note sent into midi_input at a frame sounds on both outputs from exactly
// that frame; a note-on with velocity 0 ends it at its frame; both reach
// midi_output at their frames, the second as a note-off.
TEST(RunnerJack, MidiNoteSoundsAtItsFrame) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  constexpr std::uint64_t PERIOD = 256;
  JackServer server(48000, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  // The recording and the notes are placed by the clients themselves, four
  // periods ahead of the cycle that first sees them, so a busy machine cannot
  // make them late. (Declared before the clients, which use it until they go.)
  Anchor anchor(4 * PERIOD);
  JackTestClient sender("e2e_sender", true, 0, false);
  JackTestClient recorder("e2e_recorder", false, 2, true);
  ASSERT_TRUE(sender.ok() && recorder.ok());

  // "auto" finds the server.
  Subprocess program({"--connect-jack-midi-input", sender.port("midi_out"), "--connect-jack-midi-output",
                      recorder.port("midi_in")},
                     {{"DROVMERE_LOG", "stderr"}});
  ASSERT_TRUE(eventually([&] {
    return connected(sender.client(), CLIENT + ":midi_output", recorder.port("midi_in")) &&
           connected(sender.client(), sender.port("midi_out"), CLIENT + ":midi_input");
  })) << program.err();
  std::string error;
  const JackApi* api = load_jack(error);
  ASSERT_EQ(api->connect(recorder.client(), (CLIENT + ":output_1").c_str(), recorder.port("in_1").c_str()), 0);
  ASSERT_EQ(api->connect(recorder.client(), (CLIENT + ":output_2").c_str(), recorder.port("in_2").c_str()), 0);

  recorder.record_after(anchor, 0, 16 * PERIOD);
  sender.schedule_after(anchor, 8 * PERIOD + 100, {0x92, 69, 100});
  sender.schedule_after(anchor, 12 * PERIOD + 50, {0x92, 69, 0});
  ASSERT_TRUE(eventually([&] { return recorder.recording_done(); }));
  const std::uint64_t record_from = anchor.frame.load();
  const std::uint64_t note_on = record_from + 8 * PERIOD + 100;
  const std::uint64_t note_end = record_from + 12 * PERIOD + 50;

  const float first = 100.0f / 127.0f * 0.25f;  // cosine at phase 0, velocity 100
  for (std::size_t channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    const auto& audio = recorder.audio(channel);
    const std::size_t on = note_on - record_from;
    const std::size_t end = note_end - record_from;
    std::size_t first_sound = audio.size();
    for (std::size_t i = 0; i < audio.size(); ++i) {
      if (audio[i] != 0.0f) {
        first_sound = i;
        break;
      }
    }
    EXPECT_EQ(first_sound, on);
    EXPECT_FLOAT_EQ(audio[on], first);
    float loudest = 0.0f;
    for (std::size_t i = on; i < end; ++i) loudest = std::max(loudest, std::fabs(audio[i]));
    EXPECT_FLOAT_EQ(loudest, first);
    EXPECT_NE(audio[end - 1], 0.0f);
    for (std::size_t i = end; i < audio.size(); ++i) ASSERT_EQ(audio[i], 0.0f) << "sound after the note ended, at " << i;
  }
  const auto midi = recorder.midi();
  ASSERT_EQ(midi.size(), 2u);
  EXPECT_EQ(midi[0].frame, note_on);
  EXPECT_EQ(midi[0].bytes, (std::vector<std::uint8_t>{0x92, 69, 100}));
  EXPECT_EQ(midi[1].frame, note_end);
  EXPECT_EQ(midi[1].bytes, (std::vector<std::uint8_t>{0x82, 69, 0}));

  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(10s), 0);
  EXPECT_NE(program.err().find("[info] [standalone] Using the JACK backend"), std::string::npos);
}

// Started with a period of 1024, the plug-in is prepared for the longest
// period a server chooses (8192): every size the server changes to while it
// runs keeps playing, up to 8192 and back down again.
TEST(RunnerJack, EveryPeriodTheServerChoosesPlays) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(48000, 1024);
  ASSERT_TRUE(server.ready()) << server.failure();
  std::deque<Anchor> anchors;  // outlive the clients that use them
  JackTestClient sender("e2e_sender", true, 0, false);
  JackTestClient recorder("e2e_recorder", false, 1, false);
  ASSERT_TRUE(sender.ok() && recorder.ok());
  Subprocess program({"-b", "jack", "--connect-jack-midi-input", sender.port("midi_out")}, {{"DROVMERE_LOG", "stderr"}});
  ASSERT_TRUE(eventually([&] {
    return connected(sender.client(), sender.port("midi_out"), CLIENT + ":midi_input");
  })) << program.err();
  EXPECT_NE(program.err().find("initialize: 48000 Hz, max block 8192, 2 outputs"), std::string::npos) << program.err();
  std::string error;
  const JackApi* api = load_jack(error);
  ASSERT_NE(api, nullptr) << error;
  ASSERT_EQ(api->connect(recorder.client(), (CLIENT + ":output_1").c_str(), recorder.port("in_1").c_str()), 0);
  sender.schedule(0, {0x90, 60, 127});  // held from the next cycle on

  for (const std::uint32_t period : {2048u, 4096u, 8192u, 256u}) {
    SCOPED_TRACE(period);
    ASSERT_EQ(api->set_buffer_size(sender.client(), period), 0);
    ASSERT_TRUE(eventually([&] { return recorder.last_period() == period; }));
    Anchor& anchor = anchors.emplace_back(2 * period);
    recorder.record_after(anchor, 0, 2 * period);
    ASSERT_TRUE(eventually([&] { return recorder.recording_done(); })) << program.err();
    // The held tone fills every stretch of 64 samples: a silenced block
    // would leave one at exact zero.
    const auto& audio = recorder.audio(0);
    for (std::size_t at = 0; at + 64 <= audio.size(); at += 64) {
      ASSERT_TRUE(std::any_of(audio.begin() + at, audio.begin() + at + 64, [](float s) { return s != 0.0f; }))
          << "silent from sample " << at;
    }
    EXPECT_TRUE(program.running()) << program.err();
  }
  program.signal(SIGTERM);
  EXPECT_EQ(program.wait(10s), 0) << program.err();
  EXPECT_EQ(program.err().find("[error]"), std::string::npos) << program.err();
}

}  // namespace
}  // namespace drovmere::e2e
