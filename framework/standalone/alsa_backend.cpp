#include "framework/standalone/alsa_backend.hpp"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/base/numeric.hpp"
#include "framework/log.hpp"

namespace drovmere {
namespace {

// Periods in the device's ring: enough to ride out a late period.
constexpr unsigned DEVICE_PERIODS = 3;

// Sample formats tried in order: float first, so no conversion loses detail.
constexpr snd_pcm_format_t FORMATS[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S16_LE};

// libasound writes its own diagnostics to standard error (several lines for a
// machine without a sound card); the backend words its failures itself.
extern "C" void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}

std::string alsa_error(const char* what, int code) { return fmt::format("{}: {}", what, snd_strerror(code)); }

// float -> device sample, limited to full scale.
void write_sample(std::uint8_t* out, snd_pcm_format_t format, float sample) noexcept {
  const float clamped = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
  switch (format) {
    case SND_PCM_FORMAT_S32_LE: {
      const auto value = static_cast<std::int32_t>(std::lround(static_cast<double>(clamped) * 2147483647.0));
      std::memcpy(out, &value, sizeof value);
      break;
    }
    case SND_PCM_FORMAT_S16_LE: {
      const auto value = static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
      std::memcpy(out, &value, sizeof value);
      break;
    }
    default:
      std::memcpy(out, &sample, sizeof sample);
      break;
  }
}

}  // namespace

namespace {

// The PCM devices the ALSA configuration and the sound cards name for one
// direction ("Output" or "Input"), one per line; devices that work both ways
// are in both lists. Needs no sound card: the configuration alone names
// devices such as "null".
std::string list_alsa_devices(const char* direction) {
  void** hints = nullptr;
  std::string list;
  if (snd_device_name_hint(-1, "pcm", &hints) == 0) {
    for (void** hint = hints; *hint != nullptr; ++hint) {
      char* name = snd_device_name_get_hint(*hint, "NAME");
      char* io = snd_device_name_get_hint(*hint, "IOID");
      if (name != nullptr && (io == nullptr || std::strcmp(io, direction) == 0)) list += fmt::format("\n  {}", name);
      std::free(name);
      std::free(io);
    }
    snd_device_name_free_hint(hints);
  }
  return list.empty() ? std::string("\n  (none)") : list;
}

// Why the capture device named by --input-device cannot be used, or nothing.
// Nothing is recorded from it (no layout has an audio input): it is opened
// and closed again, so a wrong name is found at start instead of never.
std::optional<std::string> capture_device_problem(const std::string& device) {
  if (device.empty()) return std::string("no input device was named");
  snd_pcm_t* pcm = nullptr;
  const int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (result < 0) return fmt::format("could not open the input device '{}': {}", device, snd_strerror(result));
  snd_pcm_close(pcm);
  return std::nullopt;
}

}  // namespace

std::string list_alsa_playback_devices() { return list_alsa_devices("Output"); }

std::string list_alsa_capture_devices() { return list_alsa_devices("Input"); }

std::unique_ptr<Backend> open_alsa_backend(const PluginInfo& info, const AudioLayout& layout,
                                           const RunnerOptions& options, std::string& error) {
  auto devices = alsa_sequencer_devices(info.name);
  return AlsaBackend::open(info, layout, options, *devices, error);
}

std::unique_ptr<AlsaBackend> AlsaBackend::open(const PluginInfo& info, const AudioLayout& layout,
                                               const RunnerOptions& options, MidiDevices& midi,
                                               std::string& error) {
  auto log = get_logger("standalone");
  snd_lib_error_set_handler(drop_alsa_message);
  const std::string device = options.output_device.value_or("default");
  const auto fail = [&](std::string reason) {
    error = options.output_device
                ? fmt::format("{}; the available output devices are:{}", reason, list_alsa_playback_devices())
                : std::move(reason);
    return nullptr;
  };
  if (options.output_device && options.output_device->empty()) {
    return fail("no output device was named");
  }
  if (options.input_device) {
    if (auto problem = capture_device_problem(*options.input_device)) {
      error = fmt::format("{}; the available input devices are:{}", *problem, list_alsa_capture_devices());
      return nullptr;
    }
  }

  snd_pcm_t* pcm = nullptr;
  // Non-blocking: neither a busy device nor a full device buffer may hold up
  // the stream thread beyond a stop request (it waits in short slices).
  int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (result < 0) return fail(fmt::format("could not open the audio device '{}': {}", device, snd_strerror(result)));
  // From here the device is closed again on every failure.
  std::unique_ptr<snd_pcm_t, int (*)(snd_pcm_t*)> guard(pcm, snd_pcm_close);

  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_hw_params_any(pcm, hw);
  if ((result = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    return fail(alsa_error("the device offers no interleaved access", result));
  }
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  for (snd_pcm_format_t candidate : FORMATS) {
    if (snd_pcm_hw_params_set_format(pcm, hw, candidate) == 0) {
      format = candidate;
      break;
    }
  }
  if (format == SND_PCM_FORMAT_UNKNOWN) return fail("the device takes no float, 32-bit or 16-bit samples");
  unsigned channels = layout.main_output_channels;
  if (snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) < 0 || channels < layout.main_output_channels) {
    return fail(fmt::format("the device cannot play {} channels", layout.main_output_channels));
  }
  if ((result = snd_pcm_hw_params_set_rate(pcm, hw, options.sample_rate, 0)) < 0) {
    return fail(fmt::format("the device cannot play at {} Hz: {}", options.sample_rate, snd_strerror(result)));
  }
  snd_pcm_uframes_t period = options.period_size;
  snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
  snd_pcm_uframes_t buffer = period * DEVICE_PERIODS;
  snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if ((result = snd_pcm_hw_params(pcm, hw)) < 0) return fail(alsa_error("could not configure the device", result));

  std::unique_ptr<AlsaBackend> backend(new AlsaBackend(options, layout, pcm, format, channels));
  guard.release();  // the backend closes it now

  if (info.midi_input) {
    if (options.midi_input) {
      backend->midi_in_ = midi.open_input(*options.midi_input, error);
      if (!backend->midi_in_) return nullptr;
    } else {
      log->info("Use the '--midi-input' option to select a MIDI input device.");
    }
  }
  if (info.midi_output) {
    if (options.midi_output) {
      backend->midi_out_ = midi.open_output(*options.midi_output, error);
      if (!backend->midi_out_) return nullptr;
    } else {
      log->info("Use the '--midi-output' option to select a MIDI output device.");
    }
  }
  return backend;
}

AlsaBackend::AlsaBackend(const RunnerOptions& options, const AudioLayout& layout, snd_pcm_t* pcm,
                         snd_pcm_format_t format, unsigned device_channels)
    : options_(options),
      layout_(layout),
      pcm_(pcm),
      format_(format),
      device_channels_(device_channels),
      sample_bytes_(static_cast<std::size_t>(snd_pcm_format_physical_width(format) / 8)),
      incoming_(options.midi_capacity),
      outgoing_(options.midi_capacity),
      in_queue_(SpscRing<MidiEvent>::create(options.midi_capacity)),
      // Two blocks of events, so a block's output never finds the queue full
      // while the output thread still sends the previous one.
      out_queue_(SpscRing<MidiEvent>::create(2 * static_cast<std::size_t>(options.midi_capacity))) {
  channel_storage_.assign(layout.main_output_channels, std::vector<float>(options.period_size, 0.0f));
  for (auto& channel : channel_storage_) channels_.emplace_back(channel);
  device_.assign(static_cast<std::size_t>(options.period_size) * device_channels * sample_bytes_, 0);
}

AlsaBackend::~AlsaBackend() {
  if (stream_.joinable() || midi_in_thread_.joinable() || midi_out_thread_.joinable()) {
    (void)stop(std::chrono::steady_clock::time_point::max());
  }
  snd_pcm_close(pcm_);
}

BufferConfig AlsaBackend::buffer_config() const {
  return {static_cast<float>(options_.sample_rate), options_.period_size};
}

std::optional<std::string> AlsaBackend::start(PluginHost& host) {
  host_ = &host;
  auto log = get_logger("standalone");
  if (midi_in_) {
    if (auto failure = midi_in_->connect()) {
      log->error("Could not create the MIDI input connection: {}", *failure);
      midi_in_.reset();
    }
  }
  if (midi_out_) {
    if (auto failure = midi_out_->connect()) {
      log->error("Could not create the MIDI output connection: {}", *failure);
      midi_out_.reset();
    } else {
      outgoing_ = OutputEvents(options_.midi_capacity, &outgoing_room_);
    }
  }
  if (midi_in_) midi_in_thread_ = std::thread([this] { midi_input_thread(); });
  if (midi_out_) midi_out_thread_ = std::thread([this] { midi_output_thread(); });
  stream_ = std::thread([this] { stream_thread(); });
  return std::nullopt;
}

std::chrono::nanoseconds AlsaBackend::stop_bound() const {
  return stop_check_wait(options_.period_size, options_.sample_rate) + STOP_CHECK_INTERVAL;
}

bool AlsaBackend::stop(std::chrono::steady_clock::time_point) {
  stopping_.store(true, std::memory_order_release);
  if (stream_.joinable()) stream_.join();
  if (midi_in_) midi_in_->interrupt();
  if (midi_in_thread_.joinable()) midi_in_thread_.join();
  // No block queues anything any more: the output thread sends what is
  // queued, ends the notes left sounding and returns, all before the output
  // connection closes with the backend.
  out_closing_.store(true, std::memory_order_release);
  out_ready_.release();
  if (midi_out_thread_.joinable()) midi_out_thread_.join();
  return true;
}

void AlsaBackend::log_dropped_events() {
  dropped_incoming_.log(incoming_.size());
  log_dropped_outgoing(outgoing_room_, outgoing_.capacity());
}

std::size_t take_period_events(SpscRing<MidiEvent>::Reader& queue, std::span<MidiEvent> room,
                               DroppedIncoming& dropped) noexcept {
  std::size_t taken = 0;
  while (taken < room.size() && queue.try_pop(room[taken])) {
    room[taken].timing = 0;  // events queued during the last period act at the first sample
    ++taken;
  }
  if (taken < room.size()) return taken;
  // Counted once, so that a queue refilled as fast as it is read cannot keep
  // the audio thread here.
  std::uint64_t beyond = queue.waiting();
  dropped.add(beyond);
  MidiEvent discarded;
  while (beyond > 0 && queue.try_pop(discarded)) --beyond;
  return taken;
}

std::optional<std::string> AlsaBackend::failure() const {
  if (!stream_failed_.load(std::memory_order_acquire)) return std::nullopt;
  return stream_error_;
}

bool AlsaBackend::render_period() noexcept {
  const std::size_t taken = take_period_events(in_queue_.reader, incoming_, dropped_incoming_);

  ProcessContext context;
  context.transport.playing = true;
  context.transport.sample_rate = static_cast<float>(options_.sample_rate);
  context.transport.pos_samples = sample_count_;
  context.transport.tempo = options_.tempo;
  context.transport.time_sig_numerator = static_cast<std::int32_t>(options_.timesig_num);
  context.transport.time_sig_denominator = static_cast<std::int32_t>(options_.timesig_denom);

  for (auto& channel : channels_) std::fill(channel.begin(), channel.end(), 0.0f);
  if (host_->stop_requested()) {
    host_->request_shutdown();
    return false;
  }
  outgoing_.begin_block();
  context.input = std::span<const MidiEvent>(incoming_.data(), taken);
  context.output = &outgoing_;
  AudioBuffer audio{options_.period_size, channels_};
  host_->process_block(audio, context);

  std::fill(device_.begin(), device_.end(), std::uint8_t{0});
  for (std::size_t frame = 0; frame < options_.period_size; ++frame) {
    std::uint8_t* out = device_.data() + frame * device_channels_ * sample_bytes_;
    for (std::size_t c = 0; c < channels_.size(); ++c) write_sample(out + c * sample_bytes_, format_, channels_[c][frame]);
    // Device channels beyond the layout's stay at zero, which is silence in
    // every format used here.
  }

  if (midi_out_) {
    bool queued = false;
    outgoing_room_.send(outgoing_.events(), [&](const MidiEvent& out) noexcept {
      if (!out_queue_.writer.try_push(out)) return false;
      queued = true;
      return true;
    });
    if (queued) out_ready_.release();
  }
  sample_count_ += options_.period_size;
  return true;
}

// The audio thread of this backend: hands the plug-in exactly one period at
// a time and writes it to the device.
void AlsaBackend::stream_thread() noexcept {
  pthread_setname_np(pthread_self(), "alsa stream");
  const std::size_t frame_bytes = static_cast<std::size_t>(device_channels_) * sample_bytes_;
  while (!stopping_.load(std::memory_order_acquire)) {
    if (!render_period()) break;
    snd_pcm_uframes_t left = options_.period_size;
    const std::uint8_t* data = device_.data();
    while (left > 0 && !stopping_.load(std::memory_order_acquire)) {
      snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, left);
      if (written == -EAGAIN) {
        // The device buffer is full: wait for room one slice at a time, so
        // that a stop request is seen even while a long period drains.
        const int waited = snd_pcm_wait(pcm_, static_cast<int>(STOP_CHECK_INTERVAL.count()));
        if (waited >= 0) continue;
        written = waited;
      }
      if (written < 0) {
        // An underrun or a suspend: recover and write the rest of the period.
        const int recovered = snd_pcm_recover(pcm_, static_cast<int>(written), 1);
        if (recovered < 0) {
          // The stream ends here, so wording the reason may allocate; without
          // memory for it the failure is still reported, with no reason.
          try {
            stream_error_ = alsa_error("ALSA playback failed", recovered);
          } catch (...) {
          }
          stream_failed_.store(true, std::memory_order_release);
          host_->request_shutdown();
          return;
        }
        continue;
      }
      left -= static_cast<snd_pcm_uframes_t>(written);
      data += static_cast<std::size_t>(written) * frame_bytes;
    }
  }
  snd_pcm_drop(pcm_);
}

void AlsaBackend::midi_input_thread() {
  pthread_setname_np(pthread_self(), "midi input");
  auto log = get_logger("standalone");
  std::vector<std::uint8_t> message;
  while (midi_in_->read(message)) {
    auto event = decode_midi(message, 0);
    if (!event) {
      log->trace("Ignored a MIDI message of {} bytes starting with {:#04x}", message.size(),
                 message.empty() ? 0 : message[0]);
      continue;
    }
    if (!in_queue_.writer.try_push(*event)) log->error("The MIDI input event queue was full, dropping event");
  }
}

void AlsaBackend::midi_output_thread() {
  pthread_setname_np(pthread_self(), "midi output");
  auto log = get_logger("standalone");
  const auto send = [&](const MidiEvent& event) {
    const MidiBytes bytes = encode_midi(event);
    if (auto failure = midi_out_->send(bytes.bytes())) {
      log->error("Could not send MIDI event: {}", *failure);
      return;
    }
    sounding_.sent(event);
  };
  for (;;) {
    out_ready_.acquire();
    // Read before the queue is emptied: once it is set, nothing more is
    // queued, so this pass sends the last events.
    const bool closing = out_closing_.load(std::memory_order_acquire);
    MidiEvent event;
    while (out_queue_.reader.try_pop(event)) send(event);
    if (closing) {
      // Also the notes whose note-off was still carried to a later block.
      sounding_.end_all(send);
      return;
    }
  }
}

}  // namespace drovmere
