#pragma once
// What the end-to-end tests of the drovmere program share: the program, its
// JACK client, whether it plays, and the measures of what it played.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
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
