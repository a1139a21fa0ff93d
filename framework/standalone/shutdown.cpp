#include "framework/standalone/shutdown.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace drovmere {
namespace {

std::atomic<StopRequests*> g_requests_target{nullptr};
std::atomic<WindowShell*> g_window_target{nullptr};

extern "C" void on_interrupt(int) {
  const int saved = errno;  // the handler must not disturb the interrupted code
  // The reason first: whoever the window's end wakes finds it given.
  if (StopRequests* target = g_requests_target.load()) target->request(StopReason::interrupted);
  if (WindowShell* window = g_window_target.load()) window->request_close();
  errno = saved;
}

}  // namespace

ShutdownSignal::ShutdownSignal() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "pipe2");
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
}

ShutdownSignal::~ShutdownSignal() {
  ::close(read_fd_);
  ::close(write_fd_);
}

void ShutdownSignal::request(StopReason reason) noexcept {
  const auto byte = static_cast<std::uint8_t>(reason);
  [[maybe_unused]] const auto written = ::write(write_fd_, &byte, 1);
}

StopReason ShutdownSignal::wait() noexcept {
  for (;;) {
    if (const auto reason = notified()) return *reason;
    pollfd p{read_fd_, POLLIN, 0};
    ::poll(&p, 1, -1);  // EINTR from a signal just loops
  }
}

std::optional<StopReason> ShutdownSignal::wait_for(std::chrono::milliseconds limit) noexcept {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto reason = notified()) return reason;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{read_fd_, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left.count()));  // EINTR from a signal just loops
  }
}

std::optional<StopReason> ShutdownSignal::notified() noexcept {
  std::uint8_t buffer[64];
  ssize_t count = 0;
  while ((count = ::read(read_fd_, buffer, sizeof buffer)) > 0) {
    if (!first_) first_ = static_cast<StopReason>(buffer[0]);
  }
  return first_;
}

InterruptHandler::InterruptHandler(StopRequests& requests, WindowShell* window) {
  g_requests_target.store(&requests);
  g_window_target.store(window);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &old_int_);
  ::sigaction(SIGTERM, &action, &old_term_);
  // A closed terminal ends the program as cleanly as SIGTERM does.
  ::sigaction(SIGHUP, &action, &old_hup_);
}

InterruptHandler::~InterruptHandler() {
  // With no target the handler does nothing: the signals are ignored.
  g_window_target.store(nullptr);
  g_requests_target.store(nullptr);
  if (keep_ignoring_) return;
  ::sigaction(SIGINT, &old_int_, nullptr);
  ::sigaction(SIGTERM, &old_term_, nullptr);
  ::sigaction(SIGHUP, &old_hup_, nullptr);
}

}  // namespace drovmere
