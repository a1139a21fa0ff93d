/*
 * Builds the whole faceplate picture in three stages. faceplate_jobs lists one render closure per
 * tile: plate bands, zoom buttons, each module's readout and controls, the sequencer strip's parts
 * and an optional tooltip. render_jobs runs the closures on worker threads into RGBA8 tiles.
 * place_tiles composites the tiles in list order onto one premultiplied image. FaceplateView
 * carries the per-module values, flags, readouts and idle bytes the jobs read, and resting_view
 * makes one from default values. The closures hold references to the plate, strip state and view,
 * so these must outlive rendering.
 */
#include "plugin/face/plate/faceplate_composer.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>

#include "core/base/numeric.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/plate/control_geometry.hpp"
#include "plugin/face/plate/mod_rings.hpp"
#include "plugin/face/plate/plate_tiles.hpp"
#include "plugin/face/strip/strip_tiles.hpp"

namespace drovmere {
namespace {

// The zoom choice a scale stands for, when it is one of them.
std::size_t zoom_index(float scale) noexcept {
  // Exact float equality: only 1.5 and 2.0 select zoom choices 1 and 2. Any other scale, 1.25 for
  // example, falls back to 0.
  if (scale == 1.5f) return 1;
  if (scale == 2.0f) return 2;
  return 0;
}

// Premultiplied source-over of one byte: s + d × (255 − source alpha) / 255,
// rounded to the nearest byte.
std::uint8_t over(std::uint8_t s, std::uint8_t d, std::uint8_t sa) noexcept {
  // Example: s = 100, d = 200, sa = 128 gives (200 × 127 + 127) / 255 = 100, then 100 + 100 = 200.
  // The min only guards inputs that are not really premultiplied.
  const unsigned v = s + (d * (255u - sa) + 127u) / 255u;
  return static_cast<std::uint8_t>(std::min(v, 255u));
}

}  // namespace

FaceplateView resting_view(const PlateLayout& plate, float scale) {
  // The vectors are built in parallel, one entry per module, with every control at its default
  // value and every module marked idle.
  FaceplateView view;
  for (const ModuleLayout& module : plate.modules) {
    std::vector<double> values;
    for (const FaceControl& control : module.face_controls) values.push_back(control.default_value);
    view.values.push_back(std::move(values));
    // Each control gets value-initialised ControlFlags, which means not hovered, pressed or
    // focused.
    view.flags.emplace_back(module.face_controls.size());
    view.readouts.push_back(idle_readout(module.title));
    view.idle.push_back(1);
  }
  view.zoom_selected = zoom_index(scale);
  return view;
}

double value_by_id(const PlateLayout& plate, const std::vector<std::vector<double>>& values, std::string_view id) {
  // Modules are walked in order and the first control with a matching id wins. A values table
  // shorter than the plate limits the search, and no match gives 0.0.
  for (std::size_t m = 0; m < plate.modules.size() && m < values.size(); ++m) {
    const std::vector<FaceControl>& controls = plate.modules[m].face_controls;
    for (std::size_t i = 0; i < controls.size() && i < values[m].size(); ++i) {
      if (controls[i].id == id) return values[m][i];
    }
  }
  return 0.0;
}

double view_value(const PlateLayout& plate, const FaceplateView& view, std::string_view id) {
  return value_by_id(plate, view.values, id);
}

LedPattern control_leds(const FaceControl& control, double value, const std::vector<ModRing>& rings) {
  const auto ring = std::find_if(rings.begin(), rings.end(), [&](const ModRing& r) { return r.target == control.id; });
  if (ring == rings.end()) return absent_led_pattern();
  double position = 0.0;
  // A switch maps its value onto 0..1 over its options. Example: 5 options and value 2 give 0.5.
  // With fewer than 2 options the position stays 0, which avoids dividing by zero.
  if (control.kind == ControlKind::switch_) {
    if (control.options.size() >= 2) position = value / static_cast<double>(control.options.size() - 1);
  } else {
    position = travel_fraction(control, value);
  }
  return led_pattern(ring->range, position);
}

std::vector<TileJob> faceplate_jobs(const PlateLayout& plate, const StripView& state, const FaceplateView& view,
                                    float scale) {
  std::vector<TileJob> jobs;
  // Bands cover the plate in BAND_HEIGHT steps, and the last one may reach past plate.height.
  for (std::size_t band = 0; static_cast<float>(band) * BAND_HEIGHT < plate.height; ++band) {
    const float top = static_cast<float>(band) * BAND_HEIGHT;
    jobs.push_back({"band" + std::to_string(band),
                    [&plate, scale, top] { return render_plate_band(plate, scale, top, top + BAND_HEIGHT); }});
  }
  jobs.push_back({"zoom", [&plate, &view, scale] {
                    return render_zoom_buttons(plate, view.zoom_selected, view.zoom_hover_on, view.zoom_hovered, scale,
                                               view.zoom_disabled);
                  }});

  // The rings are computed once from the view's values and then matched to each control by target
  // id.
  const std::vector<ModRing> rings =
      mod_rings([&](std::string_view id) { return view_value(plate, view, id); });
  for (std::size_t m = 0; m < plate.modules.size(); ++m) {
    const ModuleLayout& module = plate.modules[m];
    // A view with fewer modules than the plate falls back to the idle readout and idle = 1, like a
    // resting view.
    const std::array<ReadoutLine, 2> lines = m < view.readouts.size() ? view.readouts[m] : idle_readout(module.title);
    const std::uint8_t idle = m < view.idle.size() ? view.idle[m] : 1;
    jobs.push_back({"r" + std::to_string(m),
                    [&module, lines, idle, scale] { return render_readout(module, lines, idle, scale); }});
    for (std::size_t i = 0; i < module.face_controls.size(); ++i) {
      const FaceControl& control = module.face_controls[i];
      // Missing values or flags fall back to the control's default value and to all-zero flags.
      const double value = m < view.values.size() && i < view.values[m].size() ? view.values[m][i]
                                                                                 : control.default_value;
      const ControlFlags flags =
          m < view.flags.size() && i < view.flags[m].size() ? view.flags[m][i] : ControlFlags{};
      const LedPattern leds = control_leds(control, value, rings);
      // The closure captures the value, LEDs and flags by copy and only the module by reference.
      jobs.push_back({"c" + std::to_string(m) + "-" + std::to_string(i), [&module, i, leds, flags, scale, value] {
                        return render_control_tile(module, i, leds, flags, scale, value);
                      }});
    }
  }

  // The strip's moving parts, when the plate has the sequencer module.
  const bool has_strip = std::any_of(plate.modules.begin(), plate.modules.end(),
                                     [](const ModuleLayout& m) { return m.id == "sequencer"; });
  // The strip jobs are only added when some module has the id "sequencer". They read the strip
  // layout and state by reference.
  if (has_strip) {
    const StripLayout& strip = plate.strip_layout;
    jobs.push_back({"head", [&strip, &state, scale] { return render_strip_head(strip, state, scale); }});
    jobs.push_back({"sets", [&strip, &state, scale] { return render_strip_settings(strip, state, scale); }});
    jobs.push_back({"editor", [&strip, &state, scale] { return render_step_editor(strip, state, scale); }});
    for (std::size_t k = 0; k < strip.step_keys.size(); ++k) {
      jobs.push_back({"step" + std::to_string(k),
                      [&strip, &state, k, scale] { return render_step_key(strip, state, k, scale); }});
    }
  }

  // The tooltip indices are checked against the plate before use, so a stale tooltip in the view
  // is ignored.
  if (view.tooltip && view.tooltip->module < plate.modules.size() &&
      view.tooltip->control < plate.modules[view.tooltip->module].face_controls.size()) {
    const ModuleLayout& module = plate.modules[view.tooltip->module];
    const std::size_t index = view.tooltip->control;
    const bool flip = tooltip_flips(module.placements[index].cell);
    // The flip state is part of the job's name, so the two variants of the same tooltip get
    // different names.
    jobs.push_back({"tip" + std::to_string(view.tooltip->module) + "-" + std::to_string(index) +
                        (flip ? "-true" : "-false"),
                    [&module, index, flip, scale] { return render_tooltip(module, index, flip ? 1 : 0, scale); }});
  }
  return jobs;
}

TileImage tile_image(const Canvas& canvas) {
  return {canvas_to_rgba8(canvas), canvas.window.width(), canvas.window.height(), canvas.origin_x, canvas.origin_y};
}

std::vector<TileImage> render_jobs(std::span<const TileJob> jobs, unsigned workers) {
  std::vector<TileImage> results(jobs.size());
  if (jobs.empty()) return results;
  const std::size_t threads = std::max(workers, 1u);
  // Jobs are split into contiguous chunks of ceil(n / workers). Example: 10 jobs and 4 workers
  // give a chunk of 3 and four threads covering 0–3, 3–6, 6–9 and 9–10. Zero workers count as one.
  const std::size_t chunk = (jobs.size() + threads - 1) / threads;
  std::vector<std::exception_ptr> errors((jobs.size() + chunk - 1) / chunk);
  {
    std::vector<std::jthread> running;
    running.reserve(errors.size());
    for (std::size_t c = 0; c < errors.size(); ++c) {
      // Each thread writes only its own result slots and its own error slot, so no two threads
      // touch the same element.
      running.emplace_back([&, c] {
        try {
          const std::size_t end = std::min(jobs.size(), (c + 1) * chunk);
          for (std::size_t j = c * chunk; j < end; ++j) results[j] = tile_image(jobs[j].render());
        } catch (...) {
          // After an exception, that chunk's remaining jobs are not rendered and their slots stay
          // default.
          errors[c] = std::current_exception();
        }
      });
    }
  }  // every thread joins here
  // Only the first failing chunk's exception, in chunk order, is rethrown. The others are dropped.
  for (const std::exception_ptr& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return results;
}

namespace {

// Lays the rows [row0, row1) of every tile onto the picture, in tile order.
void place_rows(FaceplateImage& image, std::span<const TileImage> tiles, float scale, std::int64_t row0,
                std::int64_t row1) {
  for (const TileImage& tile : tiles) {
    const std::int64_t left = plate_pixel(tile.origin_x, scale), top = plate_pixel(tile.origin_y, scale);
    // The columns are clipped to the image on both sides and the rows to the band [row0, row1), so
    // tiles partly off the picture are cut rather than written out of range.
    const std::int64_t x0 = std::max<std::int64_t>(0, -left);
    const std::int64_t x1 = std::min<std::int64_t>(tile.width, std::int64_t{image.width} - left);
    const std::int64_t y0 = std::max<std::int64_t>(0, row0 - top);
    const std::int64_t y1 = std::min<std::int64_t>(tile.height, row1 - top);
    for (std::int64_t y = y0; y < y1; ++y) {
      const std::uint8_t* s = tile.rgba.data() + (y * tile.width + x0) * 4;
      std::uint8_t* d = image.rgba.data() + ((top + y) * image.width + (left + x0)) * 4;
      for (std::int64_t x = x0; x < x1; ++x, s += 4, d += 4) {
        const std::uint8_t sa = s[3];
        // A fully opaque pixel is copied as is. A pixel that is all zero is skipped. Everything
        // else is blended per byte with over().
        if (sa == 255) {  // over an opaque source leaves the source
          std::copy_n(s, 4, d);
        } else if (sa != 0 || s[0] != 0 || s[1] != 0 || s[2] != 0) {  // a clear pixel changes nothing
          for (int k = 0; k < 4; ++k) d[k] = over(s[k], d[k], sa);
        }
      }
    }
  }
}

}  // namespace

FaceplateImage place_tiles(std::span<const TileImage> tiles, float width, float height, float scale,
                           unsigned workers) {
  FaceplateImage image;
  // The picture's size is the plate size times scale, rounded half away from zero. All bytes start
  // at 0, which is clear.
  image.width = saturate_cast<std::uint32_t>(round_half_away(width * scale));
  image.height = saturate_cast<std::uint32_t>(round_half_away(height * scale));
  image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
  // Each thread lays every tile, in order, onto its own band of rows, so
  // each pixel sees the tiles in the same order whatever the thread count.
  const std::int64_t threads = std::max(workers, 1u);
  // Rows are split into bands of ceil(height / workers). Example: 100 rows and 3 workers give
  // bands of 34, 34 and 32.
  const std::int64_t rows = (std::int64_t{image.height} + threads - 1) / threads;
  std::vector<std::jthread> running;
  for (std::int64_t row0 = 0; row0 < image.height; row0 += rows) {
    const std::int64_t row1 = std::min<std::int64_t>(row0 + rows, image.height);
    running.emplace_back([&image, tiles, scale, row0, row1] { place_rows(image, tiles, scale, row0, row1); });
  }
  return image;
}

FaceplateImage compose_faceplate(const PlateLayout& plate, const StripView& state, const FaceplateView& view,
                                 float scale, unsigned workers) {
  // The three stages run in order, and the same worker count is used for rendering and for
  // placing.
  const std::vector<TileJob> jobs = faceplate_jobs(plate, state, view, scale);
  const std::vector<TileImage> tiles = render_jobs(jobs, workers);
  return place_tiles(tiles, plate.width, plate.height, scale, workers);
}

}  // namespace drovmere
