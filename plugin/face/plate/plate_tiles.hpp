#pragma once
// The plate's own tiles, each rendered into a canvas of its own so that the
// editor re-renders only what changed: plate bands (background, module
// panels, headers, lamps, titles, captions, group rules and the strip's
// static background), control tiles, readout windows, tooltip cards and the
// zoom buttons. Every tile is placed by tile_canvas (paint/tile_canvas.hpp).
//
// The numbers (which modules a band paints, a header's title, a tooltip
// card's size and lines, a zoom button's colours) are pure functions below;
// the renderers only paint them. Every renderer is a pure function of
// read-only layouts; any thread, each building its own canvas. Given a part
// (pixels of its tile), a renderer paints only that part (tile_canvas).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/face/geometry.hpp"
#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/plate/control_painter.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/readout.hpp"

namespace drovmere {

// A plate band covers this much plate height.
inline constexpr float BAND_HEIGHT = 256.0f;
// Tile margins around an element's rectangle: room for its shadows, glows
// and focus ring.
inline constexpr float TILE_MARGIN = 12.0f;  // control tiles and readout windows
inline constexpr float ZOOM_TILE_MARGIN = 20.0f;
inline constexpr float TOOLTIP_TILE_MARGIN = 36.0f;

// Tooltip cards: width, and their distance from the control's cell.
inline constexpr float TOOLTIP_WIDTH = 290.0f;
inline constexpr float TOOLTIP_GAP = 14.0f;
// A card opening right of a cell must end before this x, else it flips left.
inline constexpr float TOOLTIP_RIGHT_LIMIT = 1254.0f;

inline constexpr std::array<std::string_view, 3> ZOOM_LABELS{"100%", "150%", "200%"};

// A module header's title: the module's number in two digits, a middle dot
// and the title, upper-cased ("01 · OSCILLATORS").
[[nodiscard]] std::string header_title(std::uint64_t number, std::string_view title);

// Whether a band whose canvas starts at plate y `origin_y` and covers y0..y1
// paints a module: not when the module starts more than 30 below the band,
// nor when it ends (its drop shadow included) more than 40 above it.
[[nodiscard]] bool band_paints_module(const Rect& module_rect, float origin_y, float y0, float y1) noexcept;

// The rectangle a band's tile is made over (with no margin): the plate's
// full width, from y0 to y1.
[[nodiscard]] constexpr Rect plate_band_rect(float y0, float y1) noexcept { return {0, y0, PLATE_WIDTH, y1 - y0}; }

// The band of the plate from y0 to y1 (the editor passes y1 = y0 +
// BAND_HEIGHT), the plate's full width: the tile over plate_band_rect.
[[nodiscard]] Canvas render_plate_band(const PlateLayout& plate, float scale, float y0, float y1,
                                       const std::optional<PixelRegion>& part = std::nullopt);

// The strip's fixed parts into a band canvas: its rule, block captions and
// unit texts, "CHAIN", the keys panel with its beat dividers, the help lines
// and the flat panel behind the step editor.
void draw_strip_background(Canvas& canvas, const StripLayout& strip);

// The tile of control `index` of the module (below its control count).
[[nodiscard]] Canvas render_control_tile(const ModuleLayout& module, std::size_t index, const LedPattern& leds,
                                         const ControlFlags& flags, float scale, double value,
                                         const std::optional<PixelRegion>& part = std::nullopt);

// The module's readout window with its two lines; line 1 is warm while idle.
[[nodiscard]] Canvas render_readout(const ModuleLayout& module, const std::array<ReadoutLine, 2>& lines,
                                    std::uint8_t idle, float scale,
                                    const std::optional<PixelRegion>& part = std::nullopt);

// The plate rectangle of a readout window's tile that holds every pixel its
// first line can change: the line's READOUT_COLUMNS cells, each with room
// for any glyph of the font, grown by the reach of the line's glow. Outside
// it the tile shows the same whatever the first line says, so a value that
// changes while a control moves renders this part of the tile alone.
[[nodiscard]] Rect readout_line1_area(const ModuleLayout& module) noexcept;

// The plate rectangle of a readout window's two text lines as render_readout
// places them: the window's width, from the first line's top to the second
// line's bottom (each line's whole line box, which holds its glyphs and its
// character cells). A readout shown there is read whole only while all of
// it lies in the view.
[[nodiscard]] Rect readout_lines_box(const Rect& window) noexcept;

// A tooltip card's place, size and lines, plate units: 290 wide, right of
// the cell or, flipped, left of it; its tooltip, range and tip wrapped.
struct TooltipCard {
  float x = 0;
  float y = 0;
  float width = TOOLTIP_WIDTH;
  float height = 0;  // 69 + 20 per tooltip line + 16 per range and tip line
  std::vector<std::string> tooltip_lines;  // size 13, 260 wide
  std::vector<std::string> range_lines;    // size 11, spacing 0.44, 213.34375 wide
  std::vector<std::string> tip_lines;
  float label_x = 0;    // the upper-cased label, right-aligned to x + 275
  float divider_y = 0;  // 10 below the tooltip lines
  float rows_x = 0;     // where the range and tip texts start
  float range_y = 0;
  float tip_y = 0;
};
[[nodiscard]] TooltipCard tooltip_card(const Rect& cell, const FaceControl& control, bool flip);

// Whether a card right of the cell would reach past TOOLTIP_RIGHT_LIMIT, so
// it opens left of the cell instead.
[[nodiscard]] bool tooltip_flips(const Rect& cell) noexcept;

// The tooltip card of control `index` of the module.
[[nodiscard]] Canvas render_tooltip(const ModuleLayout& module, std::size_t index, std::uint8_t flip, float scale);

// A zoom button's fill and border colours (straight) for its state.
struct ZoomButtonLook {
  Rgba fill;
  Rgba border;
  friend bool operator==(const ZoomButtonLook&, const ZoomButtonLook&) = default;
};
[[nodiscard]] ZoomButtonLook zoom_button_look(bool selected, bool hovered) noexcept;

// Where a zoom button's label starts: centred in the box inset by 1, its x
// rounded down to 1/64 (canvas-local like the rectangle).
[[nodiscard]] Point zoom_label_origin(const Rect& rect, std::string_view label) noexcept;

// One zoom button over the canvas-local rectangle. A disabled one looks as a
// disabled strip key does: painted at DISABLED_OPACITY, never lit by hover.
void draw_zoom_button(Canvas& canvas, const Rect& rect, std::string_view label, bool selected, bool hovered,
                      bool disabled = false);

// The three zoom buttons: `selected` (0..2) marked, button `hovered` lit
// while hover_on is set, and button k disabled where bit k of `disabled` is
// set.
[[nodiscard]] Canvas render_zoom_buttons(const PlateLayout& plate, std::size_t selected, std::uint8_t hover_on,
                                         std::size_t hovered, float scale, std::uint8_t disabled = 0);

}  // namespace drovmere
