/*
 * Both ways of taking the mutex check poisoning only once it is held, and release it before
 * stopping or returning nothing.
 */
#include "framework/named_mutex.hpp"

#include "core/base/check.hpp"

namespace drovmere {

NamedMutex::Guard NamedMutex::lock() {
  mutex_.lock();
  if (poisoned()) {
    mutex_.unlock();
    fatal_stop(name_);
  }
  return Guard(*this);
}

std::optional<NamedMutex::Guard> NamedMutex::try_lock_unpoisoned() {
  mutex_.lock();
  if (poisoned()) {
    mutex_.unlock();
    return std::nullopt;
  }
  return Guard(*this);
}

}  // namespace drovmere
