#include "framework/params/param_setter.hpp"

#include "core/base/check.hpp"

namespace drovmere {

QueuedParamSetter::QueuedParamSetter(std::vector<Param*> params)
    : slots_(std::make_unique<Slot[]>(params.size())), count_(params.size()) {
  for (std::size_t i = 0; i < count_; ++i) {
    DROVMERE_CHECK(params[i] != nullptr);
    slots_[i].param = params[i];
  }
}

QueuedParamSetter::Slot& QueuedParamSetter::slot_of(const Param& param) {
  // At most a few dozen parameters: a linear search is fine off the audio path.
  for (std::size_t i = 0; i < count_; ++i) {
    if (slots_[i].param == &param) return slots_[i];
  }
  check_failed("the parameter belongs to this setter", __FILE__, __LINE__);
}

void QueuedParamSetter::begin_set(Param& param) {
  Slot& slot = slot_of(param);
  DROVMERE_CHECK(!slot.changing);
  slot.changing = true;
}

void QueuedParamSetter::set_normalised(Param& param, float normalised) {
  Slot& slot = slot_of(param);
  // A value set outside begin_set/end_set is a fault of the caller.
  DROVMERE_CHECK(slot.changing);
  slot.normalised.store(normalised, std::memory_order_relaxed);
  // Release: the value above is visible to the audio thread that sees the flag.
  slot.pending.store(true, std::memory_order_release);
  if (at_once_.load(std::memory_order_acquire)) {
    std::lock_guard lock(apply_mutex_);
    apply_pending();
  }
}

void QueuedParamSetter::end_set(Param& param) {
  Slot& slot = slot_of(param);
  DROVMERE_CHECK(slot.changing);
  slot.changing = false;
}

void QueuedParamSetter::apply_pending() noexcept {
  // A few dozen flag reads per block; cheaper than keeping a shared count exact.
  for (std::size_t i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    // Taking the flag (acquire) makes the value stored before it visible; a
    // value stored after this sets the flag again and is applied after the
    // next block.
    if (!slot.pending.load(std::memory_order_relaxed)) continue;
    if (!slot.pending.exchange(false, std::memory_order_acquire)) continue;
    slot.param->set_normalised(slot.normalised.load(std::memory_order_relaxed));
  }
}

void QueuedParamSetter::apply_at_once() {
  at_once_.store(true, std::memory_order_release);
  std::lock_guard lock(apply_mutex_);
  apply_pending();
}

bool QueuedParamSetter::has_pending() const noexcept {
  for (std::size_t i = 0; i < count_; ++i) {
    if (slots_[i].pending.load(std::memory_order_acquire)) return true;
  }
  return false;
}

}  // namespace drovmere
