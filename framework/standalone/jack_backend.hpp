#pragma once
// The JACK backend: JACK's process callback runs one block per JACK period.

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/standalone/backend.hpp"
#include "framework/standalone/cli.hpp"
#include "framework/standalone/jack_api.hpp"
#include "framework/standalone/loop_clock.hpp"
#include "framework/standalone/program_stop.hpp"
#include "framework/standalone/sounding_notes.hpp"

namespace drovmere {

// Every block is prepared for at least this many frames: the longest period
// a JACK server chooses (jackd refuses larger sizes), so a period size changed
// while the program runs always finds the buffers ready. A server that still
// hands over a longer period has it run as consecutive blocks of at most this
// length.
inline constexpr std::uint32_t JACK_MAX_PERIOD_FRAMES = 8192;

// The JACK client name for a plug-in name: lower case, blanks as underscores.
[[nodiscard]] std::string jack_client_name(const std::string& plugin_name);

// Quarter-note beats from JACK's bar, beat and tick fields.
[[nodiscard]] double jack_position_in_beats(const jack_position_t& position) noexcept;

// What the longest JACK stop takes beyond its periods while the server
// answers: room for a busy machine holding the server's thread up.
inline constexpr std::chrono::milliseconds STOP_BOUND_MARGIN{50};

// The longest a JACK stop takes while the server answers: the period that
// answers comes within one period, then deactivating the client and closing
// it each wait for the server's next cycle; STOP_BOUND_MARGIN on top.
[[nodiscard]] std::chrono::nanoseconds jack_stop_bound(std::uint32_t period_frames,
                                                       std::uint32_t sample_rate) noexcept;

// Whether a period began at the server's own pace: `since_previous_us` (from
// the previous period's start, on the server's clock) is within half a period
// of one period of `frames` at `sample_rate`. After a stall the server runs
// the period it missed at once and then one more back to back with it (or, a
// stall shorter than a period, the next one early by as much as the first was
// late); a listener after this client may miss the earlier of two periods that
// come so close together. A period at its pace that follows one on time is
// followed by the next no sooner than half a period later: room for every
// client after this one to read what the period wrote. 0 (no previous period)
// is not at the pace. Any thread; noexcept.
[[nodiscard]] bool jack_period_at_pace(std::uint64_t since_previous_us, std::uint32_t frames,
                                       std::uint32_t sample_rate) noexcept;

// One piece of a period that is longer than the prepared block: takes the
// events of frames [begin, begin + frames) from the front of `events`
// (ordered by timing; one timed before `begin` counts as at `begin`), or all
// that are left when `last`, makes their timings relative to the piece, and
// returns them; `events` keeps the rest. Audio thread; noexcept.
[[nodiscard]] std::span<MidiEvent> take_piece_events(std::span<MidiEvent>& events, std::uint32_t begin,
                                                     std::uint32_t frames, bool last) noexcept;

class JackBackend final : public Backend {
 public:
  // Opens the client without starting a server. Sets `error` and returns
  // null when JACK cannot start, also when the server's sample rate is
  // outside MIN_SAMPLE_RATE_HZ to MAX_SAMPLE_RATE_HZ. Before each call that
  // waits for the server (here, in `start`, `stop` and the destructor), tells
  // `steps` what it waits for.
  static std::unique_ptr<JackBackend> open(const PluginInfo& info, const AudioLayout& layout,
                                           const RunnerOptions& options, std::string& error, StopSteps steps = {});
  // As above, with the client library `api` (in tests, a stand-in server) and
  // `clock` for the stop's wait for the server's periods; both must outlive
  // the backend.
  static std::unique_ptr<JackBackend> open(const JackApi& api, LoopClock& clock, const PluginInfo& info,
                                           const AudioLayout& layout, const RunnerOptions& options,
                                           std::string& error, StopSteps steps = {});
  ~JackBackend() override;

  [[nodiscard]] BufferConfig buffer_config() const override;
  [[nodiscard]] std::optional<std::string> start(PluginHost& host) override;
  // jack_stop_bound at the server's period and rate.
  [[nodiscard]] std::chrono::nanoseconds stop_bound() const override;
  // Waits until a period that carries the stop's note-offs has run at the
  // server's own pace (jack_period_at_pace), until `deadline`, so that a
  // server that stalls for a moment still ends every note at the listener;
  // then deactivates and closes the client. A server that ran no such period
  // by then is asked nothing more: false. Deactivating and closing
  // wait for the server, which a frozen one never answers; the stop's owner
  // ends the process at its deadline then.
  [[nodiscard]] bool stop(std::chrono::steady_clock::time_point deadline) override;
  [[nodiscard]] std::optional<std::string> failure() const override;
  void log_dropped_events() override;

 private:
  JackBackend(const JackApi& api, LoopClock& clock, jack_client_t* client, const PluginInfo& info,
              const AudioLayout& layout, const RunnerOptions& options, StopSteps steps);
  static int process_callback(jack_nframes_t frames, void* self) noexcept;
  // libjack's thread, when the server goes away (shut down or killed).
  static void shutdown_callback(jack_status_t code, const char* reason, void* self) noexcept;
  int process(jack_nframes_t frames) noexcept;
  // Real-time thread: the incoming MIDI of this period into `incoming_`;
  // returns how many events it holds.
  std::size_t read_incoming(jack_nframes_t frames) noexcept;
  // Real-time thread: silent outputs and no MIDI for this period.
  void silence(jack_nframes_t frames) noexcept;
  // Real-time thread, in every period from the one that answers a stop:
  // silent outputs, and on "midi_output" a note-off for every note that was
  // sounding when the stop came, at the period's first frame, and nothing
  // else. `since_previous_us`: from the previous period's start.
  void send_stop_note_offs(jack_nframes_t frames, std::uint64_t since_previous_us) noexcept;
  // In `stop`: waits until `flag` is set, the server has gone, or `until`;
  // whether `flag` was set.
  bool await(const std::atomic<bool>& flag, std::chrono::steady_clock::time_point until) const;
  void connect(const char* source, const char* destination);

  const JackApi& api_;
  LoopClock& clock_;  // the stop's wait
  jack_client_t* client_;
  PluginInfo info_;
  AudioLayout layout_;
  RunnerOptions options_;
  float sample_rate_;
  std::uint32_t prepared_frames_;   // the longest block the plug-in is initialised for
  PluginHost* host_ = nullptr;
  bool active_ = false;
  bool closed_ = false;
  // The server's period, as its latest period brought it: read by the
  // stop's bounds, which must not ask the server.
  std::atomic<std::uint32_t> period_frames_;
  StopSteps steps_;  // what the server is waited for, for the stop's owner

  std::vector<jack_port_t*> outputs_;
  jack_port_t* midi_in_ = nullptr;
  jack_port_t* midi_out_ = nullptr;
  std::vector<float*> port_buffers_;  // this period's output buffers
  std::vector<std::span<float>> channels_;
  // The incoming events of one period: room for the MIDI capacity, made
  // before the audio starts; events beyond it are dropped and counted.
  std::vector<MidiEvent> incoming_;
  DroppedIncoming dropped_incoming_;
  MidiOutRoom outgoing_room_;  // what "midi_output" does with events that find no room
  OutputEvents outgoing_;
  // What "midi_output" has sent and not ended; real-time thread only. No
  // block runs from the period that answers a stop on, so from then on it
  // holds the notes that were sounding when the stop came.
  SoundingNotes sounding_;
  // The previous period's start on the server's clock, microseconds (0
  // before the first). Real-time thread only.
  std::uint64_t previous_period_start_us_ = 0;

  // Set by the period that answers a stop request, after its last write.
  std::atomic<bool> answered_stop_{false};
  // Set by the first period carrying the stop's note-offs that ran at the
  // server's own pace, after its last write: the client may be deactivated.
  std::atomic<bool> paced_note_offs_{false};
  // The server's reason for stopping, written by the shutdown callback before
  // it sets `server_stopped_`; a fixed buffer, as that callback must not
  // allocate.
  std::array<char, 256> server_stop_reason_{};
  std::atomic<bool> server_stopped_{false};
};

}  // namespace drovmere
