// The offline composer: the tiles it renders and their order, the worker
// chunks, laying tiles into the picture, the LED rings it hands the knobs,
// and the same bytes whatever the number of workers.

#include "plugin/face/plate/faceplate_composer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "plugin/face/plate/control_geometry.hpp"
#include "plugin/face/plate/plate_tiles.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

// One step with eight notes (pitches 48, 51, …, 69), the third of them accented, so a full step is
// rendered too.
TestStrip eight_notes() {
  TestStrip state;
  Step& step = state.sequence.patterns[0].steps[0];
  step.note_count = 8;
  for (std::uint8_t i = 0; i < 8; ++i) step.notes[i].pitch = static_cast<std::uint8_t>(48 + 3 * i);
  step.notes[2].accent = 1;
  return state;
}

// Gives jobs.size() when no job has that name, so callers assert the index is in range before
// using it.
std::size_t index_of(const std::vector<TileJob>& jobs, const std::string& name) {
  const auto found = std::find_if(jobs.begin(), jobs.end(), [&](const TileJob& j) { return j.name == name; });
  return static_cast<std::size_t>(found - jobs.begin());
}

TEST(FaceplateComposer, TilesInTheOrderTheEditorVisitsThem) {
  const TestStrip state;
  const PlateLayout plate = layout_plate(state);
  FaceplateView view = resting_view(plate, 1.0f);
  std::vector<std::string> names;
  for (const TileJob& job : faceplate_jobs(plate, state, view, 1.0f)) names.push_back(job.name);

  std::vector<std::string> expected;
  // Expected order: one "band" per BAND_HEIGHT of plate height (rounded up) and "zoom". Then each
  // module's readout "r<m>" followed by its controls "c<m>-<i>". Then head, sets, editor and
  // sixteen step tiles.
  const auto bands = static_cast<std::size_t>(std::ceil(plate.height / BAND_HEIGHT));
  for (std::size_t b = 0; b < bands; ++b) expected.push_back("band" + std::to_string(b));
  expected.push_back("zoom");
  for (std::size_t m = 0; m < plate.modules.size(); ++m) {
    expected.push_back("r" + std::to_string(m));
    for (std::size_t i = 0; i < plate.modules[m].face_controls.size(); ++i) {
      expected.push_back("c" + std::to_string(m) + "-" + std::to_string(i));
    }
  }
  for (const char* part : {"head", "sets", "editor"}) expected.push_back(part);
  for (std::size_t k = 0; k < 16; ++k) expected.push_back("step" + std::to_string(k));
  EXPECT_EQ(names, expected);

  // A tooltip comes last, named with its flip: the master module's controls
  // sit at the plate's right edge, so their cards open to the left.
  const std::size_t master = plate.modules.size() - 2;
  ASSERT_EQ(plate.modules[master].id, "master");
  view.tooltip = FaceplateView::Tooltip{master, 0};
  const std::vector<TileJob> with_tip = faceplate_jobs(plate, state, view, 1.0f);
  // Tooltip names are "tip<module>-<control>-<flip>". Here flip is true for the master module and
  // false for module 0.
  EXPECT_EQ(with_tip.back().name, "tip" + std::to_string(master) + "-0-true");
  view.tooltip = FaceplateView::Tooltip{0, 0};
  EXPECT_EQ(faceplate_jobs(plate, state, view, 1.0f).back().name, "tip0-0-false");
}

TEST(FaceplateComposer, RestingView) {
  const PlateLayout plate = layout_plate(TestStrip{});
  // Scales 1, 1.5 and 2 select zooms 0, 1 and 2, and 1.25 is expected to fall back to 0.
  for (const auto& [scale, zoom] : std::vector<std::pair<float, std::size_t>>{{1, 0}, {1.5f, 1}, {2, 2}, {1.25f, 0}}) {
    SCOPED_TRACE(scale);
    EXPECT_EQ(resting_view(plate, scale).zoom_selected, zoom);
  }
  const FaceplateView view = resting_view(plate, 1.0f);
  ASSERT_EQ(view.values.size(), plate.modules.size());
  for (std::size_t m = 0; m < plate.modules.size(); ++m) {
    EXPECT_EQ(view.readouts[m], idle_readout(plate.modules[m].title));
    EXPECT_EQ(view.idle[m], 1);
    for (std::size_t i = 0; i < plate.modules[m].face_controls.size(); ++i) {
      EXPECT_EQ(view.values[m][i], plate.modules[m].face_controls[i].default_value);
    }
  }
  EXPECT_EQ(view_value(plate, view, "cutoff"), 3500.0);
  // Lookup is by control id, and an unknown id gives 0.
  EXPECT_EQ(view_value(plate, view, "no such control"), 0.0);
}

TEST(FaceplateComposer, AModulatedKnobShowsItsRing) {
  const TestStrip state;
  const PlateLayout plate = layout_plate(state);
  // Scale 2: tile pixels are plate units times two, as the lamp lookup below uses.
  FaceplateView view = resting_view(plate, 2.0f);
  // Row 1: LFO 1 to cutoff by 50, the cutoff at 3500 Hz.
  const auto set = [&](std::string_view id, double value) {
    for (std::size_t m = 0; m < plate.modules.size(); ++m) {
      for (std::size_t i = 0; i < plate.modules[m].face_controls.size(); ++i) {
        if (plate.modules[m].face_controls[i].id == id) view.values[m][i] = value;
      }
    }
  };
  set("mod1_source", 1);
  set("mod1_dest", 1);
  set("mod1_amount", 50);
  std::size_t module = 0, index = 0;
  for (std::size_t m = 0; m < plate.modules.size(); ++m) {
    for (std::size_t i = 0; i < plate.modules[m].face_controls.size(); ++i) {
      // The comma operator sets both indices, and the last control with that id wins.
      if (plate.modules[m].face_controls[i].id == "cutoff") module = m, index = i;
    }
  }
  const std::vector<TileJob> jobs = faceplate_jobs(plate, state, view, 2.0f);
  const std::size_t job = index_of(jobs, "c" + std::to_string(module) + "-" + std::to_string(index));
  ASSERT_LT(job, jobs.size());
  // Rendering the job directly bypasses render_jobs and the tile placement.
  const Canvas tile = jobs[job].render();
  const Rect body = plate.modules[module].placements[index].body;
  // The position of 3500 Hz lights LEDs 0 to 13 red; the ring reaches from
  // about 0.42 to 0.998 of the travel: LEDs 14 to 19 blue, 20 dark.
  const auto lamp = [&](std::size_t i) {
    const Point c = knob_led_centre(i);
    // Plate position of the LED, minus the tile's origin, times the scale 2.
    return tile.at(static_cast<std::uint32_t>((body.x + c.x - tile.origin_x) * 2),
                   static_cast<std::uint32_t>((body.y + c.y - tile.origin_y) * 2));
  };
  EXPECT_GT(lamp(13).r - lamp(13).g, 0.2f);
  EXPECT_GT(lamp(16).b, lamp(16).r + 0.05f);
  EXPECT_LT(lamp(20).r, 0.15f);
}

TEST(FaceplateComposer, JobsRunInChunksOneThreadEach) {
  const struct {
    std::size_t jobs;
    unsigned workers;
    std::size_t threads;
  } cases[] = {{1, 8, 1}, {9, 8, 5}, {16, 8, 8}, {17, 8, 6}, {5, 1, 1}, {3, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.jobs << " jobs on " << c.workers);
    std::mutex lock;
    std::set<std::thread::id> seen;
    std::vector<TileJob> jobs;
    for (std::size_t j = 0; j < c.jobs; ++j) {
      jobs.push_back({"j" + std::to_string(j), [&, j] {
                        std::lock_guard<std::mutex> hold(lock);
                        seen.insert(std::this_thread::get_id());
                        // Width j + 1 and origin j let each image be matched to its job's place in
                        // the output.
                        return Canvas(static_cast<std::uint32_t>(j + 1), 1, 1.0f, static_cast<float>(j), 0);
                      }});
    }
    const std::vector<TileImage> images = render_jobs(jobs, c.workers);
    EXPECT_EQ(seen.size(), c.threads);
    EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);  // the caller renders nothing
    ASSERT_EQ(images.size(), c.jobs);
    for (std::size_t j = 0; j < c.jobs; ++j) {
      EXPECT_EQ(images[j].width, j + 1);
      EXPECT_EQ(images[j].origin_x, static_cast<float>(j));
    }
  }
}

TEST(FaceplateComposer, AFailingJobIsReportedAfterEveryThreadEnds) {
  std::atomic<int> finished{0};
  std::vector<TileJob> jobs;
  for (int j = 0; j < 6; ++j) {
    jobs.push_back({"j", [&, j]() -> Canvas {
                      if (j == 1) throw std::runtime_error("tile failed");
                      ++finished;
                      return Canvas(1, 1, 1.0f);
                    }});
  }
  // Six jobs on three workers make chunks of two. Job 1 throws, yet render_jobs is expected to
  // rethrow only after the other threads finish.
  EXPECT_THROW((void)render_jobs(jobs, 3), std::runtime_error);
  // Job 0 ends before job 1 fails and stops its chunk; the other chunks finish.
  EXPECT_EQ(finished.load(), 5);
}

TEST(FaceplateComposer, TilesAreLaidInOrderOverWhatLiesBelow) {
  // An opaque grey tile, then a half-transparent red one overlapping it and
  // reaching off the picture's left edge, then a clear one.
  const auto tile = [](std::uint32_t w, std::uint32_t h, float ox, float oy, std::array<std::uint8_t, 4> px) {
    // Fields in order: pixel bytes, width, height and the origin in plate units.
    TileImage t{{}, w, h, ox, oy};
    for (std::uint32_t i = 0; i < w * h; ++i) t.rgba.insert(t.rgba.end(), px.begin(), px.end());
    return t;
  };
  const std::vector<TileImage> tiles = {
      tile(8, 6, 0, 0, {100, 100, 100, 255}),
      tile(4, 2, -1.0f, 1.25f, {128, 0, 0, 128}),  // pixel (-2, 3) at scale 2: round(2.5) = 3
      tile(8, 6, 0, 0, {0, 0, 0, 0}),
  };
  for (const unsigned workers : {1u, 3u}) {
    SCOPED_TRACE(workers);
    // A 4 × 3 unit picture at scale 2 is 8 × 6 pixels. The red tile's origin (−1, 1.25) maps to
    // (−2, 2.5), so it lands at row 3, and only its columns 0 and 1 fall inside.
    const FaceplateImage image = place_tiles(tiles, 4.0f, 3.0f, 2.0f, workers);
    ASSERT_EQ(image.width, 8u);
    ASSERT_EQ(image.height, 6u);
    const auto px = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t* p = image.rgba.data() + (y * 8 + x) * 4;
      return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    // Red over grey: 128 + 100 × 127 / 255 = 177.8, 100 × 127 / 255 = 49.8.
    const std::array<std::uint8_t, 4> mixed{178, 50, 50, 255};
    EXPECT_EQ(px(0, 3), mixed);
    EXPECT_EQ(px(1, 4), mixed);
    EXPECT_EQ(px(2, 3), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
    EXPECT_EQ(px(0, 2), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
    // Row 5 is below the red tile's two rows, and the clear third tile leaves every pixel
    // unchanged.
    EXPECT_EQ(px(1, 5), (std::array<std::uint8_t, 4>{100, 100, 100, 255}));
  }
}

TEST(FaceplateComposer, OneWorkerAndEightGiveTheSameBytes) {
  const TestStrip state = eight_notes();
  const PlateLayout plate = layout_plate(state);
  FaceplateView view = resting_view(plate, 1.0f);
  // A tooltip and a control that is hovered, pressed and focused make sure those paths also render
  // identically with either worker count.
  view.tooltip = FaceplateView::Tooltip{2, 1};
  view.flags[0][0] = {1, 1, 1};
  const FaceplateImage one = compose_faceplate(plate, state, view, 1.0f, 1);
  const FaceplateImage eight = compose_faceplate(plate, state, view, 1.0f, 8);
  // At scale 1 the picture is 1260 pixels wide, and its height is the plate height rounded to the
  // nearest pixel.
  EXPECT_EQ(one.width, 1260u);
  EXPECT_EQ(one.height, static_cast<std::uint32_t>(std::lround(plate.height)));
  EXPECT_TRUE(one.rgba == eight.rgba);
  // Every pixel of the plate is covered: the bands are opaque.
  for (std::size_t i = 3; i < one.rgba.size(); i += 4) ASSERT_EQ(one.rgba[i], 255) << i / 4;
}

}  // namespace
}  // namespace drovmere
