// Asking an X server whether it answers, against listeners of the test's
// own: one that replies, one that never does, and none at all.
#include "framework/window/display_ping.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace drovmere {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A listener for display number `n` on TCP (127.0.0.1, port 6000 + n) or on
// the abstract local socket an X server uses; when `replies`, it takes one
// connection and answers with a byte, else it lets clients connect and
// never answers.
class Listener {
 public:
  Listener(bool tcp, bool replies) {
    for (int n = 700; n < 900 && fd_ < 0; ++n) {
      const int fd = ::socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      bool bound = false;
      if (tcp) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
      } else {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + 1, path.data(), path.size());
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&a),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
      }
      if (bound && ::listen(fd, 4) == 0) {
        fd_ = fd;
        display_ = (tcp ? "127.0.0.1:" : ":") + std::to_string(n);
      } else {
        ::close(fd);
      }
    }
    if (fd_ >= 0 && replies) {
      server_ = std::thread([fd = fd_] {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) return;
        char setup[12];
        (void)::recv(client, setup, sizeof setup, MSG_WAITALL);
        const char reply = 0;  // "failed": a refusal is an answer too
        (void)::send(client, &reply, 1, MSG_NOSIGNAL);
        ::close(client);
      });
    }
  }
  ~Listener() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);  // ends a waiting accept
    if (server_.joinable()) server_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
  std::thread server_;
};

struct PingCase {
  const char* name;
  bool tcp;
  bool replies;
};

TEST(DisplayPing, AnswersOnlyWhenTheServerReplies) {
  const PingCase cases[] = {
      {"a local server that replies", false, true},
      {"a local server that never replies", false, false},
      {"a TCP server that replies", true, true},
      {"a TCP server that never replies", true, false},
  };
  for (const PingCase& c : cases) {
    SCOPED_TRACE(c.name);
    Listener listener(c.tcp, c.replies);
    ASSERT_FALSE(listener.display().empty()) << "no free display number";
    const auto start = Clock::now();
    EXPECT_EQ(x_server_answers(listener.display(), 300ms), c.replies);
    const auto took = Clock::now() - start;
    EXPECT_LT(took, 2s) << "it waited far beyond its limit";
    if (!c.replies) {
      EXPECT_GE(took, 300ms) << "it gave up before the limit";
    }
  }
}

TEST(DisplayPing, WhatCannotBeAskedDoesNotAnswer) {
  for (const char* display : {"", "nonsense", ":", ":x", "127.0.0.1:899.0", "name.invalid:0", "[bad]:0"}) {
    SCOPED_TRACE(display);
    const auto start = Clock::now();
    EXPECT_FALSE(x_server_answers(display, 300ms));
    EXPECT_LT(Clock::now() - start, 2s);
  }
}

}  // namespace
}  // namespace drovmere
