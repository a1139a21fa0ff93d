#include <malloc.h>

#include "framework/standalone/std_streams.hpp"
#include "plugin/standalone.hpp"

namespace {

// Allocations of this many bytes or more (a tile's floating-point canvas is
// megabytes) are mapped for themselves and given back to the system when
// freed. By default glibc raises this threshold to the size of the largest
// block freed, so the tile workers' canvases then come from their threads'
// arenas and stay resident: at --dpi-scale 2 the program grew to over
// 400 MB after one scroll down the plate, against 170 MB with the threshold
// fixed here.
constexpr int BIG_ALLOCATION_BYTES = 128 * 1024;

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file: see open_standard_streams.
  drovmere::open_standard_streams();
  // Fixing both thresholds turns off glibc's raising of them.
  mallopt(M_MMAP_THRESHOLD, BIG_ALLOCATION_BYTES);
  mallopt(M_TRIM_THRESHOLD, BIG_ALLOCATION_BYTES);
  return drovmere::standalone_main(argc, argv);
}
