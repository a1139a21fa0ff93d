#pragma once
// The look of one control tile, as the editor decides it every frame: three
// one-byte flags, 0 or 1, in this order.

#include <cstdint>

namespace drovmere {

struct ControlFlags {
  std::uint8_t hovered = 0;  // the pointer is over the control, or a press on it is in progress
  std::uint8_t pressed = 0;  // the press has moved far enough to become a drag
  std::uint8_t focused = 0;  // the control has the keyboard focus and the focus ring shows

  friend bool operator==(const ControlFlags&, const ControlFlags&) = default;
};

}  // namespace drovmere
