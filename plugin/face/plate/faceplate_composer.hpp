#pragma once
// The offline composer: renders every tile of the faceplate - plate bands,
// zoom buttons, readout windows, controls, the strip's tiles and step keys,
// and optionally one tooltip card - for a strip view and a scale, on a
// number of worker threads, and places them into one image the way the
// editor's window shows them. Tests, pictures and benchmarks use it; the
// editor renders the same tiles through its tile cache.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/plate/control_painter.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/plate/mod_rings.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/readout.hpp"

namespace drovmere {

// What the faceplate shows besides its layout and the strip view.
struct FaceplateView {
  std::vector<std::vector<double>> values;        // plain value of [module][control]
  std::vector<std::vector<ControlFlags>> flags;   // [module][control]; missing entries are all clear
  std::vector<std::array<ReadoutLine, 2>> readouts;  // [module]
  std::vector<std::uint8_t> idle;                 // [module]: 1 while the readout shows the idle title
  std::size_t zoom_selected = 0;                  // 0..2: 100 %, 150 %, 200 %
  std::uint8_t zoom_hover_on = 0;
  std::size_t zoom_hovered = 0;
  std::uint8_t zoom_disabled = 0;                 // bit k: button k disabled (its zoom would not fit the screen)
  struct Tooltip {
    std::size_t module = 0;
    std::size_t control = 0;
  };
  std::optional<Tooltip> tooltip;  // the card to show, flipped where it would not fit
};

// The faceplate at rest: every control at its table default, every readout
// idle with its module's title, nothing hovered, the zoom button of the
// scale selected (100 % unless the scale is 1.5 or 2).
[[nodiscard]] FaceplateView resting_view(const PlateLayout& plate, float scale);

// The plain value of the first control with this id, in module order and
// then control order, from values[module][control]; 0 when no control has
// it.
[[nodiscard]] double value_by_id(const PlateLayout& plate, const std::vector<std::vector<double>>& values,
                                 std::string_view id);
// The same over the view's values.
[[nodiscard]] double view_value(const PlateLayout& plate, const FaceplateView& view, std::string_view id);

// The LEDs a control's tile shows: a knob that the first modulation ring with
// its id targets shows that ring over its position (a switch's position is
// value / (options - 1), 0 with fewer than two options); every other control
// gets the absent pattern and derives its LEDs itself.
[[nodiscard]] LedPattern control_leds(const FaceControl& control, double value, const std::vector<ModRing>& rings);

// A part of a tile that the editor renders again by itself: its pixels in
// the tile, its own content key, and which of the things the tile shows in
// parts it holds (bit i: thing i; parts whose pixels meet are one).
struct TilePart {
  PixelRegion pixels;
  std::uint64_t key = 0;
  std::uint64_t members = 0;
  friend bool operator==(const TilePart&, const TilePart&) = default;
};

// One tile to render: its name (as the editor names it) and the renderer.
// The renderer borrows the layout, state and view it was made from.
// The editor also keys each job with its tile's content key, and may have
// it render a region of the tile alone (`part`, whose renderer then gives a
// canvas holding those pixels), with the keys of the parts it brings up to
// date: all of the tile's for a whole tile, those the region holds (one, or
// several that touch) otherwise, and a region's image key (what its pixels
// are made from, 0 for none). The composer leaves these empty.
struct TileJob {
  std::string name;
  std::function<Canvas()> render;
  std::uint64_t key = 0;
  std::optional<PixelRegion> part = std::nullopt;
  std::vector<TilePart> parts = {};
  std::uint64_t image_key = 0;
};

// Every tile of the faceplate in the order the editor visits them: bands,
// zoom buttons, each module's readout window and then its controls, the
// strip's head, settings and step editor, the 16 step keys, the tooltip.
[[nodiscard]] std::vector<TileJob> faceplate_jobs(const PlateLayout& plate, const StripView& state,
                                                  const FaceplateView& view, float scale);

// A rendered tile as bytes: canvas_to_rgba8 of its canvas, its pixel size
// and its origin in plate units. Of a canvas holding a part of its tile,
// the part's bytes and size (the origin stays the tile's).
struct TileImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float origin_x = 0;
  float origin_y = 0;
};
[[nodiscard]] TileImage tile_image(const Canvas& canvas);

// Runs the jobs on `workers` threads (at least 1): the list is cut into
// consecutive chunks of ceil(jobs / workers), each on a thread of its own,
// which renders its jobs in order and turns each canvas into bytes at once
// (so a thread's float canvases are freed and their memory reused as it
// goes); the results come back in job order. An error thrown by a job is
// thrown again here once every thread has ended.
[[nodiscard]] std::vector<TileImage> render_jobs(std::span<const TileJob> jobs, unsigned workers);

// A finished picture: premultiplied RGBA bytes, row-major.
struct FaceplateImage {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Lays the tiles, in order, onto a picture of the plate (round(width ×
// scale) by round(height × scale) pixels): each tile's bytes at its place
// in the plate's pixel grid, pixel (plate_pixel of origin x, plate_pixel of
// origin y) (paint/tile_canvas.hpp), over what lies there
// (premultiplied source-over in bytes, as the window composites textures).
// The picture's rows are shared out among `workers` threads (at least 1);
// the bytes do not depend on how many.
[[nodiscard]] FaceplateImage place_tiles(std::span<const TileImage> tiles, float width, float height, float scale,
                                         unsigned workers);

// All of the above: the whole faceplate as one picture.
[[nodiscard]] FaceplateImage compose_faceplate(const PlateLayout& plate, const StripView& state,
                                               const FaceplateView& view, float scale, unsigned workers);

}  // namespace drovmere
