/*
 * Tells whether an X server answers, by parsing a DISPLAY value into a host and a display number
 * and then trying the matching endpoint. A local host is tried on the abstract socket first, then
 * on the filesystem socket; otherwise a numeric IPv4 or IPv6 address is tried on port 6000 + N.
 * answers_at connects without blocking, sends the opening bytes of an X connection and waits for
 * one reply byte. A single deadline, taken at the start, bounds every connect and poll, so trying
 * two sockets still ends by `limit`.
 */
#include "framework/window/display_ping.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace drovmere {
namespace {

using Clock = std::chrono::steady_clock;

// X11 serves display N on TCP port 6000 + N, and on the local socket
// /tmp/.X11-unix/XN (Linux servers also on the abstract one of that name).
constexpr int X_TCP_PORT_BASE = 6000;
// The display number is appended to this prefix: display 2 becomes "/tmp/.X11-unix/X2".
constexpr const char* X_SOCKET_DIR = "/tmp/.X11-unix/X";

struct DisplayName {
  std::string host;  // empty or "unix" for the local socket
  int number = 0;
};

// Drops a "protocol/" prefix, splits at the last colon so "::1:0" gives host "::1", and drops a
// screen suffix: "tcp/host:12.0" gives host "host" and number 12. Keeping at most five digits
// keeps the number within an int.
std::optional<DisplayName> parse(std::string_view display) {
  if (const auto slash = display.find('/'); slash != std::string_view::npos) display.remove_prefix(slash + 1);
  const auto colon = display.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  DisplayName name;
  name.host = std::string(display.substr(0, colon));
  std::string_view rest = display.substr(colon + 1);
  if (const auto dot = rest.find('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
  if (rest.empty() || rest.size() > 5) return std::nullopt;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    name.number = name.number * 10 + (c - '0');
  }
  return name;
}

// Closes the descriptor on every return path of answers_at; a failed socket() gives -1, which the
// destructor skips.
class Socket {
 public:
  explicit Socket(int fd) noexcept : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Rounds up, so 0.3 ms left waits 1 ms instead of polling with no wait; past the deadline it gives
// 0, and poll returns at once.
int milliseconds_left(Clock::time_point end) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Connects without blocking past `end`, sends the start of a connection
// (byte order, protocol 11.0, no credentials) and waits for any reply byte.
bool answers_at(const sockaddr* address, socklen_t size, int family, Clock::time_point end) {
  const Socket socket(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return false;
  // A non-blocking connect usually reports EINPROGRESS; the result is then known only once the
  // socket is writable, by reading SO_ERROR.
  if (::connect(socket.get(), address, size) != 0) {
    if (errno != EINPROGRESS) return false;
    pollfd p{socket.get(), POLLOUT, 0};
    if (::poll(&p, 1, milliseconds_left(end)) != 1) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  // 'l': little-endian; major 11, minor 0; no authorisation name or data.
  constexpr std::array<std::uint8_t, 12> SETUP = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (::send(socket.get(), SETUP.data(), SETUP.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(SETUP.size())) {
    return false;
  }
  pollfd p{socket.get(), POLLIN, 0};
  // A timeout returns 0 and fails here; POLLHUP or POLLERR without POLLIN also counts as no
  // answer.
  if (::poll(&p, 1, milliseconds_left(end)) != 1 || (p.revents & POLLIN) == 0) return false;
  std::uint8_t byte = 0;
  return ::recv(socket.get(), &byte, 1, 0) == 1;
}

}  // namespace

bool x_server_answers(std::string_view display, std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  const std::optional<DisplayName> name = parse(display);
  if (!name) return false;
  if (name->host.empty() || name->host == "unix") {
    const std::string path = X_SOCKET_DIR + std::to_string(name->number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The abstract name needs one leading NUL byte before the path, and the filesystem name needs
    // a terminator, so both need path.size() + 1 bytes.
    if (path.size() + 1 >= sizeof address.sun_path) return false;
    // The abstract socket first, as the X libraries try it.
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    // An abstract name is delimited by the length: it counts the family field, the leading NUL and
    // the path, with no terminator.
    const auto abstract_size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    if (answers_at(reinterpret_cast<const sockaddr*>(&address), abstract_size, AF_UNIX, end)) return true;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return answers_at(reinterpret_cast<const sockaddr*>(&address), sizeof address, AF_UNIX, end);
  }
  // "localhost" becomes the loopback literal so that inet_pton accepts it without any name lookup.
  const std::string host = name->host == "localhost" ? "127.0.0.1" : name->host;
  const auto port = htons(static_cast<std::uint16_t>(X_TCP_PORT_BASE + name->number));
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = port;
    return answers_at(reinterpret_cast<const sockaddr*>(&v4), sizeof v4, AF_INET, end);
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = port;
    return answers_at(reinterpret_cast<const sockaddr*>(&v6), sizeof v6, AF_INET6, end);
  }
  return false;
}

}  // namespace drovmere
