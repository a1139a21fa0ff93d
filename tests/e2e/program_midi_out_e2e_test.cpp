// The drovmere program's MIDI out against a real JACK server (jackd on its
// dummy driver, private to the test) when a MIDI capacity below the demo's
// chords leaves a block too little room: heard by another client, no note
// starts twice or ends without having started, the stop ends what sounds,
// and the log says how many events were dropped.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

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
// Note-ons heard before the stop: about three seconds of the demo.
constexpr std::size_t NOTE_ONS = 30;

struct CapacityCase {
  const char* name;
  std::uint32_t capacity;
};

// The demo sequence, playing from the start.
std::string write_demo_patch(const std::string& dir) {
  Patch patch;
  patch.sequencer = 1;
  const std::string file = dir + "/demo.json";
  std::ofstream(file) << write_patch_json(patch);
  return file;
}

TEST(ProgramMidiOut, ChordsBeyondTheMidiCapacityLeaveNoNoteHanging) {
  DROVMERE_REQUIRE_TOOL(JackServer::available(), JACKD_MISSING);
  JackServer server(RATE, PERIOD);
  ASSERT_TRUE(server.ready()) << server.failure();
  const std::string file = write_demo_patch(make_temp_dir());
  const CapacityCase cases[] = {{"capacity 1", 1}, {"capacity 2", 2}};
  for (const CapacityCase& c : cases) {
    SCOPED_TRACE(c.name);
    JackTestClient capture("e2e_capture", false, 0, true);
    ASSERT_TRUE(capture.ok());
    Subprocess program(program_path(),
                       {"-b", "jack", "--preset", file, "--midi-capacity", std::to_string(c.capacity),
                        "--connect-jack-midi-output", capture.port("midi_in")},
                       {{"DROVMERE_LOG", "stderr"}});
    ASSERT_TRUE(program_is_playing(program));
    const auto heard_note_ons = [&] {
      const auto events = capture.heard_midi();
      return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), is_note_on));
    };
    ASSERT_TRUE(eventually([&] { return heard_note_ons() >= NOTE_ONS; })) << "the demo does not play\n"
                                                                          << program.err();
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait(10s), 0) << program.err();

    // As a synthesiser listening to the port hears it, the stop's note-offs
    // included. Those come in every period from the stop's until the client
    // is deactivated: after the last note-on, a note-off that repeats one
    // heard in an earlier period of that run of note-offs ends nothing and
    // is allowed.
    EXPECT_EQ(capture.heard_overflowed(), 0u);
    const std::vector<JackTestClient::RecordedMidi> heard = capture.heard_midi();
    std::size_t stop_from = heard.size();  // where the last run of note-offs begins
    while (stop_from > 0 && !is_note_on(heard[stop_from - 1])) --stop_from;
    std::map<std::pair<int, int>, bool> sounding;             // channel, pitch
    std::map<std::pair<int, int>, std::uint64_t> stop_ended;  // frame of the stop's first note-off of each
    for (std::size_t k = 0; k < heard.size(); ++k) {
      const auto& e = heard[k];
      if (!is_note_on(e) && !is_note_off(e)) continue;
      const std::pair<int, int> note{e.bytes[0] & 0x0F, e.bytes[1]};
      bool& on = sounding[note];
      if (is_note_on(e)) {
        EXPECT_FALSE(on) << "a second note-on for pitch " << int(e.bytes[1]);
      } else if (k >= stop_from && stop_ended.contains(note)) {
        EXPECT_GT(e.frame, stop_ended[note]) << "pitch " << int(e.bytes[1]) << " ended twice in one period";
      } else {
        EXPECT_TRUE(on) << "a note-off for pitch " << int(e.bytes[1]) << ", which never started";
        if (k >= stop_from) stop_ended[note] = e.frame;
      }
      on = is_note_on(e);
    }
    for (const auto& [note, on] : sounding) EXPECT_FALSE(on) << "pitch " << note.second << " left sounding";

    // Logged every second while it plays and at the stop.
    const std::regex dropped_line("\\[warning\\] \\[standalone\\] Dropped ([0-9]+) outgoing MIDI events: a block "
                                  "sent more than the MIDI capacity of " +
                                  std::to_string(c.capacity) + " \\(--midi-capacity\\) or the MIDI port took");
    const std::vector<std::string> others = {NO_DISPLAY_LINE,
                                             "[info] [drovmere_plugin::editor] Drovmere: start-up patch " + file +
                                                 ": LOADED"};
    std::uint64_t dropped = 0;
    for (const std::string& line : log_lines(program.err())) {
      std::smatch match;
      if (std::regex_match(line, match, dropped_line)) {
        dropped += std::stoull(match[1].str());
      } else {
        EXPECT_NE(std::find(others.begin(), others.end(), line), others.end()) << line;
      }
    }
    EXPECT_GT(dropped, 0u) << program.err();
  }
}

}  // namespace
}  // namespace drovmere::e2e
