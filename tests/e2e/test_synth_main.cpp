// The test plug-in as a standalone program, for the end-to-end tests.
#include "framework/standalone/runner.hpp"
#include "framework/standalone/std_streams.hpp"
#include "tests/e2e/test_synth.hpp"

int main(int argc, char** argv) {
  drovmere::open_standard_streams();
  return drovmere::run_standalone(drovmere::e2e::test_synth_factory(), argc, argv);
}
