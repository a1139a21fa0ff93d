// Clicks on the sequencer strip through the whole frame: every pattern key
// and page key, step keys, Record, Move on, every note's Remove and Empty step,
// over patterns of 0, 1, 2, 4 and 8 notes a step, with Record off and on.
// After each click the frame has drawn the strip from the layout of the
// state it shows, and what lies under the pointer is what the click aimed
// at, moved only as far as the end of the scroll range forces it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugin/editor/pointer_input.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/editor/step_notes.hpp"
#include "plugin/editor/tests/strip_edit_support.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/strip/strip_tiles.hpp"

namespace drovmere {
namespace {


// The note counts a step of the strip is tried with.
constexpr std::array<std::uint8_t, 5> NOTE_COUNTS = {0, 1, 2, 4, 8};
// The tiles are rendered at a quarter of a pixel per unit: their pixels do
// not matter here, their layout does.
constexpr float TEST_DPI_SCALE = 0.25f;

Step step_with(std::uint8_t notes) {
  Step step;
  for (std::uint8_t i = 0; i < notes; ++i) EXPECT_TRUE(insert_note(step, new_note(static_cast<std::uint8_t>(48 + 3 * i))));
  return step;
}

// Pattern A holds `notes` notes on each of its 64 steps; in the other
// patterns the count changes from step to step and from pattern to pattern
// (pattern p, step s: NOTE_COUNTS[(p + s) % 5]), so that every pattern, page
// and step key leads to a step with another count.
Sequence sequence_with(std::uint8_t notes) {
  Sequence sequence;
  for (std::size_t p = 0; p < PATTERN_COUNT; ++p) {
    Pattern& pattern = sequence.patterns[p];
    pattern.length = 64;
    for (std::size_t s = 0; s < STEPS_PER_PATTERN; ++s) {
      pattern.steps[s] = step_with(p == 0 ? notes : NOTE_COUNTS[(p + s) % NOTE_COUNTS.size()]);
    }
  }
  return sequence;
}

class StripClicks : public editor_test::StripEditTest {
 protected:
  StripClicks() { gui_ = gui::ScriptedContext(gui::ScriptedContext::Options{TEST_DPI_SCALE}); }

  // The state before a click: sequence_with(notes), pattern A and step 20
  // selected (the second page), Record as given, nothing pressed, focused or
  // open, laid out and drawn by a frame, and the view scrolled so that `aim`
  // lies 300 units below its top, as far as the scroll range allows;
  // `pointer` is the aimed region's centre on screen.
  void prepare(std::uint8_t notes, bool record, const EditorAction& aim, gui::Pos2& pointer) {
    restore();
    StripState& strip = state().strip;
    strip.sequence = sequence_with(notes);
    strip.selected_step = 20;
    strip.record = record;
    const PlateLayout layout = layout_plate(strip);
    const std::optional<Rect> region = find_region(layout.strip_layout, aim);
    ASSERT_TRUE(region.has_value());
    const float scroll = std::round(std::clamp(region->y - 300.0f, 0.0f, largest_scroll(layout.height, view_height())));
    // Laid out with the pointer away; the offset within the range of the
    // layout drawn last, as it always is at a frame's start.
    state().view.scroll = std::min(scroll, largest_scroll(state().view.layout.height, view_height()));
    next({gui::PointerGoneEvent{}});
    state().view.scroll = scroll;
    pointer = {area().x + region->x + region->width / 2.0f, area().y + region->y + region->height / 2.0f - scroll};
    ASSERT_EQ(hit_test(state().view.layout, plate_point(area(), scroll, pointer)), FaceTarget::region(aim));
  }

  [[nodiscard]] const Rect& area() const { return gui_.input().root_rect; }
  [[nodiscard]] float view_height() const { return area().height; }

  // One frame; what it painted is kept by tile name, and the context's
  // records are let go (they would hold every uploaded image).
  void next(std::vector<gui::InputEvent> events) {
    frame(now_ += 0.1, std::move(events));
    for (const gui::TextureRecord& record : gui_.texture_records()) {
      if (record.action == gui::TextureAction::allocate) names_[record.id.index] = record.name;
    }
    painted_.clear();
    for (const gui::PaintRecord& paint : gui_.paints()) {
      if (const auto* texture = std::get_if<gui::TexturePaint>(&paint.shape)) {
        painted_[names_[texture->id.index]] = texture->rect;
      }
    }
    gui_.clear_records();
  }

  // Where the last frame painted a tile, in points; none when it did not.
  [[nodiscard]] std::optional<Rect> painted(const std::string& name) const {
    const auto found = painted_.find(name);
    if (found == painted_.end()) return std::nullopt;
    return found->second;
  }

  std::map<std::uint64_t, std::string> names_;  // texture index -> tile name
  std::map<std::string, Rect> painted_;
  double now_ = 1.0;
};

// The size, in points, of the tile the tile rule makes around `rect`.
Rect tile_size(const Rect& rect, float margin) {
  const PixelRegion pixels = tile_grid(rect, margin, TEST_DPI_SCALE).pixels;
  const float w = static_cast<float>(pixels.width()) / TEST_DPI_SCALE;
  const float h = static_cast<float>(pixels.height()) / TEST_DPI_SCALE;
  return {0.0f, 0.0f, w, h};
}

TEST_F(StripClicks, EveryClickIsDrawnFromTheLayoutOfTheStateItShows) {
  using A = EditorAction;
  std::vector<A> aims;
  for (std::uint64_t p = 0; p < PATTERN_COUNT; ++p) aims.push_back({A::select_pattern, p});
  for (std::uint64_t n = 0; n < 4; ++n) aims.push_back({A::select_page, n});
  // Step keys of each group of four, at either end of the page.
  for (std::uint64_t k : {0, 5, 10, 15}) aims.push_back({A::select_step, k});
  aims.push_back({A::toggle_record, 0});
  aims.push_back({A::toggle_advance, 0});
  aims.push_back({A::clear_step, 0});
  for (std::uint64_t i = 0; i < NOTES_PER_STEP; ++i) aims.push_back({A::delete_note, i});

  int clicks = 0;
  for (const std::uint8_t notes : NOTE_COUNTS) {
    for (const bool record : {false, true}) {
      for (const A& aim : aims) {
        if (aim.code == A::delete_note && aim.index >= notes) continue;  // no such key
        SCOPED_TRACE(::testing::Message() << notes << " notes a step, Record " << (record ? "on" : "off")
                                          << ", click on " << static_cast<int>(aim.code) << "/" << aim.index);
        gui::Pos2 pointer;
        ASSERT_NO_FATAL_FAILURE(prepare(notes, record, aim, pointer));
        const float scroll_before = state().view.scroll;

        next({gui::pointer_to(pointer.x, pointer.y), gui::primary_press(pointer.x, pointer.y),
              gui::primary_release(pointer.x, pointer.y)});
        ++clicks;

        // The frame laid out and drew the state it ended with.
        const PlateLayout expected = layout_plate(state().strip);
        ASSERT_EQ(state().view.layout.strip_layout, expected.strip_layout);
        ASSERT_EQ(state().view.layout.height, expected.height);
        EXPECT_EQ(state().view.layout_key, plate_layout_key(state().strip));
        const std::optional<Rect> editor = painted("editor");
        ASSERT_TRUE(editor.has_value()) << "the step editor is in view";
        EXPECT_EQ(editor->width, tile_size(expected.strip_layout.editor_rect, STEP_EDITOR_TILE_MARGIN).width);
        EXPECT_EQ(editor->height, tile_size(expected.strip_layout.editor_rect, STEP_EDITOR_TILE_MARGIN).height)
            << "the step editor's tile comes from the new layout";

        // The view moved only as far as the new scroll range forces it, so
        // the aimed region is still under the pointer unless it moved by
        // exactly that, or is gone (the last note's Remove).
        const float largest = largest_scroll(expected.height, view_height());
        EXPECT_EQ(state().view.scroll, std::min(scroll_before, largest));
        const FaceTarget under = hit_test(state().view.layout, plate_point(area(), state().view.scroll, pointer));
        EXPECT_EQ(state().pointer.hover, under) << "the hover is found in the layout drawn";
        const std::optional<Rect> aimed = find_region(state().view.layout.strip_layout, aim);
        if (aimed && state().view.scroll == scroll_before) {
          EXPECT_EQ(under, FaceTarget::region(aim));
        } else if (aimed) {
          // The plate moved down on screen by what the range took off.
          EXPECT_EQ(hit_test(state().view.layout, plate_point(area(), scroll_before, pointer)),
                    FaceTarget::region(aim));
        }
      }
    }
  }
  EXPECT_GT(clicks, 200);
}

}  // namespace
}  // namespace drovmere
