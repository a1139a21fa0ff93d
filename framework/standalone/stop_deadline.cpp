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

using Clock = std::chrono::steady_clock;

}  // namespace

StopDeadline::StopDeadline(std::chrono::milliseconds limit, std::function<void()> expire)
    : limit_(limit), expire_(std::move(expire)) {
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
    deadline_ = Clock::now() + limit_;  // counts from here when armed before
  }
  const char byte = WAKE;
  [[maybe_unused]] const auto written = ::write(write_fd_, &byte, 1);
}

bool StopDeadline::leave() {
  std::lock_guard lock(mutex_);
  inside_ = false;
  return !expired_;
}

void StopDeadline::run() {
  pthread_setname_np(pthread_self(), "stop deadline");
  for (;;) {
    int timeout_ms = -1;
    {
      std::lock_guard lock(mutex_);
      if (quit_) return;
      if (armed_ && inside_) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
        if (left.count() <= 0) {
          expired_ = true;
          break;
        }
        timeout_ms = static_cast<int>(left.count());
      }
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
        if (inside_) deadline_ = Clock::now() + limit_;
      }
    }
  }
  expire_();
}

}  // namespace drovmere
