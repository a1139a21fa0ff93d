#pragma once
// The ALSA backend: PCM playback written by a stream thread one period at a
// time, MIDI through sequencer connections served by their own threads.

#include <alsa/asoundlib.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "framework/ring/spsc_ring.hpp"
#include "framework/standalone/alsa_midi.hpp"
#include "framework/standalone/backend.hpp"
#include "framework/standalone/cli.hpp"
#include "framework/standalone/sounding_notes.hpp"

namespace drovmere {

// Opens the ALSA backend with the real sequencer (the client is named after
// the plug-in). Sets `error` and returns null when it cannot start.
[[nodiscard]] std::unique_ptr<Backend> open_alsa_backend(const PluginInfo& info, const AudioLayout& layout,
                                                         const RunnerOptions& options, std::string& error);

// The ALSA playback and capture devices, one per line ("\n  name"), for the
// failure texts of --output-device and --input-device.
[[nodiscard]] std::string list_alsa_playback_devices();
[[nodiscard]] std::string list_alsa_capture_devices();

// One period's incoming events: takes the events waiting in `queue`, in
// order and each at timing 0, into `room` until it is full; the events still
// waiting then (the MIDI input thread refills the queue while it is read)
// are dropped and added to `dropped`, while those queued later wait for the
// next period. Returns how many it took. Audio thread; noexcept, allocates
// nothing.
[[nodiscard]] std::size_t take_period_events(SpscRing<MidiEvent>::Reader& queue, std::span<MidiEvent> room,
                                             DroppedIncoming& dropped) noexcept;

class AlsaBackend final : public Backend {
 public:
  // Opens the output device (the default one when none is named) at the
  // options' rate and period, and the MIDI devices named by the options
  // through `midi`. A capture device named by the options must open too
  // (an empty or unknown name fails with the list of capture devices), though
  // nothing is recorded from it.
  static std::unique_ptr<AlsaBackend> open(const PluginInfo& info, const AudioLayout& layout,
                                           const RunnerOptions& options, MidiDevices& midi, std::string& error);
  ~AlsaBackend() override;

  [[nodiscard]] BufferConfig buffer_config() const override;
  [[nodiscard]] std::optional<std::string> start(PluginHost& host) override;
  // The stream thread's wait for a stop (stop_check_wait), then
  // STOP_CHECK_INTERVAL for the MIDI threads: the input thread wakes at once,
  // and the output thread sends what is queued and the note-offs of the notes
  // left sounding, direct writes to the sequencer of microseconds each.
  [[nodiscard]] std::chrono::nanoseconds stop_bound() const override;
  [[nodiscard]] bool stop(std::chrono::steady_clock::time_point deadline) override;
  [[nodiscard]] std::optional<std::string> failure() const override;
  void log_dropped_events() override;

  // The device's sample format and channel count, as negotiated.
  [[nodiscard]] snd_pcm_format_t format() const noexcept { return format_; }
  [[nodiscard]] unsigned device_channels() const noexcept { return device_channels_; }

 private:
  AlsaBackend(const RunnerOptions& options, const AudioLayout& layout, snd_pcm_t* pcm, snd_pcm_format_t format,
              unsigned device_channels);
  void stream_thread() noexcept;
  // One period: runs the block and fills `device_` with it. False when the
  // runner asked the audio side to stop.
  bool render_period() noexcept;
  void midi_input_thread();
  void midi_output_thread();

  RunnerOptions options_;
  AudioLayout layout_;
  snd_pcm_t* pcm_;
  snd_pcm_format_t format_;
  unsigned device_channels_;
  std::size_t sample_bytes_;  // one sample of one channel in the device's format
  PluginHost* host_ = nullptr;

  std::vector<std::vector<float>> channel_storage_;
  std::vector<std::span<float>> channels_;
  std::vector<std::uint8_t> device_;  // one period, interleaved, in the device's format
  // Room for one period's incoming events, the MIDI capacity, made before
  // the audio starts.
  std::vector<MidiEvent> incoming_;
  DroppedIncoming dropped_incoming_;
  // What the MIDI output does with events that find no room in the block's
  // list or in the output queue; the list follows it once the output is
  // connected.
  MidiOutRoom outgoing_room_;
  OutputEvents outgoing_;
  std::int64_t sample_count_ = 0;

  std::unique_ptr<MidiInputDevice> midi_in_;
  std::unique_ptr<MidiOutputDevice> midi_out_;
  SpscRing<MidiEvent>::Ends in_queue_;   // MIDI input thread -> stream thread
  SpscRing<MidiEvent>::Ends out_queue_;  // stream thread -> MIDI output thread
  std::counting_semaphore<> out_ready_{0};
  // Set by `stop` once the stream thread has ended: what the output queue
  // holds then is the last, and the MIDI output thread ends the notes left
  // sounding after it.
  std::atomic<bool> out_closing_{false};
  SoundingNotes sounding_;  // MIDI output thread only
  std::atomic<bool> stopping_{false};
  std::atomic<bool> stream_failed_{false};
  std::string stream_error_;  // written by the stream thread before it sets stream_failed_

  std::thread stream_;
  std::thread midi_in_thread_;
  std::thread midi_out_thread_;
};

}  // namespace drovmere
