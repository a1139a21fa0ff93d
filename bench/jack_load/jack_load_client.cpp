// The load client of bench/jack-load. It joins the running JACK server,
// waits for the drovmere program's ports, sends held note-ons into its MIDI
// input, listens to its audio outputs and, for a fixed time, counts the xruns
// the server reports and samples the server's DSP load. It prints its
// figures as "key: value" lines and exits 0, or 1 when it could not start.
//
//   jack_load_client [--seconds S] [--notes N] [--program CLIENT]
//                    [--retrigger 1] [--midi-port PORT] [--outputs LEFT,RIGHT]
//
// --retrigger 1 plays the side-by-side load instead of held notes: 16 notes
// spread from MIDI 36 to 81 (every third note), released and struck again at
// every second of the run. --midi-port and --outputs name another program's
// ports (full JACK names) in place of the drovmere program's.
//
// The server is the one JACK_DEFAULT_SERVER names.
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/standalone/jack_api.hpp"

namespace drovmere {
namespace {

// libjack functions the framework's loader does not resolve.
struct LoadExtras {
  decltype(&::jack_set_xrun_callback) set_xrun_callback = nullptr;
  decltype(&::jack_cpu_load) cpu_load = nullptr;
  decltype(&::jack_port_by_name) port_by_name = nullptr;
};

bool load_extras(LoadExtras& extras) {
  // Already loaded by load_jack; this only takes another reference.
  void* library = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  extras.set_xrun_callback = reinterpret_cast<decltype(extras.set_xrun_callback)>(
      ::dlsym(library, "jack_set_xrun_callback"));
  extras.cpu_load = reinterpret_cast<decltype(extras.cpu_load)>(::dlsym(library, "jack_cpu_load"));
  extras.port_by_name = reinterpret_cast<decltype(extras.port_by_name)>(::dlsym(library, "jack_port_by_name"));
  return extras.set_xrun_callback != nullptr && extras.cpu_load != nullptr && extras.port_by_name != nullptr;
}

void sleep_ms(long ms) {
  struct timespec ts{ms / 1000, (ms % 1000) * 1'000'000};
  ::nanosleep(&ts, nullptr);
}

double now_seconds() {
  struct timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// First note of the chord and the velocity of every note-on.
constexpr std::uint8_t LOWEST_NOTE = 40;
constexpr std::uint8_t VELOCITY = 100;
// The retriggered chord: 16 notes, 36, 39, ..., 81.
constexpr int RETRIGGER_NOTES = 16;
constexpr int RETRIGGER_LOWEST = 36;
constexpr int RETRIGGER_SPACING = 3;

struct LoadClient {
  const JackApi* api = nullptr;
  jack_client_t* client = nullptr;
  jack_port_t* midi_out = nullptr;
  std::array<jack_port_t*, 2> audio_in{};

  int notes = 16;
  // Retrigger mode: the chord is struck again every `rate` frames.
  bool retrigger = false;
  jack_nframes_t rate = 48000;
  std::uint64_t frames_since_strike = 0;
  std::atomic<bool> send_notes{false};  // main thread arms, process thread sends once
  std::atomic<bool> notes_sent{false};
  std::atomic<bool> listening{false};
  std::atomic<std::uint64_t> xruns{0};

  // Written by the process thread while listening, read after it stopped.
  double sum_squares = 0.0;
  std::uint64_t frames_heard = 0;
  float peak = 0.0f;

  static int on_process(jack_nframes_t frames, void* self) {
    return static_cast<LoadClient*>(self)->process(frames);
  }
  static int on_xrun(void* self) {
    static_cast<LoadClient*>(self)->xruns.fetch_add(1);
    return 0;
  }

  // JACK's process thread.
  int process(jack_nframes_t frames) {
    void* out = api->port_get_buffer(midi_out, frames);
    api->midi_clear_buffer(out);
    if (retrigger) {
      if (send_notes.load()) {
        // Strike at the first period and then once a second: note-offs of
        // the chord, then its note-ons.
        if (!notes_sent.load() || frames_since_strike >= rate) {
          for (int i = 0; i < RETRIGGER_NOTES; ++i) {
            const auto note = static_cast<std::uint8_t>(RETRIGGER_LOWEST + RETRIGGER_SPACING * i);
            if (notes_sent.load()) {
              const std::uint8_t off[3] = {0x80, note, 0};
              api->midi_event_write(out, 0, off, 3);
            }
          }
          for (int i = 0; i < RETRIGGER_NOTES; ++i) {
            const std::uint8_t on[3] = {0x90, static_cast<std::uint8_t>(RETRIGGER_LOWEST + RETRIGGER_SPACING * i),
                                        VELOCITY};
            api->midi_event_write(out, 0, on, 3);
          }
          frames_since_strike = 0;
          notes_sent.store(true);
        }
        frames_since_strike += frames;
      }
    } else if (send_notes.load() && !notes_sent.load()) {
      for (int i = 0; i < notes; ++i) {
        const std::uint8_t bytes[3] = {0x90, static_cast<std::uint8_t>(LOWEST_NOTE + i), VELOCITY};
        api->midi_event_write(out, 0, bytes, 3);
      }
      notes_sent.store(true);
    }
    if (listening.load()) {
      for (jack_port_t* port : audio_in) {
        const auto* samples = static_cast<const float*>(api->port_get_buffer(port, frames));
        for (jack_nframes_t i = 0; i < frames; ++i) {
          sum_squares += double(samples[i]) * double(samples[i]);
          peak = std::max(peak, std::fabs(samples[i]));
        }
      }
      frames_heard += frames;
    }
    return 0;
  }
};

int run(int argc, char** argv) {
  double seconds = 30.0;
  int notes = 16;
  std::string program = "drovmere";
  bool retrigger = false;
  std::string midi_port;
  std::string output_ports;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seconds") {
      seconds = std::atof(argv[i + 1]);
    } else if (option == "--notes") {
      notes = std::clamp(std::atoi(argv[i + 1]), 0, 128 - LOWEST_NOTE);
    } else if (option == "--program") {
      program = argv[i + 1];
    } else if (option == "--retrigger") {
      retrigger = std::atoi(argv[i + 1]) != 0;
    } else if (option == "--midi-port") {
      midi_port = argv[i + 1];
    } else if (option == "--outputs") {
      output_ports = argv[i + 1];
    } else {
      std::fprintf(stderr, "jack_load_client: unknown option %s\n", argv[i]);
      return 1;
    }
  }

  std::string error;
  LoadClient load;
  load.notes = notes;
  load.retrigger = retrigger;
  load.api = load_jack(error);
  LoadExtras extras;
  if (load.api == nullptr || !load_extras(extras)) {
    std::fprintf(stderr, "jack_load_client: %s\n", load.api == nullptr ? error.c_str() : "libjack lacks a function");
    return 1;
  }
  const JackApi& api = *load.api;

  // The server may still be starting.
  for (int tries = 0; tries < 200 && load.client == nullptr; ++tries) {
    jack_status_t status{};
    load.client = api.client_open("jack_load", JackNoStartServer, &status);
    if (load.client == nullptr) sleep_ms(50);
  }
  if (load.client == nullptr) {
    std::fprintf(stderr, "jack_load_client: no JACK server\n");
    return 1;
  }
  load.midi_out = api.port_register(load.client, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  load.audio_in[0] = api.port_register(load.client, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  load.audio_in[1] = api.port_register(load.client, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  api.set_process_callback(load.client, &LoadClient::on_process, &load);
  extras.set_xrun_callback(load.client, &LoadClient::on_xrun, &load);
  if (api.activate(load.client) != 0) {
    std::fprintf(stderr, "jack_load_client: could not activate\n");
    return 1;
  }

  load.rate = api.get_sample_rate(load.client);

  // Wait for the program's ports, then wire it up.
  const std::string midi_input = midi_port.empty() ? program + ":midi_input" : midi_port;
  std::string outputs[2] = {program + ":output_1", program + ":output_2"};
  if (const std::size_t comma = output_ports.find(','); comma != std::string::npos) {
    outputs[0] = output_ports.substr(0, comma);
    outputs[1] = output_ports.substr(comma + 1);
  }
  bool ready = false;
  for (int tries = 0; tries < 400 && !ready; ++tries) {
    ready = extras.port_by_name(load.client, midi_input.c_str()) != nullptr &&
            extras.port_by_name(load.client, outputs[1].c_str()) != nullptr;
    if (!ready) sleep_ms(50);
  }
  if (!ready) {
    std::fprintf(stderr, "jack_load_client: the program's ports did not appear\n");
    return 1;
  }
  const std::string own_midi = std::string(api.get_client_name(load.client)) + ":midi_out";
  bool wired = api.connect(load.client, own_midi.c_str(), midi_input.c_str()) == 0;
  for (int k = 0; k < 2; ++k) {
    const std::string own_in = std::string(api.get_client_name(load.client)) + ":in_" + std::to_string(k + 1);
    wired = wired && api.connect(load.client, outputs[k].c_str(), own_in.c_str()) == 0;
  }
  if (!wired) {
    std::fprintf(stderr, "jack_load_client: could not connect to the program's ports\n");
    return 1;
  }

  const std::uint64_t startup_xruns = load.xruns.load();
  load.send_notes.store(true);
  while (!load.notes_sent.load()) sleep_ms(1);
  // Give the voices their attack before listening.
  sleep_ms(200);
  load.listening.store(true);

  const double start = now_seconds();
  double load_sum = 0.0;
  double load_max = 0.0;
  int load_samples = 0;
  while (now_seconds() - start < seconds) {
    sleep_ms(100);
    const double dsp = extras.cpu_load(load.client);
    load_sum += dsp;
    load_max = std::max(load_max, dsp);
    ++load_samples;
  }
  const double elapsed = now_seconds() - start;
  const std::uint64_t run_xruns = load.xruns.load() - startup_xruns;
  api.deactivate(load.client);  // the process thread stops here

  const double rms = load.frames_heard > 0 ? std::sqrt(load.sum_squares / double(2 * load.frames_heard)) : 0.0;
  if (retrigger) {
    std::printf("notes: %d notes from %d to %d struck every second, velocity %d\n", RETRIGGER_NOTES,
                RETRIGGER_LOWEST, RETRIGGER_LOWEST + RETRIGGER_SPACING * (RETRIGGER_NOTES - 1), VELOCITY);
  } else if (notes > 0) {
    std::printf("notes: %d held note-ons, notes %d to %d, velocity %d\n", notes, LOWEST_NOTE,
                LOWEST_NOTE + notes - 1, VELOCITY);
  } else {
    std::printf("notes: none\n");
  }
  std::printf("run seconds: %.1f\n", elapsed);
  std::printf("xruns before the run (start-up): %llu\n", static_cast<unsigned long long>(startup_xruns));
  std::printf("xruns during the run: %llu\n", static_cast<unsigned long long>(run_xruns));
  std::printf("server DSP load: average %.1f %%, highest %.1f %%\n", load_samples ? load_sum / load_samples : 0.0,
              load_max);
  std::printf("output level: rms %.4f, peak %.4f\n", rms, double(load.peak));
  api.client_close(load.client);
  return 0;
}

}  // namespace
}  // namespace drovmere

int main(int argc, char** argv) { return drovmere::run(argc, argv); }
