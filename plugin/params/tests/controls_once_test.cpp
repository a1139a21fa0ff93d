// Concurrent first calls of controls() share one table. This binary makes no
// other call first, so the calls below really are the first ones.

#include <array>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "plugin/params/controls.hpp"
#include "plugin/params/display_scales.hpp"

namespace drovmere {
namespace {

TEST(ControlsOnce, ConcurrentFirstCallersGetOneTable) {
  constexpr std::size_t THREADS = 8;
  std::array<const ControlsTable*, THREADS> tables{};
  std::array<const DisplayScales*, THREADS> scales{};
  std::atomic<std::size_t> ready{0};
  std::array<std::thread, THREADS> threads;
  for (std::size_t i = 0; i < THREADS; ++i) {
    threads[i] = std::thread([&, i] {
      // Start together so several callers arrive while the first one parses.
      ready.fetch_add(1);
      while (ready.load() < THREADS) std::this_thread::yield();
      tables[i] = &controls();
      scales[i] = &display_scales();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < THREADS; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(tables[i], tables[0]);
    EXPECT_EQ(scales[i], scales[0]);
  }
  EXPECT_EQ(tables[0]->controls.size(), 79u);
  EXPECT_EQ((*scales[0])[0], 10.0f);
  // A later call returns the same table again.
  EXPECT_EQ(&controls(), tables[0]);
}

}  // namespace
}  // namespace drovmere
