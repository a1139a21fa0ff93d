/*
 * Finds the rectangles that a moving playing position can repaint, for a given layout and state:
 * the lamps of the head's pattern and page keys, the status window, the chain window's letters and
 * one step key's lamp. Each function reads only its arguments, so the functions can be called in
 * any order. status_slabs does the real work. It turns the status window into head-tile pixels and
 * records the pixels of every character cell. It then cuts the window into column slabs and lists,
 * for each slab, the cells whose pixels meet it.
 */
#include "plugin/face/strip/strip_parts.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/parts/button.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_tiles.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {

std::vector<Rect> head_lamp_areas(const StripLayout& layout, const StripView& state) {
  std::vector<Rect> areas;
  for (const StripKey& key : head_keys(state)) {
    const StripRegion::Code code = key.action.code;
    // Only pattern and page keys get a lamp area; every other head key is skipped, so the result
    // follows the order of those keys in head_keys.
    if (code != StripRegion::select_pattern && code != StripRegion::select_page) continue;
    // Where draw_button puts the lamp, in plate units (an origin of 0).
    const ButtonLook look = button_look(region_or_stop(layout, key.action), 0.0f, 0.0f, key.label, key.lamp,
                                        key.spaced, key.gap, key.colour, key.flags);
    // The look is built at origin 0, so the lamp position is relative to the key's region.
    areas.push_back(lamp_area(look.lamp_x, look.lamp_y));
  }
  return areas;
}

Rect status_window_area(const StripLayout& layout, const std::array<WindowLine, 2>& status) {
  return text_window_area(layout.status_window, status, STATUS_INSET, STATUS_INDENT, STATUS_Y_OFFSET, STATUS_COLUMNS);
}

std::vector<StatusSlab> status_slabs(const StripLayout& layout, const std::array<WindowLine, 2>& status, float scale) {
  const auto pixels_of = [&](const Rect& area) {
    return tile_pixels_of(layout.head_rect, HEAD_TILE_MARGIN, scale, area);
  };
  const PixelRegion whole = pixels_of(status_window_area(layout, status));
  // If the window covers no pixels of the head tile at this scale, there is nothing to slice, so
  // no slabs are returned.
  if (whole.empty()) return {};
  // Every character's pixels, as its columns' areas.
  struct Placed {
    StatusCell cell;
    PixelRegion pixels;
  };
  std::vector<Placed> placed;
  for (std::size_t l = 0; l < status.size(); ++l) {
    // A short line still covers STATUS_COLUMNS cells, so a longer text later on stays inside
    // listed cells: 9 characters give 15 columns, and 20 give 20.
    const std::size_t columns = std::max(char_count(status[l].text), STATUS_COLUMNS);
    // Line and column are stored as uint8_t, so a column index above 255 could not be kept.
    if (columns > 255) fatal_stop("status line too long");
    for (std::size_t c = 0; c < columns; ++c) {
      const Rect area = text_window_cell_area(layout.status_window, status, STATUS_INSET, STATUS_INDENT,
                                              STATUS_Y_OFFSET, l, c);
      placed.push_back({{static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(c)}, pixels_of(area)});
    }
  }
  const float advance = FONT_ADVANCE_EM * status[0].size * scale;
  // This is the smallest slab width that keeps the count at or below STATUS_SLABS_MAX. A 500-pixel
  // window gives (500+47)/48 = 11, so an advance of 7.8 pixels (ceil 8) loses to 11 and yields 46
  // slabs.
  const std::uint32_t fewest = (whole.width() + STATUS_SLABS_MAX - 1) / STATUS_SLABS_MAX;
  const std::uint32_t step =
      std::max({saturate_cast<std::uint32_t>(std::ceil(advance)), fewest, std::uint32_t{1}});
  std::vector<StatusSlab> slabs;
  for (std::uint32_t x = whole.x0; x < whole.x1; x += step) {
    // The last slab is clipped to whole.x1, so it may be narrower than step.
    StatusSlab slab{{x, whole.y0, std::min(x + step, whole.x1), whole.y1}, {}};
    for (const Placed& p : placed) {
      // A cell whose pixels straddle a slab edge is listed in both slabs.
      if (!intersect(p.pixels, slab.pixels).empty()) slab.cells.push_back(p.cell);
    }
    slabs.push_back(std::move(slab));
  }
  return slabs;
}

Rect chain_letters_area(const StripLayout& layout, const StripView& state) {
  return chain_window_area(layout.chain_box, state.sequence);
}

Rect step_lamp_area(const StripLayout& layout, std::size_t k) {
  // An index past the layout's step keys stops the program rather than reading beyond the vector.
  if (k >= layout.step_keys.size()) fatal_stop("step key beyond the page");
  const Rect& key = layout.step_keys[k];
  // The lamp sits STEP_LAMP_X in from the key's left edge, at the key's top.
  return lamp_area(key.x + STEP_LAMP_X, key.y);
}

}  // namespace drovmere
