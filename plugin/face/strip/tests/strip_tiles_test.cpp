// The strip's tiles: where each canvas lies and how big it is, pixels of
// lamps, dots and texts at the places the layout gives, and the stops for
// layouts that lack what a tile draws.

#include "plugin/face/strip/strip_tiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/face/paint/palette.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_rows.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

// The canvas pixel under a plate point.
Rgba plate_pixel(const Canvas& c, float x, float y) {
  return c.at(static_cast<std::uint32_t>((x - c.origin_x) * c.scale),
              static_cast<std::uint32_t>((y - c.origin_y) * c.scale));
}

TestStrip with_notes(std::size_t step, std::size_t notes) {
  TestStrip s;
  Step& st = s.sequence.patterns[0].steps[step];
  st.note_count = static_cast<std::uint8_t>(notes);
  for (std::size_t i = 0; i < notes; ++i) st.notes[i].pitch = static_cast<std::uint8_t>(48 + 3 * i);
  s.selected_step = step;
  return s;
}

struct TileCase {
  std::string name;
  float scale;
  std::size_t notes;
  float left, top;
  std::uint32_t width, height;
  Canvas (*render)(const StripLayout&, const TestStrip&, float);
};

Canvas head(const StripLayout& l, const TestStrip& s, float scale) { return render_strip_head(l, s, scale); }
Canvas settings(const StripLayout& l, const TestStrip& s, float scale) { return render_strip_settings(l, s, scale); }
Canvas editor(const StripLayout& l, const TestStrip& s, float scale) { return render_step_editor(l, s, scale); }
Canvas first_key(const StripLayout& l, const TestStrip& s, float scale) { return render_step_key(l, s, 0, scale); }
Canvas last_key(const StripLayout& l, const TestStrip& s, float scale) { return render_step_key(l, s, 15, scale); }

TEST(StripTiles, CanvasesFollowTheTileRule) {
  // The strip at (0, 0), 1200 wide: head (0, 70, 1200, 56), settings (0,
  // 144, 1200, 113), step keys from (16, 289) to (1003, 289), step editor
  // (0, 489, 1200, 163) without notes and (0, 489, 1200, 214) with one.
  const std::vector<TileCase> cases = {
      {"head at 1", 1, 0, 0, 54, 1216, 88, head},
      {"head at 1.5", 1.5f, 0, 0, 54, 1824, 132, head},
      {"settings at 2", 2, 0, 0, 128, 2432, 292, settings},
      {"step key 0 at 1.5", 1.5f, 0, 4, 276, 120, 246, first_key},
      {"step key 15 at 1", 1, 0, 990, 276, 82, 164, last_key},
      {"editor without notes at 1", 1, 0, 0, 484, 1204, 172, editor},
      {"editor with a note at 2", 2, 1, 0, 484, 2408, 448, editor},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TestStrip state = with_notes(0, c.notes);
    const StripLayout layout = layout_strip(state, 0, 0, 1200);
    const Canvas canvas = c.render(layout, state, c.scale);
    EXPECT_EQ(canvas.origin_x, c.left);
    EXPECT_EQ(canvas.origin_y, c.top);
    EXPECT_EQ(canvas.width, c.width);
    EXPECT_EQ(canvas.height, c.height);
    EXPECT_EQ(canvas.scale, c.scale);
    EXPECT_EQ(canvas.snap, 1);
  }
}

// The centre of the lamp a head key shows, from the key's look.
Point head_lamp_centre(const StripLayout& layout, const StripKey& key, const Canvas& c) {
  const Rect r = *find_region(layout, key.action);
  const ButtonLook look = button_look(r, c.origin_x, c.origin_y, key.label, key.lamp, key.spaced, key.gap,
                                      key.colour, key.flags);
  return {look.lamp_x + 2.5f + c.origin_x, look.lamp_y + 2.5f + c.origin_y};
}

TEST(StripHeadTile, PatternLampsShowNotesAndThePlayingPattern) {
  TestStrip s = with_notes(3, 1);
  const StripLayout layout = layout_strip(s, 0, 0, 1200);
  const auto lamp = [&](std::size_t key) {
    const Canvas c = render_strip_head(layout, s, 2);
    const Point p = head_lamp_centre(layout, head_keys(s)[key], c);
    return plate_pixel(c, p.x, p.y);
  };
  const Rgba red = lamp(0);  // pattern A has a note: red
  EXPECT_GT(red.r, red.b + 0.2f);
  const Rgba unlit = lamp(1);  // pattern B is empty: dark
  EXPECT_LT(unlit.r, 0.1f);
  s.playing = packed(3, 1);  // playing B: blue
  const Rgba blue = lamp(1);
  EXPECT_GT(blue.b, blue.r);
  const Rgba page = lamp(8);  // and the page key of A's first page stays red
  EXPECT_GT(page.r, page.b + 0.2f);
}

TEST(StripHeadTile, StatusWindowReadsTheState) {
  TestStrip s;
  const StripLayout layout = layout_strip(s, 0, 0, 1200);
  const Canvas stopped = render_strip_head(layout, s, 1);
  s.playing = packed(4, 1);
  const Canvas playing = render_strip_head(layout, s, 1);
  s.transpose = -5;
  const Canvas transposed = render_strip_head(layout, s, 1);
  // Only the status window changes, line 1 for playing, line 2 for keys,
  // and the lamp of the playing pattern's key B (with its halo).
  const Rect w = layout.status_window;
  const Rect b = *find_region(layout, {StripRegion::select_pattern, 1});
  std::size_t line1 = 0, line2 = 0, outside = 0;
  for (std::uint32_t y = 0; y < stopped.height; ++y) {
    for (std::uint32_t x = 0; x < stopped.width; ++x) {
      const float px = static_cast<float>(x) + 0.5f + stopped.origin_x, py = static_cast<float>(y) + 0.5f + stopped.origin_y;
      const bool inside = px >= w.x && px < w.x + w.width && py >= w.y && py < w.y + w.height;
      const bool on_b = px >= b.x - 8 && px < b.x + b.width + 8 && py >= b.y - 8 && py < b.y + b.height + 8;
      if (stopped.at(x, y) != playing.at(x, y) && !on_b) (inside ? line1 : outside) += 1;
      if (playing.at(x, y) != transposed.at(x, y)) (inside ? line2 : outside) += 1;
    }
  }
  EXPECT_GT(line1, 100u);
  EXPECT_GT(line2, 20u);
  EXPECT_EQ(outside, 0u);
}

TEST(StepKeyTile, LampsAndDotsAtTheirPlaces) {
  struct Case {
    std::string name;
    std::size_t notes;
    float dot_x;  // the first dot's left edge, from the key's left
  };
  const std::vector<Case> cases = {{"one note", 1, 25.5f}, {"five notes", 5, 20.5f}, {"eight notes", 8, 20.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestStrip s = with_notes(2, c.notes);
    s.playing = packed(2, 0);
    s.sequence.patterns[0].steps[2].notes[0].accent = 1;
    const StripLayout layout = layout_strip(s, 0, 0, 1200);
    const Canvas tile = render_step_key(layout, s, 2, 1.5f);
    const Rect k = layout.step_keys[2];
    const Rgba playing = plate_pixel(tile, k.x + 28, k.y + 2.5f);
    EXPECT_GT(playing.b, playing.r);
    const Rgba dot = plate_pixel(tile, k.x + c.dot_x + 2.5f, k.y + 46.5f);
    EXPECT_GT(dot.r, dot.b + 0.2f);
    const Rgba accent = plate_pixel(tile, k.x + 28, k.y + 59.5f);
    EXPECT_GT(accent.r, accent.b + 0.2f);
    EXPECT_GT(accent.g, dot.g);  // amber, not red
    // The second column holds the fifth note on.
    const Rgba fifth = plate_pixel(tile, k.x + 33, k.y + 46.5f);
    if (c.notes >= 5) {
      EXPECT_GT(fifth.r, fifth.b + 0.2f);
    } else {
      EXPECT_LT(fifth.r, 0.25f);
    }
  }
}

TEST(StepKeyTile, EmptyStepShowsOneUnlitDotAndNoSummary) {
  TestStrip s;
  const StripLayout layout = layout_strip(s, 0, 0, 1200);
  const Rect k = layout.step_keys[5];
  const Canvas empty = render_step_key(layout, s, 5, 2);
  const Rgba dot = plate_pixel(empty, k.x + 28, k.y + 46.5f);
  EXPECT_LT(dot.r, 0.1f);
  EXPECT_FLOAT_EQ(dot.a, 1.0f);
  // A summary appears under the key, centred, at y + 126.
  s.sequence.patterns[0].steps[5].probability = 50;
  const Canvas chance = render_step_key(layout, s, 5, 2);
  std::size_t below = 0, above = 0;
  for (std::uint32_t y = 0; y < empty.height; ++y) {
    for (std::uint32_t x = 0; x < empty.width; ++x) {
      if (empty.at(x, y) == chance.at(x, y)) continue;
      (static_cast<float>(y) / 2 + empty.origin_y >= k.y + 124 ? below : above) += 1;
    }
  }
  EXPECT_GT(below, 30u);
  EXPECT_EQ(above, 0u);
}

TEST(StepEditorTile, EmptyTextWrapsAtTheStripsWidth) {
  // At width 400 the longer no-notes text wraps onto a second line 16
  // lower; the record text fits on one.
  const auto second_line_ink = [](bool record) {
    TestStrip s;
    s.record = record;
    const StripLayout layout = layout_strip(s, 0, 0, 400);
    const Canvas c = render_step_editor(layout, s, 1);
    const PlacedText& t = *layout.empty_text;
    float most = 0;
    for (float y = t.y + 16 + 3; y < t.y + 16 + 13; y += 1) {
      for (float x = t.x; x < t.x + 300; x += 1) most = std::max(most, plate_pixel(c, x, y).r);
    }
    return most;
  };
  EXPECT_GT(second_line_ink(false), 0.3f);
  EXPECT_LT(second_line_ink(true), 0.15f);
}

TEST(StripTilesDeathTest, MissingPiecesStop) {
  TestStrip s = with_notes(0, 2);
  StripLayout layout = layout_strip(s, 0, 0, 1200);
  EXPECT_DEATH((void)render_step_key(layout, s, 16, 1), "step key beyond the page");
  StripLayout no_badges = layout;
  no_badges.note_badges.pop_back();
  EXPECT_DEATH((void)render_step_editor(no_badges, s, 1), "note badge");
  // A layout made for a step without notes lacks the note rows.
  EXPECT_DEATH((void)render_step_editor(layout_strip(TestStrip{}, 0, 0, 1200), s, 1), "note badge");
  StripLayout no_keys = layout;
  std::erase_if(no_keys.regions, [](const HitRegion& r) { return r.action.code == StripRegion::select_pattern; });
  EXPECT_DEATH((void)render_strip_head(no_keys, s, 1), "pattern key");
  StripLayout no_chain = layout;
  std::erase_if(no_chain.regions, [](const HitRegion& r) { return r.action.code == StripRegion::chain_remove_last; });
  EXPECT_DEATH((void)render_strip_settings(no_chain, s, 1), "drop");
  StripLayout no_remove = layout;
  std::erase_if(no_remove.regions, [](const HitRegion& r) { return r.action.code == StripRegion::delete_note; });
  EXPECT_DEATH((void)render_step_editor(no_remove, s, 1), "remove");
}

}  // namespace
}  // namespace drovmere
