#include "tests/e2e/harness.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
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
  static const std::string JACK_DATABASE = "/dev/shm/jack_db-" + std::to_string(::getuid()) + "/";
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    auto end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    // "[yyyy-mm-dd hh:mm:ss.mmm] " is 26 characters.
    if (line.size() > 26 && line[0] == '[' && line[24] == ']' && line[25] == ' ') line.erase(0, 26);
    if (line.rfind(JACK_DATABASE, 0) != 0) lines.push_back(line);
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
                       const std::map<std::string, std::string>& env, const std::vector<int>& closed_fds)
    : dir_(make_temp_dir()), out_path_(dir_ + "/stdout"), err_path_(dir_ + "/stderr") {
  pid_ = ::fork();
  if (pid_ == 0) {
    const int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    for (const int fd : {out, err, null}) {
      if (fd > 2) ::close(fd);
    }
    for (const int fd : closed_fds) ::close(fd);
    ::unsetenv("DISPLAY");
    for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  pid_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Subprocess::~Subprocess() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    (void)wait(std::chrono::milliseconds(5000));
  }
  if (pid_fd_ >= 0) ::close(pid_fd_);
  std::error_code ignored;  // a directory left behind is not worth failing a test for
  std::filesystem::remove_all(dir_, ignored);
}

bool Subprocess::reap() noexcept {
  if (status_) return true;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return true;
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds limit) {
  if (reap()) return status_;
  if (pid_fd_ < 0) {
    eventually([&] { return reap(); }, limit);
    return status_;
  }
  // The descriptor turns readable the moment the program ends, so a measured
  // stop is not rounded up to a polling step.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!reap()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() < 0) break;
    pollfd p{pid_fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()) + 1);
  }
  return status_;
}

void Subprocess::signal(int sig) {
  if (!status_) ::kill(pid_, sig);
}

bool Subprocess::running() { return !reap(); }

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

std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> names;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::string name = read_file(task.path().string() + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

bool JackServer::available() { return ::access("/usr/bin/jackd", X_OK) == 0; }

namespace {

// The tests' servers run one at a time on the machine, under one name,
// held through a lock on a file that jackd itself inherits, so the name stays
// taken for exactly as long as that jackd lives (and the test's JackServer
// object, which gives it up last). One at a time, because libjack puts a
// client's notification socket at /dev/shm/jack_<client>_<uid>_0 whatever
// its server: two programs called "drovmere" (or two test clients of one
// name) under two servers at once take each other's socket, and a client's
// opening then fails ("communication error with the JACK server"). Reusing
// the name is also what keeps JACK's shared registry healthy: the entry of a
// server that was killed (SIGKILL) is only cleared when a server of the same
// name starts again.
// How long to wait for the name (another test program, or another run of
// the tests, may hold it for a while), and for a started jackd to take
// clients.
constexpr auto NAME_WAIT = std::chrono::seconds(600);
constexpr auto START_WAIT = std::chrono::seconds(30);
// Pause before the second attempt, so that whatever made the first fail
// (a machine full of other servers, say) has a moment to pass.
constexpr auto RETRY_PAUSE = std::chrono::seconds(2);
// How long jackd has to end after a signal before it is killed.
constexpr auto STOP_WAIT = std::chrono::seconds(10);

// Returns the locked file's descriptor (close-on-exec) and sets `name`, or -1
// when the name stayed taken for NAME_WAIT.
int lease_server_name(std::string& name) {
  const std::string user = std::to_string(::getuid());
  const std::string lock = "/tmp/drovmere-e2e-jack-" + user + "-0.lock";
  int fd = -1;
  eventually(
      [&] {
        const int candidate = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (candidate < 0) return false;
        if (::flock(candidate, LOCK_EX | LOCK_NB) == 0) {
          fd = candidate;
          return true;
        }
        ::close(candidate);
        return false;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(NAME_WAIT));
  if (fd >= 0) name = "drovmere-e2e-" + user + "-0";
  return fd;
}

// Starts jackd under `name` on `driver`, its output into `log_path`,
// holding the name's lock `lease_fd` for its whole life. Returns its pid.
pid_t spawn_jackd(const std::string& name, int lease_fd, const std::string& log_path, const std::string& driver,
                  std::uint32_t sample_rate, std::uint32_t period, std::chrono::milliseconds client_timeout,
                  JackServerMode mode = JackServerMode::synchronous) {
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // Should the test program die without stopping it, jackd gets SIGTERM and
  // ends cleanly instead of holding a slot of the registry.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent) ::_exit(127);
  if (lease_fd >= 0) ::fcntl(lease_fd, F_SETFD, 0);  // jackd keeps the name's lock
  const int null = ::open("/dev/null", O_RDONLY);
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(null, 0);
  ::dup2(log, 1);
  ::dup2(log, 2);
  const std::string rate = std::to_string(sample_rate);
  const std::string frames = std::to_string(period);
  const std::string timeout = std::to_string(client_timeout.count());
  // -S: synchronous mode, so data flows through the whole graph in one cycle.
  if (mode == JackServerMode::asynchronous) {
    ::execl("/usr/bin/jackd", "jackd", "-n", name.c_str(), "--no-realtime", "-t", timeout.c_str(), "-d",
            driver.c_str(), "-r", rate.c_str(), "-p", frames.c_str(), static_cast<char*>(nullptr));
  }
  ::execl("/usr/bin/jackd", "jackd", "-n", name.c_str(), "-S", "--no-realtime", "-t", timeout.c_str(), "-d",
          driver.c_str(), "-r", rate.c_str(), "-p", frames.c_str(), static_cast<char*>(nullptr));
  ::_exit(127);
}

// Waits up to `limit` for `pid` to end; true when it did (and is reaped).
bool wait_for_exit(pid_t pid, std::chrono::milliseconds limit, int& status) {
  return eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
}

std::string describe_exit(int status) {
  if (WIFEXITED(status)) return "it ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
  return "it ended";
}

}  // namespace

JackServer::JackServer(std::uint32_t sample_rate, std::uint32_t period, const std::string& driver,
                       std::chrono::milliseconds client_timeout, JackServerMode mode) {
  ::setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
  for (int attempt = 1; attempt <= 2 && !ready_; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(RETRY_PAUSE);
    ready_ = start(sample_rate, period, driver, client_timeout, mode, attempt);
  }
  if (ready_) failure_.clear();
}

bool JackServer::start(std::uint32_t sample_rate, std::uint32_t period, const std::string& driver,
                       std::chrono::milliseconds client_timeout, JackServerMode mode, int attempt) {
  const std::string heading = "jackd did not start (attempt " + std::to_string(attempt) + " of 2): ";
  lease_fd_ = lease_server_name(name_);
  if (lease_fd_ < 0) {
    failure_ += heading + "the tests' server name stayed in use\n";
    return false;
  }
  ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  if (log_dir_.empty()) log_dir_ = make_temp_dir();
  pid_ = spawn_jackd(name_, lease_fd_, log_dir_ + "/jackd.log", driver, sample_rate, period, client_timeout, mode);

  const std::string why = await_clients();
  if (why.empty()) return true;
  failure_ += heading + "server '" + name_ + "', " + why + "; its output:\n" + read_file(log_dir_ + "/jackd.log") + "\n";
  if (pid_ > 0) end_process(SIGTERM);
  pid_ = -1;
  release_name();
  return false;
}

std::string JackServer::await_clients() {
  std::string error;
  const JackApi* api = load_jack(error);
  if (api == nullptr) return error;
  int status = 0;
  bool ended = false;
  const bool up = eventually(
      [&] {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
          ended = true;
          return true;
        }
        jack_status_t open_status{};
        jack_client_t* probe = api->client_open("probe", JackNoStartServer, &open_status);
        if (probe == nullptr) return false;
        api->client_close(probe);
        return true;
      },
      std::chrono::duration_cast<std::chrono::milliseconds>(START_WAIT));
  if (up && !ended) return "";
  if (!ended) return "it took no client within " + std::to_string(START_WAIT.count()) + " s";
  pid_ = -1;
  return describe_exit(status);
}

bool JackServer::end_process(int sig) {
  ::kill(pid_, sig);
  int status = 0;
  if (wait_for_exit(pid_, std::chrono::duration_cast<std::chrono::milliseconds>(STOP_WAIT), status)) {
    return sig != SIGKILL && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status, 0);
  return false;
}

void JackServer::release_name() {
  if (lease_fd_ >= 0) ::close(lease_fd_);
  lease_fd_ = -1;
}

bool JackServer::stop(int sig) {
  if (pid_ <= 0) return true;
  const bool clean = end_process(sig);
  pid_ = -1;
  if (!clean) {
    // Clear the registry entry and the files it left: a server of the same
    // name reclaims them when it starts, and removes them when it stops.
    pid_ = spawn_jackd(name_, lease_fd_, log_dir_ + "/jackd.log", "dummy", 48000, 256, JACK_CLIENT_TIMEOUT);
    (void)await_clients();
    if (pid_ > 0) end_process(SIGTERM);
    pid_ = -1;
    // The killed server's clients left their semaphores; no one else uses
    // this name while the lease is held.
    const std::string uid = std::to_string(::getuid());
    std::error_code ignored;
    for (const auto& file : std::filesystem::directory_iterator("/dev/shm", ignored)) {
      const std::string leaf = file.path().filename().string();
      if (leaf.rfind("jack_sem." + uid + "_" + name_ + "_", 0) == 0) std::filesystem::remove(file.path(), ignored);
    }
  }
  return clean;
}

bool is_stopped(pid_t pid) {
  // The third field of /proc/<pid>/stat, after the name in parentheses, is
  // the state.
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto name_end = stat.rfind(')');
  return name_end != std::string::npos && stat.compare(name_end, 3, ") T") == 0;
}

StoppedProcess::StoppedProcess(pid_t pid) : pid_(pid) {
  if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return;
  stopped_ = eventually([&] { return is_stopped(pid_); }, std::chrono::milliseconds(5000));
}

void StoppedProcess::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
  pid_ = -1;
}

JackServer::~JackServer() {
  stop(SIGTERM);
  // The name is given up only now: a program of the test can outlive a
  // server it lost (with its window open it runs until the window closes),
  // and while it lives its client's sockets stand under this server name, so
  // a server of another test under the same name would refuse a client of
  // the same name ("communication error with the JACK server").
  release_name();
  std::error_code ignored;
  if (!log_dir_.empty()) std::filesystem::remove_all(log_dir_, ignored);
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

std::uint64_t Anchor::fix(std::uint64_t cycle_start) noexcept {
  std::uint64_t expected = 0;
  frame.compare_exchange_strong(expected, cycle_start + lead);
  return frame.load();
}

void JackTestClient::schedule(std::uint64_t frame, std::array<std::uint8_t, 3> bytes) {
  const std::size_t n = scheduled_count_.load();
  scheduled_.at(n) = {frame, bytes, nullptr};  // throws once the fixed room is used up
  scheduled_count_.store(n + 1);
}

void JackTestClient::schedule_after(Anchor& anchor, std::uint64_t offset, std::array<std::uint8_t, 3> bytes) {
  const std::size_t n = scheduled_count_.load();
  scheduled_.at(n) = {offset, bytes, &anchor};
  scheduled_count_.store(n + 1);
}

void JackTestClient::record_from(std::uint64_t from, std::size_t frames) {
  for (auto& channel : audio_) channel.assign(frames, 0.0f);
  recorded_midi_.clear();
  record_from_ = from;
  record_anchor_ = nullptr;
  record_placed_ = true;
  done_.store(false);
  recording_.store(true);
}

void JackTestClient::record_after(Anchor& anchor, std::uint64_t offset, std::size_t frames) {
  for (auto& channel : audio_) channel.assign(frames, 0.0f);
  recorded_midi_.clear();
  record_from_ = offset;
  record_anchor_ = &anchor;
  record_placed_ = false;
  done_.store(false);
  recording_.store(true);
}

std::vector<JackTestClient::RecordedMidi> JackTestClient::midi() const { return recorded_midi_; }

std::vector<JackTestClient::RecordedMidi> JackTestClient::heard_midi() const {
  const std::size_t count = heard_count_.load(std::memory_order_acquire);
  std::vector<RecordedMidi> heard;
  for (std::size_t i = 0; i < count; ++i) {
    const HeardMidi& h = heard_[i];
    heard.push_back({h.frame, std::vector<std::uint8_t>(h.bytes.begin(), h.bytes.begin() + h.size)});
  }
  return heard;
}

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
    while (sent_ < count) {
      const auto& s = scheduled_[sent_];
      const std::uint64_t frame = s.anchor != nullptr ? s.anchor->fix(start) + s.frame : s.frame;
      if (frame >= start + frames) break;
      const auto offset = static_cast<jack_nframes_t>(frame > start ? frame - start : 0);
      api_->midi_event_write(buffer, offset, s.bytes.data(), 3);
      ++sent_;
    }
  }

  if (recording_.load() && !record_placed_) {
    record_from_ += record_anchor_->fix(start);
    record_placed_ = true;
  }
  const bool recording = recording_.load();
  if (recording) {
    const std::size_t length = audio_.empty() ? 0 : audio_[0].size();
    for (std::size_t c = 0; c < audio_in_.size(); ++c) {
      const auto* samples = static_cast<const float*>(api_->port_get_buffer(audio_in_[c], frames));
      for (jack_nframes_t i = 0; i < frames; ++i) {
        const std::uint64_t at = start + i;
        if (at >= record_from_ && at - record_from_ < length) audio_[c][at - record_from_] = samples[i];
      }
    }
  }
  if (midi_in_ != nullptr) {
    void* buffer = api_->port_get_buffer(midi_in_, frames);
    const std::uint32_t count = api_->midi_get_event_count(buffer);
    for (std::uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t event{};
      if (api_->midi_event_get(&event, buffer, i) != 0) continue;
      if (recording) {
        recorded_midi_.push_back({start + event.time, std::vector<std::uint8_t>(event.buffer, event.buffer + event.size)});
      }
      const std::size_t n = heard_count_.load(std::memory_order_relaxed);
      if (n == HEARD_CAPACITY) {
        heard_overflowed_.fetch_add(1);
        continue;
      }
      HeardMidi& heard = heard_[n];
      heard.frame = start + event.time;
      heard.size = static_cast<std::uint8_t>(std::min(event.size, heard.bytes.size()));
      std::copy_n(event.buffer, heard.size, heard.bytes.begin());
      heard_count_.store(n + 1, std::memory_order_release);
    }
  }
  if (recording) {
    const std::uint64_t end = record_from_ + (audio_.empty() ? 0 : audio_[0].size());
    if (start + frames >= end) {
      recording_.store(false);
      done_.store(true);
    }
  }
  return 0;
}

}  // namespace drovmere::e2e
