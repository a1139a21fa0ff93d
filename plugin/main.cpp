#include <malloc.h>

#include "framework/standalone/std_streams.hpp"
#include "plugin/standalone.hpp"

namespace {

// glibc raises its mapping threshold to the size of the largest block freed
// (up to 32 MB) and its trimming threshold to twice that, so the tile
// workers' canvases (a plate band is 5 MB at 100 %, 20 MB at 200 %) end up
// in the worker threads' arenas, each of which then keeps up to 64 MB free:
// the program held 490 MB at --dpi-scale 2 after one scroll down the plate
// and back. Fixed thresholds stop that: blocks of 4 MB or more are mapped
// for themselves and given back when freed, and an arena gives back free
// memory above 16 MB at its top (280 MB for the same scroll). Smaller
// thresholds hand the painters' scratch buffers fresh pages on every tile:
// at 128 KB the strip's tiles took six times as long to render.
constexpr int MMAP_THRESHOLD_BYTES = 4 << 20;
constexpr int TRIM_THRESHOLD_BYTES = 16 << 20;

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: see open_standard_streams.
  drovmere::open_standard_streams();
  mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
  mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD_BYTES);
  return drovmere::standalone_main(argc, argv);
}
