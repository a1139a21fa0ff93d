#pragma once
// The JACK client library, opened at run time: the program runs without JACK
// installed, and a missing library only means the JACK backend cannot start.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <string>

namespace drovmere {

struct JackApi {
  decltype(&::jack_client_open) client_open;
  decltype(&::jack_client_close) client_close;
  decltype(&::jack_get_client_name) get_client_name;
  decltype(&::jack_get_sample_rate) get_sample_rate;
  decltype(&::jack_get_buffer_size) get_buffer_size;
  decltype(&::jack_set_buffer_size) set_buffer_size;
  decltype(&::jack_port_register) port_register;
  decltype(&::jack_port_name) port_name;
  decltype(&::jack_port_get_buffer) port_get_buffer;
  decltype(&::jack_set_process_callback) set_process_callback;
  decltype(&::jack_on_info_shutdown) on_info_shutdown;
  decltype(&::jack_activate) activate;
  decltype(&::jack_deactivate) deactivate;
  decltype(&::jack_connect) connect;
  decltype(&::jack_last_frame_time) last_frame_time;
  // The server's clock (monotonic, microseconds); callable on the real-time
  // thread.
  decltype(&::jack_get_time) get_time;
  decltype(&::jack_midi_get_event_count) midi_get_event_count;
  decltype(&::jack_midi_event_get) midi_event_get;
  decltype(&::jack_midi_clear_buffer) midi_clear_buffer;
  decltype(&::jack_midi_event_write) midi_event_write;
  decltype(&::jack_transport_query) transport_query;
  decltype(&::jack_set_error_function) set_error_function;
  decltype(&::jack_set_info_function) set_info_function;
  decltype(&::jack_free) free;
};

// Loads libjack.so.0 once and silences its own messages; the last error
// message of the calling thread stays readable through `last_jack_error`.
// Returns null and sets `error` when the library or a function is missing.
[[nodiscard]] const JackApi* load_jack(std::string& error);

// The message libjack last reported on the calling thread, then forgets it.
[[nodiscard]] std::string take_jack_error();

// A sentence for the failure bits of jack_client_open.
[[nodiscard]] std::string describe_jack_status(jack_status_t status);

}  // namespace drovmere
