#include "plugin/editor/control_values.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"

namespace drovmere {

namespace {

const Param& host_param(const SynthParams& params, const FaceControl& control) {
  const Param* param = params.param_by_id(control.id);
  if (param == nullptr) fatal_stop("the face has no parameter for " + control.id);
  return *param;
}

}  // namespace

double control_plain_value(const SynthParams& params, const FaceControl& control) {
  const double v = host_param(params, control).normalised();
  if (control.kind == ControlKind::switch_) {
    // A switch without options has only the one position 0.
    const double last = static_cast<double>(std::max<std::size_t>(control.options.size(), 1) - 1);
    return round_half_away(last * v);
  }
  return control.min + (control.max - control.min) * std::pow(std::clamp(v, 0.0, 1.0), 1.0 / control.skew);
}

ControlValues build_control_values(const SynthParams& params, const PlateLayout& layout) {
  ControlValues values;
  values.reserve(layout.modules.size());
  for (const ModuleLayout& module : layout.modules) {
    std::vector<double>& row = values.emplace_back();
    row.reserve(module.face_controls.size());
    for (const FaceControl& control : module.face_controls) row.push_back(control_plain_value(params, control));
  }
  return values;
}

ControlReadings::ControlReadings(const SynthParams& params, const PlateLayout& layout) {
  for (const ModuleLayout& module : layout.modules) {
    for (const FaceControl& control : module.face_controls) {
      const Param& param = host_param(params, control);
      params_.push_back(&param);
      plains_.push_back(param.plain());
    }
  }
}

bool ControlReadings::hold() const noexcept {
  for (std::size_t i = 0; i < params_.size(); ++i) {
    // Compared as bits: a NaN that stays counts as held.
    const float now = params_[i]->plain();
    if (std::memcmp(&now, &plains_[i], sizeof now) != 0) return false;
  }
  return true;
}

}  // namespace drovmere
