// The composer's workers under ThreadSanitizer: real tiles (the zoom buttons,
// a readout window, every control of the first module) rendered by eight
// threads at once from one shared layout and view give the bytes one thread
// gives.

#include <gtest/gtest.h>

#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

TEST(FaceplateThreads, EightWorkersShareTheLayoutAndAgreeWithOne) {
  const TestStrip state;
  const PlateLayout plate = layout_plate(state);
  const FaceplateView view = resting_view(plate, 1.0f);
  std::vector<TileJob> jobs;
  for (TileJob& job : faceplate_jobs(plate, state, view, 1.0f)) {
    if (job.name == "zoom" || job.name == "r0" || job.name.rfind("c0-", 0) == 0) jobs.push_back(std::move(job));
  }
  ASSERT_GT(jobs.size(), 10u);
  const std::vector<TileImage> one = render_jobs(jobs, 1);
  const std::vector<TileImage> eight = render_jobs(jobs, 8);
  ASSERT_EQ(one.size(), eight.size());
  for (std::size_t i = 0; i < one.size(); ++i) {
    SCOPED_TRACE(jobs[i].name);
    EXPECT_EQ(one[i].width, eight[i].width);
    EXPECT_TRUE(one[i].rgba == eight[i].rgba);
  }
}

}  // namespace
}  // namespace drovmere
