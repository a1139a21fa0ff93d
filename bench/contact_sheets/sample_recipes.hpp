#pragma once
// A knob's cap for the contact sheets that draw bare wells and caps: the
// control painters' own face_recipe, resting or pressed.

#include "plugin/face/paint/box_painter.hpp"

namespace drovmere::sheets {

BoxStyle knob_cap_style(const RoundedBox& box, bool pressed);

}  // namespace drovmere::sheets
