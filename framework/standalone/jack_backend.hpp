#pragma once
// The JACK backend: JACK's process callback runs one block per JACK period.

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "framework/standalone/backend.hpp"
#include "framework/standalone/cli.hpp"
#include "framework/standalone/jack_api.hpp"

namespace drovmere {

// Every block is at least this long in preparation, so that a server whose
// period grows up to it later never finds the plug-in unprepared.
inline constexpr std::uint32_t JACK_MIN_PREPARED_FRAMES = 2048;

// The JACK client name for a plug-in name: lower case, blanks as underscores.
[[nodiscard]] std::string jack_client_name(const std::string& plugin_name);

// Quarter-note beats from JACK's bar, beat and tick fields.
[[nodiscard]] double jack_position_in_beats(const jack_position_t& position) noexcept;

class JackBackend final : public Backend {
 public:
  // Opens the client without starting a server. Sets `error` and returns
  // null when JACK cannot start, also when the server's sample rate is
  // outside MIN_SAMPLE_RATE_HZ to MAX_SAMPLE_RATE_HZ.
  static std::unique_ptr<JackBackend> open(const PluginInfo& info, const AudioLayout& layout,
                                           const RunnerOptions& options, std::string& error);
  ~JackBackend() override;

  [[nodiscard]] BufferConfig buffer_config() const override;
  [[nodiscard]] std::optional<std::string> start(PluginHost& host) override;
  void stop() override;
  [[nodiscard]] std::optional<std::string> failure() const override;

 private:
  JackBackend(const JackApi& api, jack_client_t* client, const PluginInfo& info, const AudioLayout& layout,
              const RunnerOptions& options);
  static int process_callback(jack_nframes_t frames, void* self) noexcept;
  // libjack's thread, when the server goes away (shut down or killed).
  static void shutdown_callback(jack_status_t code, const char* reason, void* self) noexcept;
  int process(jack_nframes_t frames) noexcept;
  // Real-time thread: silent outputs and no MIDI for this period.
  void silence(jack_nframes_t frames) noexcept;
  void connect(const char* source, const char* destination);

  const JackApi& api_;
  jack_client_t* client_;
  PluginInfo info_;
  AudioLayout layout_;
  RunnerOptions options_;
  float sample_rate_;
  std::uint32_t prepared_frames_;   // the longest period the buffers were made for
  PluginHost* host_ = nullptr;
  bool active_ = false;

  std::vector<jack_port_t*> outputs_;
  jack_port_t* midi_in_ = nullptr;
  jack_port_t* midi_out_ = nullptr;
  std::vector<std::span<float>> channels_;
  std::vector<MidiEvent> incoming_;
  OutputEvents outgoing_;

  std::atomic<bool> answered_stop_{false};
  std::atomic<std::uint32_t> grown_to_{0};  // the period that was too long, 0 while none
  // The server's reason for stopping, written by the shutdown callback before
  // it sets `server_stopped_`; a fixed buffer, as that callback must not
  // allocate.
  std::array<char, 256> server_stop_reason_{};
  std::atomic<bool> server_stopped_{false};
};

}  // namespace drovmere
