#pragma once
// What the end-to-end tests of the drovmere program share: the program, its
// JACK client, whether it plays, and the measures of what it played.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <numbers>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/harness.hpp"

namespace drovmere::e2e {

// The program under test, set by the build.
inline std::string program_path() { return DROVMERE_PROGRAM_PATH; }

// Its JACK client's name.
inline const std::string PROGRAM_CLIENT = "drovmere";

// Waits until the program's client has its ports and its first output is
// connected, seen from a client of the test's own that is closed again.
inline ::testing::AssertionResult program_is_playing(Subprocess& program) {
  JackTestClient observer("e2e_observer", false, 0, false);
  if (!observer.ok()) return ::testing::AssertionFailure() << "the test's own client did not connect";
  const bool playing = eventually([&] {
    return ports_connected(observer.client(), PROGRAM_CLIENT + ":output_1", "system:playback_1") ||
           !program.running();
  });
  if (playing && program.running()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the program is not playing; status "
                                       << testing::PrintToString(program.wait(std::chrono::milliseconds(0)))
                                       << "\n"
                                       << program.err();
}

// Ends a program a test leaves running: `ask_to_close` (the window's close
// request, say) first, then SIGKILL when it has not ended within 10 s.
inline void end_program(Subprocess& program, const std::function<void()>& ask_to_close) {
  if (!program.running()) return;
  ask_to_close();
  if (!program.wait(std::chrono::seconds(10))) {
    program.signal(SIGKILL);
    program.wait(std::chrono::seconds(10));
  }
}

// Measures a stop with `stop_once` as shortest_stop does (a stop a busy
// machine held up is measured again with a new run), prints the times under
// `name` and expects the shortest within the second a stop may take.
template <typename F>
void expect_stops_within_a_second(const std::string& name, F stop_once) {
  std::vector<long long> times_ms;
  const std::chrono::nanoseconds took = shortest_stop(stop_once, std::chrono::seconds(1), times_ms);
  std::cout << name << ": stops took " << testing::PrintToString(times_ms) << " ms\n";
  EXPECT_LE(took, std::chrono::seconds(1));
}

// How a stop of the program ends.

// The client timeout (jackd's -t) of a server the test stops: once
// continued, the server takes about twenty of these to give up the
// program's client that went meanwhile before it takes clients again or ends
// (measured: 4 s at 200 ms, 10 s at jackd's default of 500 ms, 40 s at the
// harness's 2 s). The program only has to play until then.
inline constexpr auto FROZEN_SERVER_TIMEOUT = std::chrono::milliseconds(200);

// Whether the continued `server` takes a client again and then ends on
// SIGTERM: the program's going left it whole.
inline ::testing::AssertionResult recovers_and_ends(JackServer& server) {
  if (!eventually([] { return JackTestClient("e2e_after", false, 0, false).ok(); }, std::chrono::seconds(60))) {
    return ::testing::AssertionFailure() << "the continued server took no client within a minute";
  }
  if (!server.stop()) return ::testing::AssertionFailure() << "the continued server did not end on SIGTERM";
  return ::testing::AssertionSuccess();
}

// The line of a stop that the JACK server did not answer in time, with what
// it did not do (alternatives in a regular expression) and what follows; its
// first group is the time waited, in milliseconds.
inline std::string jack_did_not_answer(const std::string& what, const std::string& after = "") {
  return R"(\[error\] \[standalone\] The JACK server did not answer within ([0-9]+) ms of the stop request \(()" +
         what + R"()\); ending without it)" + after;
}
inline const std::string NO_NOTE_OFF_PERIOD = "it ran no period to send the note-offs";
inline const std::string NO_PACED_PERIOD =
    "it ran no period at its own pace after a stall, so the note-offs may not have reached the listener";
inline const std::string NOT_DEACTIVATED = "it did not deactivate the client";
inline const std::string NOT_CLOSED = "it did not close the client";

// The line of a stop that the window did not let end in time.
inline const std::string WINDOW_LEFT_BEHIND =
    "[error] [standalone] The editor window did not close within 900 ms of the stop request; ending without it";

// How the audio side's part of a stop ends.
enum class Outcome {
  in_order,   // it stopped in order
  abandoned,  // its JACK server did not answer by the stop's deadline, and the log says so
  either,     // one or the other: the audio's stop takes about as long as the deadline at this period and rate,
              // or a busy machine may hold it up past it
};

// Whether a stop ended as expected: the log is `first` (what the run logged
// before the stop), then, for an audio part that did not end, one line
// matching `jack_line` that waited no longer than the second a stop may
// take, then, when `window_left`, the window's line. The status is 0 when
// the stop ended in order, else 1.
inline ::testing::AssertionResult ended_as(Outcome audio, bool window_left, std::optional<int> status,
                                           const std::vector<std::string>& lines,
                                           const std::vector<std::string>& first, const std::string& jack_line) {
  const auto failure = [&] {
    return ::testing::AssertionFailure() << "status " << testing::PrintToString(status) << ", log "
                                         << testing::PrintToString(lines);
  };
  if (lines.size() < first.size() || !std::equal(first.begin(), first.end(), lines.begin())) return failure();
  std::size_t next = first.size();
  std::smatch match;
  const bool audio_left = next < lines.size() && std::regex_match(lines[next], match, std::regex(jack_line));
  if (audio_left) {
    if (std::stoi(match[1]) > 1000) return failure();
    ++next;
  }
  if ((audio == Outcome::in_order && audio_left) || (audio == Outcome::abandoned && !audio_left)) return failure();
  if (window_left) {
    if (next >= lines.size() || lines[next] != WINDOW_LEFT_BEHIND) return failure();
    ++next;
  }
  if (next != lines.size()) return failure();
  return status == ((audio_left || window_left) ? 1 : 0) ? ::testing::AssertionSuccess() : failure();
}

// Whether a message heard on a MIDI port starts or ends a note (a note-on
// with velocity 0 ends one).
inline bool is_note_on(const JackTestClient::RecordedMidi& e) {
  return e.bytes.size() == 3 && (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0;
}
inline bool is_note_off(const JackTestClient::RecordedMidi& e) {
  return e.bytes.size() == 3 && ((e.bytes[0] & 0xF0) == 0x80 || ((e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] == 0));
}

// Root mean square of audio[from, to).
inline double rms(const std::vector<float>& audio, std::uint64_t from, std::uint64_t to) {
  double sum = 0.0;
  for (std::uint64_t i = from; i < to; ++i) sum += double(audio[i]) * double(audio[i]);
  return std::sqrt(sum / double(to - from));
}

// Magnitude of the component at `hz` in audio[from, to) recorded at `rate`,
// Hann-windowed and scaled so that a sine of amplitude a gives about a / 2.
inline double tone_level(const std::vector<float>& audio, std::uint64_t from, std::uint64_t to, double hz,
                         double rate) {
  const double n = double(to - from);
  double re = 0.0;
  double im = 0.0;
  for (std::uint64_t i = from; i < to; ++i) {
    const double k = double(i - from);
    const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / n);
    const double angle = 2.0 * std::numbers::pi * hz * k / rate;
    re += audio[i] * window * std::cos(angle);
    im += audio[i] * window * std::sin(angle);
  }
  return std::hypot(re, im) / n;
}

// The frequency of MIDI note `note` in equal temperament, A4 (69) at 440 Hz.
inline double note_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace drovmere::e2e
