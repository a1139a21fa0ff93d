#pragma once
// What the window shows and how: the plate layout and the content key of
// what it was made from, the scroll offset and the scrollbar's grab, the tile
// textures, and the control tiles' flags. Window thread only.

#include <cstdint>
#include <optional>
#include <utility>

#include "plugin/editor/control_flags.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/editor_types.hpp"
#include "plugin/editor/tile_cache.hpp"
#include "plugin/face/plate/mod_rings.hpp"
#include "plugin/face/plate/plate_layout.hpp"

namespace drovmere {

// The controls' values and the modulation rings a frame made, with the
// parameters' plain values they were made from and the layout's key: a
// frame that finds the same takes them as they are.
struct ControlsRead {
  std::uint64_t layout_key = 0;
  ControlReadings readings;
  ControlValues values;
  std::vector<ModRing> rings;
};

struct EditorView {
  // The view of a plate laid out as `layout`: scrolled to its top, no tile
  // made yet, every control's flags clear.
  explicit EditorView(PlateLayout layout_in)
      : layout(std::move(layout_in)), control_flags(clear_control_flags(layout)) {}

  PlateLayout layout;
  std::uint64_t layout_key = 0;  // content key of the inputs `layout` was made from
  float scroll = 0.0f;           // vertical offset, plate units; whole units after a frame
  std::optional<ScrollGrab> scroll_grab;
  TileCache tiles;
  ControlFlagTable control_flags;  // per module of `layout`, one per control placement
  std::optional<ControlsRead> controls_read;  // the latest frame's
};

}  // namespace drovmere
