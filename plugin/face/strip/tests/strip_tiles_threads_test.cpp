// The strip's tiles rendered on eight threads at once, as the editor's
// workers do: each thread's tiles equal those of one thread alone. Also run
// under ThreadSanitizer.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "plugin/face/strip/strip_rows.hpp"
#include "plugin/face/strip/strip_tiles.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

TEST(StripTiles, SameTilesOnEightThreads) {
  TestStrip s;
  Step& step = s.sequence.patterns[0].steps[0];
  step.note_count = 8;
  for (std::size_t i = 0; i < 8; ++i) step.notes[i].pitch = static_cast<std::uint8_t>(48 + 3 * i);
  s.playing = 0;  // playing step 0 of pattern A
  s.hover = {StripRegion::select_step, 3};
  s.focus = {StripRegion::note_gate, 5};
  const StripLayout layout = layout_strip(s, 30, 400, 1200);
  const auto all_tiles = [&](float scale) {
    std::vector<Canvas> tiles{render_strip_head(layout, s, scale), render_strip_settings(layout, s, scale),
                              render_step_editor(layout, s, scale)};
    for (std::size_t i = 0; i < 16; ++i) tiles.push_back(render_step_key(layout, s, i, scale));
    return tiles;
  };
  const std::vector<Canvas> once = all_tiles(1.0f);
  std::vector<std::vector<Canvas>> results(8);
  {
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < results.size(); ++t) {
      workers.emplace_back([&, t] { results[t] = all_tiles(1.0f); });
    }
  }
  for (const std::vector<Canvas>& r : results) {
    ASSERT_EQ(r.size(), once.size());
    for (std::size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].pixels, once[i].pixels) << i;
  }
}

}  // namespace
}  // namespace drovmere
