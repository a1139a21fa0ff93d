#include "framework/standalone/stop_deadline.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace drovmere {
namespace {

constexpr char ARM = 'a';
constexpr char WAKE = 'w';  // something changed; look again

}  // namespace

StopDeadline::StopDeadline(std::chrono::milliseconds limit, std::chrono::milliseconds latest, Expire expire,
                           Answers answers)
    : limit_(limit),
      latest_limit_(latest),
      ask_(limit * 4 / 5),
      expire_(std::move(expire)),
      answers_(std::move(answers)) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  thread_ = std::thread([this] { run(); });
}

StopDeadline::~StopDeadline() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  const char byte = WAKE;
  [[maybe_unused]] const auto written = ::write(write_fd_, &byte, 1);
  thread_.join();
  ::close(read_fd_);
  ::close(write_fd_);
}

void StopDeadline::arm() noexcept {
  const char byte = ARM;
  // A full pipe already holds a wake-up; the thread then reads the arm later
  // among the bytes before it, as it reads them all.
  [[maybe_unused]] const auto written = ::write(write_fd_, &byte, 1);
}

void StopDeadline::enter() {
  {
    std::lock_guard lock(mutex_);
    inside_ = true;
    if (armed_) start_count(Clock::now());  // a request before counts from here
  }
  const char byte = WAKE;
  [[maybe_unused]] const auto written = ::write(write_fd_, &byte, 1);
}

bool StopDeadline::leave() {
  std::lock_guard lock(mutex_);
  inside_ = false;
  return !expired_;
}

void StopDeadline::start_count(Clock::time_point now) {
  // The window system is asked from a fifth of the limit on and has the
  // rest to answer, so one that does not answer is known at the limit. A
  // loaded machine can keep an X server that is merely busy from answering
  // a new connection for a quarter of a second; most of the limit goes to
  // the answer, not to the main thread, which is waited for as long as the
  // server answers.
  next_ask_ = now + (limit_ - ask_);
  latest_ = now + latest_limit_;
}

void StopDeadline::run() {
  pthread_setname_np(pthread_self(), "stop deadline");
  for (;;) {
    int timeout_ms = -1;
    bool ask = false;
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      if (armed_ && inside_) {
        const Clock::time_point now = Clock::now();
        if (now >= latest_) {
          expired_ = true;
          break;
        }
        // An ask that could not end by the latest is not made: the window
        // system answered the last one, and the latest ends the wait.
        const bool can_ask = std::max(now, next_ask_) + ask_ <= latest_;
        ask = can_ask && now >= next_ask_;
        const Clock::time_point wake = can_ask ? next_ask_ : latest_;
        timeout_ms = static_cast<int>(
            std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count(), 0));
      }
    }
    if (ask) {
      const bool answered = answers_ && answers_(ask_);
      std::lock_guard lock(mutex_);
      if (quit_) return;
      if (!(armed_ && inside_)) continue;  // the main thread came back meanwhile
      answered_ = answered;
      if (!answered) {
        expired_ = true;
        break;
      }
      next_ask_ = Clock::now() + ask_;  // only slow: ask again a little later
      continue;
    }
    pollfd p{read_fd_, POLLIN, 0};
    ::poll(&p, 1, timeout_ms);  // EINTR just looks again
    char bytes[64];
    ssize_t count = 0;
    while ((count = ::read(read_fd_, bytes, sizeof bytes)) > 0) {
      if (std::find(bytes, bytes + count, ARM) == bytes + count) continue;
      std::lock_guard lock(mutex_);
      if (!armed_) {
        armed_ = true;
        // Inside the stretch the limit counts from the request; outside it,
        // from the next `enter`.
        if (inside_) start_count(Clock::now());
      }
    }
  }
  expire_(answered_);
}

}  // namespace drovmere
