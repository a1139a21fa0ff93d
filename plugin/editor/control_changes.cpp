/*
 * Changes the host parameters behind the plate's controls, keeping each parameter's begin/end
 * calls paired with any pointer gesture in progress, and records which control each module's
 * readout shows. A drag's module and control indices are resolved back through the layout to the
 * parameter each time they are needed.
 */
#include "plugin/editor/control_changes.hpp"

#include <string>

#include "core/base/check.hpp"

namespace drovmere {

const FaceControl& face_control_at(const PlateLayout& layout, std::uint64_t module, std::uint64_t control) {
  // at() throws std::out_of_range for an index outside the layout.
  return layout.modules.at(module).face_controls.at(control);
}

Param& control_param(SynthParams& params, const FaceControl& control) {
  Param* param = params.param_by_id(control.id);
  if (param == nullptr) fatal_stop("the face has no parameter for " + control.id);
  return *param;
}

void set_param_once(const ControlParams& controls, const ControlDrag& drag, Param& param, float normalised) {
  ParamSetter& setter = controls.setter;
  // The parameters are compared by address, so the check holds only when the drag's own control
  // maps to this very Param.
  const bool held_by_gesture =
      drag.phase != DragPhase::idle &&
      &control_param(controls.params, face_control_at(controls.layout, drag.module, drag.control)) == &param;
  if (held_by_gesture) {
    setter.set_normalised(param, normalised);
    return;
  }
  setter.begin_set(param);
  setter.set_normalised(param, normalised);
  setter.end_set(param);
}

void end_gesture_where_it_stands(const ControlParams& controls, ControlDrag& drag) {
  // Returning early on idle means end_set is never sent twice for one gesture.
  if (drag.phase == DragPhase::idle) return;
  controls.setter.end_set(control_param(controls.params, face_control_at(controls.layout, drag.module, drag.control)));
  drag.phase = DragPhase::idle;
}

void mark_change(std::vector<std::optional<ChangeMark>>& marks, std::uint64_t module, std::uint64_t control,
                 double now) {
  // Each module keeps one mark, and a newer change replaces the older one.
  marks.at(module) = ChangeMark{control, now};
}

}  // namespace drovmere
