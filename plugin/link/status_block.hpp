#pragma once
// What the audio thread publishes about its playing state, once per block,
// for the editor to read each frame. Every field is an independent atomic:
// a reader may see fields of two different blocks mixed, each field by itself
// consistent. The audio thread writes with atomic stores, additions and
// compare-and-swap loops; the editor side writes only `rejected_pushes`.

#include <atomic>
#include <cstdint>

namespace drovmere {

struct StatusBlock {
  std::atomic<std::uint64_t> blocks{0};            // audio blocks processed
  std::atomic<std::uint64_t> messages_handled{0};  // link messages handled in total
  std::atomic<std::uint64_t> rejected_pushes{0};   // message batches the ring refused
  std::atomic<std::uint64_t> bar{0};               // bar of the sequencer's playing tick
  // step + pattern * 256 + chain index * 65536, or -1 while the sequencer is
  // not playing or a reference plays.
  std::atomic<std::int64_t> position{-1};
  std::atomic<std::uint32_t> active_voices{0};
  std::atomic<std::uint32_t> sounding_voices{0};
  std::atomic<std::uint32_t> max_active_voices{0};    // never decreases
  std::atomic<std::uint32_t> max_sounding_voices{0};  // never decreases
  std::atomic<std::uint32_t> dropped_param_events{0};
  std::atomic<std::uint32_t> tempo{0};  // thousandths of a beat per minute
  std::atomic<std::uint32_t> meter{0};  // meter unit + meter beats * 256
  std::atomic<std::uint32_t> beat{0};   // beat within the bar
  std::atomic<std::int32_t> transpose{0};  // semitones
  std::atomic<std::uint8_t> running{0};    // 1 while the sequencer runs

  // Raises `field` to `value` unless it already holds more; the maxima only
  // grow. Audio thread; noexcept, lock-free.
  static void raise_to(std::atomic<std::uint32_t>& field, std::uint32_t value) noexcept {
    std::uint32_t seen = field.load(std::memory_order_relaxed);
    while (seen < value &&
           !field.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
  }
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free &&
                  std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<std::int32_t>::is_always_lock_free &&
                  std::atomic<std::uint8_t>::is_always_lock_free,
              "the audio thread must never wait on a status field");

}  // namespace drovmere
