#pragma once
// Tile renders for the editor's tests: a batch of tile jobs rendered on a
// pool of workers made for the one call, as a frame's kept pool would
// render it.

#include <vector>

#include "plugin/editor/tile_step.hpp"

namespace drovmere::editor_test {

// Runs the jobs on a pool of `workers` threads made for this call (see
// TileWorkers): the results in job order, a failed chunk left out.
[[nodiscard]] inline std::vector<TileResult> render_tiles(std::vector<TileJob>& jobs, unsigned workers) {
  TileWorkers pool(workers);
  return pool.render(jobs);
}

}  // namespace drovmere::editor_test
