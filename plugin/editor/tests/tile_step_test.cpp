// The tile step's machinery on its own: how jobs are shared among workers,
// a worker whose job fails, uploads that replace in place, painting snapped
// to the pixel grid, and the far-tile drop.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "framework/window/scripted_context.hpp"
#include "plugin/editor/tests/tile_test_support.hpp"
#include "plugin/editor/tile_step.hpp"

namespace drovmere {
namespace {

using editor_test::render_tiles;

TEST(TileWorkers, JobsAreCutIntoConsecutiveChunks) {
  struct Case {
    std::size_t jobs;
    unsigned workers;
    TileChunks chunks;
  };
  const Case cases[] = {
      {0, 8, {0, 0}},   {1, 8, {1, 1}},  {9, 8, {2, 5}},   {8, 8, {1, 8}},
      {16, 8, {2, 8}},  {17, 8, {3, 6}}, {5, 1, {5, 1}},   {5, 0, {5, 1}},
      {100, 4, {25, 4}}, {3, 4, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.jobs) + " jobs on " + std::to_string(c.workers));
    EXPECT_EQ(tile_chunks(c.jobs, c.workers), c.chunks);
  }
  const unsigned workers = tile_workers();
  EXPECT_GE(workers, 1u);
  EXPECT_LE(workers, MAX_TILE_WORKERS);
}

// A job that paints its whole canvas in one grey and records its thread.
TileJob grey_job(const std::string& name, std::uint64_t key, float level, std::set<std::thread::id>* threads = nullptr,
                 std::mutex* lock = nullptr) {
  return TileJob{name,
                 [level, threads, lock] {
                   if (threads) {
                     std::lock_guard guard(*lock);
                     threads->insert(std::this_thread::get_id());
                   }
                   Canvas canvas(4, 2, 2.0f, 10.0f, 20.0f);
                   for (Rgba& p : canvas.pixels) p = {level, level, level, 1.0f};
                   return canvas;
                 },
                 key};
}

TileJob failing_job(const std::string& name) {
  return TileJob{name, []() -> Canvas { throw std::runtime_error("out of paint"); }, 1};
}

// One frame that renders the jobs on `workers` threads and uploads the
// results; the number of results.
std::size_t render_and_upload(gui::ScriptedContext& gui, TileCache& cache, std::vector<TileJob>& jobs,
                              unsigned workers, double time) {
  std::size_t count = 0;
  gui.run_frame({time}, [&](gui::Context& ctx) {
    std::vector<TileResult> results = render_tiles(jobs, workers);
    count = results.size();
    upload_tiles(cache, ctx, results);
  });
  return count;
}

TEST(TileWorkers, ResultsComeBackInJobOrderFromOneThreadPerChunk) {
  std::vector<TileJob> jobs;
  std::set<std::thread::id> threads;
  std::mutex lock;
  for (int i = 0; i < 9; ++i) jobs.push_back(grey_job("t" + std::to_string(i), 100 + i, 0.1f * i, &threads, &lock));
  const std::vector<TileResult> results = render_tiles(jobs, 8);
  ASSERT_EQ(results.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].name, "t" + std::to_string(i));
    EXPECT_EQ(results[i].key, 100u + i);
    EXPECT_EQ(results[i].image.rgba[0], static_cast<std::uint8_t>(std::round(0.1f * i * 255.0f)));
    EXPECT_EQ(results[i].image.origin_x, 10.0f);
  }
  EXPECT_EQ(threads.size(), 5u) << "nine jobs on eight workers: chunks of 2, five threads";
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u) << "the frame's thread renders nothing";
}

// A worker whose job throws loses its whole chunk for this frame: those tiles
// keep their old textures and keys (so their keys differ and they are
// rendered again next frame); a new tile in it stays absent. The other
// chunks are uploaded.
TEST(TileWorkers, AFailedChunkKeepsItsOldTexturesAndKeys) {
  gui::ScriptedContext gui;
  TileCache cache;
  std::vector<TileJob> first = {grey_job("a", 1, 0.2f), grey_job("b", 1, 0.2f), grey_job("c", 1, 0.2f)};
  render_and_upload(gui, cache, first, 2, 1.0);
  ASSERT_EQ(cache.entries().size(), 3u);
  const gui::TextureId c_texture = cache.entries().at("c").texture;
  const std::vector<std::uint8_t> c_pixels = *gui.texture_pixels(c_texture);

  // Chunks of two: {a, b} renders, {c (changed), d (new, fails)} is lost.
  std::vector<TileJob> second = {grey_job("a", 2, 0.6f), grey_job("b", 2, 0.6f), grey_job("c", 2, 0.6f),
                                 failing_job("d")};
  gui.clear_records();
  EXPECT_EQ(render_and_upload(gui, cache, second, 2, 2.0), 2u);
  EXPECT_EQ(cache.entries().at("a").key, 2u);
  EXPECT_EQ(cache.entries().at("b").key, 2u);
  EXPECT_EQ(cache.entries().at("c").key, 1u) << "keeps its old key, so it is rendered again";
  EXPECT_EQ(cache.entries().count("d"), 0u) << "a new tile of the lost chunk stays absent";
  EXPECT_EQ(*gui.texture_pixels(c_texture), c_pixels) << "and its old picture";
  for (const gui::TextureRecord& record : gui.texture_records()) {
    EXPECT_EQ(record.action, gui::TextureAction::replace) << "a and b replaced in place, nothing allocated";
  }
  EXPECT_EQ(gui.texture_records().size(), 2u);
}

// A kept pool renders every batch on the threads it started: what a worker
// keeps per thread (as its font reader does) is there in the next batch, a
// batch with a failing job leaves the pool working, and the frame's thread
// renders nothing.
TEST(TileWorkers, AKeptPoolRendersEveryBatchOnTheSameThreads) {
  TileWorkers pool(4);
  ASSERT_EQ(pool.count(), 4u);
  std::mutex lock;
  std::set<std::thread::id> first_threads;
  std::vector<TileJob> first;
  for (int i = 0; i < 8; ++i) first.push_back(grey_job("t" + std::to_string(i), 1, 0.5f, &first_threads, &lock));
  ASSERT_EQ(pool.render(first).size(), 8u);
  ASSERT_EQ(first_threads.size(), 4u);
  EXPECT_EQ(first_threads.count(std::this_thread::get_id()), 0u);

  // Each job counts the jobs its thread has rendered since it started.
  std::vector<int> rendered_before(8, -1);
  std::set<std::thread::id> later_threads;
  for (int batch = 0; batch < 3; ++batch) {
    SCOPED_TRACE(batch);
    std::vector<TileJob> jobs;
    for (int i = 0; i < 8; ++i) {
      jobs.push_back(grey_job("t" + std::to_string(i), 2, 0.25f, &later_threads, &lock));
      jobs.back().render = [&rendered_before, i, inner = jobs.back().render] {
        thread_local int count = 0;
        rendered_before[static_cast<std::size_t>(i)] = count++;
        return inner();
      };
    }
    if (batch == 1) jobs[5] = failing_job("t5");
    const std::vector<TileResult> results = pool.render(jobs);
    EXPECT_EQ(results.size(), batch == 1 ? 6u : 8u) << "a failed chunk of two is left out";
    // Chunks of two: the second job of each chunk follows the first on its thread.
    for (int i = 1; i < 8; i += 2) {
      if (batch == 1 && i == 5) continue;
      EXPECT_EQ(rendered_before[static_cast<std::size_t>(i)], 2 * batch + 1 - (batch == 2 && i == 5 ? 1 : 0))
          << "job " << i << ": its thread kept what it counted in the batches before";
    }
  }
  EXPECT_EQ(later_threads, first_threads) << "no thread is started after the first batch";
}

TEST(TileUpload, ANewTileGetsANearestTextureAndAKnownOneIsReplacedInPlace) {
  gui::ScriptedContext gui;
  TileCache cache;
  std::vector<TileJob> jobs = {grey_job("band0", 5, 0.5f)};
  render_and_upload(gui, cache, jobs, 4, 1.0);
  ASSERT_EQ(gui.texture_records().size(), 1u);
  const gui::TextureRecord& allocated = gui.texture_records()[0];
  EXPECT_EQ(allocated.action, gui::TextureAction::allocate);
  EXPECT_EQ(allocated.name, "band0");
  EXPECT_EQ(allocated.filter, gui::TextureFilter::nearest);
  EXPECT_EQ(allocated.size, (gui::TextureSize{4, 2}));
  const TileEntry entry = cache.entries().at("band0");
  EXPECT_EQ(entry.key, 5u);
  EXPECT_EQ(entry.origin_y, 20.0f);

  std::vector<TileJob> again = {grey_job("band0", 6, 0.25f)};
  render_and_upload(gui, cache, again, 4, 2.0);
  ASSERT_EQ(gui.texture_records().size(), 2u);
  EXPECT_EQ(gui.texture_records()[1].action, gui::TextureAction::replace);
  EXPECT_EQ(gui.texture_records()[1].id, entry.texture);
  EXPECT_EQ(cache.entries().at("band0").key, 6u);
  EXPECT_EQ((*gui.texture_pixels(entry.texture))[0], 64) << "0.25 x 255 rounded";
  EXPECT_EQ(gui.live_textures(), 1u);
}

// Tiles land on whole pixels: the tile's corner at its origin's pixel in
// the plate's grid, moved by the area's corner rounded to pixels less the
// scroll's pixel (the same for every tile); the size is the texture's own.
TEST(TilePaint, TilesAreSnappedToThePixelGrid) {
  struct Case {
    const char* name;
    Rect area;
    float scroll, scale;
    Rect expected;
  };
  // The tile: origin (10, 20), 4 x 2 pixels.
  const Case cases[] = {
      {"whole units at 1", {0, 0, 800, 600}, 0.0f, 1.0f, {10, 20, 4, 2}},
      {"scrolled", {0, 0, 800, 600}, 15.0f, 1.0f, {10, 5, 4, 2}},
      {"an area off the grid", {0.3f, 0.5f, 799.7f, 599.5f}, 0.0f, 1.0f, {10, 21, 4, 2}},
      {"scale 1.5", {0, 0.0f, 800, 600}, 0.0f, 1.5f, {10, 20, 4 / 1.5f, 2 / 1.5f}},
      // 20 x 1.5 = 30 less round(1.5) = 2, not round(19 x 1.5) = 29.
      {"scale 1.5 scrolled by half a pixel", {0, 0, 800, 600}, 1.0f, 1.5f, {10, 28 / 1.5f, 4 / 1.5f, 2 / 1.5f}},
      {"scale 1.25 off the grid", {0.2f, 0, 799.8f, 600}, 0.1f, 1.25f,
       {std::round(10.2f * 1.25f) / 1.25f, std::round(19.9f * 1.25f) / 1.25f, 3.2f, 1.6f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui::ScriptedContext gui;
    TileCache cache;
    std::vector<TileJob> jobs = {grey_job("t", 1, 0.5f)};
    gui.run_frame({1.0}, [&](gui::Context& ctx) {
      std::vector<TileResult> results = render_tiles(jobs, 1);
      upload_tiles(cache, ctx, results);
      paint_tile(cache, ctx, "t", c.area, c.scroll, c.scale);
      paint_tile(cache, ctx, "missing", c.area, c.scroll, c.scale);
    });
    ASSERT_EQ(gui.paints().size(), 1u) << "a name without an entry paints nothing";
    const auto& paint = std::get<gui::TexturePaint>(gui.paints()[0].shape);
    EXPECT_EQ(paint.id, cache.entries().at("t").texture);
    EXPECT_FLOAT_EQ(paint.rect.x, c.expected.x);
    EXPECT_FLOAT_EQ(paint.rect.y, c.expected.y);
    EXPECT_FLOAT_EQ(paint.rect.right(), c.expected.right());
    EXPECT_FLOAT_EQ(paint.rect.bottom(), c.expected.bottom());
    EXPECT_EQ(paint.uv, (Rect{0, 0, 1, 1}));
    // The left and top edges fall on whole pixels.
    EXPECT_FLOAT_EQ(paint.rect.x * c.scale, std::round(paint.rect.x * c.scale));
    EXPECT_FLOAT_EQ(paint.rect.y * c.scale, std::round(paint.rect.y * c.scale));
  }
}

// Entries not visible this frame are dropped only when far: starting two
// view heights below the view's top or more, or ending a view height above
// it or more.
TEST(TileDrop, OnlyTilesFarFromTheViewLoseTheirTextures) {
  gui::ScriptedContext gui;
  TileCache cache;
  // Each tile 4 x 2 pixels at scale 2: 1 unit tall. View: scroll 1000, 500 tall.
  struct Tile {
    const char* name;
    float origin_y;
    bool visible;
    bool dropped;
  };
  const Tile tiles[] = {
      {"in view", 1200, true, false},
      {"just below", 1600, false, false},
      {"two heights down", 2000, false, true},
      {"far below but visible", 5000, true, false},
      {"just above", 499.5f, false, false},  // ends at 500.5
      {"ends a height above", 499, false, true},  // ends at 500
      {"far above", 0, false, true},
  };
  std::vector<std::string> visible;
  gui.run_frame({1.0}, [&](gui::Context& ctx) {
    for (const Tile& t : tiles) {
      std::vector<TileJob> jobs = {grey_job(t.name, 1, 0.5f)};
      std::vector<TileResult> results = render_tiles(jobs, 1);
      results[0].image.origin_y = t.origin_y;
      upload_tiles(cache, ctx, results);
      if (t.visible) visible.push_back(t.name);
    }
    drop_far_entries(cache, ctx, visible, 1000.0f, 500.0f, 2.0f);
  });
  for (const Tile& t : tiles) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(cache.entries().count(t.name) == 0, t.dropped);
  }
  std::size_t freed = 0;
  for (const gui::TextureRecord& record : gui.texture_records()) freed += record.action == gui::TextureAction::free;
  EXPECT_EQ(freed, 3u);
  EXPECT_EQ(gui.live_textures(), 4u);
}

}  // namespace
}  // namespace drovmere
