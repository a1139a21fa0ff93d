/*
 * Loads the JACK client library at run time, once per process, and resolves each function it needs
 * into one static JackApi that every caller shares. A load that fails is not retried; every later
 * call gets the same error. After loading, libjack's error messages go into a per-thread string
 * that take_jack_error hands out and clears, and its information messages are dropped.
 * describe_jack_status turns the failure bits of jack_client_open into one sentence.
 */
#include "framework/standalone/jack_api.hpp"

#include <dlfcn.h>

#include <mutex>

namespace drovmere {
namespace {

// Per thread, so a thread only reads what libjack reported on that thread; each new message
// replaces the last, so only the latest is kept.
thread_local std::string t_last_error;

// libjack reports on its own through these; they would litter the terminal,
// so errors are kept for the caller to word and information is dropped.
extern "C" void keep_jack_error(const char* message) {
  if (message != nullptr) t_last_error = message;
}
extern "C" void drop_jack_info(const char*) {}

template <typename F>
bool resolve(void* library, const char* name, F& slot, std::string& error) {
  // dlsym yields a void*, cast here to the exact function pointer type of the slot; null means the
  // library lacks that name.
  slot = reinterpret_cast<F>(::dlsym(library, name));
  if (slot == nullptr) {
    error = std::string("libjack.so.0 has no ") + name;
    return false;
  }
  return true;
}

}  // namespace

const JackApi* load_jack(std::string& error) {
  // These statics outlive the call: call_once runs the loading once even when threads call at the
  // same time, and a failure stays in load_error for every later caller.
  static std::once_flag once;
  static JackApi api;
  static const JackApi* loaded = nullptr;
  static std::string load_error;
  std::call_once(once, [] {
    // RTLD_NOW resolves the library's own symbols at load, so a broken install fails here rather
    // than at the first call; RTLD_LOCAL keeps its symbols out of the global namespace.
    void* library = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = ::dlerror();
      load_error = std::string("could not load libjack.so.0: ") + (reason ? reason : "unknown reason");
      return;
    }
    // The && chain stops at the first missing name, so load_error names only that one.
    bool ok = resolve(library, "jack_client_open", api.client_open, load_error) &&
              resolve(library, "jack_client_close", api.client_close, load_error) &&
              resolve(library, "jack_get_client_name", api.get_client_name, load_error) &&
              resolve(library, "jack_get_sample_rate", api.get_sample_rate, load_error) &&
              resolve(library, "jack_get_buffer_size", api.get_buffer_size, load_error) &&
              resolve(library, "jack_set_buffer_size", api.set_buffer_size, load_error) &&
              resolve(library, "jack_port_register", api.port_register, load_error) &&
              resolve(library, "jack_port_name", api.port_name, load_error) &&
              resolve(library, "jack_port_get_buffer", api.port_get_buffer, load_error) &&
              resolve(library, "jack_set_process_callback", api.set_process_callback, load_error) &&
              resolve(library, "jack_on_info_shutdown", api.on_info_shutdown, load_error) &&
              resolve(library, "jack_activate", api.activate, load_error) &&
              resolve(library, "jack_deactivate", api.deactivate, load_error) &&
              resolve(library, "jack_connect", api.connect, load_error) &&
              resolve(library, "jack_last_frame_time", api.last_frame_time, load_error) &&
              resolve(library, "jack_get_time", api.get_time, load_error) &&
              resolve(library, "jack_midi_get_event_count", api.midi_get_event_count, load_error) &&
              resolve(library, "jack_midi_event_get", api.midi_event_get, load_error) &&
              resolve(library, "jack_midi_clear_buffer", api.midi_clear_buffer, load_error) &&
              resolve(library, "jack_midi_event_write", api.midi_event_write, load_error) &&
              resolve(library, "jack_transport_query", api.transport_query, load_error) &&
              resolve(library, "jack_set_error_function", api.set_error_function, load_error) &&
              resolve(library, "jack_set_info_function", api.set_info_function, load_error) &&
              resolve(library, "jack_free", api.free, load_error);
    if (!ok) {
      ::dlclose(library);  // nothing of it is used
      return;
    }
    // Installed only once every function resolved, and before `loaded` makes the table visible to
    // callers.
    api.set_error_function(keep_jack_error);
    api.set_info_function(drop_jack_info);
    loaded = &api;
  });
  // `error` is written only on failure; on success the caller's string is left as it was.
  if (loaded == nullptr) error = load_error;
  return loaded;
}

std::string take_jack_error() {
  // A moved-from string is only valid, not guaranteed empty, so clear() makes the next call return
  // empty until libjack reports again.
  std::string message = std::move(t_last_error);
  t_last_error.clear();
  return message;
}

std::string describe_jack_status(jack_status_t status) {
  std::string reasons;
  // Joins reasons with "; ": JackServerFailed together with JackServerError gives "could not
  // connect to the JACK server; communication error with the JACK server".
  const auto add = [&](const char* reason) {
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
  };
  if (status & JackServerFailed) add("could not connect to the JACK server");
  if (status & JackServerError) add("communication error with the JACK server");
  if (status & JackNoSuchClient) add("no such client");
  if (status & JackLoadFailure) add("could not load the internal client");
  if (status & JackInitFailure) add("could not initialize the client");
  if (status & JackShmFailure) add("could not access shared memory");
  if (status & JackVersionError) add("client and server protocol versions differ");
  if (status & JackBackendError) add("JACK backend error");
  if (status & JackClientZombie) add("the client is a zombie");
  if (status & JackInvalidOption) add("invalid option");
  if (status & JackNameNotUnique) add("the client name is taken");
  // When none of the listed bits is set, status 0 included, the generic sentence still gives the
  // caller a reason.
  if (reasons.empty()) add("the JACK client could not be opened");
  return reasons;
}

}  // namespace drovmere
