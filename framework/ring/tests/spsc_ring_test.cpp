// The ring on its own: exact capacity whatever it is created with, batches
// taken whole or refused whole, order kept across wrap-arounds, and the two
// ends on two threads (also under ThreadSanitizer).

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "framework/ring/spsc_ring.hpp"

namespace drovmere {
namespace {

using Ring = SpscRing<std::uint32_t>;

#if defined(__SANITIZE_THREAD__)
constexpr std::uint32_t THREADED_VALUES = 50'000;
#else
constexpr std::uint32_t THREADED_VALUES = 2'000'000;
#endif

TEST(SpscRing, HoldsExactlyItsCapacity) {
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{1000}}) {
    SCOPED_TRACE(capacity);
    auto [writer, reader] = Ring::create(capacity);
    EXPECT_EQ(writer.capacity(), capacity);
    for (std::uint32_t i = 0; i < capacity; ++i) ASSERT_TRUE(writer.try_push(i));
    EXPECT_FALSE(writer.try_push(9999));
    EXPECT_EQ(writer.free_slots(), 0u);
    EXPECT_EQ(reader.waiting(), capacity);
    std::uint32_t out = 0;
    ASSERT_TRUE(reader.try_pop(out));
    EXPECT_EQ(out, 0u);
    EXPECT_TRUE(writer.try_push(9999));  // one popped, one more fits
    EXPECT_FALSE(writer.try_push(9999));
  }
}

TEST(SpscRing, CapacityZeroRefusesEverything) {
  auto [writer, reader] = Ring::create(0);
  EXPECT_FALSE(writer.try_push(1));
  const std::array<std::uint32_t, 1> one = {1};
  EXPECT_FALSE(writer.try_push_all(one));
  EXPECT_TRUE(writer.try_push_all({}));  // nothing to write fits
  std::uint32_t out = 7;
  EXPECT_FALSE(reader.try_pop(out));
  EXPECT_EQ(out, 7u);
}

TEST(SpscRing, BatchesAreTakenWholeOrRefusedWhole) {
  struct Case {
    const char* name;
    std::size_t capacity;
    std::size_t already;
    std::size_t batch;
    bool accepted;
  };
  const Case cases[] = {
      {"batch of the whole capacity", 10, 0, 10, true},
      {"one more than the capacity", 10, 0, 11, false},
      {"exactly the free room", 10, 4, 6, true},
      {"one more than the free room", 10, 4, 7, false},
      {"empty batch into a full ring", 10, 10, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [writer, reader] = Ring::create(c.capacity);
    for (std::uint32_t i = 0; i < c.already; ++i) ASSERT_TRUE(writer.try_push(i));
    std::vector<std::uint32_t> batch(c.batch);
    for (std::size_t i = 0; i < c.batch; ++i) batch[i] = static_cast<std::uint32_t>(100 + i);
    EXPECT_EQ(writer.try_push_all(batch), c.accepted);
    const std::size_t expected = c.already + (c.accepted ? c.batch : 0);
    EXPECT_EQ(reader.waiting(), expected);
    // Whatever is waiting comes out in the order it went in.
    for (std::size_t i = 0; i < expected; ++i) {
      std::uint32_t out = 0;
      ASSERT_TRUE(reader.try_pop(out));
      EXPECT_EQ(out, i < c.already ? i : 100 + (i - c.already));
    }
  }
}

TEST(SpscRing, KeepsOrderAcrossWrapArounds) {
  auto [writer, reader] = Ring::create(7);
  std::uint32_t next_in = 0;
  std::uint32_t next_out = 0;
  // Uneven pushes and pops walk the positions past the end many times.
  for (int round = 0; round < 1000; ++round) {
    const int pushes = 1 + round % 5;
    for (int i = 0; i < pushes && writer.try_push(next_in); ++i) ++next_in;
    const int pops = 1 + round % 3;
    std::uint32_t out = 0;
    for (int i = 0; i < pops && reader.try_pop(out); ++i) {
      ASSERT_EQ(out, next_out);
      ++next_out;
    }
  }
  std::uint32_t out = 0;
  while (reader.try_pop(out)) ASSERT_EQ(out, next_out++);
  EXPECT_EQ(next_out, next_in);
  EXPECT_GT(next_in, 7u * 100);
}

// A writer thread and a reader thread: every value arrives once, in order.
TEST(SpscRing, TwoThreadsSeeEveryValueOnceInOrder) {
  auto [writer, reader] = Ring::create(61);
  std::thread producer([&writer] {
    std::uint32_t next = 0;
    while (next < THREADED_VALUES) {
      if (next % 3 == 0 && next + 4 <= THREADED_VALUES) {
        const std::array<std::uint32_t, 4> batch = {next, next + 1, next + 2, next + 3};
        if (writer.try_push_all(batch)) next += 4;
      } else if (writer.try_push(next)) {
        ++next;
      }
    }
  });
  std::uint32_t expected = 0;
  bool in_order = true;
  while (expected < THREADED_VALUES) {
    std::uint32_t out = 0;
    if (!reader.try_pop(out)) continue;
    in_order = in_order && out == expected;
    ++expected;
  }
  producer.join();
  EXPECT_TRUE(in_order);
  std::uint32_t extra = 0;
  EXPECT_FALSE(reader.try_pop(extra));
}

}  // namespace
}  // namespace drovmere
