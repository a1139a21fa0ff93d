#pragma once
// The seed of the randomised tests, shared by the text and patch tests.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace drovmere {

// The seed of a randomised test: DROVMERE_TEST_SEED when set (to replay a
// failure), otherwise a fresh one. Printed either way.
inline std::uint64_t test_seed() {
  std::uint64_t seed = 0;
  if (const char* text = std::getenv("DROVMERE_TEST_SEED"); text != nullptr && *text != '\0') {
    seed = std::strtoull(text, nullptr, 10);
  } else {
    std::random_device device;
    seed = (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }
  std::printf("seed %llu (replay with DROVMERE_TEST_SEED=%llu)\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  return seed;
}

}  // namespace drovmere
