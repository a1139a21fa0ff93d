#include "framework/standalone/std_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace drovmere {
namespace {

struct StreamsCase {
  const char* name;
  bool close_in, close_out, close_err;
};

// Closed standard descriptors are opened on /dev/null; open ones are left
// alone, and a file opened afterwards never gets 0, 1 or 2.
TEST(StandardStreamsDeathTest, ClosedOnesAreOpenedOnDevNull) {
  const StreamsCase cases[] = {
      {"all three closed", true, true, true},
      {"only standard error closed", false, false, true},
      {"standard input and error closed", true, false, true},
  };
  for (const StreamsCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          // Give the open ones something that is not /dev/null: a pipe.
          int p[2];
          if (::pipe(p) != 0) std::_Exit(8);
          for (int fd = 0; fd <= 2; ++fd) {
            const bool close_it = fd == 0 ? c.close_in : fd == 1 ? c.close_out : c.close_err;
            if (close_it) {
              ::close(fd);
            } else {
              ::dup2(fd == 0 ? p[0] : p[1], fd);
            }
          }
          if (p[0] > 2) ::close(p[0]);
          if (p[1] > 2) ::close(p[1]);
          open_standard_streams();
          struct stat null_stat {};
          ::stat("/dev/null", &null_stat);
          for (int fd = 0; fd <= 2; ++fd) {
            const bool closed = fd == 0 ? c.close_in : fd == 1 ? c.close_out : c.close_err;
            struct stat s {};
            if (::fstat(fd, &s) != 0) std::_Exit(10 + fd);
            const bool on_null = S_ISCHR(s.st_mode) && s.st_rdev == null_stat.st_rdev;
            if (on_null != closed) std::_Exit(20 + fd);
            const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
            if (closed && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) std::_Exit(30 + fd);
          }
          const int next = ::open("/dev/null", O_RDONLY);
          std::_Exit(next > 2 ? 0 : 40);
        },
        testing::ExitedWithCode(0), "");
  }
}

// A write to a pipe whose reader has gone fails with EPIPE instead of
// ending the process.
TEST(StandardStreamsDeathTest, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProcess) {
  EXPECT_EXIT(
      {
        open_standard_streams();
        int p[2];
        if (::pipe(p) != 0) std::_Exit(8);
        ::close(p[0]);
        const ssize_t written = ::write(p[1], "x", 1);
        std::_Exit(written == -1 && errno == EPIPE ? 0 : 9);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace drovmere
