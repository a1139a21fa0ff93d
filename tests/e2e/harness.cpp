#include "tests/e2e/harness.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <type_traits>

namespace drovmere::e2e {

std::string test_synth_path() { return DROVMERE_TEST_SYNTH_PATH; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> log_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    auto end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    // "[yyyy-mm-dd hh:mm:ss.mmm] " is 26 characters.
    if (line.size() > 26 && line[0] == '[' && line[24] == ']' && line[25] == ' ') line.erase(0, 26);
    lines.push_back(line);
    from = end + 1;
  }
  return lines;
}

std::string make_temp_dir() {
  std::string pattern = "/tmp/drovmere-e2e-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

Subprocess::Subprocess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
    : Subprocess(test_synth_path(), args, env) {}

Subprocess::Subprocess(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env)
    : dir_(make_temp_dir()), out_path_(dir_ + "/stdout"), err_path_(dir_ + "/stderr") {
  pid_ = ::fork();
  if (pid_ == 0) {
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
}

Subprocess::~Subprocess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    (void)wait(std::chrono::milliseconds(5000));
  }
  std::error_code ignored;  // a directory left behind is not worth failing a test for
  std::filesystem::remove_all(dir_, ignored);
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  eventually(
      [&] {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
          return true;
        }
        return false;
      },
      limit);
  return status_;
}

void Subprocess::signal(int sig) {
  if (!status_) ::kill(pid_, sig);
}

bool Subprocess::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

bool catches_signals(pid_t pid, const std::vector<int>& signals) {
  // "SigCgt:\t<hex mask>": bit n - 1 is set when signal n has a handler.
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const std::uint64_t mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
  for (const int sig : signals) {
    if ((mask & (std::uint64_t{1} << (sig - 1))) == 0) return false;
  }
  return true;
}

bool JackServer::available() { return ::access("/usr/bin/jackd", X_OK) == 0; }

JackServer::JackServer(std::uint32_t sample_rate, std::uint32_t period) {
  name_ = "drovmere-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand());
  ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const std::string rate = std::to_string(sample_rate);
    const std::string frames = std::to_string(period);
    // -S: synchronous mode, so data flows through the whole graph in one cycle.
    ::execl("/usr/bin/jackd", "jackd", "-S", "--no-realtime", "-d", "dummy", "-r", rate.c_str(), "-p",
            frames.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string error;
  const JackApi* api = load_jack(error);
  if (api == nullptr) return;
  ready_ = eventually([&] {
    jack_status_t status{};
    jack_client_t* probe = api->client_open("probe", JackNoStartServer, &status);
    if (probe == nullptr) return false;
    api->client_close(probe);
    return true;
  });
}

JackServer::~JackServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    const bool ended = eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                  std::chrono::milliseconds(5000));
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
}

const JackExtras& jack_extras() {
  static const JackExtras extras = [] {
    void* lib = ::dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) throw std::runtime_error("libjack.so.0 missing");
    const auto resolve = [lib](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(lib, name));
      if (slot == nullptr) throw std::runtime_error(std::string("libjack.so.0 has no ") + name);
    };
    JackExtras e{};
    resolve(e.get_ports, "jack_get_ports");
    resolve(e.port_by_name, "jack_port_by_name");
    resolve(e.port_get_all_connections, "jack_port_get_all_connections");
    resolve(e.port_type, "jack_port_type");
    resolve(e.port_flags, "jack_port_flags");
    return e;
  }();
  return extras;
}

namespace {

// Copies a JACK port list and frees it.
std::vector<std::string> take_list(const char** names) {
  std::vector<std::string> list;
  if (names == nullptr) return list;
  for (const char** n = names; *n != nullptr; ++n) list.emplace_back(*n);
  std::string error;
  load_jack(error)->free(names);
  return list;
}

}  // namespace

std::vector<std::string> port_names(jack_client_t* client, const std::string& pattern) {
  auto ports = take_list(jack_extras().get_ports(client, pattern.c_str(), nullptr, 0));
  std::sort(ports.begin(), ports.end());
  return ports;
}

std::vector<std::string> port_connections(jack_client_t* client, const std::string& port) {
  jack_port_t* p = jack_extras().port_by_name(client, port.c_str());
  if (p == nullptr) return {};
  return take_list(jack_extras().port_get_all_connections(client, p));
}

bool ports_connected(jack_client_t* client, const std::string& a, const std::string& b) {
  const auto list = port_connections(client, a);
  return std::find(list.begin(), list.end(), b) != list.end();
}

JackTestClient::JackTestClient(const std::string& name, bool midi_out, std::uint32_t audio_inputs, bool midi_in) {
  std::string error;
  api_ = load_jack(error);
  if (api_ == nullptr) return;
  jack_status_t status{};
  client_ = api_->client_open(name.c_str(), JackNoStartServer, &status);
  if (client_ == nullptr) return;
  if (midi_out) midi_out_ = api_->port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (midi_in) midi_in_ = api_->port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  for (std::uint32_t k = 1; k <= audio_inputs; ++k) {
    const std::string port = "in_" + std::to_string(k);
    audio_in_.push_back(api_->port_register(client_, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
  }
  audio_.resize(audio_inputs);
  recorded_midi_.reserve(1024);
  api_->set_process_callback(client_, &JackTestClient::on_process, this);
  if (api_->activate(client_) != 0) {
    api_->client_close(client_);
    client_ = nullptr;
  }
}

JackTestClient::~JackTestClient() {
  if (client_ != nullptr) {
    api_->deactivate(client_);
    api_->client_close(client_);
  }
}

std::string JackTestClient::port(const std::string& short_name) const {
  return std::string(api_->get_client_name(client_)) + ":" + short_name;
}

void JackTestClient::schedule(std::uint64_t frame, std::array<std::uint8_t, 3> bytes) {
  const std::size_t n = scheduled_count_.load();
  scheduled_.at(n) = {frame, bytes};  // throws once the fixed room is used up
  scheduled_count_.store(n + 1);
}

void JackTestClient::record_from(std::uint64_t from, std::size_t frames) {
  for (auto& channel : audio_) channel.assign(frames, 0.0f);
  recorded_midi_.clear();
  record_from_ = from;
  done_.store(false);
  recording_.store(true);
}

std::vector<JackTestClient::RecordedMidi> JackTestClient::midi() const { return recorded_midi_; }

int JackTestClient::on_process(jack_nframes_t frames, void* self) {
  return static_cast<JackTestClient*>(self)->process(frames);
}

int JackTestClient::process(jack_nframes_t frames) {
  const std::uint64_t start = api_->last_frame_time(client_);
  last_frame_.store(start);
  last_period_.store(frames);

  if (midi_out_ != nullptr) {
    void* buffer = api_->port_get_buffer(midi_out_, frames);
    api_->midi_clear_buffer(buffer);
    const std::size_t count = scheduled_count_.load();
    while (sent_ < count && scheduled_[sent_].frame < start + frames) {
      const auto& s = scheduled_[sent_];
      const auto offset = static_cast<jack_nframes_t>(s.frame > start ? s.frame - start : 0);
      api_->midi_event_write(buffer, offset, s.bytes.data(), 3);
      ++sent_;
    }
  }

  if (recording_.load()) {
    const std::size_t length = audio_.empty() ? 0 : audio_[0].size();
    for (std::size_t c = 0; c < audio_in_.size(); ++c) {
      const auto* samples = static_cast<const float*>(api_->port_get_buffer(audio_in_[c], frames));
      for (jack_nframes_t i = 0; i < frames; ++i) {
        const std::uint64_t at = start + i;
        if (at >= record_from_ && at - record_from_ < length) audio_[c][at - record_from_] = samples[i];
      }
    }
    if (midi_in_ != nullptr) {
      void* buffer = api_->port_get_buffer(midi_in_, frames);
      const std::uint32_t count = api_->midi_get_event_count(buffer);
      for (std::uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t event{};
        if (api_->midi_event_get(&event, buffer, i) != 0) continue;
        recorded_midi_.push_back({start + event.time, std::vector<std::uint8_t>(event.buffer, event.buffer + event.size)});
      }
    }
    const std::uint64_t end = record_from_ + (audio_.empty() ? 0 : audio_[0].size());
    if (start + frames >= end) {
      recording_.store(false);
      done_.store(true);
    }
  }
  return 0;
}

}  // namespace drovmere::e2e
