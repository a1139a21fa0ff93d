/*
 * Tests NamedMutex's poisoning rule. A guard released normally leaves the mutex unpoisoned. A
 * guard destroyed by an exception unwinding out of its holder poisons it. A guard taken and
 * dropped inside a destructor during unrelated unwinding does not poison it. Locking a poisoned
 * mutex kills the process with a message holding the mutex's name.
 */
#include "framework/named_mutex.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace drovmere {
namespace {

// The guard dies while the exception leaves the try block, which is the poisoning case; the catch
// swallows the exception so the caller can go on checking.
void throw_while_holding(NamedMutex& m) {
  try {
    auto guard = m.lock();
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
}

TEST(NamedMutex, NormalReleaseLeavesItHealthy) {
  NamedMutex m("preset lock");
  { auto guard = m.lock(); }
  EXPECT_FALSE(m.poisoned());
  EXPECT_TRUE(m.try_lock_unpoisoned().has_value());
}

TEST(NamedMutex, UnwindingHolderPoisonsIt) {
  NamedMutex m("ring lock");
  throw_while_holding(m);
  EXPECT_TRUE(m.poisoned());
  // Once poisoned, try_lock_unpoisoned hands back no guard.
  EXPECT_FALSE(m.try_lock_unpoisoned().has_value());
}

TEST(NamedMutex, GuardTakenDuringUnwindingDoesNotPoison) {
  // A destructor that locks while another exception is already in flight
  // must not poison: the holder itself did not fail.
  NamedMutex m("keys lock");
  struct Locker {
    NamedMutex& m;
    ~Locker() { auto guard = m.lock(); }
  };
  try {
    Locker locker{m};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.poisoned());
}

TEST(NamedMutexDeathTest, PoisonedLockStopsWithItsName) {
  NamedMutex m("patch-file lock");
  throw_while_holding(m);
  EXPECT_DEATH({ auto guard = m.lock(); }, "patch-file lock");
}

}  // namespace
}  // namespace drovmere
