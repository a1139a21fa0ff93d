#include "framework/standalone/std_streams.hpp"
#include "plugin/standalone.hpp"

int main(int argc, char** argv) {
  // Before anything opens a file: see open_standard_streams.
  drovmere::open_standard_streams();
  return drovmere::standalone_main(argc, argv);
}
