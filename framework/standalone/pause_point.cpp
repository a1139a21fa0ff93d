/*
 * Raises SIGSTOP only when the pause variable exactly equals the place's name, reading the
 * variable afresh on each call.
 */
#include "framework/standalone/pause_point.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>

namespace drovmere {

void pause_point(const char* name) noexcept {
  const char* at = std::getenv(PAUSE_AT_ENV_VAR);
  if (at != nullptr && std::strcmp(at, name) == 0) std::raise(SIGSTOP);
}

}  // namespace drovmere
