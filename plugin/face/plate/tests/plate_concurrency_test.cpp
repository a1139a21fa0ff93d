#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/readout.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

// The tile workers lay out and read on several threads at once with no lock:
// every call must give the same result, and ThreadSanitizer must see no
// shared writes (the embedded table is parsed once, on the first call).
TEST(PlateConcurrency, LayoutsFromManyThreadsAgree) {
  constexpr std::size_t THREADS = 6;
  std::vector<PlateLayout> plates(THREADS);
  std::vector<std::string> lines(THREADS);
  TestStrip state;
  state.sequence.patterns[0].steps[0].note_count = 3;
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < THREADS; ++t) {
      workers.emplace_back([&, t] {
        plates[t] = layout_plate(state);
        lines[t] = control_readout_line(control_by_id("cutoff"), 1000.0).text();
      });
    }
  }
  for (std::size_t t = 1; t < THREADS; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(plates[t].height, plates[0].height);
    EXPECT_EQ(plates[t].strip_layout, plates[0].strip_layout);
    ASSERT_EQ(plates[t].modules.size(), plates[0].modules.size());
    for (std::size_t m = 0; m < plates[0].modules.size(); ++m) {
      EXPECT_EQ(plates[t].modules[m].rect, plates[0].modules[m].rect);
      EXPECT_EQ(plates[t].modules[m].rules, plates[0].modules[m].rules);
    }
    EXPECT_EQ(lines[t], lines[0]);
  }
  EXPECT_EQ(plates[0].strip_layout.regions.size(), 57u);
}

}  // namespace
}  // namespace drovmere
