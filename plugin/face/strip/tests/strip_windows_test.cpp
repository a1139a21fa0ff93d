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

TEST(DrawStripField, TextIsNotClippedToTheField) {
  // 14 characters at 8.25 run from 23 to about 138, past the field's right
  // edge at 96; the pixels there change.
  const Canvas long_text = field(false, false, "88888888888888"), short_text = field(false, false, "8");
  float brightest = 0;
  for (float x = 100; x < 118; x += 0.5f) {
    for (float y = 12; y < 40; y += 0.5f) brightest = std::max(brightest, pixel_at(long_text, x, y).r);
  }
  EXPECT_GT(brightest, 0.5f);
  EXPECT_EQ(pixel_at(short_text, 110, 30), (Rgba{0, 0, 0, 0}));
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
