#pragma once
// The time source of the backends' own waits (the dummy backend's timed loop,
// the JACK stop's wait for the server's periods), replaceable in tests.

#include <chrono>

namespace drovmere {

class LoopClock {
 public:
  using Nanos = std::chrono::nanoseconds;
  virtual ~LoopClock() = default;
  // Monotonic time, on the steady clock's epoch.
  virtual Nanos now() = 0;
  // Returns at or after `deadline`.
  virtual void sleep_until(Nanos deadline) = 0;
};

// std::chrono::steady_clock and a plain sleep.
class SteadyLoopClock final : public LoopClock {
 public:
  Nanos now() override;
  void sleep_until(Nanos deadline) override;
};

}  // namespace drovmere
