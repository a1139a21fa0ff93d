// The strip's windows and fields: chain letters and where they stand, the
// chevron's coverage, and pixels of the widgets at known places.

#include "plugin/face/strip/strip_windows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/screen_glass.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/text/draw_text.hpp"
#include "plugin/face/tests/float_bits.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

using testing::same_bits;

TEST(ChainLetters, FirstEntriesOfTheChain) {
  Sequence seq;
  EXPECT_EQ(chain_letters(seq), "A");
  seq.chain_length = 0;
  EXPECT_EQ(chain_letters(seq), "A");  // limited to 1..16
  for (std::size_t k = 0; k < 16; ++k) seq.chain[k] = static_cast<std::uint8_t>(k % 8);
  seq.chain_length = 3;
  EXPECT_EQ(chain_letters(seq), "ABC");
  seq.chain_length = 16;
  EXPECT_EQ(chain_letters(seq), "ABCDEFGHABCDEFGH");
  seq.chain_length = 99;
  EXPECT_EQ(chain_letters(seq), "ABCDEFGHABCDEFGH");
  seq.chain[0] = 12;  // a pattern number beyond 7 reads as H
  seq.chain_length = 1;
  EXPECT_EQ(chain_letters(seq), "H");
}

TEST(ChainLetterOffset, TwoAdvancesPerEntryCutTo64ths) {
  const std::vector<std::pair<std::size_t, float>> cases = {
      {0, 0.0f}, {1, 15.390625f}, {2, 30.796875f}, {10, 154.0f}, {15, 231.0f}};
  for (const auto& [k, offset] : cases) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(same_bits(chain_letter_offset(k), offset));
  }
}

TEST(ChainLetterColour, BlueOnlyForThePlayingEntry) {
  for (std::size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(chain_letter_colour(-1, k), palette::WARM);
    EXPECT_EQ(chain_letter_colour((std::int64_t{2} << 16) | (3 << 8) | 7, k),
              k == 2 ? palette::READOUT_BLUE : palette::WARM);
  }
}

TEST(ChevronCoverage, StrokeOfOneAndAHalfWithASoftEdge) {
  struct Case {
    std::string name;
    float px, py, scale, expected;
  };
  // Centre (50, 20): the arms meet at (50, 22) and end at (46, 18), (54, 18).
  const std::vector<Case> cases = {
      {"on the apex", 50, 22, 1, 1},
      {"on the left arm", 48, 20, 2, 1},
      {"0.75 from the apex, scale 2: half", 50, 22.75f, 2, 0.5f},
      {"1 from the apex, scale 2: none", 50, 23, 2, 0},
      {"beyond an arm's end", 44, 18, 1, 0},
      {"inside the V, far from both arms", 50, 18, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(chevron_coverage(c.px, c.py, 50, 20, c.scale), c.expected, 1e-5f);
  }
}

Canvas field(bool chooser, bool focused, std::string_view text = "16", float ox = 0, float oy = 0) {
  Canvas c(120 * 2, 80 * 2, 2, ox, oy, 1);
  draw_strip_field(c, {ox + 10, oy + 10, 86, 45}, text, chooser, focused);
  return c;
}

Rgba pixel_at(const Canvas& c, float x, float y) {
  return c.at(static_cast<std::uint32_t>(x * c.scale), static_cast<std::uint32_t>(y * c.scale));
}

TEST(DrawStripField, BottomLineChevronAndRing) {
  const Rgba light = premultiply(palette::LIGHT);
  const Canvas plain = field(false, false), chooser = field(true, false), focused = field(true, true);
  // The red-brown line fills the bottom unit inside the rounded shape, not
  // in the rounded corner.
  EXPECT_EQ(pixel_at(plain, 50.25f, 54.25f), premultiply(palette::RULE_RED));
  EXPECT_NE(pixel_at(plain, 10.25f, 54.25f), premultiply(palette::RULE_RED));
  // The chevron's apex lies at (10 + 86 - 17.5, 10 + 22.5 + 2).
  EXPECT_EQ(pixel_at(chooser, 78.5f, 34.5f), light);
  EXPECT_NE(pixel_at(plain, 78.5f, 34.5f), light);
  // The ring lies 2 to 4 units outside the field: x from 6 to 8.
  EXPECT_EQ(pixel_at(focused, 7.25f, 30.0f), light);
  EXPECT_EQ(pixel_at(focused, 6.25f, 30.0f), light);
  EXPECT_NE(pixel_at(chooser, 7.25f, 30.0f), light);
  EXPECT_NE(pixel_at(focused, 8.75f, 30.0f), light);
}

// A field 86 x 45 at (10, 10) on a canvas 120 x 80 units at `scale`.
Canvas field_at_scale(float scale, bool chooser, std::string_view text) {
  const auto pixels = static_cast<std::uint32_t>(std::lround(scale));
  Canvas c(120 * pixels, 80 * pixels, scale, 0, 0, 1);
  draw_strip_field(c, {10, 10, 86, 45}, text, chooser, false);
  return c;
}

// A text longer than the field has room for shows its end and nothing of it
// reaches outside the field: the pixels outside the field's box are those of
// the empty field; a change of the last character changes pixels just left
// of the room's right edge (13 from the field's right edge, 33 beside a
// chooser's chevron). A text that fits is drawn from 13 in, as before.
TEST(DrawStripField, ALongTextShowsItsEndClippedToTheField) {
  struct Case {
    std::string name;
    bool chooser;
    float scale;
    std::string text;      // ends in '8'
    bool fits;
  };
  const std::vector<Case> cases = {
      {"seven characters fit", false, 1, "1234568", true},
      {"eight characters run past the room", false, 1, "12345678", false},
      {"a long typed number", false, 1, "0.123456789012348", false},
      {"a long typed number at 200 %", false, 2, "0.123456789012348", false},
      {"a chooser's room ends at its chevron", true, 1, "1/128 triplet 8", false},
      {"a chooser at 200 %", true, 2, "1/128 triplet 8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Canvas empty = field_at_scale(c.scale, c.chooser, "");
    const Canvas drawn = field_at_scale(c.scale, c.chooser, c.text);
    std::string other = c.text;
    other.back() = '1';
    const Canvas changed = field_at_scale(c.scale, c.chooser, other);
    const float room_right = (10.0f + 86.0f) - (c.chooser ? 33.0f : 13.0f);
    std::size_t outside = 0, last_changed = 0, elsewhere_changed = 0;
    for (std::uint32_t y = 0; y < drawn.height; ++y) {
      for (std::uint32_t x = 0; x < drawn.width; ++x) {
        const float ux = (static_cast<float>(x) + 0.5f) / c.scale, uy = (static_cast<float>(y) + 0.5f) / c.scale;
        const bool in_field = ux > 10.0f && ux < 96.0f && uy > 10.0f && uy < 55.0f;
        if (!in_field && !(drawn.at(x, y) == empty.at(x, y))) ++outside;
        if (drawn.at(x, y) == changed.at(x, y)) continue;
        // The last character's advance, 8.25 units, before the room's edge.
        if (ux >= room_right - 8.25f - 1.0f && ux <= room_right + 1.0f) {
          ++last_changed;
        } else {
          ++elsewhere_changed;
        }
      }
    }
    EXPECT_EQ(outside, 0u) << "text pixels outside the field";
    if (!c.fits) {
      EXPECT_GT(last_changed, 0u) << "the last character is not where the room ends";
      EXPECT_EQ(elsewhere_changed, 0u);
    }
  }
}

TEST(DrawStripField, ATextThatFitsIsDrawnFrom13In) {
  struct Case {
    std::string name;
    bool chooser;
    std::string text;
    float y;  // the line box's top: 1 + 9 down, 1 + 8.5 in a chooser
  };
  const std::vector<Case> cases = {
      {"a typed field's widest text", false, "1234567", 20.0f},
      {"a chooser's label", true, "1/16", 19.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas by_hand = field_at_scale(2, c.chooser, "");
    draw_text(by_hand, c.text, {{}, palette::LIGHT, 15, 25, 0}, 23, c.y);
    EXPECT_EQ(field_at_scale(2, c.chooser, c.text).pixels, by_hand.pixels);
  }
}

TEST(StripWidgets, PlacedByPlatePosition) {
  // Every widget subtracts the canvas origin itself: the same widget on
  // canvases with different origins has the same pixels.
  for (const bool focused : {false, true}) {
    EXPECT_EQ(field(true, focused).pixels, field(true, focused, "16", 300, 140).pixels);
  }
  TestStrip state;
  state.sequence.chain_length = 3;
  state.playing = std::int64_t{1} << 16;
  const std::vector<WindowLine> lines{{"PLAYING A 01", palette::LIGHT, 13, 18, true},
                                      {"KEYS +0", palette::BROWN, 13, 18, true}};
  const auto both = [&](float ox, float oy) {
    Canvas c(160 * 2, 90 * 2, 2, ox, oy, 1);
    draw_text_window(c, {ox + 10, oy + 10, 117.8125f, 56}, lines, 5, 10, 0);
    draw_chain_window(c, {ox + 10, oy + 40, 140, 41}, state);
    return c;
  };
  EXPECT_EQ(both(0, 0).pixels, both(400, 70).pixels);
}

TEST(DrawTextWindow, WithoutLinesIsFrameGlassAndFinish) {
  Canvas drawn(100, 80, 1, 0, 0, 1), by_hand(100, 80, 1, 0, 0, 1);
  draw_text_window(drawn, {10, 10, 64, 43}, {}, 4, 8, 1);
  draw_box(by_hand, body_recipe({10, 10, 74, 53, 12, 0}));
  draw_box(by_hand, screen_style({14, 14, 70, 49, 8, 0}));
  filter_box(by_hand, {17, 17, 67, 46, 7, 0});
  paint_sheen(by_hand, {17, 17, 67, 46, 7, 0});
  EXPECT_EQ(drawn.pixels, by_hand.pixels);
}

TEST(DrawTextWindow, LinesStartInsideTheGlassOneUnderTheOther) {
  // A window at (10, 10) with inset 5, indent 10: the first line's box
  // starts at (26, 20), the second 18 lower. Compared with the bare window,
  // the texts change pixels there and (but for their faint glow) nowhere
  // else.
  const std::vector<WindowLine> lines{{"8", palette::LIGHT, 13, 18, false}, {"8", palette::LIGHT, 13, 18, false}};
  Canvas c(160 * 2, 90 * 2, 2, 0, 0, 1), bare(160 * 2, 90 * 2, 2, 0, 0, 1);
  draw_text_window(c, {10, 10, 117.8125f, 56}, lines, 5, 10, 0);
  draw_text_window(bare, {10, 10, 117.8125f, 56}, {}, 5, 10, 0);
  const auto change = [&](float x0, float y0, float x1, float y1) {
    float most = 0;
    for (float y = y0; y < y1; y += 0.5f) {
      for (float x = x0; x < x1; x += 0.5f) most = std::max(most, std::fabs(pixel_at(c, x, y).r - pixel_at(bare, x, y).r));
    }
    return most;
  };
  EXPECT_GT(change(26, 20, 33.5f, 38), 0.5f);   // first "8"
  EXPECT_GT(change(26, 38, 33.5f, 56), 0.5f);   // second "8"
  EXPECT_LT(change(46, 10, 128, 66), 0.01f);    // right of them: glass only
  EXPECT_LT(change(10, 10, 16, 66), 0.01f);     // left of them
}

TEST(DrawChainWindow, PlayingEntryLitBlue) {
  TestStrip state;
  state.sequence.chain_length = 4;
  state.sequence.chain = {0, 1, 2, 3};
  const auto window = [&](std::int64_t playing) {
    state.playing = playing;
    Canvas c(200 * 2, 60 * 2, 2, 0, 0, 1);
    draw_chain_window(c, {0, 0, 180, 41}, state);
    return c;
  };
  const Canvas stopped = window(-1), second = window(std::int64_t{1} << 16);
  // Letter k's cell starts at 15 + offset(k), its line box at 11.
  const auto bluest = [](const Canvas& c, std::size_t k) {
    float most = -1;
    Rgba at{};
    const float x0 = 15 + chain_letter_offset(k);
    for (float y = 11; y < 31; y += 0.5f) {
      for (float x = x0; x < x0 + 7.7f; x += 0.5f) {
        const Rgba p = pixel_at(c, x, y);
        if (p.r + p.g + p.b > most) {
          most = p.r + p.g + p.b;
          at = p;
        }
      }
    }
    return at;
  };
  const Rgba lit = bluest(second, 1), unlit = bluest(stopped, 1), other = bluest(second, 2);
  EXPECT_GT(lit.b, lit.r);
  EXPECT_GT(unlit.r, unlit.b);
  EXPECT_GT(other.r, other.b);
}

}  // namespace
}  // namespace drovmere
