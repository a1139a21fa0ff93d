#pragma once
// MIDI for the ALSA backend: one incoming and one outgoing connection, each
// behind an interface so that the backend can be tested without a sequencer.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace drovmere {

// The program's incoming connection ("MIDI input") from a chosen device.
class MidiInputDevice {
 public:
  virtual ~MidiInputDevice() = default;
  // Main thread, when the audio starts: makes the connection from the device.
  // Returns the failure's description when it cannot be made.
  [[nodiscard]] virtual std::optional<std::string> connect() = 0;
  // MIDI input thread: blocks until one message arrives (true, its bytes in
  // `message`) or `interrupt` was called (false).
  virtual bool read(std::vector<std::uint8_t>& message) = 0;
  // Main thread: makes a blocked or later `read` return false.
  virtual void interrupt() = 0;
};

// The program's outgoing connection ("MIDI output") to a chosen device.
class MidiOutputDevice {
 public:
  virtual ~MidiOutputDevice() = default;
  // Main thread, when the audio starts: makes the connection to the device.
  [[nodiscard]] virtual std::optional<std::string> connect() = 0;
  // MIDI output thread: sends one message at once. Returns the failure's
  // description when it could not be sent.
  [[nodiscard]] virtual std::optional<std::string> send(std::span<const std::uint8_t> message) = 0;
};

// Opens the devices named on the command line. An unknown device, or a
// sequencer that cannot be opened, fails with a text that names the device
// and lists the available ones.
class MidiDevices {
 public:
  virtual ~MidiDevices() = default;
  virtual std::unique_ptr<MidiInputDevice> open_input(const std::string& device, std::string& error) = 0;
  virtual std::unique_ptr<MidiOutputDevice> open_output(const std::string& device, std::string& error) = 0;
};

// The ALSA sequencer: one client named `client_name` per direction.
[[nodiscard]] std::unique_ptr<MidiDevices> alsa_sequencer_devices(std::string client_name);

}  // namespace drovmere
