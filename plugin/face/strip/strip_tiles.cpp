/*
 * Paints the strip's moving tiles (head, settings, one step key, step editor), each onto a canvas
 * that tile_canvas places over the tile's plate rectangle with its margin, the scale and an
 * optional part to repaint. Every painter takes plate coordinates and subtracts the canvas origin
 * before drawing. The head alone keeps state: when the part asked for lies wholly inside the
 * status window's pixel area, it copies the keys and glass under the status lines from a
 * per-thread canvas. It then paints only the lines over them. Any other request paints the whole
 * head again.
 */
#include "plugin/face/strip/strip_tiles.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/check.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/parts/button.hpp"
#include "plugin/face/parts/lamps.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_parts.hpp"
#include "plugin/face/strip/strip_texts.hpp"
#include "plugin/face/strip/strip_windows.hpp"
#include "plugin/face/text/draw_text.hpp"
#include "plugin/face/text/text_metrics.hpp"

namespace drovmere {
namespace {

// region_or_stop finds the key's rectangle by its action and stops the program with that action's
// message if the layout has none.
void draw_key(Canvas& canvas, const StripLayout& layout, const StripKey& key) {
  draw_button(canvas, region_or_stop(layout, key.action), key.label, key.lamp, key.spaced, key.gap, key.colour,
              key.flags);
}

// The same region lookup as for keys, so a field whose action is missing from the layout stops the
// program.
void draw_field(Canvas& canvas, const StripLayout& layout, const StripField& field) {
  draw_strip_field(canvas, region_or_stop(layout, field.action), field.text, field.chooser, field.focused);
}

// Engraved text at a plate position.
void engraved(Canvas& canvas, std::string_view text, const Rgba& colour, float size, float line_height,
              float spacing, float x, float y) {
  // draw_text works in canvas-local units, so the plate position is moved by the canvas origin
  // first.
  draw_text(canvas, text, {engraved_shadows(), colour, size, line_height, spacing}, x - canvas.origin_x,
            y - canvas.origin_y);
}

// draw_lamp also takes canvas-local units.
void lamp_at(Canvas& canvas, LampKind kind, float x, float y) {
  draw_lamp(canvas, kind, x - canvas.origin_x, y - canvas.origin_y);
}

// The step editor's captions and unit texts.
constexpr float EDITOR_TEXT_SIZE = 11.0f;
constexpr float EDITOR_TEXT_LINE = 16.0f;
// Inline unit texts are spaced tighter than the captions above the blocks.
constexpr float INLINE_SPACING = 0.44f;
constexpr float CAPTION_SPACING = 0.88f;

// What the head paints under the status window's lines over the window's
// part (`area`, its pixels in the head tile): the keys, then the window and
// its glass. Each thread keeps the last it made, with what it was made
// from, and makes it again only when any of that differs: a playing step
// changes only the lines, and the keys and glass cost more than the lines.
struct StatusGround {
  // Only these four inputs are compared before reuse, so the keys and the glass must be painted
  // from nothing but them.
  StripLayout layout;
  std::vector<StripKey> keys;
  float scale = 0;
  PixelRegion area;
  // Its pixel window is `area`, so it covers every pixel a part inside the status window can ask
  // for.
  Canvas canvas;
};

// Takes the keys by value so that a rebuilt entry can keep them without copying.
const Canvas& status_ground(const StripLayout& layout, std::vector<StripKey> keys, float scale,
                            const PixelRegion& area) {
  // One entry per thread, so threads never share it; the returned reference stays valid only until
  // this thread's next call.
  thread_local std::optional<StatusGround> kept;
  // Compared bit for bit: a scale that is not a number makes it again.
  if (kept && kept->layout == layout && kept->keys == keys && std::bit_cast<std::uint32_t>(kept->scale) ==
      std::bit_cast<std::uint32_t>(scale) && kept->area == area) {
    return kept->canvas;
  }
  // Dropping the old entry first frees its canvas before the new one is made, and leaves nothing
  // kept if painting fails.
  kept.reset();
  Canvas canvas = tile_canvas(layout.head_rect, HEAD_TILE_MARGIN, scale, area);
  for (const StripKey& key : keys) draw_key(canvas, layout, key);
  draw_text_window_glass(canvas, layout.status_window, STATUS_INSET);
  // The keys are moved in only after the loop above has drawn from them.
  kept = StatusGround{layout, std::move(keys), scale, area, std::move(canvas)};
  return kept->canvas;
}

}  // namespace

Canvas render_strip_head(const StripLayout& layout, const StripView& state, float scale,
                         const std::optional<PixelRegion>& part) {
  // The status lines are the ones the state itself gives; render_strip_head_showing takes others.
  return render_strip_head_showing(layout, state, status_lines(state), scale, part);
}

Canvas render_strip_head_showing(const StripLayout& layout, const StripView& state,
                                 const std::array<WindowLine, 2>& status, float scale,
                                 const std::optional<PixelRegion>& part) {
  Canvas canvas = tile_canvas(layout.head_rect, HEAD_TILE_MARGIN, scale, part);
  // The keys are needed on both paths: as part of the cache check, or to be drawn directly.
  std::vector<StripKey> keys = head_keys(state);
  // The status window's pixels for these particular lines, so different lines can give a different
  // area and so a rebuilt ground.
  const PixelRegion area =
      tile_pixels_of(layout.head_rect, HEAD_TILE_MARGIN, scale, status_window_area(layout, status));
  // intersect(window, area) equals the window only when the window lies inside the area; a whole
  // tile or a part reaching past the area takes the full path.
  if (!canvas.whole() && intersect(canvas.window, area) == canvas.window) {
    // A part of the status window (a playing step's new digits): the keys
    // and the glass under its lines as the last such part left them, when
    // they are the same.
    const Canvas& ground = status_ground(layout, std::move(keys), scale, area);
    const PixelRegion& w = canvas.window;
    for (std::uint32_t y = w.y0; y < w.y1; ++y) {
      // The ground's window is the whole area, which holds w, so each row of w.width() pixels can
      // be read directly from it.
      std::memcpy(canvas.row(y), &ground.at(w.x0, y), std::size_t{w.width()} * sizeof(Rgba));
    }
  } else {
    for (const StripKey& key : keys) draw_key(canvas, layout, key);
    draw_text_window_glass(canvas, layout.status_window, STATUS_INSET);
  }
  // On both paths the lines go last, over the keys and glass.
  draw_text_window_lines(canvas, layout.status_window, status, STATUS_INSET, STATUS_INDENT, STATUS_Y_OFFSET);
  return canvas;
}

Canvas render_strip_settings(const StripLayout& layout, const StripView& state, float scale,
                             const std::optional<PixelRegion>& part) {
  Canvas canvas = tile_canvas(layout.settings_rect, SETTINGS_TILE_MARGIN, scale, part);
  // Fields first, then the chain window, then the keys drawn over both.
  for (const StripField& field : settings_fields(state)) draw_field(canvas, layout, field);
  draw_chain_window(canvas, layout.chain_box, state);
  for (const StripKey& key : settings_keys(state)) draw_key(canvas, layout, key);
  return canvas;
}

Canvas render_step_key(const StripLayout& layout, const StripView& state, std::size_t i, float scale,
                       const std::optional<PixelRegion>& part) {
  // i must name one of the layout's step keys; any index past them stops the program.
  if (i >= layout.step_keys.size()) fatal_stop("step key beyond the page");
  const Rect& key = layout.step_keys[i];
  Canvas canvas = tile_canvas(key, STEP_KEY_TILE_MARGIN, scale, part);
  const StepKeyLook look = step_key_look(state, i, key);
  // The playing lamp sits STEP_LAMP_X right of the key's left edge, on its top line.
  lamp_at(canvas, look.playing, key.x + STEP_LAMP_X, key.y);
  for (const NoteDot& dot : look.dots) lamp_at(canvas, dot.lamp, dot.at.x, dot.at.y);
  lamp_at(canvas, look.accent, key.x + 25.5f, key.y + 57.0f);
  const StripKey& b = look.button;
  draw_button(canvas, look.key, b.label, b.lamp, b.spaced, b.gap, b.colour, b.flags);
  if (!look.summary.empty()) {
    // Width of the summary at size 10 with no letter spacing, from its character count.
    const float w = text_width(char_count(look.summary), 10.0f, 0.0f);
    // Centres the summary in the key's 56-unit width, floored to 1/64 unit: w = 31.3 gives (56 -
    // 31.3) / 2 = 12.35, and floor(790.4) / 64 = 12.34375.
    const float x = key.x + std::floor(64.0f * (56.0f - w) / 2.0f) / 64.0f;
    engraved(canvas, look.summary, palette::BROWN, 10.0f, 12.0f, 0.0f, x, key.y + 126.0f);
  }
  return canvas;
}

Canvas render_step_editor(const StripLayout& layout, const StripView& state, float scale,
                          const std::optional<PixelRegion>& part) {
  Canvas canvas = tile_canvas(layout.editor_rect, STEP_EDITOR_TILE_MARGIN, scale, part);
  engraved(canvas, step_editor_title(state), palette::WARM, 12.0f, 16.0f, 0.96f, layout.editor_title.x,
           layout.editor_title.y);
  for (const StripText& text : layout.editor_texts) {
    engraved(canvas, text.text, palette::BROWN, EDITOR_TEXT_SIZE, EDITOR_TEXT_LINE,
             text.inline_ ? INLINE_SPACING : CAPTION_SPACING, text.x, text.y);
  }
  for (const StripField& field : step_editor_fields(state)) draw_field(canvas, layout, field);
  for (const StripKey& key : step_editor_keys(state)) draw_key(canvas, layout, key);
  // The empty-step text is optional; its lines wrap to the strip's width less 40.
  if (layout.empty_text) {
    const PlacedText& empty = *layout.empty_text;
    const std::vector<std::string> lines =
        wrap_text(empty.text, EDITOR_TEXT_SIZE, INLINE_SPACING, layout.width - 40.0f);
    for (std::size_t j = 0; j < lines.size(); ++j) {
      // Each wrapped line sits 16 units below the one before, matching EDITOR_TEXT_LINE.
      engraved(canvas, lines[j], palette::BROWN, EDITOR_TEXT_SIZE, EDITOR_TEXT_LINE, INLINE_SPACING, empty.x,
               empty.y + 16.0f * static_cast<float>(j));
    }
  }
  // One badge row for each note of the selected step.
  const std::size_t notes = note_count(selected_step(state));
  for (std::size_t j = 0; j < notes; ++j) {
    // The layout must hold a badge for every note; a step with more notes than badges stops the
    // program.
    if (j >= layout.note_badges.size()) fatal_stop("note badge beyond the layout's badges");
    const NoteRow row = note_row(state, j);
    // The badge is a one-line text window: glass inset 4, text indent 8, one unit lower.
    draw_text_window(canvas, layout.note_badges[j], std::span<const WindowLine>(&row.badge, 1), 4.0f, 8.0f, 1.0f);
    for (const StripField& field : row.fields) draw_field(canvas, layout, field);
    draw_key(canvas, layout, row.remove);
  }
  return canvas;
}

}  // namespace drovmere
