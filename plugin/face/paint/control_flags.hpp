#pragma once
// The state of one control tile as the editor hands it to the painters.

#include <cstdint>

namespace drovmere {

// Three flags, each 0 or 1, in this order.
struct ControlFlags {
  std::uint8_t hovered = 0;  // the pointer is over the control, or a press on it is in progress
  std::uint8_t pressed = 0;  // the control is being dragged
  std::uint8_t focused = 0;  // the control has the keyboard focus; its focus ring shows
  friend bool operator==(const ControlFlags&, const ControlFlags&) = default;
};

}  // namespace drovmere
