// The choice list: its popup's rectangle and rows, the row under a point,
// opening, moving, picking and closing it with the pointer through the
// frame, and what it paints.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/choice_list.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/editor/tests/strip_edit_support.hpp"
#include "plugin/face/strip/strip_tables.hpp"

namespace drovmere {
namespace {

using editor_test::StripEditTest;
using Strings = std::vector<std::string>;

// Checks the choice list at three levels. First, the pure functions that place the popup, split it
// into 26-tall rows, find the row under a point and label each row. Second, open_choice_list and
// pick_choice on the fixture's editor state. Third, through ChoicePointerTest, pointer events fed
// to frames that hover, press and release over the popup. open_in_view scrolls the field into
// view, opens its list and runs one frame before reading the shown popup, so every later point is
// aimed at where that frame placed it. A pick either writes the pattern's division and sends
// 'pattern 0', or writes the meter unit and sends 'settings', and then closes the list.
TEST(ChoicePopup, HangsUnderItsFieldAtLeast120Wide) {
  struct Case {
    const char* name;
    Rect area;
    Rect field;
    float scroll;
    std::size_t rows;
    Rect popup;
  };
  // Height is 26 per row plus 8 of padding: 16 rows give 416 + 8 = 424, and 6 give 156 + 8 = 164.
  // The top sits 2 below the field's bottom (200 + 44 + 2 = 246), and the width is the larger of
  // 120 and the field's width. The last case adds the area's origin and takes off the scroll: x is
  // 10 + 100 = 110, y is 20 + 246 - 100 = 166.
  const std::vector<Case> cases = {
      {"division list under an 80-wide field: 120 x 424", {0, 0, 1260, 900}, {100, 200, 80, 44}, 0, 16,
       {100, 246, 120, 424}},
      {"meter unit list: 164 tall", {0, 0, 1260, 900}, {100, 200, 80, 44}, 0, 6, {100, 246, 120, 164}},
      {"a field wider than 120 gives its width", {0, 0, 1260, 900}, {100, 200, 150, 44}, 0, 6,
       {100, 246, 150, 164}},
      {"moved by the area and the scroll", {10, 20, 1260, 900}, {100, 200, 80, 44}, 100, 6, {110, 166, 120, 164}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choice_popup_rect(c.area, c.field, c.scroll, c.rows), c.popup);
  }
  // These are the row counts used above: 16 divisions, 6 meter units, and none for swing, whose
  // list the opening test below shows stays closed.
  EXPECT_EQ(choice_row_count(EditorAction::division), 16u);
  EXPECT_EQ(choice_row_count(EditorAction::meter_unit), 6u);
  EXPECT_EQ(choice_row_count(EditorAction::swing), 0u);
}

TEST(ChoicePopup, NearTheWindowsBottomOpensAboveItsFieldOrMovesUpIntoTheWindow) {
  struct Case {
    const char* name;
    float window_height;
    float field_y;  // the field is 80 x 44 at x 100
    std::size_t rows;
    float top;  // the popup's top; it is 120 wide and 26 per row + 8 tall
  };
  // In a 900 window a field at 430 leaves 476 + 424 = 900, which still fits below, while 431
  // overflows by one and flips above to 431 - 2 - 424 = 5. In a 600 window neither side fits (246
  // + 424 = 670, and 200 - 2 - 424 is negative), so the popup is pushed up until its bottom meets
  // 600. A 40-row list is 1048 tall, more than 900, so it starts at the window's top.
  const std::vector<Case> cases = {
      {"ends exactly at the bottom: below", 900, 430, 16, 476},
      {"a unit past the bottom: above", 900, 431, 16, 431 - 2 - 424},
      {"meter units near the bottom: above", 900, 800, 6, 800 - 2 - 164},
      {"room neither below nor above: moved up to the bottom", 600, 200, 16, 600 - 424},
      {"ends just above: moved up all the same", 600, 425, 16, 600 - 424},
      {"a list taller than the window starts at its top", 900, 300, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect popup = choice_popup_rect({0, 0, 1260, c.window_height}, {100, c.field_y, 80, 44}, 0.0f, c.rows);
    // The whole rectangle is compared, so x stays 100 and width 120 whichever side the popup lands
    // on.
    const float height = 26.0f * static_cast<float>(c.rows) + 8.0f;
    EXPECT_EQ(popup, (Rect{100, c.top, 120, height}));
  }
  // With the area's offset and the scroll: above the field on screen.
  EXPECT_EQ(choice_popup_rect({10, 20, 1260, 900}, {100, 1531, 80, 44}, 700.0f, 16),
            (Rect{110, 20 + 831 - 2 - 424, 120, 424}));
}

TEST(ChoicePopup, RowsAndTheRowUnderAPoint) {
  const Rect popup{100, 246, 120, 424};
  // Rows start 4 below the popup's top: row 0 at 246 + 4 = 250 and row 15 at 250 + 15 x 26 = 640,
  // each the popup's full width.
  EXPECT_EQ(choice_row_rect(popup, 0), (Rect{100, 250, 120, 26}));
  EXPECT_EQ(choice_row_rect(popup, 15), (Rect{100, 640, 120, 26}));
  struct Case {
    const char* name;
    float y;
    std::size_t rows;
    std::uint64_t row;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The row is the offset from row 0's top divided by 26, held to the rows there are. For example,
  // 341 gives 91 / 26 = 3.5, so row 3; 670 gives 16.15, held at 15; and 410 in a six-row list
  // gives 6.15, held at 5. Points above the popup, the top padding, NaN and a list of no rows all
  // give row 0.
  const std::vector<Case> cases = {
      {"the top edge (padding)", 246, 16, 0}, {"row 0's top", 250, 16, 0},       {"row 0's last point", 275.9f, 16, 0},
      {"row 1's top", 276, 16, 1},            {"the fourth row", 341, 16, 3},    {"the bottom edge", 670, 16, 15},
      {"far below", 900, 16, 15},             {"above the popup", 200, 16, 0},   {"not a number", nan, 16, 0},
      {"a six-row list's bottom", 410, 6, 5}, {"no rows", 300, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choice_row_at(popup, c.rows, c.y), c.row);
  }
  // Containment includes every edge: (100, 246) is the top-left corner and (220, 670) the
  // bottom-right, 100 + 120 across and 246 + 424 down, while a tenth past either edge is outside.
  EXPECT_TRUE(choice_popup_contains(popup, {100, 246}));
  EXPECT_TRUE(choice_popup_contains(popup, {220, 670}));
  EXPECT_FALSE(choice_popup_contains(popup, {220.1f, 300}));
  EXPECT_FALSE(choice_popup_contains(popup, {150, 245.9f}));
}

TEST(ChoiceLabels, DivisionsAndMeterUnits) {
  // Labels are read by row index; a row past the list's end, or any row of a field without a list,
  // gives an empty string.
  EXPECT_EQ(choice_label(EditorAction::division, 0), "1/1");
  EXPECT_EQ(choice_label(EditorAction::division, 8), "1/16 triplet");
  EXPECT_EQ(choice_label(EditorAction::division, 15), "1/256");
  EXPECT_EQ(choice_label(EditorAction::meter_unit, 0), "1");
  EXPECT_EQ(choice_label(EditorAction::meter_unit, 5), "32");
  EXPECT_EQ(choice_label(EditorAction::meter_unit, 6), "");
  EXPECT_EQ(choice_label(EditorAction::swing, 0), "");
}

class ChoiceListTest : public StripEditTest {};

TEST_F(ChoiceListTest, OpeningHighlightsTheCurrentValue) {
  struct Case {
    const char* name;
    EditorAction::Code field;
    std::uint16_t division;
    std::uint8_t unit;
    std::uint64_t row;
  };
  // The highlighted row is the current value's place in its list: division 16 is row 7 and
  // division 3 row 2, while units 2 and 32 are rows 1 and 5. A value the list lacks, such as
  // division 20, unit 3 or unit 64, opens with row 0 highlighted.
  const std::vector<Case> cases = {
      {"division 1/16", EditorAction::division, 16, 4, 7},
      {"division 1/2 triplet", EditorAction::division, 3, 4, 2},
      {"a division the list lacks", EditorAction::division, 20, 4, 0},
      {"unit 2", EditorAction::meter_unit, 16, 2, 1},
      {"unit 32", EditorAction::meter_unit, 16, 32, 5},
      {"an unlisted unit", EditorAction::meter_unit, 16, 3, 0},
      {"unit 64 is past the list", EditorAction::meter_unit, 16, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from restore(), and the values are set before open_choice_list, which the
    // expected rows show it reads to choose the highlight.
    restore();
    pattern(0).division = c.division;
    state().strip.sequence.meter_unit = c.unit;
    open_choice_list(state().pointer, state().strip, c.field, 0);
    ASSERT_TRUE(state().pointer.choice.has_value());
    EXPECT_EQ(state().pointer.choice->field, (EditorAction{c.field, 0}));
    EXPECT_EQ(state().pointer.choice->row, c.row);
    // Opening changes only the pointer state; nothing is sent until a pick.
    EXPECT_TRUE(sent().empty());
  }
  restore();
  open_choice_list(state().pointer, state().strip, EditorAction::swing, 0);
  EXPECT_FALSE(state().pointer.choice.has_value()) << "a typed field has no list";
}

TEST_F(ChoiceListTest, PickingTakesTheRowOverAndCloses) {
  struct Case {
    const char* name;
    EditorAction::Code field;
    std::uint64_t row;
    std::uint16_t division;
    std::uint8_t unit;
    Strings sends;
  };
  // A row past the end is held at the last row, so row 99 picks 256 and row 50 picks unit 32; row
  // 3 gives division 4 or unit 8.
  const std::vector<Case> cases = {
      {"the fourth division row is 1/4", EditorAction::division, 3, 4, 4, {"pattern 0"}},
      {"a row past the end is the last", EditorAction::division, 99, 256, 4, {"pattern 0"}},
      {"the fourth unit row is 8", EditorAction::meter_unit, 3, 16, 8, {"settings"}},
      {"a unit row past the end is 32", EditorAction::meter_unit, 50, 16, 32, {"settings"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restore();
    open_choice_list(state().pointer, state().strip, c.field, 0);
    pick_choice(state().pointer, state().strip, state().sends, c.row);
    EXPECT_FALSE(state().pointer.choice.has_value());
    // Both fields are checked in every case, so a pick on one must leave the other at its restored
    // value, division 16 or unit 4.
    EXPECT_EQ(pattern(0).division, c.division);
    EXPECT_EQ(state().strip.sequence.meter_unit, c.unit);
    EXPECT_EQ(sent(), c.sends);
  }
  restore();
  // After restore() no list is open here, so pick_choice finds nothing to pick and sends nothing.
  pick_choice(state().pointer, state().strip, state().sends, 3);
  EXPECT_TRUE(sent().empty()) << "no list open: nothing to pick";
}

// The list through the frame's pointer, in the editor's window.
class ChoicePointerTest : public StripEditTest {
 protected:
  // Opens the list of `field` and scrolls so that its popup lies in view.
  Rect open_in_view(EditorAction::Code field) {
    // The field's hit region gives its place in the strip layout; without it the helper records a
    // failure and returns an empty rectangle.
    const std::optional<Rect> region = find_region(state().view.layout.strip_layout, {field, 0});
    EXPECT_TRUE(region.has_value());
    if (!region) return {};
    const Rect area = gui_.input().root_rect;
    // Scrolls so the field sits about 100 below the view's top, but never past largest_scroll, so
    // a field near the layout's end is scrolled only as far as the view allows.
    state().view.scroll =
        std::min(std::round(region->y - 100.0f), largest_scroll(state().view.layout.height, area.height));
    open_choice_list(state().pointer, state().strip, field, 0);
    // One frame runs before shown_choice_popup, so the rectangle read here is the one that frame
    // placed, and the tests aim their points at it.
    next();
    const std::optional<Rect> popup = shown_choice_popup(state().pointer, state().view, area);
    EXPECT_TRUE(popup.has_value());
    if (!popup) return {};
    EXPECT_GE(popup->y, area.y);
    EXPECT_LE(popup->bottom(), area.bottom());
    return *popup;
  }
  void next(std::vector<gui::InputEvent> events = {}) {
    // Each frame's time is 0.1 later than the one before, starting from 2.0, so the frame times
    // only ever rise.
    time_ += 0.1;
    frame(time_, std::move(events));
  }
  // The middle of row k of the popup.
  static gui::Pos2 row_middle(const Rect& popup, std::uint64_t row) {
    const Rect band = choice_row_rect(popup, row);
    // For a popup whose top is 246, row 3's band runs from 250 + 78 = 328 to 354, so its middle is
    // at y 341, halfway across the band's width.
    return {(band.x + band.right()) / 2.0f, (band.y + band.bottom()) / 2.0f};
  }

  double time_ = 2.0;
};

TEST_F(ChoicePointerTest, ReleasingOnTheFourthRowSetsTheDivisionToAQuarter) {
  const Rect popup = open_in_view(EditorAction::division);
  const gui::Pos2 p = row_middle(popup, 3);
  // A hover on another region is set first so the frame can be seen to clear it once the pointer
  // is over the popup.
  state().pointer.hover = FaceTarget::region({EditorAction::clear_step, 0});
  next({gui::pointer_to(p.x, p.y)});
  ASSERT_TRUE(state().pointer.choice.has_value());
  EXPECT_EQ(state().pointer.choice->row, 3u) << "the pointer highlights the row under it";
  EXPECT_TRUE(state().pointer.hover.is_nothing()) << "over the popup nothing else is hovered";
  // The press alone keeps the list open and sends nothing; only the release on row 3 picks, giving
  // division 4 and one 'pattern 0' send.
  next({gui::primary_press(p.x, p.y)});
  EXPECT_TRUE(state().pointer.choice.has_value()) << "a press inside the popup keeps it open";
  EXPECT_TRUE(sent().empty());
  next({gui::primary_release(p.x, p.y)});
  EXPECT_FALSE(state().pointer.choice.has_value());
  EXPECT_EQ(pattern(0).division, 4);
  EXPECT_EQ(sent(), Strings{"pattern 0"});
}

TEST_F(ChoicePointerTest, ReleasingOnTheFourthRowSetsTheMeterUnitTo8) {
  const Rect popup = open_in_view(EditorAction::meter_unit);
  const gui::Pos2 p = row_middle(popup, 3);
  // Move, press and release as one frame's events give the same outcome as separate frames: row 3
  // of the unit list is 8.
  next({gui::pointer_to(p.x, p.y), gui::primary_press(p.x, p.y), gui::primary_release(p.x, p.y)});
  EXPECT_FALSE(state().pointer.choice.has_value());
  EXPECT_EQ(state().strip.sequence.meter_unit, 8);
  EXPECT_EQ(sent(), Strings{"settings"});
}

TEST_F(ChoicePointerTest, AListNearTheWindowsBottomHasEveryRowWithinReach) {
  const std::optional<Rect> field = find_region(state().view.layout.strip_layout, {EditorAction::division, 0});
  ASSERT_TRUE(field.has_value());
  const Rect area = gui_.input().root_rect;
  // The field's bottom 150 above the view's: the list would not fit below.
  state().view.scroll = std::round(field->y + field->height + 150.0f - area.height);
  ASSERT_GT(state().view.scroll, 0.0f);
  ASSERT_LE(state().view.scroll, largest_scroll(state().view.layout.height, area.height));
  open_choice_list(state().pointer, state().strip, EditorAction::division, 0);
  next();
  const std::optional<Rect> popup = shown_choice_popup(state().pointer, state().view, area);
  ASSERT_TRUE(popup.has_value());
  // Above the field, the popup ends 2 short of the field's top as shown on screen: the area's y
  // plus the field's y, less the scroll.
  EXPECT_EQ(popup->bottom(), area.y + field->y - state().view.scroll - 2.0f) << "it stands on its field";
  EXPECT_GE(popup->y, area.y);
  bool painted = false;
  // Looks among this frame's foreground rectangles for one equal to the popup, so the panel that
  // is painted and the rectangle the pointer is tested against must match.
  for (const gui::PaintRecord& r : gui_.paints()) {
    const auto* rect = std::get_if<gui::RectPaint>(&r.shape);
    if (r.frame == gui_.frames() && r.layer == gui::Layer::foreground && rect != nullptr) {
      painted = painted || rect->rect == *popup;
    }
  }
  EXPECT_TRUE(painted) << "painted where the pointer picks from it";

  // Every row under the pointer, down to 1/256, which a release picks.
  for (std::uint64_t row = 0; row < DIVISION_CHOICES.size(); ++row) {
    SCOPED_TRACE(row);
    const gui::Pos2 p = row_middle(*popup, row);
    next({gui::pointer_to(p.x, p.y)});
    ASSERT_TRUE(state().pointer.choice.has_value());
    EXPECT_EQ(state().pointer.choice->row, row);
  }
  const gui::Pos2 last = row_middle(*popup, DIVISION_CHOICES.size() - 1);
  // Press and release come in separate frames; the release on the last row sets division 256 and
  // sends once.
  next({gui::primary_press(last.x, last.y)});
  next({gui::primary_release(last.x, last.y)});
  EXPECT_FALSE(state().pointer.choice.has_value());
  EXPECT_EQ(pattern(0).division, 256);
  EXPECT_EQ(sent(), Strings{"pattern 0"});
}

TEST_F(ChoicePointerTest, TheHighlightFollowsThePointerToTheEdges) {
  const Rect popup = open_in_view(EditorAction::division);
  // The top-left corner lies in the padding above row 0 and highlights row 0; the bottom-right
  // corner, in the bottom padding, highlights row 15.
  next({gui::pointer_to(popup.x, popup.y)});
  EXPECT_EQ(state().pointer.choice->row, 0u);
  next({gui::pointer_to(popup.right(), popup.bottom())});
  EXPECT_EQ(state().pointer.choice->row, 15u);
  // A point just right of the popup changes no highlight, and with no press the list stays open.
  next({gui::pointer_to(popup.right() + 1.0f, popup.y + 100.0f)});
  EXPECT_EQ(state().pointer.choice->row, 15u) << "outside the popup the highlight stays";
  EXPECT_TRUE(state().pointer.choice.has_value());
}

TEST_F(ChoicePointerTest, APressOutsideClosesTheListWithoutAChange) {
  const Rect popup = open_in_view(EditorAction::division);
  const float x = popup.right() + 30.0f;
  // The press 30 right of the popup closes the list in that same frame. The release in the next
  // frame finds no list, so the division stays 16 and nothing is sent.
  next({gui::pointer_to(x, popup.y), gui::primary_press(x, popup.y)});
  EXPECT_FALSE(state().pointer.choice.has_value());
  next({gui::primary_release(x, popup.y)});
  EXPECT_EQ(pattern(0).division, 16);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ChoicePointerTest, APressOnTheScrollbarClosesTheList) {
  open_in_view(EditorAction::division);
  const Scrollbar bar = scrollbar(gui_.input().root_rect, state().view.layout.height, state().view.scroll);
  // A point 2 into the track and 2 below the thumb's top is a press on the thumb, which closes the
  // list as well.
  const float x = bar.track.x + 2.0f;
  next({gui::pointer_to(x, bar.thumb_top + 2.0f), gui::primary_press(x, bar.thumb_top + 2.0f)});
  EXPECT_FALSE(state().pointer.choice.has_value());
}

TEST_F(ChoicePointerTest, IsPaintedOverEverythingWithItsRowsInTheInstalledFont) {
  const Rect popup = open_in_view(EditorAction::division);
  std::vector<gui::PaintRecord> list;
  for (const gui::PaintRecord& r : gui_.paints()) {
    // Paint records carry their frame, so only this frame's foreground records are kept.
    if (r.frame == gui_.frames() && r.layer == gui::Layer::foreground) list.push_back(r);
  }
  // Exactly 18 foreground paints come in order: the panel, the highlight, then one label per row
  // from row 0.
  ASSERT_EQ(list.size(), 2u + 16u) << "panel, highlight, 16 labels";
  const auto& panel = std::get<gui::RectPaint>(list[0].shape);
  EXPECT_EQ(panel.rect, popup);
  EXPECT_EQ(panel.radius, 6.0f);
  EXPECT_EQ(panel.fill, (gui::Rgba8{0x08, 0x09, 0x09, 0xFF}));
  ASSERT_TRUE(panel.stroke.has_value());
  EXPECT_EQ(*panel.stroke, (gui::Stroke{1.0f, {0x41, 0x28, 0x28, 0xFF}}));
  const auto& highlight = std::get<gui::RectPaint>(list[1].shape);
  // The highlight is on row 7, from the restored division 16, inset 4 on each side: x + 4, width
  // 120 - 8 = 112, and top popup.y + 4 + 182.
  EXPECT_EQ(highlight.rect,
            (Rect{popup.x + 4, popup.y + 4 + 26 * 7, popup.width - 8, 26}))
      << "row 7 (1/16) is highlighted";
  EXPECT_EQ(highlight.radius, 4.0f);
  EXPECT_EQ(highlight.fill, (gui::Rgba8{0x2A, 0x24, 0x26, 0xFF}));
  EXPECT_FALSE(highlight.stroke.has_value());
  for (std::size_t row = 0; row < 16; ++row) {
    SCOPED_TRACE(row);
    const auto& text = std::get<gui::TextPaint>(list[2 + row].shape);
    EXPECT_EQ(text.text, DIVISION_CHOICES[row].label);
    EXPECT_EQ(text.size, 14.0f);
    EXPECT_EQ(text.colour, (gui::Rgba8{0xC9, 0xBA, 0xB0, 0xFF}));
    // Labels start 12 in from the popup's left. A 14-sized label has its top 6 into its 26-tall
    // row, so its middle, top + 7, meets the row's middle at row top + 13.
    EXPECT_EQ(text.top_left.x, popup.x + 12.0f);
    const float row_top = popup.y + 4.0f + 26.0f * static_cast<float>(row);
    EXPECT_EQ(text.top_left.y + text.size / 2.0f, row_top + 13.0f) << "centred in its row";
  }
  // Painted after the thumb, which lies on the main layer beneath it.
  bool thumb_before = false;
  // Walks this frame's paints in order and stops at the first foreground record; a rectangle with
  // the thumb's radius found before that point shows the thumb was painted first.
  for (const gui::PaintRecord& r : gui_.paints()) {
    if (r.frame != gui_.frames()) continue;
    if (r.layer == gui::Layer::foreground) break;
    if (const auto* rect = std::get_if<gui::RectPaint>(&r.shape); rect && rect->radius == THUMB_RADIUS) {
      thumb_before = true;
    }
  }
  EXPECT_TRUE(thumb_before);

  // After close_choice_list, the next frame paints nothing on the foreground layer.
  close_choice_list(state().pointer);
  next();
  for (const gui::PaintRecord& r : gui_.paints()) {
    if (r.frame == gui_.frames()) {
      EXPECT_NE(r.layer, gui::Layer::foreground) << "a closed list paints nothing";
    }
  }
}

TEST_F(ChoicePointerTest, AListWhoseFieldHasNoRegionStaysOpenAndShowsNothing) {
  const Rect popup = open_in_view(EditorAction::division);
  const gui::Pos2 p = row_middle(popup, 3);
  // The pointer on the row first, so the strip's tiles are drawn for it:
  // drawing them again over a layout without the field's region stops the
  // program (a layout made by layout_strip always has it).
  next({gui::pointer_to(p.x, p.y)});
  // This copy is put back later so the strip's tiles can be drawn again for the keyboard step.
  const std::vector<HitRegion> regions = state().view.layout.strip_layout.regions;
  // Every region whose action is division is removed, including the one the open list belongs to.
  std::erase_if(state().view.layout.strip_layout.regions, [](const HitRegion& r) {
    return r.action.code == EditorAction::division;
  });  // as a layout without the field
  ASSERT_TRUE(state().pointer.choice.has_value());
  ASSERT_EQ(state().pointer.choice->row, 3u);
  const gui::Pos2 q = row_middle(popup, 5);
  // Moving to row 5 and releasing there changes neither the highlight, still 3, nor the division,
  // still 16. Without the field's region no popup is shown, so the pointer has nothing to hit.
  next({gui::pointer_to(q.x, q.y), gui::primary_release(q.x, q.y)});
  ASSERT_TRUE(state().pointer.choice.has_value());
  EXPECT_EQ(state().pointer.choice->row, 3u) << "without the field's region the pointer does nothing";
  EXPECT_EQ(pattern(0).division, 16);
  for (const gui::PaintRecord& r : gui_.paints()) {
    if (r.frame == gui_.frames()) {
      EXPECT_NE(r.layer, gui::Layer::foreground);
    }
  }
  // Enter still picks from the keyboard (the layout whole again, for the
  // strip's tiles).
  state().view.layout.strip_layout.regions = regions;
  // With the field focused, Enter closes the list and sends 'pattern 0', so a keyboard pick does
  // not need the popup to be shown.
  focus(EditorAction::division);
  next({gui::key_press(gui::Key::enter)});
  EXPECT_FALSE(state().pointer.choice.has_value());
  EXPECT_EQ(sent(), Strings{"pattern 0"});
}

}  // namespace
}  // namespace drovmere
