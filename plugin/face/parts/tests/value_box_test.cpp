// Value boxes: where the screen, the text and the cells go, and the pixels
// against the same box put together by hand.

#include "plugin/face/parts/value_box.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/screen_glass.hpp"
#include "plugin/face/parts/well.hpp"
#include "plugin/face/text/draw_text.hpp"
#include "plugin/face/text/text_metrics.hpp"
#include "plugin/face/tests/float_bits.hpp"

namespace drovmere {
namespace {

using testing::same_bits;

// A fader's value box: 76 wide, inset 4, pad_x 4, size 12, right-aligned.
constexpr RoundedBox FADER_BOX{10, 20, 86, 50, 12, 0};

TEST(ValueBoxLayoutTest, RightAlignedTextsEndTogether) {
  struct Case {
    std::size_t chars;
    float text_x;  // L = 10 + 4 + 1 + 4 = 19; L + avail = 77
  };
  const Case cases[] = {
      {3, 19.0f + 38.1875f},       // 58 - 19.8125
      {7, 19.0f + 11.796875f},     // 58 - 46.203125
      {9, 19.0f - 1.40625f},       // 58 - 59.40625: starts left of the padding
      {0, 19.0f + 57.984375f},     // 58 - 1/64
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chars);
    const ValueBoxLayout v = value_box_layout(FADER_BOX, c.chars, VALUE_RIGHT, 4, 2, 4, 12);
    EXPECT_EQ(v.screen, (RoundedBox{14, 24, 82, 46, 8, 0}));
    EXPECT_TRUE(same_bits(v.avail, 58.0f));
    EXPECT_TRUE(same_bits(v.text_x, c.text_x));
    if (c.chars > 0) {
      EXPECT_TRUE(same_bits(v.text_x + text_width(c.chars, 12, 0), 77.0f));
    }
    EXPECT_TRUE(same_bits(v.text_y, 27.0f));  // 24 + 1 + pad_y 2
    EXPECT_TRUE(v.row_cells);
    // Cells over the whole available width, on the 18-unit line's strip.
    EXPECT_EQ(v.cells, (RoundedBox{19, 27.0f + 2.178f, 77, 27.0f + 16.218f, 0, 0}));
    EXPECT_EQ(v.finish, (RoundedBox{17, 27, 79, 43, 7, 0}));
  }
}

TEST(ValueBoxLayoutTest, CentredBareScreenPutsTheBaselineOnItsLine) {
  // Inset 0, pad_y 3, size 11: 1 + 3 + 17 - 12 = 9 below the top, no well.
  const ValueBoxLayout v = value_box_layout({100, 50, 180, 74, 3, 0}, 5, VALUE_CENTRE, 0, 3, 2, 11);
  EXPECT_EQ(v.screen, (RoundedBox{100, 50, 180, 74, 8, 0}));
  EXPECT_TRUE(same_bits(v.text_y, 59.0f));
  EXPECT_FALSE(v.row_cells);
  // avail = 80 - 2 - 4 = 74; 5 characters at 6.05 are 30.25 + 1/64 wide.
  const float off = (74.0f - text_width(5, 11, 0)) * 0.5f;
  EXPECT_TRUE(same_bits(v.text_x, 103.0f + std::floor(off * 64.0f) / 64.0f));
  // For every size the baseline lies 18 below the top + pad_y.
  for (const float size : {9.0f, 11.0f, 12.0f, 15.0f, 20.0f}) {
    SCOPED_TRACE(size);
    const ValueBoxLayout w = value_box_layout({0, 0, 100, 30, 0, 0}, 1, VALUE_CENTRE, 0, 3, 0, size);
    EXPECT_TRUE(same_bits(text_baseline(w.text_y, size, VALUE_LINE_HEIGHT), 21.0f));
  }
}

TEST(ValueBoxLayoutTest, SmallAndDegenerateBoxes) {
  // Radius capped at half the height; an inset beyond half the box leaves
  // an empty screen with radius 0.
  EXPECT_EQ(value_box_layout({0, 0, 100, 10, 0, 0}, 1, 1, 0, 0, 0, 12).screen.radius, 5.0f);
  const ValueBoxLayout v = value_box_layout({0, 0, 10, 10, 0, 0}, 1, 1, 8, 0, 0, 12);
  EXPECT_EQ(v.screen.radius, 0.0f);
  EXPECT_EQ(v.finish.radius, 0.0f);
}

// The value box without its text and cells, painted step by step.
Canvas bare_box(const RoundedBox& box, float inset, float scale) {
  Canvas c(static_cast<std::uint32_t>(120 * scale), static_cast<std::uint32_t>(80 * scale), scale, 0, 0, 1);
  const ValueBoxLayout v = value_box_layout(box, 0, VALUE_RIGHT, inset, 2, 4, 12);
  if (inset > 0) draw_box(c, body_recipe(box));
  draw_box(c, screen_style(v.screen));
  filter_box(c, v.finish);
  paint_sheen(c, v.finish);
  return c;
}

Canvas value_box(const RoundedBox& box, std::string_view text, std::uint8_t align, float inset, float scale) {
  Canvas c(static_cast<std::uint32_t>(120 * scale), static_cast<std::uint32_t>(80 * scale), scale, 0, 0, 1);
  draw_value_box(c, box, text, align, inset, 2, 4, 12);
  return c;
}

std::size_t differing_pixels(const Canvas& a, const Canvas& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] == b.pixels[i] ? 0 : 1;
  return n;
}

TEST(DrawValueBox, EmptyTextDrawsCellsOnlyInAWell) {
  // Inset 0: nothing but the screen and its finish.
  const RoundedBox screen{10, 20, 86, 44, 4, 0};
  EXPECT_EQ(differing_pixels(value_box(screen, "", VALUE_RIGHT, 0, 1.5f), bare_box(screen, 0, 1.5f)), 0u);
  // Inset 4: the cells differ from the bare box inside their strip only.
  const Canvas with = value_box(FADER_BOX, "", VALUE_RIGHT, 4, 1.0f);
  const Canvas without = bare_box(FADER_BOX, 4, 1.0f);
  EXPECT_GT(differing_pixels(with, without), 200u);  // about 58 x 15 pixels
  const ValueBoxLayout v = value_box_layout(FADER_BOX, 0, VALUE_RIGHT, 4, 2, 4, 12);
  for (std::uint32_t y = 0; y < with.height; ++y) {
    for (std::uint32_t x = 0; x < with.width; ++x) {
      const bool inside = x + 1 > v.cells.left && x < v.cells.right && y + 1 > v.cells.top && y < v.cells.bottom;
      if (!inside) {
        ASSERT_EQ(with.at(x, y), without.at(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(DrawValueBox, RightAlignedPaddingSpacesDrawNothing) {
  // In a well the cells span the row whatever the text, so leading spaces
  // change no pixel; the text itself does.
  const Canvas one = value_box(FADER_BOX, "1", VALUE_RIGHT, 4, 2.0f);
  EXPECT_EQ(differing_pixels(one, value_box(FADER_BOX, "     1", VALUE_RIGHT, 4, 2.0f)), 0u);
  EXPECT_GT(differing_pixels(one, value_box(FADER_BOX, "", VALUE_RIGHT, 4, 2.0f)), 20u);
}

TEST(DrawValueBox, TextGlowsInTheLightTint) {
  // "8888888" fills the row; its strokes are bright and warm-white.
  const Canvas c = value_box(FADER_BOX, "8888888", VALUE_RIGHT, 4, 2.0f);
  float brightest = 0;
  Rgba at{};
  for (std::uint32_t y = 27 * 2; y < 45 * 2; ++y) {
    for (std::uint32_t x = 30 * 2; x < 77 * 2; ++x) {
      if (c.at(x, y).r > brightest) {
        brightest = c.at(x, y).r;
        at = c.at(x, y);
      }
    }
  }
  EXPECT_GT(brightest, 0.7f);
  EXPECT_GT(at.r, at.b);
  // Left of the text only the dark glass and faint cells remain.
  EXPECT_LT(c.at(16 * 2, 36 * 2).r, 0.15f);
}

}  // namespace
}  // namespace drovmere
