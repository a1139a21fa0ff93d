#pragma once
// The host's parameter setter as one frame's input reaches it: every call
// goes on to the host's setter unchanged, and the frame learns whether it
// set a value. A host may apply a value only after the audio side's next
// block, so the frame that set it still reads (and draws) the old one; it
// then asks for the next frame at once.
//
// Window thread, for the length of one frame.

#include "framework/params/param_setter.hpp"

namespace drovmere {

class NotingParamSetter final : public ParamSetter {
 public:
  // `host` must outlive this setter.
  explicit NotingParamSetter(ParamSetter& host) noexcept : host_(&host) {}

  void begin_set(Param& param) override;
  void set_normalised(Param& param, float normalised) override;
  void end_set(Param& param) override;

  // Whether a value was set through this setter.
  [[nodiscard]] bool any_set() const noexcept { return any_set_; }

 private:
  ParamSetter* host_;
  bool any_set_ = false;
};

}  // namespace drovmere
