#pragma once
// Changing a control's host parameter from the editor: finding the
// parameter, setting it through the host's parameter setter (begin, set,
// end) and marking the change in its module's readout.
//
// Window thread, inside the frame, with the state held; the GUI handle must
// be set (frames do nothing before it is).

#include <cstdint>
#include <optional>
#include <vector>

#include "framework/params/param.hpp"
#include "framework/params/param_setter.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

// The control `control` of module `module` of the layout.
[[nodiscard]] const FaceControl& face_control_at(const PlateLayout& layout, std::uint64_t module,
                                                 std::uint64_t control);

// The host parameter of a control. A control without one is a fault of the
// program's tables and stops the program with "the face has no parameter
// for <id>".
[[nodiscard]] Param& control_param(SynthParams& params, const FaceControl& control);

// The way from the plate's controls to their host parameters: the layout
// the controls are found in, the parameter set that holds the parameters and
// the host's setter that changes them. A view for one frame, made from the
// editor's view, parameter set and GUI handle.
struct ControlParams {
  const PlateLayout& layout;
  SynthParams& params;
  ParamSetter& setter;
};

// Sets the parameter to a normalised value as one change: begin, set, end.
// While the pointer's gesture `drag` holds this very parameter (its begin
// came at the press and its end comes with the button's release), only the
// value is set, so begin and end stay paired.
void set_param_once(const ControlParams& controls, const ControlDrag& drag, Param& param, float normalised);

// Ends the pointer's gesture, if one is going on, where it stands: its
// parameter's change ends and the gesture is idle (a switch does not step).
// For what sets every parameter while the button may still be held: a patch
// load begins its own change of each parameter, and a parameter's changes
// never overlap.
void end_gesture_where_it_stands(const ControlParams& controls, ControlDrag& drag);

// The module's readout shows this control's value from `now` on.
// `marks` holds one mark per module.
void mark_change(std::vector<std::optional<ChangeMark>>& marks, std::uint64_t module, std::uint64_t control,
                 double now);

}  // namespace drovmere
