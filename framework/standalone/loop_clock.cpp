/*
 * Steady-clock LoopClock: now() and sleep_until share one nanosecond count on the steady clock's
 * epoch.
 */
#include "framework/standalone/loop_clock.hpp"

#include <thread>

namespace drovmere {

LoopClock::Nanos SteadyLoopClock::now() {
  return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyLoopClock::sleep_until(Nanos deadline) {
  // Rebuilds a steady_clock time point from the count, matching now().
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline)));
}

}  // namespace drovmere
