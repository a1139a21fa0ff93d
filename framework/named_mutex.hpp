#pragma once
// A mutex with a name that remembers when a holder unwound by an exception.
//
// Shared state guarded by a named lock may be half-updated when its holder
// throws; later holders must not trust it. `lock()` stops the program with the
// lock's name when it finds the mutex poisoned; `try_lock_unpoisoned()` lets
// the few callers that have a fallback (read as empty, skip this frame) carry
// on instead. Never taken on the audio thread.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace drovmere {

class NamedMutex {
 public:
  explicit NamedMutex(std::string name) : name_(std::move(name)) {}
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Holds the mutex; marks it poisoned when released during stack unwinding
  // that started after the guard was taken.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(other.owner_), exceptions_at_lock_(other.exceptions_at_lock_) {
      other.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_at_lock_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
      owner_->mutex_.unlock();
    }

   private:
    friend class NamedMutex;
    explicit Guard(NamedMutex& owner)
        : owner_(&owner), exceptions_at_lock_(std::uncaught_exceptions()) {}
    NamedMutex* owner_;
    int exceptions_at_lock_;
  };

  // Blocks until held. A poisoned mutex stops the program with its name.
  [[nodiscard]] Guard lock();

  // Blocks until held; returns nothing (and releases) when poisoned.
  [[nodiscard]] std::optional<Guard> try_lock_unpoisoned();

  [[nodiscard]] bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }
  [[nodiscard]] std::string_view name() const noexcept { return name_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::string name_;
};

}  // namespace drovmere
