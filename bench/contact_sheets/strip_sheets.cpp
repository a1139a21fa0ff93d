// The sequencer strip rendered tile by tile, as the editor shows it: the
// default state, and a busy one with eight notes on the selected step.
//
// The plate band's static parts of the strip (rule, captions, the panel
// behind the step keys, help lines, the step editor's panel) are drawn by a
// plain stand-in here; the tiles are the real ones, each rendered at the
// sheet's scale and composited at its origin.

#include <cmath>
#include <string>
#include <vector>

#include "bench/contact_sheets/sheet.hpp"
#include "core/seq/sequence.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/strip/strip_rows.hpp"
#include "plugin/face/strip/strip_tiles.hpp"

namespace drovmere::sheets {
namespace {

using palette::with_alpha;

constexpr float STRIP_X = 30.0f;
constexpr float STRIP_Y = 0.0f;
constexpr float STRIP_WIDTH = 1200.0f;

// Source-over of a tile onto the sheet at the tile's origin. Tile origins
// lie on even plate units, so at whole and half scales they fall on pixels.
void place_tile(Canvas& sheet, const Canvas& tile) {
  const std::int64_t x0 = std::lround(tile.origin_x * sheet.scale), y0 = std::lround(tile.origin_y * sheet.scale);
  for (std::uint32_t y = 0; y < tile.height; ++y) {
    for (std::uint32_t x = 0; x < tile.width; ++x) {
      const std::int64_t sx = x0 + x, sy = y0 + y;
      if (sx < 0 || sy < 0 || sx >= sheet.width || sy >= sheet.height) continue;
      const Rgba& s = tile.at(x, y);
      Rgba& d = sheet.at(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
      const float keep = 1.0f - s.a;
      d = {s.r + keep * d.r, s.g + keep * d.g, s.b + keep * d.b, s.a + keep * d.a};
    }
  }
}

void flat(Canvas& c, const RoundedBox& box, const Rgba& colour) {
  paint_layer(c, box_mask(c, box), FillLayer{FillLayer::Solid{colour}});
}

// A plain stand-in for what the plate band paints of the strip.
void strip_background(Canvas& c, const StripLayout& l) {
  flat(c, {l.x, l.rule_y, l.x + l.width, l.rule_y + 1, 0, 0}, with_alpha(palette::BLACK, 0.65f));
  flat(c, {l.x, l.rule_y + 1, l.x + l.width, l.rule_y + 2, 0, 0}, with_alpha(palette::LIGHT, 0.04f));
  const auto text = [&](const std::string& t, float x, float y, float spacing) {
    draw_text(c, t, {engraved_shadows(), palette::BROWN, 11, 16, spacing}, x, y);
  };
  for (const StripText& t : l.settings_texts) text(t.text, t.x, t.y, t.inline_ ? 0.44f : 0.88f);
  text("CHAIN", l.chain_caption.x, l.chain_caption.y, 0.88f);
  const Rect& k = l.keys_panel;
  draw_box(c, body_recipe(capped_box(k, 12)));
  for (const float x : l.beat_dividers) {
    flat(c, {x, k.y + 14, x + 1, k.y + 152, 0, 0}, with_alpha(palette::BLACK, 0.65f));
    flat(c, {x + 1, k.y + 14, x + 2, k.y + 152, 0, 0}, with_alpha(palette::LIGHT, 0.04f));
  }
  for (const PlacedText& h : l.help_lines) text(h.text, h.x, h.y, 0.44f);
  flat(c, capped_box(l.editor_rect, 12), palette::CARD);
}

void paint_strip(Canvas& c, const StripView& state) {
  const StripLayout layout = layout_strip(state, STRIP_X, STRIP_Y, STRIP_WIDTH);
  strip_background(c, layout);
  const float s = c.scale;
  place_tile(c, render_strip_head(layout, state, s));
  place_tile(c, render_strip_settings(layout, state, s));
  for (std::size_t i = 0; i < layout.step_keys.size(); ++i) place_tile(c, render_step_key(layout, state, i, s));
  place_tile(c, render_step_editor(layout, state, s));
}

const Sequence& empty_sequence() {
  static const Sequence sequence;
  return sequence;
}

// The busy sheet's sequence: see busy_state.
Sequence busy_sequence() {
  Sequence q;
  q.chain = {0, 2, 2, 1};
  q.chain_length = 4;
  q.meter_beats = 7;
  q.meter_unit = 8;
  Pattern& p = q.patterns[2];
  p.length = 28;
  p.division = 24;
  p.swing = 125;
  const std::uint8_t pitches[8] = {36, 43, 48, 55, 60, 61, 67, 72};
  Step& chord = p.steps[19];
  chord.note_count = 8;
  chord.ratchets = 2;
  for (std::size_t i = 0; i < 8; ++i) {
    chord.notes[i].pitch = pitches[i];
    chord.notes[i].velocity = 0.5f + 0.06f * static_cast<float>(i);
    chord.notes[i].length = static_cast<std::uint16_t>(1 + i);
    chord.notes[i].gate = static_cast<std::uint16_t>(250 + 85 * i);
    chord.notes[i].accent = i % 3 == 0;
  }
  for (const std::size_t st : {16u, 18u, 21u, 24u, 26u, 30u}) {
    Step& x = p.steps[st];
    x.note_count = static_cast<std::uint8_t>(1 + st % 5);
    for (std::size_t i = 0; i < x.note_count; ++i) x.notes[i].pitch = static_cast<std::uint8_t>(50 + 2 * i);
  }
  p.steps[18].ratchets = 3;
  p.steps[18].random_ratchets = 1;
  p.steps[21].probability = 50;
  p.steps[21].notes[0].slide = 1;
  p.steps[24].notes[0].accent = 1;
  p.steps[2].note_count = 1;
  q.patterns[0].steps[0].note_count = 1;
  return q;
}

// Pattern C selected, its step 19 with eight notes; other steps with hits,
// chance, accents and slides; the sequencer playing C's step 21 in the
// chain's second entry; the keys transposed down; a field being typed into,
// a key hovered and one focused.
StripView busy_state() {
  static const Sequence sequence = busy_sequence();
  StripView s{sequence};
  s.selected_pattern = 2;
  s.selected_step = 19;
  s.playing = static_cast<std::int64_t>(21 | (2 << 8) | (1 << 16));
  s.transpose = -5;
  s.record = true;
  s.advance = false;
  s.entry = {StripRegion::note_velocity, 2};
  s.entry_text = "0.7";
  s.hover = {StripRegion::select_step, 6};
  s.focus = {StripRegion::division, 0};
  return s;
}

float sheet_height(const StripView& state) { return layout_strip(state, STRIP_X, STRIP_Y, STRIP_WIDTH).bottom + 24; }

const RegisterSheet strip_default{
    {"strip-default", STRIP_WIDTH + 2 * STRIP_X, sheet_height(StripView{empty_sequence()}), palette::PANEL,
     [](Canvas& c) { paint_strip(c, StripView{empty_sequence()}); }}};
const RegisterSheet strip_busy{{"strip-eight-notes", STRIP_WIDTH + 2 * STRIP_X, sheet_height(busy_state()),
                                palette::PANEL, [](Canvas& c) { paint_strip(c, busy_state()); }}};

}  // namespace
}  // namespace drovmere::sheets
