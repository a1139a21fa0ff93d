#pragma once
// Allocation probe for tests: the test executable's global operator new and
// delete are replaced by counting versions (per thread), so a test can show
// that a stretch of code allocated and freed nothing:
//
//   drovmere::test::AllocationProbe probe;
//   engine.process(left, right);
//   EXPECT_EQ(probe.allocations(), 0u);
//
// Link the object library drovmere_alloc_probe into the test to get the
// replacement. Counts cover operator new and delete in every form; memory
// taken with malloc directly is not seen.

#include <atomic>
#include <cstdint>

namespace drovmere::test {

// Allocations and deallocations made so far by the calling thread.
[[nodiscard]] std::uint64_t thread_allocation_count() noexcept;
[[nodiscard]] std::uint64_t thread_deallocation_count() noexcept;

// The calling thread's counts, for another thread to read while this one
// lives: a test reads a thread's counts across a stretch that runs none of
// the test's code on it (a backend's own work between blocks).
struct ThreadCounts {
  const std::atomic<std::uint64_t>& allocations;
  const std::atomic<std::uint64_t>& deallocations;
};
[[nodiscard]] ThreadCounts thread_counts() noexcept;

// Remembers the calling thread's counts at construction; reports what the
// same thread allocated and freed since.
class AllocationProbe {
 public:
  AllocationProbe() noexcept
      : allocations_at_start_(thread_allocation_count()),
        deallocations_at_start_(thread_deallocation_count()) {}

  [[nodiscard]] std::uint64_t allocations() const noexcept {
    return thread_allocation_count() - allocations_at_start_;
  }
  [[nodiscard]] std::uint64_t deallocations() const noexcept {
    return thread_deallocation_count() - deallocations_at_start_;
  }

 private:
  std::uint64_t allocations_at_start_;
  std::uint64_t deallocations_at_start_;
};

}  // namespace drovmere::test
