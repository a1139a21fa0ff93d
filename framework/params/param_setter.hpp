#pragma once
// The way the editor (and the patch loader) change parameters: begin a
// change, set one or more normalised values, end the change. The host layer
// decides when the value reaches the parameter object.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/params/param.hpp"

namespace drovmere {

class ParamSetter {
 public:
  virtual ~ParamSetter() = default;
  // Editor thread. A change of `param` starts (a knob grabbed, a patch load).
  virtual void begin_set(Param& param) = 0;
  // Editor thread, between begin_set and end_set of the same parameter.
  virtual void set_normalised(Param& param, float normalised) = 0;
  // Editor thread. The change of `param` is over.
  virtual void end_set(Param& param) = 0;
};

// Writes each value into the parameter at once. For a host that runs no audio
// thread of its own, and for tests.
class ImmediateParamSetter final : public ParamSetter {
 public:
  void begin_set(Param&) override {}
  void set_normalised(Param& param, float normalised) override { param.set_normalised(normalised); }
  void end_set(Param&) override {}
};

// Keeps the latest requested value of each parameter until the audio side
// applies them all after a block, so a parameter never changes in the middle
// of a block. A later request replaces an earlier one that is still pending;
// nothing is ever dropped and nothing grows.
class QueuedParamSetter final : public ParamSetter {
 public:
  // Main thread, before the audio starts. The parameters must outlive the
  // setter; only these can be set through it.
  explicit QueuedParamSetter(std::vector<Param*> params);

  void begin_set(Param& param) override;
  void set_normalised(Param& param, float normalised) override;
  void end_set(Param& param) override;

  // Audio thread, after each block: stores every pending value into its
  // parameter. noexcept; takes no lock and allocates nothing.
  void apply_pending() noexcept;

  // Any thread: whether a value is waiting for `apply_pending`.
  [[nodiscard]] bool has_pending() const noexcept;

  // Once no audio thread will call `apply_pending` again (the audio side has
  // stopped for good): applies what is pending, and from now on every value
  // set reaches its parameter at once, so the editor's changes still take
  // effect. Any thread but the audio thread; once.
  void apply_at_once();

 private:
  struct Slot {
    Param* param = nullptr;
    std::atomic<float> normalised{0.0f};
    std::atomic<bool> pending{false};
    bool changing = false;  // between begin_set and end_set; editor thread only
  };
  [[nodiscard]] Slot& slot_of(const Param& param);

  std::unique_ptr<Slot[]> slots_;
  std::size_t count_;
  std::atomic<bool> at_once_{false};
  // With `at_once_`, the editor thread and the one that switched apply the
  // pending values in turn, so an older value never lands after a newer one.
  std::mutex apply_mutex_;
};

}  // namespace drovmere
