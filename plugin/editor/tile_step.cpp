#include "plugin/editor/tile_step.hpp"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "framework/log.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/patch_commands.hpp"
#include "plugin/editor/tile_keys.hpp"
#include "plugin/face/plate/mod_rings.hpp"
#include "plugin/face/plate/plate_tiles.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_tiles.hpp"

namespace drovmere {
namespace {

// Controls are visited this far beyond the view, so a knob's shadow or focus
// ring that reaches into the view is drawn.
constexpr float CONTROL_VISIT_MARGIN = 20.0f;

bool has_sequencer(const PlateLayout& layout) {
  return std::any_of(layout.modules.begin(), layout.modules.end(),
                     [](const ModuleLayout& m) { return m.id == "sequencer"; });
}

// Adds the tile to the visible list, and a job when its texture is missing
// or holds other content. `render` is made only when needed.
class TileVisitor {
 public:
  TileVisitor(const TileCache& cache, TilePlan& plan) : cache_(cache), plan_(plan) {}

  template <typename Render>
  void visit(std::string name, std::uint64_t key, Render&& render) {
    if (needs_render(name, key)) plan_.jobs.push_back({name, std::forward<Render>(render), key});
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

TilePlan plan_tiles(const EditorState& state, const FrameWork& frame) {
  TilePlan plan;
  TileVisitor visitor(state.tiles, plan);
  const PlateLayout& layout = state.layout;
  const float scale = frame.scale;
  const float view_top = state.scroll;
  const float view_bottom = state.scroll + frame.view_height;

  // Plate bands, from the one the view's top lies in.
  const float first_band = std::floor(view_top / BAND_HEIGHT);
  for (std::size_t band = first_band > 0.0f ? static_cast<std::size_t>(first_band) : 0;
       static_cast<float>(band) * BAND_HEIGHT < view_bottom; ++band) {
    const float top = static_cast<float>(band) * BAND_HEIGHT;
    const std::uint64_t key = band_key(scale, band_strip_word(layout, band, state.layout_key), layout.height);
    visitor.visit("band" + std::to_string(band), key,
                  [&layout, scale, top] { return render_plate_band(layout, scale, top, top + BAND_HEIGHT); });
  }

  if (layout.zoom_buttons[0].y < view_bottom) {
    const std::uint64_t selected = frame.selected_zoom_button;
    const std::optional<std::uint64_t> hovered = frame.zoom_hover;
    visitor.visit("zoom", zoom_key(scale, selected, hovered), [&layout, selected, hovered, scale] {
      return render_zoom_buttons(layout, selected, hovered ? 1 : 0, hovered.value_or(0), scale);
    });
  }

  for (std::size_t m = 0; m < layout.modules.size(); ++m) {
    const ModuleLayout& module = layout.modules[m];
    if (!(module.rect.y <= view_bottom && view_top <= module.rect.y + module.rect.height)) continue;
    const ModuleReadout& readout = frame.readouts.at(m);
    const std::array<ReadoutLine, 2> lines = readout.lines;
    const std::uint8_t idle = readout.idle ? 1 : 0;
    visitor.visit("r" + std::to_string(m), readout_key(scale, lines, readout.idle),
                  [&module, lines, idle, scale] { return render_readout(module, lines, idle, scale); });

    for (std::size_t i = 0; i < module.placements.size(); ++i) {
      const Rect& cell = module.placements[i].cell;
      if (!(cell.y <= view_bottom + CONTROL_VISIT_MARGIN && view_top - CONTROL_VISIT_MARGIN <= cell.y + cell.height)) {
        continue;
      }
      const FaceControl& control = module.face_controls[i];
      const double value = frame.control_values.at(m).at(i);
      const std::int64_t quantised = quantised_value(control, value);
      const ControlFlags flags = state.control_flags.at(m).at(i);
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
    const StripState& strip_state = state.strip;
    const std::uint64_t key = strip_key(strip_state, scale);
    const std::optional<std::array<ReadoutLine, 2>>& message = frame.status_message;
    visitor.visit("head", head_key(strip_state, scale, message), [&strip, &strip_state, &message, scale] {
      if (!message) return render_strip_head(strip, strip_state, scale);
      return render_strip_head_showing(strip, strip_state,
                                       message_status_lines((*message)[0].text(), (*message)[1].text()), scale);
    });
    visitor.visit("sets", key,
                  [&strip, &strip_state, scale] { return render_strip_settings(strip, strip_state, scale); });
    visitor.visit("editor", key,
                  [&strip, &strip_state, scale] { return render_step_editor(strip, strip_state, scale); });
    for (std::size_t k = 0; k < strip.step_keys.size(); ++k) {
      visitor.visit("step" + std::to_string(k), step_key_key(strip_state, k, scale),
                    [&strip, &strip_state, k, scale] { return render_step_key(strip, strip_state, k, scale); });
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

std::vector<TileResult> render_tiles(std::vector<TileJob>& jobs, unsigned workers) {
  const TileChunks chunks = tile_chunks(jobs.size(), workers);
  std::vector<std::vector<TileResult>> chunk_results(chunks.count);
  std::vector<std::exception_ptr> errors(chunks.count);
  {
    std::vector<std::jthread> running;
    running.reserve(chunks.count);
    for (std::size_t c = 0; c < chunks.count; ++c) {
      const std::size_t begin = c * chunks.size;
      const std::size_t end = std::min(jobs.size(), begin + chunks.size);
      try {
        running.emplace_back([&jobs, &chunk_results, &errors, c, begin, end] {
          try {
            std::vector<TileResult>& out = chunk_results[c];
            for (std::size_t j = begin; j < end; ++j) {
              // The bytes are made at once, so the worker's float canvas is
              // freed before its next job.
              out.push_back({jobs[j].name, jobs[j].key, tile_image(jobs[j].render())});
            }
          } catch (...) {
            errors[c] = std::current_exception();
            chunk_results[c].clear();
          }
        });
      } catch (const std::system_error&) {
        fatal_stop("failed to spawn thread");
      }
    }
  }  // joined here, in chunk order

  std::vector<TileResult> results;
  results.reserve(jobs.size());
  for (std::size_t c = 0; c < chunks.count; ++c) {
    if (errors[c]) {
      get_logger(EDITOR_LOG_TARGET)
          ->warn("rendering tiles {} to {} failed ({}); they are drawn again next frame", jobs[c * chunks.size].name,
                 jobs[std::min(jobs.size(), (c + 1) * chunks.size) - 1].name, failure_text(errors[c]));
      continue;
    }
    for (TileResult& result : chunk_results[c]) results.push_back(std::move(result));
  }
  return results;
}

void upload_tiles(TileCache& cache, gui::Context& ctx, std::vector<TileResult>& results) {
  for (TileResult& result : results) {
    const TileImage& image = result.image;
    DROVMERE_CHECK(image.rgba.size() == std::size_t{image.width} * image.height * 4);
    const gui::ImageView view{image.width, image.height, image.rgba};
    const auto found = cache.entries().find(std::string_view(result.name));
    if (found != cache.entries().end()) {
      ctx.replace_texture(found->second.texture, view);
      found->second.key = result.key;
      found->second.origin_x = image.origin_x;
      found->second.origin_y = image.origin_y;
    } else {
      const gui::TextureId texture = ctx.allocate_texture(result.name, view, gui::TextureFilter::nearest);
      cache.entries().emplace(std::move(result.name), TileEntry{texture, result.key, image.origin_x, image.origin_y});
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

void paint_tile(const TileCache& cache, gui::Context& ctx, std::string_view name, const gui::Rect& area,
                float scroll, float scale) {
  const auto found = cache.entries().find(name);
  if (found == cache.entries().end()) return;
  const TileEntry& entry = found->second;
  const std::optional<gui::TextureSize> size = ctx.texture_size(entry.texture);
  if (!size) return;
  const float left = round_half_away((area.left + entry.origin_x) * scale) / scale;
  const float top = round_half_away((area.top + entry.origin_y - scroll) * scale) / scale;
  const gui::Rect rect{left, top, left + static_cast<float>(size->width) / scale,
                       top + static_cast<float>(size->height) / scale};
  ctx.paint_texture(gui::Layer::main, entry.texture, rect, gui::Rect{0.0f, 0.0f, 1.0f, 1.0f}, area);
}

void forget_stale_entries(TileCache& cache, const gui::Context& ctx) {
  const std::uint64_t manager = ctx.texture_manager();
  std::erase_if(cache.entries(), [manager](const auto& entry) { return entry.second.texture.manager != manager; });
}

void drop_far_entries(TileCache& cache, gui::Context& ctx, const std::vector<std::string>& visible,
                      float scroll, float view_height, float scale) {
  TileMap& entries = cache.entries();
  for (auto it = entries.begin(); it != entries.end();) {
    const TileEntry& entry = it->second;
    const bool seen = std::find(visible.begin(), visible.end(), it->first) != visible.end();
    const std::optional<gui::TextureSize> size = ctx.texture_size(entry.texture);
    const float height = size ? static_cast<float>(size->height) / scale : 0.0f;
    const bool far = entry.origin_y >= scroll + 2.0f * view_height || entry.origin_y + height <= scroll - view_height;
    if (!seen && far) {
      ctx.free_texture(entry.texture);
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace drovmere
