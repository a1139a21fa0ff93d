#include "plugin/editor/tile_step.hpp"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "framework/log.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/patch_commands.hpp"
#include "plugin/editor/siphash.hpp"
#include "plugin/editor/tile_keys.hpp"
#include "plugin/face/plate/mod_rings.hpp"
#include "plugin/face/plate/plate_tiles.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_parts.hpp"
#include "plugin/face/strip/strip_tiles.hpp"

namespace drovmere {
namespace {

// Controls are visited this far beyond the view, so a knob's shadow or focus
// ring that reaches into the view is drawn.
constexpr float CONTROL_VISIT_MARGIN = 20.0f;

// What the chain window's part shows while no chain entry plays.
constexpr std::uint64_t NO_CHAIN_ENTRY = ~std::uint64_t{0};

std::uint64_t lamp_word(LampKind lamp) noexcept { return static_cast<std::uint64_t>(lamp); }

// The head tile's pixels holding a plate rectangle.
PixelRegion head_pixels(const StripLayout& strip, float scale, const Rect& area) noexcept {
  return tile_pixels_of(strip.head_rect, HEAD_TILE_MARGIN, scale, area);
}

bool has_sequencer(const PlateLayout& layout) {
  return std::any_of(layout.modules.begin(), layout.modules.end(),
                     [](const ModuleLayout& m) { return m.id == "sequencer"; });
}

// Two items whose pixels join become one over the region holding both
// (`absorb` moves the second's own fields into the first), until no two
// join. Each item has its region in `pixels`.
template <typename T, typename Joins, typename Absorb>
void merge_joined(std::vector<T>& items, const Joins& joins, const Absorb& absorb) {
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < items.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < items.size() && !merged; ++j) {
        if (!joins(items[i].pixels, items[j].pixels)) continue;
        items[i].pixels = bounding(items[i].pixels, items[j].pixels);
        absorb(items[i], items[j]);
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
}

// Changed parts whose pixels touch (share an edge or a corner, or meet),
// with the region holding them, rendered as one job: the slabs of a status
// window around a new digit go as one piece rather than a job, a canvas and
// an upload each. Pixels of that region outside the run's parts are
// rendered again as they are.
struct PartRun {
  PixelRegion pixels;
  std::vector<TilePart> parts;
};

std::vector<PartRun> touching_runs(std::vector<TilePart> parts) {
  std::vector<PartRun> runs;
  for (TilePart& part : parts) runs.push_back({part.pixels, {std::move(part)}});
  merge_joined(
      runs,
      [](const PixelRegion& a, const PixelRegion& b) {
        return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
      },
      [](PartRun& into, PartRun& from) {
        for (TilePart& part : from.parts) into.parts.push_back(std::move(part));
      });
  return runs;
}

// Adds the tile to the visible list, and a job when its texture is missing
// or holds other content. `render` is made only when needed.
class TileVisitor {
 public:
  TileVisitor(const TileCache& cache, TilePlan& plan) : cache_(cache), plan_(plan) {}

  template <typename Render>
  void visit(std::string name, std::uint64_t key, Render&& render) {
    if (needs_render(name, key)) plan_.jobs.push_back({name, std::forward<Render>(render), key, {}, {}});
    plan_.visible.push_back(std::move(name));
  }

  // A tile with parts that are rendered again by themselves: `contents`
  // says what each thing shown in a part shows (a word each); `places`
  // gives their pixels in the tile, asked for only when the tile is
  // rendered whole (its key changed, or it has no texture), since they
  // depend on nothing but what the key covers. Otherwise each part whose
  // key changed is rendered alone. `render` takes the part to render, none
  // for the whole tile.
  template <typename Places, typename Render>
  void visit_parts(std::string name, std::uint64_t key, const std::vector<std::uint64_t>& contents,
                   const Places& places, const Render& render) {
    const auto found = cache_.entries().find(std::string_view(name));
    const bool whole = found == cache_.entries().end() || found->second.key != key ||
                       found->second.parts.empty() || !covers(found->second.parts, contents.size());
    if (whole) {
      std::vector<TilePart> parts = separate_parts(places());
      DROVMERE_CHECK(covers(parts, contents.size()));
      for (TilePart& part : parts) part.key = part_key(key, members_of(part, contents));
      plan_.jobs.push_back({name, [render] { return render(std::nullopt); }, key, std::nullopt, std::move(parts)});
    } else {
      // Each part as it is now: its pixels and its key.
      std::vector<TilePart> now;
      std::vector<TilePart> changed;
      for (const TilePart& part : found->second.parts) {
        now.push_back({part.pixels, part_key(key, members_of(part, contents)), part.members});
        if (part.key != now.back().key && !part.pixels.empty()) changed.push_back(now.back());
      }
      for (PartRun& run : touching_runs(std::move(changed))) {
        const PixelRegion pixels = run.pixels;
        // The region's pixels are made from the tile's key and what every
        // part meeting it shows now (each part's key holds both).
        SipHasher13 image;
        image.write_text(name);
        for (const std::uint32_t edge : {pixels.x0, pixels.y0, pixels.x1, pixels.y1}) image.write_u32(edge);
        for (const TilePart& part : now) {
          if (!intersect(part.pixels, pixels).empty()) image.write_u64(part.key);
        }
        plan_.jobs.push_back(
            {name, [render, pixels] { return render(pixels); }, key, pixels, std::move(run.parts), image.finish()});
      }
    }
    plan_.visible.push_back(std::move(name));
  }

  template <typename Render>
  void visit_tooltip(std::string name, std::uint64_t key, Render&& render) {
    if (needs_render(name, key)) plan_.jobs.push_back({name, std::forward<Render>(render), key});
    plan_.tooltip = std::move(name);
  }

 private:
  [[nodiscard]] bool needs_render(std::string_view name, std::uint64_t key) const {
    const auto found = cache_.entries().find(name);
    return found == cache_.entries().end() || found->second.key != key;
  }

  // Whether the parts hold each of `count` things once.
  static bool covers(const std::vector<TilePart>& parts, std::size_t count) {
    std::uint64_t all = 0;
    for (const TilePart& part : parts) {
      if ((all & part.members) != 0) return false;
      all |= part.members;
    }
    return count <= 64 && all == (count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1);
  }

  // What the things a part holds show, in order.
  static std::vector<std::uint64_t> members_of(const TilePart& part, const std::vector<std::uint64_t>& contents) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      if ((part.members >> i) & 1) out.push_back(contents[i]);
    }
    return out;
  }

  const TileCache& cache_;
  TilePlan& plan_;
};

// A failed chunk: why, for the log.
std::string failure_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an unknown error";
  }
}

}  // namespace

std::vector<TilePart> separate_parts(const std::vector<PixelRegion>& places) {
  DROVMERE_CHECK(places.size() <= 64);
  std::vector<TilePart> parts;
  for (std::size_t i = 0; i < places.size(); ++i) parts.push_back({places[i], 0, std::uint64_t{1} << i});
  merge_joined(
      parts, [](const PixelRegion& a, const PixelRegion& b) { return !intersect(a, b).empty(); },
      [](TilePart& into, const TilePart& from) { into.members |= from.members; });
  return parts;
}

TileChunks tile_chunks(std::size_t jobs, unsigned workers) noexcept {
  if (jobs == 0) return {};
  const std::size_t threads = std::max(workers, 1u);
  const std::size_t size = (jobs + threads - 1) / threads;
  return {size, (jobs + size - 1) / size};
}

unsigned tile_workers() noexcept {
  // The threads this process may run on (its affinity), not the machine's.
  cpu_set_t set;
  CPU_ZERO(&set);
  int available = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) available = CPU_COUNT(&set);
  if (available <= 0) available = static_cast<int>(std::thread::hardware_concurrency());
  if (available <= 0) return FALLBACK_TILE_WORKERS;
  return std::clamp(static_cast<unsigned>(available), 1u, MAX_TILE_WORKERS);
}

namespace {

// What each field of TilePlanInputs is taken from, in its order.
auto plan_input_sources(const EditorView& view, const StripState& strip_state, const FrameWork& frame,
                        const std::uint64_t& texture_manager) {
  return std::tie(texture_manager, view.layout_key, view.scroll, frame.scale, frame.view_height, frame.area,
                  frame.selected_zoom_button, frame.disabled_zoom_buttons, frame.zoom_hover, frame.tooltip,
                  view.control_flags,
                  frame.control_values, frame.mod_rings, frame.readouts, frame.status_message, strip_state);
}

// Every field, in order (the binding does not compile once one is added or
// taken away).
auto plan_input_fields(const TilePlanInputs& inputs) {
  const auto& [manager, layout_key, scroll, scale, view_height, area, zoom_button, zoom_disabled, zoom_hover, tooltip,
               flags, values, rings, readouts, message, strip] = inputs;
  return std::tie(manager, layout_key, scroll, scale, view_height, area, zoom_button, zoom_disabled, zoom_hover,
                  tooltip, flags, values, rings, readouts, message, strip);
}

}  // namespace

TilePlanInputs tile_plan_inputs(const EditorView& view, const StripState& strip_state, const FrameWork& frame,
                                std::uint64_t texture_manager) {
  return std::make_from_tuple<TilePlanInputs>(plan_input_sources(view, strip_state, frame, texture_manager));
}

bool same_plan_inputs(const TilePlanInputs& inputs, const EditorView& view, const StripState& strip_state,
                      const FrameWork& frame, std::uint64_t texture_manager) {
  return plan_input_fields(inputs) == plan_input_sources(view, strip_state, frame, texture_manager);
}

TilePlan plan_tiles(const EditorView& view, const StripState& strip_state, const FrameWork& frame) {
  TilePlan plan;
  TileVisitor visitor(view.tiles, plan);
  const PlateLayout& layout = view.layout;
  const float scale = frame.scale;
  const float view_top = view.scroll;
  const float view_bottom = view.scroll + frame.view_height;

  // Plate bands, from the one the view's top lies in.
  const float first_band = std::floor(view_top / BAND_HEIGHT);
  for (std::size_t band = first_band > 0.0f ? static_cast<std::size_t>(first_band) : 0;
       static_cast<float>(band) * BAND_HEIGHT < view_bottom; ++band) {
    const float top = static_cast<float>(band) * BAND_HEIGHT;
    const std::uint64_t key = band_key(scale, band_strip_word(layout, band, view.layout_key), layout.height);
    visitor.visit("band" + std::to_string(band), key,
                  [&layout, scale, top] { return render_plate_band(layout, scale, top, top + BAND_HEIGHT); });
  }

  if (layout.zoom_buttons[0].y < view_bottom) {
    const std::uint64_t selected = frame.selected_zoom_button;
    const std::optional<std::uint64_t> hovered = frame.zoom_hover;
    const std::uint8_t disabled = frame.disabled_zoom_buttons;
    visitor.visit("zoom", zoom_key(scale, selected, hovered, disabled), [&layout, selected, hovered, scale, disabled] {
      return render_zoom_buttons(layout, selected, hovered ? 1 : 0, hovered.value_or(0), scale, disabled);
    });
  }

  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    const ModuleLayout& module = layout.modules[m];
    if (!(module.rect.y <= view_bottom && view_top <= module.rect.y + module.rect.height)) continue;
    const ModuleReadout& readout = frame.readouts.at(m);
    const std::array<ReadoutLine, 2> lines = readout.lines;
    const std::uint8_t idle = readout.idle ? 1 : 0;
    // The first line, where a moved control shows its value, is a part.
    visitor.visit_parts(
        "r" + std::to_string(m), readout_key(scale, lines[1]), {readout_line1_content(lines[0], readout.idle)},
        [&module, scale] {
          return std::vector<PixelRegion>{
              tile_pixels_of(module.readout, TILE_MARGIN, scale, readout_line1_area(module))};
        },
        [&module, lines, idle, scale](const std::optional<PixelRegion>& part) {
          return render_readout(module, lines, idle, scale, part);
        });

    for (std::size_t i = 0; i < module.placements.size(); ++i) {
      const Rect& cell = module.placements[i].cell;
      if (!(cell.y <= view_bottom + CONTROL_VISIT_MARGIN && view_top - CONTROL_VISIT_MARGIN <= cell.y + cell.height)) {
        continue;
      }
      const FaceControl& control = module.face_controls[i];
      const double value = frame.control_values.at(m).at(i);
      const std::int64_t quantised = quantised_value(control, value);
      const ControlFlags flags = view.control_flags.at(m).at(i);
      const LedPattern leds = control_leds(control, value, frame.mod_rings);
      const double drawn = value_from_quantised(control, value, quantised);
      visitor.visit("c" + std::to_string(m) + "-" + std::to_string(i), control_key(scale, quantised, flags, leds),
                    [&module, i, leds, flags, scale, drawn] {
                      return render_control_tile(module, i, leds, flags, scale, drawn);
                    });
    }
  }

  const StripLayout& strip = layout.strip_layout;
  if (has_sequencer(layout) && strip.rule_y < view_bottom && strip.bottom > view_top) {
    using Part = std::optional<PixelRegion>;

    // The head: its lamps and status window are parts of their own.
    const std::optional<std::array<ReadoutLine, 2>>& message = frame.status_message;
    const std::uint64_t head = head_tile_key(strip_state, scale, message.has_value());
    const std::array<WindowLine, 2> status =
        message ? message_status_lines((*message)[0].text(), (*message)[1].text()) : status_lines(strip_state);
    // The status window in slabs: a new digit renders the slabs around it.
    const std::vector<StatusSlab> slabs = status_slabs(strip, status, scale);
    std::vector<std::uint64_t> head_shows;
    for (std::uint64_t p = 0; p < PATTERN_COUNT; ++p) head_shows.push_back(lamp_word(pattern_lamp(strip_state, p)));
    for (std::uint64_t n = 0; n < PAGE_COUNT; ++n) head_shows.push_back(lamp_word(page_lamp(strip_state, n)));
    for (const StatusSlab& slab : slabs) head_shows.push_back(status_slab_content(status, slab.cells));
    const auto head_places = [&] {
      std::vector<PixelRegion> places;
      for (const Rect& area : head_lamp_areas(strip, strip_state)) places.push_back(head_pixels(strip, scale, area));
      for (const StatusSlab& slab : slabs) places.push_back(slab.pixels);
      return places;
    };
    visitor.visit_parts("head", head, head_shows, head_places,
                        [&strip, &strip_state, status, scale](const Part& part) {
                          return render_strip_head_showing(strip, strip_state, status, scale, part);
                        });

    // The settings: the chain window's letters are a part.
    const PlayingPosition at = playing_position(strip_state.playing);
    visitor.visit_parts(
        "sets", strip_tile_key(strip_state, StripTile::settings, scale),
        {at.playing ? at.chain_index : NO_CHAIN_ENTRY},
        [&] {
          return std::vector<PixelRegion>{
              tile_pixels_of(strip.settings_rect, SETTINGS_TILE_MARGIN, scale, chain_letters_area(strip, strip_state))};
        },
        [&strip, &strip_state, scale](const Part& part) {
          return render_strip_settings(strip, strip_state, scale, part);
        });

    visitor.visit("editor", strip_tile_key(strip_state, StripTile::step_editor, scale),
                  [&strip, &strip_state, scale] { return render_step_editor(strip, strip_state, scale); });

    // Each step key: its playing lamp is a part.
    for (std::size_t k = 0; k < strip.step_keys.size(); ++k) {
      visitor.visit_parts(
          "step" + std::to_string(k), step_key_key(strip_state, k, scale),
          {lamp_word(step_playing_lamp(strip_state, k))},
          [&strip, k, scale] {
            return std::vector<PixelRegion>{
                tile_pixels_of(strip.step_keys[k], STEP_KEY_TILE_MARGIN, scale, step_lamp_area(strip, k))};
          },
          [&strip, &strip_state, k, scale](const Part& part) {
            return render_step_key(strip, strip_state, k, scale, part);
          });
    }
  }

  if (frame.tooltip) {
    const std::size_t m = frame.tooltip->module;
    const std::size_t i = frame.tooltip->control;
    DROVMERE_CHECK(m < layout.modules.size() && i < layout.modules[m].placements.size());
    const ModuleLayout& module = layout.modules[m];
    const bool flip = frame.tooltip->flipped;
    visitor.visit_tooltip("tip" + std::to_string(m) + "-" + std::to_string(i) + (flip ? "-true" : "-false"),
                          tooltip_key(scale),
                          [&module, i, flip, scale] { return render_tooltip(module, i, flip ? 1 : 0, scale); });
  }
  return plan;
}

TileWorkers::TileWorkers(unsigned count) {
  const unsigned threads = std::max(count, 1u);
  for (unsigned i = 0; i < threads; ++i) wakes_.push_back(std::make_unique<Wake>());
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this, i](const std::stop_token& stop) { work(i, stop); });
    } catch (const std::system_error&) {
      fatal_stop("failed to spawn thread");
    }
  }
}

TileWorkers::~TileWorkers() {
  // Each worker waits for a batch or a stop; the stop wakes it.
  for (std::jthread& thread : threads_) thread.request_stop();
  threads_.clear();
}

void TileWorkers::work(std::size_t index, const std::stop_token& stop) {
  Wake& wake = *wakes_[index];
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!wake.handed.wait(lock, stop, [&] { return wake.chunk; })) return;
    wake.chunk = false;
    std::vector<TileJob>& jobs = *jobs_;
    const std::size_t begin = index * chunk_size_;
    const std::size_t end = std::min(jobs.size(), begin + chunk_size_);
    std::vector<TileResult>& out = chunk_results_[index];
    std::exception_ptr& error = errors_[index];
    lock.unlock();
    try {
      for (std::size_t j = begin; j < end; ++j) {
        // The bytes are made at once, so the worker's float canvas is freed
        // before its next job.
        out.push_back(
            {jobs[j].name, jobs[j].key, tile_image(jobs[j].render()), jobs[j].part, jobs[j].parts, jobs[j].image_key});
      }
    } catch (...) {
      error = std::current_exception();
      out.clear();
    }
    lock.lock();
    if (--busy_ == 0) batch_done_.notify_one();
  }
}

std::vector<TileResult> TileWorkers::render(std::vector<TileJob>& jobs) {
  const TileChunks chunks = tile_chunks(jobs.size(), count());
  if (chunks.count == 0) return {};
  {
    std::unique_lock lock(mutex_);
    jobs_ = &jobs;
    chunk_size_ = chunks.size;
    chunk_results_.assign(chunks.count, {});
    errors_.assign(chunks.count, nullptr);
    busy_ = chunks.count;
    for (std::size_t c = 0; c < chunks.count; ++c) {
      wakes_[c]->chunk = true;
      wakes_[c]->handed.notify_one();
    }
    batch_done_.wait(lock, [this] { return busy_ == 0; });
    jobs_ = nullptr;
  }

  std::vector<TileResult> results;
  results.reserve(jobs.size());
  for (std::size_t c = 0; c < chunks.count; ++c) {
    if (errors_[c]) {
      get_logger(EDITOR_LOG_TARGET)
          ->warn("rendering tiles {} to {} failed ({}); they are drawn again next frame", jobs[c * chunks.size].name,
                 jobs[std::min(jobs.size(), (c + 1) * chunks.size) - 1].name, failure_text(errors_[c]));
      continue;
    }
    for (TileResult& result : chunk_results_[c]) results.push_back(std::move(result));
  }
  chunk_results_.clear();
  errors_.clear();
  return results;
}

std::vector<TileResult> take_held_parts(const TileCache& cache, std::vector<TileJob>& jobs) {
  std::vector<TileResult> held;
  std::erase_if(jobs, [&](TileJob& job) {
    const TileImage* image = job.image_key != 0 ? cache.part_images().find(job.image_key) : nullptr;
    if (image == nullptr) return false;
    held.push_back({std::move(job.name), job.key, *image, job.part, std::move(job.parts), job.image_key});
    return true;
  });
  return held;
}

void upload_tiles(TileCache& cache, gui::Context& ctx, std::vector<TileResult>& results) {
  for (TileResult& result : results) {
    const TileImage& image = result.image;
    DROVMERE_CHECK(image.rgba.size() == std::size_t{image.width} * image.height * 4);
    const gui::ImageView view{image.width, image.height, image.rgba};
    const auto found = cache.entries().find(std::string_view(result.name));
    if (result.part) {
      // Parts of a tile the cache holds (they were planned against the
      // entry), rendered as one region: only its pixels go up, and only the
      // parts' keys change.
      DROVMERE_CHECK(found != cache.entries().end() && !result.parts.empty());
      DROVMERE_CHECK(image.width == result.part->width() && image.height == result.part->height());
      ctx.update_texture(found->second.texture, result.part->x0, result.part->y0, view);
      for (const TilePart& done : result.parts) {
        for (TilePart& part : found->second.parts) {
          if (part.pixels == done.pixels) part.key = done.key;
        }
      }
      if (result.image_key != 0) cache.part_images().keep(result.image_key, image);
    } else if (found != cache.entries().end()) {
      TileEntry& entry = found->second;
      ctx.replace_texture(entry.texture, view);
      entry.key = result.key;
      entry.origin_x = image.origin_x;
      entry.origin_y = image.origin_y;
      entry.parts = std::move(result.parts);
    } else {
      const gui::TextureId texture = ctx.allocate_texture(result.name, view, gui::TextureFilter::nearest);
      cache.entries().emplace(std::move(result.name),
                              TileEntry{texture, result.key, image.origin_x, image.origin_y, std::move(result.parts)});
    }
  }
}

std::size_t canvas_bytes(const std::vector<TileResult>& results) noexcept {
  std::size_t bytes = 0;
  for (const TileResult& result : results) bytes += result.image.rgba.size() * sizeof(float);
  return bytes;
}

void trim_after_batch(const std::vector<TileResult>& results) {
  if (canvas_bytes(results) >= TRIM_AFTER_CANVAS_BYTES) malloc_trim(0);
}

TileSpot tile_spot(float origin_x, float origin_y, const Rect& area, float scroll, float scale) noexcept {
  const std::int64_t shift_x = plate_pixel(area.x, scale);
  const std::int64_t shift_y = plate_pixel(area.y, scale) - plate_pixel(scroll, scale);
  return {plate_pixel(origin_x, scale) + shift_x, plate_pixel(origin_y, scale) + shift_y};
}

void paint_tile(const TileCache& cache, gui::Context& ctx, std::string_view name, const Rect& area,
                float scroll, float scale) {
  const auto found = cache.entries().find(name);
  if (found == cache.entries().end()) return;
  const TileEntry& entry = found->second;
  const std::optional<gui::TextureSize> size = ctx.texture_size(entry.texture);
  if (!size) return;
  const TileSpot spot = tile_spot(entry.origin_x, entry.origin_y, area, scroll, scale);
  const Rect rect{static_cast<float>(spot.x) / scale, static_cast<float>(spot.y) / scale,
                  static_cast<float>(size->width) / scale, static_cast<float>(size->height) / scale};
  ctx.paint_texture(gui::Layer::main, entry.texture, rect, Rect{0.0f, 0.0f, 1.0f, 1.0f}, area);
}

void forget_stale_entries(TileCache& cache, const gui::Context& ctx) {
  const std::uint64_t manager = ctx.texture_manager();
  // Textures are made under the frame's manager, after this look: while the
  // manager stays, every entry's texture is its.
  if (cache.manager() == manager) return;
  std::erase_if(cache.entries(), [manager](const auto& entry) { return entry.second.texture.manager != manager; });
  cache.set_manager(manager);
}

void drop_far_entries(TileCache& cache, gui::Context& ctx, const std::vector<std::string>& visible,
                      float scroll, float view_height, float scale) {
  TileMap& entries = cache.entries();
  for (auto it = entries.begin(); it != entries.end();) {
    const TileEntry& entry = it->second;
    const std::optional<gui::TextureSize> size = ctx.texture_size(entry.texture);
    const float height = size ? static_cast<float>(size->height) / scale : 0.0f;
    const bool far = entry.origin_y >= scroll + 2.0f * view_height || entry.origin_y + height <= scroll - view_height;
    // Most entries lie near the view: the list is searched only for far ones.
    if (far && std::find(visible.begin(), visible.end(), it->first) == visible.end()) {
      ctx.free_texture(entry.texture);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace drovmere
