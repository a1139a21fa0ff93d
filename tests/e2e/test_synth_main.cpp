// The test plug-in as a standalone program, for the end-to-end tests.
#include "framework/standalone/runner.hpp"
#include "tests/e2e/test_synth.hpp"

int main(int argc, char** argv) {
  return drovmere::run_standalone(drovmere::e2e::test_synth_factory(), argc, argv);
}
