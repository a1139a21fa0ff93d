/*
 * Implements the two aborting reporters declared in the header; each writes to standard error and
 * flushes it before calling abort, so the message is out before the process ends.
 */
#include "core/base/check.hpp"

#include <cstdio>
#include <cstdlib>

namespace drovmere {

void fatal_stop(std::string_view message) noexcept {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

void check_failed(const char* condition, const char* file, int line) noexcept {
  std::fprintf(stderr, "check failed: %s (%s:%d)\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace drovmere
