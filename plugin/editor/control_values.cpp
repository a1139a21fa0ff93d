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

ControlReadings::ControlReadings(const SynthParams& params, const PlateLayout& layout)
    : table_(&params),
      // Before the values: a store after this read moves the count, so the
      // next check compares them all.
      row_stores_seen_(params.row_stores()) {
  std::vector<const Param*> rows;
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) rows.push_back(&params.row_param(i));
  std::sort(rows.begin(), rows.end());
  for (const ModuleLayout& module : layout.modules) {
    for (const FaceControl& control : module.face_controls) {
      const Param& param = host_param(params, control);
      if (!std::binary_search(rows.begin(), rows.end(), &param)) outside_rows_.push_back(params_.size());
      params_.push_back(&param);
      plains_.push_back(param.plain());
    }
  }
}

bool ControlReadings::holds(std::size_t i) const noexcept {
  // Compared as bits: a NaN that stays counts as held.
  const float now = params_[i]->plain();
  return std::memcmp(&now, &plains_[i], sizeof now) == 0;
}

bool ControlReadings::hold() const noexcept {
  const std::uint64_t stores = table_->row_stores();
  if (stores == row_stores_seen_) {
    return std::all_of(outside_rows_.begin(), outside_rows_.end(), [&](std::size_t i) { return holds(i); });
  }
  for (std::size_t i = 0; i < params_.size(); ++i) {
    if (!holds(i)) return false;
  }
  // Every value stored up to `stores` is seen (the count is read with
  // acquire), and each parameter holds what was drawn.
  row_stores_seen_ = stores;
  return true;
}

}  // namespace drovmere
