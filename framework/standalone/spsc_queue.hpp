#pragma once
// A single-producer, single-consumer queue of fixed capacity. Push and pop
// are lock-free and never allocate; a full queue refuses the new item.

#include <atomic>
#include <cstddef>
#include <vector>

namespace drovmere {

template <typename T>
class SpscQueue {
 public:
  // Main thread, before either end is used.
  explicit SpscQueue(std::size_t capacity) : slots_(capacity + 1) {}

  // Producer thread; noexcept. False when full.
  bool push(const T& item) noexcept {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = tail + 1 == slots_.size() ? 0 : tail + 1;
    if (next == head_.load(std::memory_order_acquire)) return false;
    slots_[tail] = item;
    tail_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer thread; noexcept. False when empty.
  bool pop(T& item) noexcept {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_.load(std::memory_order_acquire)) return false;
    item = slots_[head];
    head_.store(head + 1 == slots_.size() ? 0 : head + 1, std::memory_order_release);
    return true;
  }

  [[nodiscard]] std::size_t capacity() const noexcept { return slots_.size() - 1; }

 private:
  std::vector<T> slots_;  // one slot stays free to tell full from empty
  alignas(64) std::atomic<std::size_t> head_{0};
  alignas(64) std::atomic<std::size_t> tail_{0};
};

}  // namespace drovmere
