/*
 * Each call is forwarded to the host's setter; only set_normalised raises the flag, so begin and
 * end calls alone never count as a set value.
 */
#include "plugin/editor/noting_setter.hpp"

namespace drovmere {

void NotingParamSetter::begin_set(Param& param) { host_->begin_set(param); }

void NotingParamSetter::set_normalised(Param& param, float normalised) {
  host_->set_normalised(param, normalised);
  any_set_ = true;
}

void NotingParamSetter::end_set(Param& param) { host_->end_set(param); }

}  // namespace drovmere
