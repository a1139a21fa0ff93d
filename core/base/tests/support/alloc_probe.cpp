// Counting replacements of the global allocation functions. Each thread
// counts its own calls in a thread-local counter (constant-initialised, so
// reading it never allocates). The counters are atomics so that another
// thread may read them; only their own thread writes them, so a plain load
// and store count without a locked instruction.

#include "core/base/tests/support/alloc_probe.hpp"

#include <cstdlib>
#include <new>

namespace {

// constinit gives a constant initialiser, so the first touch from inside operator new cannot
// itself allocate.
constinit thread_local std::atomic<std::uint64_t> allocations{0};
constinit thread_local std::atomic<std::uint64_t> deallocations{0};

// A plain load and store replaces fetch_add. A reader on another thread sees either the old or the
// new count, never a torn value.
void count(std::atomic<std::uint64_t>& counter) noexcept {
  counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void* counted_allocate(std::size_t size) noexcept {
  count(allocations);
  // A zero-byte request asks for 1 byte: malloc(0) may return null, which allocate_or_throw would
  // turn into bad_alloc.
  return std::malloc(size == 0 ? 1 : size);
}

void* counted_allocate_aligned(std::size_t size, std::align_val_t alignment) noexcept {
  count(allocations);
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded);
}

void counted_free(void* p) noexcept {
  // Deleting null is not counted, so every counted deallocation pairs with a counted allocation.
  if (p == nullptr) return;
  count(deallocations);
  std::free(p);
}

void* allocate_or_throw(std::size_t size) {
  void* p = counted_allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_aligned_or_throw(std::size_t size, std::align_val_t alignment) {
  void* p = counted_allocate_aligned(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace drovmere::test {

std::uint64_t thread_allocation_count() noexcept { return allocations.load(std::memory_order_relaxed); }
std::uint64_t thread_deallocation_count() noexcept { return deallocations.load(std::memory_order_relaxed); }
// The result refers to the calling thread's own counters. It stays valid only while that thread
// lives.
ThreadCounts thread_counts() noexcept { return {allocations, deallocations}; }

}  // namespace drovmere::test

// All eight new forms share the same counter. The throwing forms raise bad_alloc on null, and the
// nothrow forms return null.
void* operator new(std::size_t size) { return allocate_or_throw(size); }
void* operator new[](std::size_t size) { return allocate_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned_or_throw(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned_or_throw(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return counted_allocate_aligned(size, alignment);
}

// Every delete form ignores its size and alignment arguments and calls free, which releases memory
// from both malloc and aligned_alloc.
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { counted_free(p); }
