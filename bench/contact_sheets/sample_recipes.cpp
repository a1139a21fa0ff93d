#include "bench/contact_sheets/sample_recipes.hpp"

#include "plugin/face/plate/control_painter.hpp"

namespace drovmere::sheets {

BoxStyle knob_cap_style(const RoundedBox& box, bool pressed) {
  return face_recipe(box, ControlFlags{0, static_cast<std::uint8_t>(pressed ? 1 : 0), 0});
}

}  // namespace drovmere::sheets
