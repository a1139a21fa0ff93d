#pragma once
// End-to-end helpers: the test program as a subprocess, a private JACK server
// and in-process JACK clients that send MIDI and record audio and MIDI.

#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <array>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framework/standalone/jack_api.hpp"

namespace drovmere::e2e {

// Path of the test program, set by the build.
std::string test_synth_path();

// Reads a whole file ("" when missing).
std::string read_file(const std::string& path);

// The lines of a log without their time stamps: "[2026-01-02 03:04:05.678]
// [error] [standalone] text" becomes "[error] [standalone] text". Lines that
// carry no time stamp stay as they are, except the database library's
// complaints about JACK's metadata database: every server of this user shares
// /dev/shm/jack_db-<uid>, and a server that stops while the program lives (the
// short server that clears up after a killed one) deletes its files under
// the program's libjack, which then writes
// "/dev/shm/jack_db-0/__db.001: No such file or directory" to standard error.
std::vector<std::string> log_lines(const std::string& text);

// A fresh directory under the system's temporary directory.
std::string make_temp_dir();

// The line a program with an editor window logs when it runs with no display
// (under Subprocess, unless its test gives it one).
inline const std::string NO_DISPLAY_LINE =
    "[warning] [standalone] No editor window: no display to open the editor window on (X11: The DISPLAY "
    "environment variable is missing); playing on without it until Ctrl-C or SIGTERM";

// A program run with arguments and extra environment variables, its
// standard output and error captured to files. Without a program path it is
// the framework's test program. The program gets the test's environment
// without DISPLAY, so that it opens no window unless its test gives it a
// display in `env`. Descriptors in `closed_fds` (of 0, 1 and 2) are closed
// in the program instead.
class Subprocess {
 public:
  Subprocess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env);
  Subprocess(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::vector<int>& closed_fds = {});
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Waits for the exit, waking the moment it happens; the status, or none
  // when it is still running after `limit` (or ended by a signal: -signal).
  std::optional<int> wait(std::chrono::milliseconds limit);
  void signal(int sig);
  [[nodiscard]] bool running();
  [[nodiscard]] std::string out() const { return read_file(out_path_); }
  [[nodiscard]] std::string err() const { return read_file(err_path_); }
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  bool reap() noexcept;  // true once the exit status is known

  pid_t pid_ = -1;
  int pid_fd_ = -1;  // readable once the program has ended; -1 where the kernel lacks pidfd_open
  std::optional<int> status_;
  std::string dir_;
  std::string out_path_;
  std::string err_path_;
};

// Whether the running process `pid` has its own handler installed for every
// one of `signals` (read from /proc: a signal sent before that ends it).
bool catches_signals(pid_t pid, const std::vector<int>& signals);

// The names of the threads of process `pid` (empty once it has ended).
std::vector<std::string> thread_names(pid_t pid);

// Polls `condition` every 10 ms until it holds or `limit` passes. The limit
// is generous: it only matters when something is broken, and a busy machine
// must not make a working program look broken.
template <typename F>
bool eventually(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    struct timespec ts{0, 10'000'000};
    nanosleep(&ts, nullptr);
  }
  return condition();
}

// Measures a stop with `stop_once` (which starts a program, stops it and
// returns how long the stop took) until one takes no longer than `limit`, at
// most `tries` times; returns the shortest and adds every time, in whole
// milliseconds, to `times_ms`. A busy machine may hold up one stop past a
// limit that the program keeps; a program that itself waits too long is
// slow every time.
template <typename F>
std::chrono::nanoseconds shortest_stop(F stop_once, std::chrono::nanoseconds limit, std::vector<long long>& times_ms,
                                       int tries = 3) {
  std::chrono::nanoseconds shortest = std::chrono::nanoseconds::max();
  for (int attempt = 0; attempt < tries && shortest > limit; ++attempt) {
    const std::chrono::nanoseconds took = stop_once();
    times_ms.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    shortest = std::min(shortest, took);
  }
  return shortest;
}

// How long jackd waits for a client's cycle before it counts the client as
// late (its -t): long, so that a client a busy machine holds up still
// finishes its cycle instead of losing it (jackd's own default is half a
// second).
inline constexpr std::chrono::milliseconds JACK_CLIENT_TIMEOUT{2000};

// A JACK server of its own, on the dummy driver, under a server name that
// this process and its children use through JACK_DEFAULT_SERVER. A start
// that fails is tried once more; `failure()` then holds jackd's own output
// of each attempt. The server is stopped with SIGTERM, and waited for, when
// the object goes.
// Why a test that needs jackd cannot run without it.
inline constexpr const char* JACKD_MISSING =
    "jackd is not installed (Debian package jackd2); the JACK end-to-end tests need it";

// How jackd runs its clients: synchronous (-S) waits for the whole graph in
// each cycle; asynchronous, jackd's own default and what most users run,
// starts the next cycle on time whether or not the graph has finished.
enum class JackServerMode { synchronous, asynchronous };

class JackServer {
 public:
  // Whether jackd can be found; the tests skip when it cannot (and fail under
  // CI: DROVMERE_REQUIRE_TOOL).
  static bool available();
  // `driver` is jackd's backend; only a test of this class names another.
  // `client_timeout` is jackd's -t: jackd's waits for its clients are
  // multiples of it, such as its recovery from a client that vanished while
  // the server was stopped (SIGSTOP).
  JackServer(std::uint32_t sample_rate, std::uint32_t period, const std::string& driver = "dummy",
             std::chrono::milliseconds client_timeout = JACK_CLIENT_TIMEOUT,
             JackServerMode mode = JackServerMode::synchronous);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }
  [[nodiscard]] const std::string& name() const { return name_; }
  // Why the server did not start, with what jackd wrote (empty when ready).
  [[nodiscard]] const std::string& failure() const { return failure_; }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // Sends `sig` to jackd and waits until it has ended (SIGKILL after 10 s).
  // A server that did not end cleanly leaves its entry in JACK's shared
  // registry; a short start and SIGTERM under the same name then clear it.
  // The server's name stays leased to this object until it goes. Whether it
  // ended cleanly (by `sig` or by itself, without SIGKILL); true when it was
  // not running.
  bool stop(int sig = SIGTERM);

 private:
  // One attempt: jackd under a leased name; true once a client connects.
  bool start(std::uint32_t sample_rate, std::uint32_t period, const std::string& driver,
             std::chrono::milliseconds client_timeout, JackServerMode mode, int attempt);
  // Waits until the server takes a client: "" then, else why not (when jackd
  // ended, `pid_` becomes -1).
  std::string await_clients();
  // Ends jackd with `sig`; true when it ended by that signal or by itself
  // within the limit, false when it had to be killed.
  bool end_process(int sig);
  void release_name();

  pid_t pid_ = -1;
  int lease_fd_ = -1;  // the lock that holds `name_` for this server
  bool ready_ = false;
  std::string name_;
  std::string log_dir_;   // holds jackd.log, jackd's standard output and error
  std::string failure_;
};

// Whether process `pid` is stopped (by SIGSTOP, or by a stop of its own):
// its state in /proc is "T".
bool is_stopped(pid_t pid);

// Stops process `pid` with SIGSTOP (as a frozen server) for the object's
// lifetime and continues it with SIGCONT when the object goes or `resume` is
// called, also when an assertion ends the test midway, so that no test leaves
// a stopped process behind.
class StoppedProcess {
 public:
  explicit StoppedProcess(pid_t pid);
  ~StoppedProcess() { resume(); }
  StoppedProcess(const StoppedProcess&) = delete;
  StoppedProcess& operator=(const StoppedProcess&) = delete;

  // Whether the process is stopped (seen in /proc) after the constructor.
  [[nodiscard]] bool stopped() const { return stopped_; }
  void resume();

 private:
  pid_t pid_;
  bool stopped_ = false;
};

// Extra libjack functions the tests need besides the framework's.
struct JackExtras {
  const char** (*get_ports)(jack_client_t*, const char*, const char*, unsigned long);
  jack_port_t* (*port_by_name)(jack_client_t*, const char*);
  const char** (*port_get_all_connections)(const jack_client_t*, const jack_port_t*);
  const char* (*port_type)(const jack_port_t*);
  int (*port_flags)(const jack_port_t*);
};
const JackExtras& jack_extras();

// The full names of the ports matching the regular expression `pattern`,
// sorted.
std::vector<std::string> port_names(jack_client_t* client, const std::string& pattern);
// The ports connected to `port` (none when it does not exist).
std::vector<std::string> port_connections(jack_client_t* client, const std::string& port);
// Whether ports `a` and `b` are connected.
bool ports_connected(jack_client_t* client, const std::string& a, const std::string& b);

// A frame that test clients agree on without the test thread: the first
// client that runs a cycle with work placed relative to it fixes it at that
// cycle's first frame plus `lead`. Events and recordings placed after an
// anchor therefore never come too late, however long the test thread itself
// was held up on a busy machine; a `lead` in whole periods keeps the anchor
// on a period boundary.
struct Anchor {
  explicit Anchor(std::uint64_t lead_frames) : lead(lead_frames) {}
  const std::uint64_t lead;
  std::atomic<std::uint64_t> frame{0};  // 0 until fixed

  // Process callbacks: fixes the anchor once; returns it.
  std::uint64_t fix(std::uint64_t cycle_start) noexcept;
};

// A test client: optional MIDI output (events sent at chosen frames),
// recorded audio inputs and a recorded MIDI input, which also keeps every
// event it hears.
class JackTestClient {
 public:
  struct RecordedMidi {
    std::uint64_t frame;  // absolute frame
    std::vector<std::uint8_t> bytes;
  };
  struct ScheduledMidi {
    std::uint64_t frame;  // absolute, or after `anchor`
    std::array<std::uint8_t, 3> bytes;
    Anchor* anchor;
  };

  JackTestClient(const std::string& name, bool midi_out, std::uint32_t audio_inputs, bool midi_in);
  ~JackTestClient();
  [[nodiscard]] bool ok() const { return client_ != nullptr; }
  [[nodiscard]] jack_client_t* client() const { return client_; }
  [[nodiscard]] std::string port(const std::string& short_name) const;

  // Frame time of the latest cycle this client ran (0 before the first).
  [[nodiscard]] std::uint64_t frame_now() const { return last_frame_.load(); }
  // Sends `bytes` in the cycle that covers `frame`; frames already past go at
  // the next cycle's first frame. Events go out in the order scheduled.
  void schedule(std::uint64_t frame, std::array<std::uint8_t, 3> bytes);
  // Sends `bytes` at `offset` frames after `anchor`.
  void schedule_after(Anchor& anchor, std::uint64_t offset, std::array<std::uint8_t, 3> bytes);
  // Starts recording audio at absolute frame `from`, for `frames` frames.
  void record_from(std::uint64_t from, std::size_t frames);
  // Records `frames` frames from `offset` frames after `anchor`.
  void record_after(Anchor& anchor, std::uint64_t offset, std::size_t frames);
  [[nodiscard]] bool recording_done() const { return done_.load(); }
  // After recording_done(): the recorded channel and MIDI.
  [[nodiscard]] const std::vector<float>& audio(std::size_t channel) const { return audio_[channel]; }
  [[nodiscard]] std::vector<RecordedMidi> midi() const;
  // Periods seen (nframes of each cycle), most recent last.
  [[nodiscard]] std::uint32_t last_period() const { return last_period_.load(); }

  // Room for this many heard events; later ones are only counted.
  static constexpr std::size_t HEARD_CAPACITY = 4096;
  // Every event the MIDI input has received since the client started, in
  // arrival order, whether or not a recording ran; readable at any moment.
  [[nodiscard]] std::vector<RecordedMidi> heard_midi() const;
  [[nodiscard]] std::size_t heard_overflowed() const { return heard_overflowed_.load(); }

 private:
  static int on_process(jack_nframes_t frames, void* self);
  int process(jack_nframes_t frames);

  const JackApi* api_ = nullptr;
  jack_client_t* client_ = nullptr;
  jack_port_t* midi_out_ = nullptr;
  jack_port_t* midi_in_ = nullptr;
  std::vector<jack_port_t*> audio_in_;
  std::vector<std::vector<float>> audio_;
  std::atomic<std::uint64_t> last_frame_{0};
  std::atomic<std::uint32_t> last_period_{0};

  // Hand-off of scheduled events: written before `scheduled_count_` rises.
  std::array<ScheduledMidi, 16> scheduled_{};
  std::atomic<std::size_t> scheduled_count_{0};
  std::size_t sent_ = 0;

  // Heard events: written by the process callback into room made up front,
  // each published by the count that follows it.
  struct HeardMidi {
    std::uint64_t frame = 0;
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t size = 0;
  };
  std::vector<HeardMidi> heard_ = std::vector<HeardMidi>(HEARD_CAPACITY);
  std::atomic<std::size_t> heard_count_{0};
  std::atomic<std::size_t> heard_overflowed_{0};

  std::atomic<bool> recording_{false};
  std::atomic<bool> done_{false};
  std::uint64_t record_from_ = 0;
  Anchor* record_anchor_ = nullptr;  // record_from_ counts from it once it is fixed
  bool record_placed_ = false;
  std::vector<RecordedMidi> recorded_midi_;
};

}  // namespace drovmere::e2e
