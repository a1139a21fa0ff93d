/*
 * Connects the program to ALSA sequencer ports for MIDI input and output. Opening a device opens
 * its own sequencer client, lists the other clients' ports that have the capabilities needed,
 * resolves the requested name to one of them and stores it; the backend later calls connect, which
 * creates the client's own port and subscribes it to that device. The input side blocks in read,
 * polling the sequencer's descriptors together with an eventfd so that interrupt can end the wait.
 * The output side encodes raw MIDI bytes into sequencer events and sends them straight to the
 * subscribers.
 */
#include "framework/standalone/alsa_midi.hpp"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

namespace drovmere {
namespace {

// Largest message the sequencer's event decoder writes for one event; channel
// messages need three bytes, the rest is room for system-exclusive chunks.
constexpr std::size_t MAX_MESSAGE_BYTES = 256;

// A sequencer address with the name that find_port matches against and that error texts list.
struct SeqPort {
  int client = 0;
  int port = 0;
  std::string name;  // "client name:port name"
};

// The other clients' ports that offer `capabilities`.
std::vector<SeqPort> list_ports(snd_seq_t* seq, unsigned capabilities) {
  std::vector<SeqPort> ports;
  snd_seq_client_info_t* client_info;
  snd_seq_port_info_t* port_info;
  snd_seq_client_info_alloca(&client_info);
  snd_seq_port_info_alloca(&port_info);
  // The program's own client is skipped, so a device name never resolves to one of its own ports.
  const int own = snd_seq_client_id(seq);
  // A client of -1 starts the query before the first client; each query_next call then fills in
  // the next one.
  snd_seq_client_info_set_client(client_info, -1);
  while (snd_seq_query_next_client(seq, client_info) >= 0) {
    const int client = snd_seq_client_info_get_client(client_info);
    if (client == own) continue;
    snd_seq_port_info_set_client(port_info, client);
    snd_seq_port_info_set_port(port_info, -1);
    while (snd_seq_query_next_port(seq, port_info) >= 0) {
      // Every requested bit must be set: the input asks for READ and SUBS_READ, so a port that
      // offers only READ is left out.
      if ((snd_seq_port_info_get_capability(port_info) & capabilities) != capabilities) continue;
      ports.push_back({client, snd_seq_port_info_get_port(port_info),
                       fmt::format("{}:{}", snd_seq_client_info_get_name(client_info),
                                   snd_seq_port_info_get_name(port_info))});
    }
  }
  return ports;
}

// A device is named by "client:port" as listed, by its port name alone, or
// by its numeric address "client:port".
std::optional<SeqPort> find_port(snd_seq_t* seq, const std::vector<SeqPort>& ports, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (const SeqPort& p : ports) {
    const auto colon = p.name.find(':');
    // For "Synth:Port 1" the port name alone is "Port 1"; a name with no colon gives npos + 1 ==
    // 0, which compares the whole name.
    if (p.name == name || p.name.substr(colon + 1) == name) return p;
  }
  snd_seq_addr_t address{};
  // A name that matches nothing is tried as an address, but it is accepted only if it is one of
  // the listed ports, so a port without the capabilities still fails.
  if (snd_seq_parse_address(seq, &address, name.c_str()) == 0) {
    for (const SeqPort& p : ports) {
      if (p.client == address.client && p.port == address.port) return p;
    }
  }
  return std::nullopt;
}

std::string unknown_device(const char* direction, const std::string& name, const std::vector<SeqPort>& ports) {
  std::string list;
  for (const SeqPort& p : ports) list += fmt::format("\n  {}", p.name);
  if (list.empty()) list = "\n  (none)";
  return fmt::format("unknown MIDI {} device '{}'; the available MIDI {} devices are:{}", direction, name,
                     direction, list);
}

// Owns one sequencer handle and one MIDI event parser and frees both with itself, so it cannot be
// copied.
class SeqClient {
 public:
  SeqClient() = default;
  SeqClient(const SeqClient&) = delete;
  SeqClient& operator=(const SeqClient&) = delete;
  ~SeqClient() {
    if (parser_ != nullptr) snd_midi_event_free(parser_);
    if (seq_ != nullptr) snd_seq_close(seq_);
  }

  bool open(int mode, const std::string& client_name, std::string& error) {
    const int result = snd_seq_open(&seq_, "default", mode, 0);
    if (result < 0) {
      // Reset so that the destructor does not close a handle that never opened.
      seq_ = nullptr;
      error = fmt::format("could not open the ALSA sequencer: {}", snd_strerror(result));
      return false;
    }
    snd_seq_set_client_name(seq_, client_name.c_str());
    // The same parser decodes events into bytes for input and encodes bytes into events for
    // output.
    if (snd_midi_event_new(MAX_MESSAGE_BYTES, &parser_) < 0) {
      parser_ = nullptr;
      error = "could not create the MIDI event parser";
      return false;
    }
    snd_midi_event_no_status(parser_, 1);  // every message keeps its status byte
    return true;
  }

  snd_seq_t* seq_ = nullptr;
  snd_midi_event_t* parser_ = nullptr;
  SeqPort device_;
  // Stays -1 until connect creates the port; send uses it as the event's source.
  int own_port_ = -1;
};

class AlsaMidiInput final : public MidiInputDevice {
 public:
  // Non-blocking, so the write in interrupt never waits.
  AlsaMidiInput() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~AlsaMidiInput() override {
    if (wake_ >= 0) ::close(wake_);
  }

  SeqClient client_;

  std::optional<std::string> connect() override {
    const int port = snd_seq_create_simple_port(client_.seq_, "MIDI input",
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return std::string(snd_strerror(port));
    client_.own_port_ = port;
    // Subscribes the device's port to deliver into this client's new port.
    const int result = snd_seq_connect_from(client_.seq_, port, client_.device_.client, client_.device_.port);
    if (result < 0) return std::string(snd_strerror(result));
    return std::nullopt;
  }

  bool read(std::vector<std::uint8_t>& message) override {
    for (;;) {
      // Zero means nothing is buffered or readable yet, so the thread waits in poll.
      if (snd_seq_event_input_pending(client_.seq_, 1) == 0) {
        const int count = snd_seq_poll_descriptors_count(client_.seq_, POLLIN);
        // One extra slot, the last, for the wake descriptor.
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(client_.seq_, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds[static_cast<std::size_t>(count)] = {wake_, POLLIN, 0};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        // A wake ends reading even when MIDI is also waiting; the counter is never read back, so
        // later waits end at once too.
        if (fds[static_cast<std::size_t>(count)].revents != 0) return false;
      }
      snd_seq_event_t* event = nullptr;
      // A failed fetch, such as an overrun of the input buffer, is skipped and reading goes on.
      if (snd_seq_event_input(client_.seq_, &event) < 0 || event == nullptr) continue;
      unsigned char bytes[MAX_MESSAGE_BYTES];
      const long size = snd_midi_event_decode(client_.parser_, bytes, sizeof bytes, event);
      if (size <= 0) continue;  // not a MIDI message (port announcements and the like)
      message.assign(bytes, bytes + size);
      return true;
    }
  }

  void interrupt() override {
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter, which makes the descriptor readable for poll.
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }

 private:
  int wake_;
};

class AlsaMidiOutput final : public MidiOutputDevice {
 public:
  SeqClient client_;

  std::optional<std::string> connect() override {
    const int port = snd_seq_create_simple_port(client_.seq_, "MIDI output",
                                                SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) return std::string(snd_strerror(port));
    client_.own_port_ = port;
    // Subscribes the device's port to receive from this client's port.
    const int result = snd_seq_connect_to(client_.seq_, port, client_.device_.client, client_.device_.port);
    if (result < 0) return std::string(snd_strerror(result));
    return std::nullopt;
  }

  std::optional<std::string> send(std::span<const std::uint8_t> message) override {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // Reset so that bytes left over from an earlier incomplete message do not join this one.
    snd_midi_event_reset_encode(client_.parser_);
    const long used = snd_midi_event_encode(client_.parser_, message.data(), static_cast<long>(message.size()), &event);
    if (used < 0) return std::string(snd_strerror(static_cast<int>(used)));
    // The bytes were taken but made no whole event, for example a status byte with no data bytes.
    if (event.type == SND_SEQ_EVENT_NONE) return std::string("incomplete MIDI message");
    snd_seq_ev_set_source(&event, client_.own_port_);
    // Addressed to every subscriber and delivered at once rather than scheduled.
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    const int result = snd_seq_event_output_direct(client_.seq_, &event);
    if (result < 0) return std::string(snd_strerror(result));
    return std::nullopt;
  }
};

class AlsaSequencerDevices final : public MidiDevices {
 public:
  explicit AlsaSequencerDevices(std::string client_name) : client_name_(std::move(client_name)) {}

  std::unique_ptr<MidiInputDevice> open_input(const std::string& device, std::string& error) override {
    auto input = std::make_unique<AlsaMidiInput>();
    if (!input->client_.open(SND_SEQ_OPEN_INPUT, client_name_, error)) return nullptr;
    // Input needs ports that can be read from and subscribed to; open_output asks for the write
    // capabilities instead.
    const auto ports = list_ports(input->client_.seq_, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    const auto found = find_port(input->client_.seq_, ports, device);
    if (!found) {
      error = unknown_device("input", device, ports);
      return nullptr;
    }
    input->client_.device_ = *found;
    return input;
  }

  std::unique_ptr<MidiOutputDevice> open_output(const std::string& device, std::string& error) override {
    auto output = std::make_unique<AlsaMidiOutput>();
    if (!output->client_.open(SND_SEQ_OPEN_OUTPUT, client_name_, error)) return nullptr;
    const auto ports = list_ports(output->client_.seq_, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    const auto found = find_port(output->client_.seq_, ports, device);
    if (!found) {
      error = unknown_device("output", device, ports);
      return nullptr;
    }
    output->client_.device_ = *found;
    return output;
  }

 private:
  std::string client_name_;
};

}  // namespace

std::unique_ptr<MidiDevices> alsa_sequencer_devices(std::string client_name) {
  return std::make_unique<AlsaSequencerDevices>(std::move(client_name));
}

}  // namespace drovmere
