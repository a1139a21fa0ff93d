#pragma once
// A fixed-capacity single-producer, single-consumer ring of trivially
// copyable slots, split into a writing end and a reading end.
//
// Each end may live on a different thread; neither end ever blocks, locks or
// allocates after creation. The writer copies a value into its slot and only
// then publishes it; the reader copies a slot out and only then hands the
// slot back, so a value is never seen half-written. The ring holds exactly
// the capacity it was created with. A batch push is all-or-nothing: it checks
// the free room once and then publishes its values one by one, so the reader
// may take the front of a batch before the rest.
//
// Positions are 64-bit counts of values ever written and read; they never
// wrap in practice (2^64 pushes), and their difference is the number waiting.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

namespace drovmere {

template <typename T>
class SpscRing {
  static_assert(std::is_trivially_copyable_v<T>, "slots are copied in and out whole");

  // The shared part: the slots and the two published positions. Each position
  // sits on its own cache line so the two threads do not fight over one line.
  struct Shared {
    explicit Shared(std::size_t slot_count) : capacity(slot_count), slots(std::make_unique<T[]>(slot_count)) {}

    alignas(64) std::atomic<std::uint64_t> written{0};
    alignas(64) std::atomic<std::uint64_t> read{0};
    alignas(64) const std::size_t capacity;
    const std::unique_ptr<T[]> slots;
  };

 public:
  // The producer's end. Move-only; one thread (or one lock holder) at a time.
  class Writer {
   public:
    Writer(Writer&&) noexcept = default;
    Writer& operator=(Writer&&) noexcept = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Slots in the whole ring.
    [[nodiscard]] std::size_t capacity() const noexcept { return shared_->capacity; }

    // Slots free right now, after refreshing the view of the reader's position.
    // Any thread that holds this end; noexcept, lock-free.
    [[nodiscard]] std::size_t free_slots() noexcept {
      read_seen_ = shared_->read.load(std::memory_order_acquire);
      return shared_->capacity - static_cast<std::size_t>(written_ - read_seen_);
    }

    // Writes one value; false (and nothing written) when the ring is full.
    // Safe on the audio thread: noexcept, no lock, no allocation.
    bool try_push(const T& value) noexcept {
      if (written_ - read_seen_ >= shared_->capacity && free_slots() == 0) return false;
      publish(value);
      return true;
    }

    // Writes every value in order, or none when fewer slots are free than
    // values given. Safe on any thread that holds this end.
    bool try_push_all(std::span<const T> values) noexcept {
      if (free_slots() < values.size()) return false;
      for (const T& value : values) publish(value);
      return true;
    }

   private:
    friend class SpscRing;
    explicit Writer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    void publish(const T& value) noexcept {
      shared_->slots[written_ % shared_->capacity] = value;
      ++written_;
      shared_->written.store(written_, std::memory_order_release);
    }

    std::shared_ptr<Shared> shared_;
    std::uint64_t written_ = 0;    // this end's own count, published after each value
    std::uint64_t read_seen_ = 0;  // the reader's position as last seen
  };

  // The consumer's end. Move-only; one thread (or one lock holder) at a time.
  class Reader {
   public:
    Reader(Reader&&) noexcept = default;
    Reader& operator=(Reader&&) noexcept = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Copies the oldest value into `out` and frees its slot; false when the
    // ring is empty (`out` untouched). Safe on the audio thread: noexcept, no
    // lock, no allocation.
    bool try_pop(T& out) noexcept {
      if (written_seen_ == read_) {
        written_seen_ = shared_->written.load(std::memory_order_acquire);
        if (written_seen_ == read_) return false;
      }
      out = shared_->slots[read_ % shared_->capacity];
      ++read_;
      shared_->read.store(read_, std::memory_order_release);
      return true;
    }

    // Values waiting right now. Any thread that holds this end; noexcept.
    [[nodiscard]] std::size_t waiting() noexcept {
      written_seen_ = shared_->written.load(std::memory_order_acquire);
      return static_cast<std::size_t>(written_seen_ - read_);
    }

   private:
    friend class SpscRing;
    explicit Reader(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    std::shared_ptr<Shared> shared_;
    std::uint64_t read_ = 0;          // this end's own count, published after each value
    std::uint64_t written_seen_ = 0;  // the writer's position as last seen
  };

  // Both ends of one ring.
  struct Ends {
    Writer writer;
    Reader reader;
  };

  // Allocates `capacity` slots once (value-initialised) and returns the two
  // ends; the storage lives until both ends are gone. A ring of capacity 0
  // refuses every value. Off the audio thread only.
  [[nodiscard]] static Ends create(std::size_t capacity) {
    auto shared = std::make_shared<Shared>(capacity);
    return {Writer(shared), Reader(shared)};
  }
};

}  // namespace drovmere
