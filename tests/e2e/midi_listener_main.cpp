// A MIDI listener in a process of its own, as a synthesiser listening to
// the program's MIDI out would be: a JACK client "<name>" (first argument)
// with one MIDI input, "midi_in". It prints "ready" once active, then each
// event it hears as a line "<frame> <byte> <byte> ..." (decimal), written
// out every millisecond; on SIGTERM or SIGINT it prints what is left and
// ends with status 0.
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/standalone/jack_api.hpp"

namespace {

struct Heard {
  std::uint64_t frame = 0;
  std::array<std::uint8_t, 3> bytes{};
  std::uint8_t size = 0;
};

// Room made before the client starts; events beyond it are only counted.
constexpr std::size_t CAPACITY = 1 << 16;
std::vector<Heard> g_heard(CAPACITY);
std::atomic<std::size_t> g_count{0};
std::atomic<std::size_t> g_overflowed{0};
const drovmere::JackApi* g_api = nullptr;
jack_port_t* g_port = nullptr;
jack_client_t* g_client = nullptr;
volatile sig_atomic_t g_quit = 0;

int process(jack_nframes_t frames, void*) {
  void* buffer = g_api->port_get_buffer(g_port, frames);
  const jack_nframes_t start = g_api->last_frame_time(g_client);
  const std::uint32_t count = g_api->midi_get_event_count(buffer);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event{};
    if (g_api->midi_event_get(&event, buffer, i) != 0) continue;
    const std::size_t at = g_count.load(std::memory_order_relaxed);
    if (at == CAPACITY) {
      g_overflowed.fetch_add(1);
      continue;
    }
    Heard& h = g_heard[at];
    h.frame = std::uint64_t{start} + event.time;
    h.size = static_cast<std::uint8_t>(event.size < 3 ? event.size : 3);
    for (std::size_t k = 0; k < h.size; ++k) h.bytes[k] = event.buffer[k];
    g_count.store(at + 1, std::memory_order_release);
  }
  return 0;
}

void on_signal(int) { g_quit = 1; }

std::size_t print_from(std::size_t printed) {
  const std::size_t count = g_count.load(std::memory_order_acquire);
  for (; printed < count; ++printed) {
    const Heard& h = g_heard[printed];
    std::printf("%llu", static_cast<unsigned long long>(h.frame));
    for (std::size_t k = 0; k < h.size; ++k) std::printf(" %u", unsigned{h.bytes[k]});
    std::printf("\n");
  }
  std::fflush(stdout);
  return printed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "e2e_listener";
  struct sigaction action{};
  action.sa_handler = on_signal;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  std::string error;
  g_api = drovmere::load_jack(error);
  if (g_api == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  jack_status_t status{};
  g_client = g_api->client_open(name.c_str(), JackNoStartServer, &status);
  if (g_client == nullptr) {
    std::fprintf(stderr, "could not open the client: %s\n", drovmere::describe_jack_status(status).c_str());
    return 1;
  }
  g_port = g_api->port_register(g_client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (g_port == nullptr || g_api->set_process_callback(g_client, process, nullptr) != 0 ||
      g_api->activate(g_client) != 0) {
    std::fprintf(stderr, "could not start the client\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  std::size_t printed = 0;
  while (g_quit == 0) {
    printed = print_from(printed);
    ::usleep(1000);
  }
  g_api->deactivate(g_client);
  print_from(printed);
  if (g_overflowed.load() != 0) std::printf("overflowed %zu\n", g_overflowed.load());
  g_api->client_close(g_client);
  return 0;
}
