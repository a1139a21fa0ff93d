#include "framework/standalone/jack_backend.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>

#include <fmt/format.h>

#include "framework/log.hpp"
#include "framework/standalone/pause_point.hpp"

namespace drovmere {

std::string jack_client_name(const std::string& plugin_name) {
  std::string name = plugin_name;
  for (char& c : name) {
    if (c == ' ') c = '_';
    else c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name;
}

double jack_position_in_beats(const jack_position_t& p) noexcept {
  // Bars and beats count from 1; a beat is a 1/beat_type note.
  const double beats_in_unit = static_cast<double>(p.bar - 1) * static_cast<double>(p.beats_per_bar) +
                               static_cast<double>(p.beat - 1) +
                               (p.ticks_per_beat > 0.0 ? static_cast<double>(p.tick) / p.ticks_per_beat : 0.0);
  return p.beat_type > 0.0f ? beats_in_unit * 4.0 / static_cast<double>(p.beat_type) : beats_in_unit;
}

std::chrono::nanoseconds jack_stop_bound(std::uint32_t period_frames, std::uint32_t sample_rate) noexcept {
  return 3 * period_duration(period_frames, sample_rate) + STOP_BOUND_MARGIN;
}

bool jack_period_at_pace(std::uint64_t since_previous_us, std::uint32_t frames, std::uint32_t sample_rate) noexcept {
  if (since_previous_us == 0 || sample_rate == 0) return false;
  const double period_us = static_cast<double>(frames) * 1e6 / static_cast<double>(sample_rate);
  const double since = static_cast<double>(since_previous_us);
  return since >= period_us / 2 && since <= period_us * 3 / 2;
}

namespace {

// What the JACK server is waited for, in the stop's log line should it not
// answer.
constexpr const char* NO_ANSWER = "The JACK server did not answer";
constexpr StopStep OPENING{NO_ANSWER, "it did not open the client"};
constexpr StopStep REGISTERING{NO_ANSWER, "it did not register the ports"};
constexpr StopStep ACTIVATING{NO_ANSWER, "it did not activate the client"};
constexpr StopStep CONNECTING{NO_ANSWER, "it did not connect the ports"};
constexpr StopStep LAST_PERIOD{NO_ANSWER, "it ran no period to send the note-offs"};
constexpr StopStep PACED_PERIOD{NO_ANSWER,
                                "it ran no period at its own pace after a stall, so the note-offs may not have "
                                "reached the listener"};
constexpr StopStep DEACTIVATING{NO_ANSWER, "it did not deactivate the client"};
constexpr StopStep CLOSING{NO_ANSWER, "it did not close the client"};

}  // namespace

std::unique_ptr<JackBackend> JackBackend::open(const PluginInfo& info, const AudioLayout& layout,
                                               const RunnerOptions& options, std::string& error,
                                               StopSteps steps) {
  const JackApi* api = load_jack(error);
  if (api == nullptr) return nullptr;
  static SteadyLoopClock steady;
  return open(*api, steady, info, layout, options, error, steps);
}

std::unique_ptr<JackBackend> JackBackend::open(const JackApi& api, LoopClock& clock, const PluginInfo& info,
                                               const AudioLayout& layout, const RunnerOptions& options,
                                               std::string& error, StopSteps steps) {
  jack_status_t status{};
  const std::string name = jack_client_name(info.name);
  pause_point("jack-open");
  steps.at(OPENING);
  jack_client_t* client = api.client_open(name.c_str(), JackNoStartServer, &status);
  (void)take_jack_error();  // the status bits say it in a sentence
  if (client == nullptr) {
    error = describe_jack_status(status);
    return nullptr;
  }
  const jack_nframes_t rate = api.get_sample_rate(client);
  if (rate < MIN_SAMPLE_RATE_HZ || rate > MAX_SAMPLE_RATE_HZ) {
    steps.at(CLOSING);
    api.client_close(client);
    error = fmt::format("the JACK server runs at {} Hz; the sample rate must be from {} to {} Hz", rate,
                        MIN_SAMPLE_RATE_HZ, MAX_SAMPLE_RATE_HZ);
    return nullptr;
  }
  return std::unique_ptr<JackBackend>(new JackBackend(api, clock, client, info, layout, options, steps));
}

JackBackend::JackBackend(const JackApi& api, LoopClock& clock, jack_client_t* client, const PluginInfo& info,
                         const AudioLayout& layout, const RunnerOptions& options, StopSteps steps)
    : api_(api),
      clock_(clock),
      client_(client),
      info_(info),
      layout_(layout),
      options_(options),
      sample_rate_(static_cast<float>(api.get_sample_rate(client))),
      prepared_frames_(std::max<std::uint32_t>(api.get_buffer_size(client), JACK_MAX_PERIOD_FRAMES)),
      period_frames_(api.get_buffer_size(client)),
      steps_(steps),
      incoming_(options.midi_capacity),
      outgoing_(options.midi_capacity, info.midi_output ? &outgoing_room_ : nullptr) {
  port_buffers_.resize(layout.main_output_channels);
  channels_.resize(layout.main_output_channels);
}

JackBackend::~JackBackend() {
  // After its server has gone, libjack's deactivate and close can hang or
  // abort (they wait on threads of a connection that no longer exists); the
  // dead client is left as it is, and the process, which ends soon after,
  // takes it with it. A started client was closed by `stop`.
  if (closed_ || server_stopped_.load(std::memory_order_acquire)) return;
  if (active_) {
    steps_.at(DEACTIVATING);
    api_.deactivate(client_);
  }
  steps_.at(CLOSING);
  api_.client_close(client_);
}

BufferConfig JackBackend::buffer_config() const { return {sample_rate_, prepared_frames_}; }

void JackBackend::connect(const char* source, const char* destination) {
  if (api_.connect(client_, source, destination) != 0) {
    std::string message = take_jack_error();
    if (message.empty()) message = fmt::format("could not connect {} to {}", source, destination);
    get_logger("standalone")->error("Error connecting JACK ports: {}", message);
  }
}

std::optional<std::string> JackBackend::start(PluginHost& host) {
  host_ = &host;
  steps_.at(REGISTERING);
  for (std::uint32_t k = 1; k <= layout_.main_output_channels; ++k) {
    const std::string name = fmt::format("output_{}", k);
    jack_port_t* port = api_.port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (port == nullptr) return fmt::format("could not register the JACK port {}", name);
    outputs_.push_back(port);
  }
  if (info_.midi_input) {
    midi_in_ = api_.port_register(client_, "midi_input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    if (midi_in_ == nullptr) return std::string("could not register the JACK port midi_input");
  }
  if (info_.midi_output) {
    midi_out_ = api_.port_register(client_, "midi_output", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (midi_out_ == nullptr) return std::string("could not register the JACK port midi_output");
  }
  api_.set_process_callback(client_, &JackBackend::process_callback, this);
  api_.on_info_shutdown(client_, &JackBackend::shutdown_callback, this);
  pause_point("jack-activate");
  steps_.at(ACTIVATING);
  if (api_.activate(client_) != 0) {
    std::string message = take_jack_error();
    return message.empty() ? std::string("could not activate the JACK client") : message;
  }
  active_ = true;

  steps_.at(CONNECTING);
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    const std::string system_port = fmt::format("system:playback_{}", k + 1);
    connect(api_.port_name(outputs_[k]), system_port.c_str());
  }
  if (midi_in_ != nullptr && options_.connect_jack_midi_input) {
    connect(options_.connect_jack_midi_input->c_str(), api_.port_name(midi_in_));
  }
  if (midi_out_ != nullptr && options_.connect_jack_midi_output) {
    connect(api_.port_name(midi_out_), options_.connect_jack_midi_output->c_str());
  }
  return std::nullopt;
}

std::chrono::nanoseconds JackBackend::stop_bound() const {
  return jack_stop_bound(period_frames_.load(std::memory_order_relaxed), static_cast<std::uint32_t>(sample_rate_));
}

bool JackBackend::stop(std::chrono::steady_clock::time_point deadline) {
  // The period that answers the stop ends the notes left sounding on
  // "midi_output", and every period after it repeats those note-offs. After
  // a stall the server runs periods back to back, and a listener may miss
  // those; so the client is deactivated only once such a period ran at the
  // server's own pace (a server that stalls is waited for until the
  // deadline). Without a stall that is the answering period itself. Then
  // deactivating waits for a running period to end; no block runs after it.
  // Without a server no period runs any more and nothing can be sent (see
  // the destructor). Each step is told first, so that a server that leaves one
  // unanswered can be named.
  const auto gone = [this] { return server_stopped_.load(std::memory_order_acquire); };
  if (active_ && !gone()) {
    steps_.at(LAST_PERIOD);
    if (!await(answered_stop_, deadline) && !gone()) return false;
    steps_.at(PACED_PERIOD);
    if (!await(paced_note_offs_, deadline) && !gone()) return false;
    steps_.at(DEACTIVATING);
    if (!gone()) api_.deactivate(client_);
  }
  active_ = false;
  if (!closed_ && !gone()) {
    steps_.at(CLOSING);
    api_.client_close(client_);
    closed_ = true;
  }
  return true;
}

bool JackBackend::await(const std::atomic<bool>& flag, std::chrono::steady_clock::time_point until) const {
  // Polled: the real-time thread only stores a flag, it never wakes anyone.
  constexpr std::chrono::milliseconds POLL{1};
  const auto end = std::chrono::duration_cast<LoopClock::Nanos>(until.time_since_epoch());
  for (;;) {
    if (flag.load(std::memory_order_acquire)) return true;
    const LoopClock::Nanos now = clock_.now();
    if (server_stopped_.load(std::memory_order_acquire) || now >= end) return false;
    clock_.sleep_until(std::min(now + POLL, end));
  }
}

std::optional<std::string> JackBackend::failure() const {
  if (!server_stopped_.load(std::memory_order_acquire)) return std::nullopt;
  const char* reason = server_stop_reason_.data();
  return fmt::format("the JACK server stopped: {}", reason[0] != '\0' ? reason : "no reason given");
}

void JackBackend::log_dropped_events() {
  dropped_incoming_.log(incoming_.size());
  log_dropped_outgoing(outgoing_room_, outgoing_.capacity());
}

std::span<MidiEvent> take_piece_events(std::span<MidiEvent>& events, std::uint32_t begin, std::uint32_t frames,
                                       bool last) noexcept {
  std::size_t count = 0;
  while (count < events.size() && (last || events[count].timing < begin + frames)) {
    MidiEvent& event = events[count];
    event.timing = event.timing > begin ? event.timing - begin : 0;
    ++count;
  }
  const std::span<MidiEvent> piece = events.first(count);
  events = events.subspan(count);
  return piece;
}

void JackBackend::silence(jack_nframes_t frames) noexcept {
  for (jack_port_t* port : outputs_) {
    auto* samples = static_cast<float*>(api_.port_get_buffer(port, frames));
    std::fill(samples, samples + frames, 0.0f);
  }
  if (midi_out_ != nullptr) api_.midi_clear_buffer(api_.port_get_buffer(midi_out_, frames));
}

void JackBackend::send_stop_note_offs(jack_nframes_t frames, std::uint64_t since_previous_us) noexcept {
  silence(frames);
  if (midi_out_ != nullptr && frames > 0) {
    void* buffer = api_.port_get_buffer(midi_out_, frames);
    sounding_.each_note_off([&](const MidiEvent& note_off) noexcept {
      const MidiBytes bytes = encode_midi(note_off);
      // A full buffer drops the note-off, in every period alike: the buffer
      // holds the same events each time.
      (void)api_.midi_event_write(buffer, 0, bytes.data.data(), bytes.size);
    });
  }
  if (jack_period_at_pace(since_previous_us, frames, static_cast<std::uint32_t>(sample_rate_))) {
    paced_note_offs_.store(true, std::memory_order_release);  // the runner may deactivate now
  }
}

void JackBackend::shutdown_callback(jack_status_t, const char* reason, void* self) noexcept {
  auto* backend = static_cast<JackBackend*>(self);
  if (backend->server_stopped_.load(std::memory_order_acquire)) return;
  if (reason != nullptr) {
    // Copied by hand: no allocation, and always terminated by the zeroed
    // last byte.
    auto& text = backend->server_stop_reason_;
    for (std::size_t i = 0; i + 1 < text.size() && reason[i] != '\0'; ++i) text[i] = reason[i];
  }
  backend->server_stopped_.store(true, std::memory_order_release);
  // No JACK call is allowed here; the runner's main thread, woken by this,
  // logs the reason and stops the client.
  backend->host_->request_shutdown();
}

int JackBackend::process_callback(jack_nframes_t frames, void* self) noexcept {
  return static_cast<JackBackend*>(self)->process(frames);
}

std::size_t JackBackend::read_incoming(jack_nframes_t frames) noexcept {
  if (midi_in_ == nullptr || frames == 0) return 0;
  void* buffer = api_.port_get_buffer(midi_in_, frames);
  const std::uint32_t count = api_.midi_get_event_count(buffer);
  std::size_t held = 0;
  std::uint64_t dropped = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t raw{};
    if (api_.midi_event_get(&raw, buffer, i) != 0) continue;
    const std::uint32_t timing = std::min<std::uint32_t>(raw.time, frames - 1);
    const auto event = decode_midi({raw.buffer, raw.size}, timing);
    if (!event) continue;
    if (held == incoming_.size()) {
      ++dropped;
      continue;
    }
    incoming_[held++] = *event;
  }
  dropped_incoming_.add(dropped);
  return held;
}

// JACK's real-time thread. Nothing here allocates: the incoming events go
// into room made before the audio started, and a period longer than the
// plug-in was prepared for runs as several blocks.
//
// The period that answers a stop request runs no block: its outputs are
// silent, and "midi_output" carries only the note-offs of the notes left
// sounding. Later periods carry the same note-offs and nothing else, until
// the runner deactivates the client. The callback never returns non-zero: libjack would
// then deactivate the client from this thread, racing the runner's own
// deactivation on the same server channel.
int JackBackend::process(jack_nframes_t frames) noexcept {
  // Read here, at the period's start, on this thread: after a stall the
  // server's own estimates of its cycle times (jack_get_cycle_times) are off
  // by the stall for many cycles, while the clock read as each period starts
  // shows the periods that come back to back.
  const std::uint64_t started_us = api_.get_time();
  const std::uint64_t since_previous_us =
      previous_period_start_us_ != 0 && started_us > previous_period_start_us_ ? started_us - previous_period_start_us_
                                                                               : 0;
  previous_period_start_us_ = started_us;
  period_frames_.store(frames, std::memory_order_relaxed);
  if (answered_stop_.load(std::memory_order_relaxed)) {
    send_stop_note_offs(frames, since_previous_us);
    return 0;
  }

  Transport transport;
  jack_position_t position{};
  const jack_transport_state_t state = api_.transport_query(client_, &position);
  transport.sample_rate = sample_rate_;
  transport.playing = state == JackTransportRolling;
  transport.pos_samples = static_cast<std::int64_t>(position.frame);
  if ((position.valid & JackPositionBBT) != 0) {
    transport.tempo = static_cast<double>(position.beats_per_minute);
    transport.time_sig_numerator = static_cast<std::int32_t>(position.beats_per_bar);
    transport.time_sig_denominator = static_cast<std::int32_t>(position.beat_type);
    transport.pos_beats = jack_position_in_beats(position);
  }

  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    port_buffers_[k] = static_cast<float*>(api_.port_get_buffer(outputs_[k], frames));
    std::fill(port_buffers_[k], port_buffers_[k] + frames, 0.0f);
  }
  std::span<MidiEvent> incoming(incoming_.data(), read_incoming(frames));

  if (host_->stop_requested()) {
    send_stop_note_offs(frames, since_previous_us);
    host_->request_shutdown();
    answered_stop_.store(true, std::memory_order_release);
    return 0;
  }

  void* midi_out = midi_out_ != nullptr ? api_.port_get_buffer(midi_out_, frames) : nullptr;
  if (midi_out != nullptr) api_.midi_clear_buffer(midi_out);
  // One block per period, unless the period is longer than the plug-in was
  // prepared for: then consecutive blocks of the prepared length.
  std::uint32_t begin = 0;
  for (;;) {
    const std::uint32_t length = std::min(frames - begin, prepared_frames_);
    const bool last = begin + length >= frames;
    for (std::size_t k = 0; k < outputs_.size(); ++k) channels_[k] = std::span<float>(port_buffers_[k] + begin, length);

    ProcessContext context;
    context.transport = transport;
    if (begin > 0) {
      *context.transport.pos_samples += begin;
      if (transport.pos_beats && transport.tempo) {
        *context.transport.pos_beats += static_cast<double>(begin) / sample_rate_ * *transport.tempo / 60.0;
      }
    }
    outgoing_.begin_block();
    context.input = take_piece_events(incoming, begin, length, last);
    context.output = &outgoing_;
    AudioBuffer audio{length, channels_};
    host_->process_block(audio, context);

    if (midi_out != nullptr) {
      // In time order, as JACK refuses an event timed before the last one
      // written: an earlier one goes out at the same frame. So the port only
      // refuses an event when its buffer is full.
      jack_nframes_t at = begin;
      outgoing_room_.send(outgoing_.events(), [&](const MidiEvent& event) noexcept {
        const MidiBytes bytes = encode_midi(event);
        at = std::max(at, begin + (length == 0 ? 0 : std::min<jack_nframes_t>(event.timing, length - 1)));
        if (api_.midi_event_write(midi_out, at, bytes.data.data(), bytes.size) != 0) return false;
        sounding_.sent(event);
        return true;
      });
    }
    if (last) break;
    begin += length;
  }
  return 0;
}

}  // namespace drovmere
