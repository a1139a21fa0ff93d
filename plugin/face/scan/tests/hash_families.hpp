#pragma once
// What the hash tests of the scan converter and the painters share: seeded
// numbers that are the same on every platform, a running 64-bit hash, and
// the check of each family's hash against the value recorded for it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/base/numeric.hpp"

namespace drovmere::testing {

// Seeded numbers from splitmix64.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull) {}
  std::uint64_t next() {
    state_ += 0x9E3779B97F4A7C15ull;
    return splitmix64_finalise(state_);
  }
  // Uniform in [a, b), on a 1/2^24 grid of the span.
  float uniform(float a, float b) {
    return a + (b - a) * static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
  }
  int integer(int a, int b) { return a + static_cast<int>(next() % static_cast<std::uint64_t>(b - a + 1)); }
  bool coin() { return (next() & 1) != 0; }
  // Uniform, then rounded to a quarter.
  float quarter(float a, float b) { return std::round(uniform(a, b) * 4.0f) / 4.0f; }

 private:
  std::uint64_t state_;
};

// A hash of 64-bit words, each mixed in by splitmix64, and how many items
// (masks, canvases) went in.
class RunningHash {
 public:
  explicit RunningHash(std::uint64_t seed) : h_(seed) {}
  void mix(std::uint64_t w) { h_ = splitmix64(h_ ^ w); }
  void count_item() { ++count_; }
  [[nodiscard]] std::uint64_t value() const { return h_; }
  [[nodiscard]] int count() const { return count_; }

 private:
  std::uint64_t h_;
  int count_ = 0;
};

// One family of a hash test: what feeds the hash, and the value recorded.
template <typename Hash>
struct HashFamily {
  const char* name;
  void (*feed)(Hash&);
  std::uint64_t expected;
};

// Feeds each family into a fresh hash and expects the recorded value (and at
// least `min_items` items). With the environment variable `print_variable`
// set, prints the values found, for recording them.
template <typename Hash, std::size_t N>
void expect_recorded_hashes(const HashFamily<Hash> (&families)[N], const char* print_variable, int min_items) {
  const bool print = std::getenv(print_variable) != nullptr;
  for (const HashFamily<Hash>& f : families) {
    SCOPED_TRACE(f.name);
    Hash h;
    f.feed(h);
    if (print) {
      std::printf("%-22s 0x%016llXull  %d items\n", f.name, static_cast<unsigned long long>(h.value()), h.count());
    }
    EXPECT_GE(h.count(), min_items);
    EXPECT_EQ(h.value(), f.expected) << std::hex << "0x" << h.value();
  }
}

}  // namespace drovmere::testing
