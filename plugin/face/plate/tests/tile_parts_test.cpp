// A part of a tile rendered by itself (a canvas holding only some of the
// tile's pixels) equals, bit for bit, the same pixels of the whole tile: for
// every kind of tile the editor renders in parts or could, in many states,
// over windows of every shape (single pixels, edges, rows, columns, random
// rectangles, the whole tile).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "plugin/face/paint/canvas.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/paint/tile_canvas.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"
#include "plugin/face/plate/plate_layout.hpp"
#include "plugin/face/plate/plate_tiles.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_parts.hpp"
#include "plugin/face/strip/strip_tiles.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"
#include "plugin/face/text/font_reader.hpp"
#include "framework/text/utf8.hpp"

namespace drovmere {
namespace {

using Render = std::function<Canvas(const std::optional<PixelRegion>&)>;

// The windows tried on a canvas of w x h pixels: fixed shapes, then random
// rectangles from a seeded generator.
std::vector<PixelRegion> windows_for(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  std::vector<PixelRegion> out = {
      {0, 0, w, h},                          // the whole tile
      {0, 0, 1, 1},                          // its first pixel
      {w - 1, h - 1, w, h},                  // its last
      {0, h / 2, w, h / 2 + 3},              // a few full rows
      {w / 3, 0, w / 3 + 2, h},              // two full columns
      {w / 4, h / 4, 3 * w / 4, 3 * h / 4},  // the middle
      {w / 2, h / 2, w + 40, h + 40},        // reaching past the tile's corner
  };
  std::mt19937 random(seed);
  for (int i = 0; i < 6; ++i) {
    const std::uint32_t x0 = random() % w, y0 = random() % h;
    const std::uint32_t x1 = x0 + 1 + random() % (w - x0), y1 = y0 + 1 + random() % (h - y0);
    out.push_back({x0, y0, x1, y1});
  }
  return out;
}

// How many of a part's pixels differ, bit for bit, from the whole canvas's
// pixels in the part's window; a row is compared pixel by pixel only where
// it differs as a whole.
std::size_t differing_pixels(const Canvas& part, const Canvas& whole) {
  const PixelRegion& window = part.window;
  std::size_t differing = 0;
  for (std::uint32_t y = window.y0; y < window.y1; ++y) {
    const Rgba* got = &part.at(window.x0, y);
    const Rgba* want = &whole.at(window.x0, y);
    if (std::memcmp(got, want, window.width() * sizeof(Rgba)) == 0) continue;
    for (std::uint32_t i = 0; i < window.width(); ++i) {
      if (std::memcmp(got + i, want + i, sizeof(Rgba)) != 0) ++differing;
    }
  }
  return differing;
}

// Renders the tile whole and over each window, and compares bit for bit.
void expect_parts_equal_whole(const Render& render, std::uint32_t seed) {
  const Canvas whole = render(std::nullopt);
  ASSERT_TRUE(whole.whole());
  ASSERT_GT(whole.width, 2u);
  ASSERT_GT(whole.height, 2u);
  for (const PixelRegion& asked : windows_for(whole.width, whole.height, seed)) {
    const Canvas part = render(asked);
    const PixelRegion window = intersect(asked, {0, 0, whole.width, whole.height});
    SCOPED_TRACE("window (" + std::to_string(window.x0) + ", " + std::to_string(window.y0) + ") to (" +
                 std::to_string(window.x1) + ", " + std::to_string(window.y1) + ")");
    ASSERT_EQ(part.window, window);
    ASSERT_EQ(part.width, whole.width);
    ASSERT_EQ(part.height, whole.height);
    ASSERT_EQ(part.origin_x, whole.origin_x);
    ASSERT_EQ(part.origin_y, whole.origin_y);
    ASSERT_EQ(part.pixels.size(), std::size_t{window.width()} * window.height());
    EXPECT_EQ(differing_pixels(part, whole), 0u);
  }
}

// Strip states covering what the strip's tiles draw: notes, record, the
// hover, pressed and focus slots, an open entry, playing positions.
struct StripCase {
  std::string name;
  std::function<void(TestStrip&)> change;
};

std::vector<StripCase> strip_cases() {
  const auto notes = [](TestStrip& s, std::size_t step, std::size_t count) {
    Step& st = s.sequence.patterns[s.selected_pattern].steps[step];
    st.note_count = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
      st.notes[i].pitch = static_cast<std::uint8_t>(40 + 5 * i);
      st.notes[i].accent = i % 2;
      st.notes[i].slide = i == 0 ? 1 : 0;
    }
  };
  return {
      {"stopped, no notes", [](TestStrip&) {}},
      {"playing step 5 of pattern A",
       [&](TestStrip& s) {
         notes(s, 5, 3);
         s.playing = packed(5, 0);
       }},
      {"eight notes, record on, playing on another page",
       [&](TestStrip& s) {
         notes(s, 0, 8);
         s.record = true;
         s.sequence.patterns[0].length = 40;
         s.playing = packed(33, 0, 2);
         s.sequence.chain_length = 4;
       }},
      {"pattern C selected, its page 2, hovered and pressed keys",
       [&](TestStrip& s) {
         s.selected_pattern = 2;
         s.selected_step = 20;
         notes(s, 20, 1);
         s.hover = {StripRegion::select_pattern, 3};
         s.pressed = {StripRegion::select_page, 1};
         s.focus = {StripRegion::toggle_record, 0};
         s.playing = packed(20, 2);
       }},
      {"an entry open, a step key focused and hovered",
       [&](TestStrip& s) {
         notes(s, 0, 2);
         s.entry = {StripRegion::note_velocity, 1};
         s.entry_text = "0.7";
         s.focus = {StripRegion::select_step, 2};
         s.hover = {StripRegion::select_step, 3};
         s.transpose = -5;
       }},
  };
}

TEST(TileParts, StripTilesRenderedInPartsEqualTheWholeTile) {
  std::uint32_t seed = 1;
  for (const float scale : {1.0f, 1.5f, 2.0f, 1.05f}) {
    for (const StripCase& c : strip_cases()) {
      SCOPED_TRACE(c.name + " at scale " + std::to_string(scale));
      TestStrip state;
      c.change(state);
      const PlateLayout plate = layout_plate(state);
      const StripLayout& strip = plate.strip_layout;
      const std::vector<std::pair<std::string, Render>> tiles = {
          {"head", [&](const std::optional<PixelRegion>& part) { return render_strip_head(strip, state, scale, part); }},
          {"head showing a message",
           [&](const std::optional<PixelRegion>& part) {
             return render_strip_head_showing(strip, state, message_status_lines("OCTAVE", "3"), scale, part);
           }},
          {"sets", [&](const std::optional<PixelRegion>& part) { return render_strip_settings(strip, state, scale, part); }},
          {"editor", [&](const std::optional<PixelRegion>& part) { return render_step_editor(strip, state, scale, part); }},
          {"step key 0", [&](const std::optional<PixelRegion>& part) { return render_step_key(strip, state, 0, scale, part); }},
          {"step key 5", [&](const std::optional<PixelRegion>& part) { return render_step_key(strip, state, 5, scale, part); }},
      };
      for (const auto& [name, render] : tiles) {
        SCOPED_TRACE(name);
        expect_parts_equal_whole(render, seed++);
      }
    }
  }
}

// Parts within the status window (its slabs, a run of them, all of it)
// draw the keys and glass under the lines as kept from the last such part
// when nothing under them changed: over the strip states in turn (hovered,
// pressed and focused keys, record, another pattern; Move on, the key
// beside the window, hovered, pressed, focused and off), both kinds of lines
// and every scale, each part still equals the whole head's pixels.
TEST(TileParts, StatusWindowPartsEqualTheWholeHeadFromStateToState) {
  std::vector<StripCase> cases = strip_cases();
  const StripRegion move_on{StripRegion::toggle_advance, 0};
  cases.push_back({"Move on hovered", [&](TestStrip& s) { s.hover = move_on; }});
  cases.push_back({"Move on pressed", [&](TestStrip& s) { s.pressed = move_on; }});
  cases.push_back({"Move on focused", [&](TestStrip& s) { s.focus = move_on; }});
  cases.push_back({"Move on off", [](TestStrip& s) { s.advance = false; }});
  cases.push_back({"stopped again", [](TestStrip&) {}});
  for (const float scale : {1.0f, 1.5f, 2.0f, 1.05f}) {
    for (const StripCase& c : cases) {
      TestStrip state;
      c.change(state);
      const PlateLayout plate = layout_plate(state);
      const StripLayout& strip = plate.strip_layout;
      for (const std::array<WindowLine, 2>& status : {status_lines(state), message_status_lines("OCTAVE", "3")}) {
        SCOPED_TRACE(c.name + " showing " + status[0].text + " at scale " + std::to_string(scale));
        const Canvas whole = render_strip_head_showing(strip, state, status, scale);
        const std::vector<StatusSlab> slabs = status_slabs(strip, status, scale);
        ASSERT_GT(slabs.size(), 8u);
        std::vector<PixelRegion> parts;
        for (const StatusSlab& slab : slabs) parts.push_back(slab.pixels);
        parts.push_back({slabs[3].pixels.x0, slabs[3].pixels.y0, slabs[7].pixels.x1, slabs[7].pixels.y1});
        parts.push_back({slabs.front().pixels.x0, slabs.front().pixels.y0, slabs.back().pixels.x1,
                         slabs.back().pixels.y1});
        for (const PixelRegion& part : parts) {
          const Canvas drawn = render_strip_head_showing(strip, state, status, scale, part);
          ASSERT_EQ(drawn.window, part);
          ASSERT_EQ(drawn.pixels.size(), std::size_t{part.width()} * part.height());
          EXPECT_EQ(differing_pixels(drawn, whole), 0u)
              << "part (" << part.x0 << ", " << part.y0 << ") to (" << part.x1 << ", " << part.y1 << ")";
        }
      }
    }
  }
}

TEST(TileParts, PlateTilesRenderedInPartsEqualTheWholeTile) {
  const PlateLayout plate = layout_plate(TestStrip{});
  const auto module_of = [&](std::string_view id) -> const ModuleLayout& {
    for (const ModuleLayout& m : plate.modules) {
      if (m.id == id) return m;
    }
    ADD_FAILURE() << "no module " << id;
    return plate.modules.front();
  };
  // The first control of each kind, in plate order.
  const auto first_of = [&](ControlKind kind) -> std::pair<const ModuleLayout*, std::size_t> {
    for (const ModuleLayout& m : plate.modules) {
      for (std::size_t i = 0; i < m.face_controls.size(); ++i) {
        if (m.face_controls[i].kind == kind) return {&m, i};
      }
    }
    ADD_FAILURE() << "no control of that kind";
    return {&plate.modules.front(), 0};
  };
  const auto [knob_module, knob] = first_of(ControlKind::knob);
  const auto [fader_module, fader] = first_of(ControlKind::fader);
  const auto [switch_module, switch_] = first_of(ControlKind::switch_);
  LedPattern ring = led_pattern(RingRange{0.2, 0.7}, 0.45);
  const ModuleLayout& sequencer = module_of("sequencer");
  const auto band_of = [](float y) { return std::floor(y / BAND_HEIGHT) * BAND_HEIGHT; };

  std::uint32_t seed = 100;
  for (const float scale : {1.0f, 1.5f, 2.0f, 1.05f}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const std::vector<std::pair<std::string, Render>> tiles = {
        {"knob with a ring, pressed",
         [&](const std::optional<PixelRegion>& part) {
           return render_control_tile(*knob_module, knob, ring, {1, 1, 0}, scale,
                                      knob_module->face_controls[knob].max * 0.45, part);
         }},
        {"knob focused",
         [&](const std::optional<PixelRegion>& part) {
           return render_control_tile(*knob_module, knob, absent_led_pattern(), {0, 0, 1}, scale,
                                      knob_module->face_controls[knob].default_value, part);
         }},
        {"fader hovered",
         [&](const std::optional<PixelRegion>& part) {
           return render_control_tile(*fader_module, fader, absent_led_pattern(), {1, 0, 0}, scale,
                                      fader_module->face_controls[fader].default_value, part);
         }},
        {"switch",
         [&](const std::optional<PixelRegion>& part) {
           return render_control_tile(*switch_module, switch_, absent_led_pattern(), {}, scale, 1.0, part);
         }},
        {"readout, idle",
         [&](const std::optional<PixelRegion>& part) {
           return render_readout(*knob_module, idle_readout(knob_module->title), 1, scale, part);
         }},
        {"readout, a value",
         [&](const std::optional<PixelRegion>& part) {
           return render_readout(*knob_module, {readout_chars("CUTOFF 1234 HZ"), readout_chars("CUTOFF")}, 0, scale, part);
         }},
        {"the band with the strip's top",
         [&](const std::optional<PixelRegion>& part) {
           const float top = band_of(plate.strip_layout.rule_y);
           return render_plate_band(plate, scale, top, top + BAND_HEIGHT, part);
         }},
        {"the band with the sequencer's header",
         [&](const std::optional<PixelRegion>& part) {
           const float top = band_of(sequencer.header.y);
           return render_plate_band(plate, scale, top, top + BAND_HEIGHT, part);
         }},
    };
    for (const auto& [name, render] : tiles) {
      SCOPED_TRACE(name);
      expect_parts_equal_whole(render, seed++);
    }
  }
}

// One module for each width of readout window the plate has.
std::vector<const ModuleLayout*> one_module_per_readout_width(const PlateLayout& plate) {
  std::vector<const ModuleLayout*> out;
  std::set<float> widths;
  for (const ModuleLayout& m : plate.modules) {
    if (widths.insert(m.readout.width).second) out.push_back(&m);
  }
  return out;
}

// Every character the embedded font has a glyph for.
std::vector<char32_t> font_characters() {
  FontReader& font = FontReader::this_thread();
  std::vector<char32_t> out;
  for (char32_t c = 0x21; c < 0x3000; ++c) {
    if (font.glyph_index(c) != 0) out.push_back(c);
  }
  return out;
}

// A readout window's first line may change only the pixels of its part:
// the line filled with each glyph of the font in turn, against a blank line,
// changes pixels inside the part and none outside, on every width of window
// at every scale (one scale per case, so that a parallel run spreads them).
class ReadoutLinePart : public ::testing::TestWithParam<float> {};

TEST_P(ReadoutLinePart, AReadoutsFirstLineChangesNoPixelOutsideItsPart) {
  const PlateLayout plate = layout_plate(TestStrip{});
  const std::vector<char32_t> characters = font_characters();
  ASSERT_GT(characters.size(), 100u);
  const ReadoutLine line2 = readout_chars("RESONANCE");
  const float scale = GetParam();
  for (const ModuleLayout* module : one_module_per_readout_width(plate)) {
    SCOPED_TRACE(module->id + " at scale " + std::to_string(scale));
    const PixelRegion part = tile_pixels_of(module->readout, TILE_MARGIN, scale, readout_line1_area(*module));
    const Canvas blank = render_readout(*module, {readout_chars(""), line2}, 0, scale);
    ASSERT_LT(std::uint64_t{part.width()} * part.height() * 2, std::uint64_t{blank.width} * blank.height)
        << "the part is less than half the tile";
    for (const char32_t c : characters) {
      const std::string text = encode_utf8(std::u32string(READOUT_COLUMNS, c));
      SCOPED_TRACE("line " + text);
      const Canvas full = render_readout(*module, {readout_chars(text), line2}, 0, scale);
      std::size_t inside = 0, outside = 0;
      for (std::uint32_t y = 0; y < full.height; ++y) {
        for (std::uint32_t x = 0; x < full.width; ++x) {
          if (std::memcmp(&full.at(x, y), &blank.at(x, y), sizeof(Rgba)) == 0) continue;
          const bool in_part = x >= part.x0 && x < part.x1 && y >= part.y0 && y < part.y1;
          ++(in_part ? inside : outside);
        }
      }
      EXPECT_GT(inside, 0u) << "the glyph draws";
      ASSERT_EQ(outside, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, ReadoutLinePart, ::testing::Values(1.0f, 1.5f, 2.0f));

// The status window's slabs: side by side, they hold exactly the window's
// part; and a change of the status lines changes no pixel outside the slabs
// that list a changed character (a character, or none past a line's end).
// One scale per case, so that a parallel run spreads them.
using StatusLines = std::array<WindowLine, 2>;

StatusLines own_status(const std::string& line1, const std::string& line2) {
  return {{{line1, palette::LIGHT, 13.0f, 18.0f, true}, {line2, palette::BROWN, 13.0f, 18.0f, true}}};
}

// Checks each change (the lines before and after) at the scale; returns the
// share of slabs rendered again.
double expect_changes_within_slabs(const std::vector<std::pair<StatusLines, StatusLines>>& changes, float scale) {
  TestStrip state;
  const PlateLayout plate = layout_plate(state);
  const StripLayout& strip = plate.strip_layout;
  std::size_t rendered_slabs = 0, slab_count = 0;
  for (const auto& [before, after] : changes) {
    SCOPED_TRACE("\"" + before[0].text + "\", \"" + before[1].text + "\" to \"" + after[0].text + "\", \"" +
                 after[1].text + "\" at scale " + std::to_string(scale));
    const std::vector<StatusSlab> slabs = status_slabs(strip, before, scale);
    const PixelRegion part = tile_pixels_of(strip.head_rect, HEAD_TILE_MARGIN, scale, status_window_area(strip, before));
    EXPECT_FALSE(slabs.empty());
    if (slabs.empty()) return 1.0;
    EXPECT_LE(slabs.size(), STATUS_SLABS_MAX);
    // Side by side over the part, in order.
    EXPECT_EQ(slabs.front().pixels.x0, part.x0);
    EXPECT_EQ(slabs.back().pixels.x1, part.x1);
    for (std::size_t i = 0; i < slabs.size(); ++i) {
      EXPECT_EQ(slabs[i].pixels.y0, part.y0);
      EXPECT_EQ(slabs[i].pixels.y1, part.y1);
      EXPECT_FALSE(slabs[i].pixels.empty());
      if (i > 0) {
        EXPECT_EQ(slabs[i].pixels.x0, slabs[i - 1].pixels.x1);
      }
    }
    // The slabs listing a character that changed.
    const std::array<std::u32string, 2> was = {decode_utf8(before[0].text), decode_utf8(before[1].text)};
    const std::array<std::u32string, 2> now = {decode_utf8(after[0].text), decode_utf8(after[1].text)};
    const auto shown = [](const std::u32string& line, std::size_t column) {
      return column < line.size() ? line[column] : char32_t{0xFFFFFFFF};
    };
    std::vector<bool> changed(slabs.size(), false);
    for (std::size_t i = 0; i < slabs.size(); ++i) {
      for (const StatusCell& cell : slabs[i].cells) {
        if (shown(was[cell.line], cell.column) != shown(now[cell.line], cell.column)) changed[i] = true;
      }
    }
    // Only the window's part is rendered (a part equals the whole tile's
    // pixels, as the tests above show).
    const Canvas a = render_strip_head_showing(strip, state, before, scale, part);
    const Canvas b = render_strip_head_showing(strip, state, after, scale, part);
    std::size_t inside = 0, outside = 0;
    for (std::uint32_t y = part.y0; y < part.y1; ++y) {
      for (std::uint32_t x = part.x0; x < part.x1; ++x) {
        if (std::memcmp(&a.at(x, y), &b.at(x, y), sizeof(Rgba)) == 0) continue;
        std::size_t i = 0;
        while (i < slabs.size() && !(x >= slabs[i].pixels.x0 && x < slabs[i].pixels.x1)) ++i;
        ++(i < slabs.size() && changed[i] ? inside : outside);
      }
    }
    EXPECT_GT(inside, 0u) << "the change shows";
    EXPECT_EQ(outside, 0u) << "pixels changed outside the slabs listing a changed character";
    rendered_slabs += static_cast<std::size_t>(std::count(changed.begin(), changed.end(), true));
    slab_count += slabs.size();
  }
  return static_cast<double>(rendered_slabs) / static_cast<double>(std::max<std::size_t>(slab_count, 1));
}

class StatusSlabs : public ::testing::TestWithParam<float> {};

// Over the lines the status shows (the playing position moving on, to
// another pattern, starting and stopping, the transposition, readout
// messages), and every column of a full line of each line taking in turn a
// glyph of a set of wide, tall, low and thin ones.
TEST_P(StatusSlabs, AStatusCharacterChangesNoPixelOutsideTheSlabsThatListIt) {
  const auto message = [](const std::string& a, const std::string& b) { return message_status_lines(a, b); };
  std::vector<std::pair<StatusLines, StatusLines>> changes = {
      {own_status("PLAYING A 01", "KEYS +0"), own_status("PLAYING A 02", "KEYS +0")},
      {own_status("PLAYING A 09", "KEYS +0"), own_status("PLAYING A 10", "KEYS +0")},
      {own_status("PLAYING A 16", "KEYS +0"), own_status("PLAYING B 01", "KEYS +0")},
      {own_status("STOPPED", "KEYS +0"), own_status("PLAYING H 64", "KEYS +0")},
      {own_status("PLAYING C 33", "KEYS +0"), own_status("STOPPED", "KEYS +0")},
      {own_status("STOPPED", "KEYS +0"), own_status("STOPPED", "KEYS \u221212")},
      {own_status("STOPPED", "KEYS +7"), own_status("STOPPED", "")},
      {message("OCTAVE 3", ""), message("OCTAVE 4", "")},
      {message("SAVED", ""), message("NOT LOADED", "WITH CHANGES")},
      {message("NO FILE", "WITH CHANGES"), message("", "")},
  };
  const std::u32string glyphs = U"M_|gj\u2212";
  const std::u32string full(STATUS_COLUMNS, U'W');
  for (std::size_t l = 0; l < 2; ++l) {
    for (std::size_t c = 0; c < STATUS_COLUMNS; ++c) {
      for (const char32_t g : glyphs) {
        std::u32string changed = full;
        changed[c] = g;
        StatusLines a = own_status(encode_utf8(full), encode_utf8(full)), b = a;
        b[l].text = encode_utf8(changed);
        changes.emplace_back(a, b);
      }
    }
  }
  // A changed character is far narrower than the window.
  EXPECT_LT(expect_changes_within_slabs(changes, GetParam()), 0.5) << "most changes render less than half the window";
}

// Every glyph of the font in the first and the last column of each line,
// at the status's own size and a message's, against a blank line.
TEST_P(StatusSlabs, EveryGlyphOfTheFontChangesNoPixelOutsideItsSlabs) {
  const std::vector<char32_t> characters = font_characters();
  ASSERT_GT(characters.size(), 100u);
  std::vector<std::pair<StatusLines, StatusLines>> changes;
  for (const char32_t c : characters) {
    for (const std::size_t column : {std::size_t{0}, STATUS_COLUMNS - 1}) {
      const std::string line = encode_utf8(std::u32string(column, U' ') + c);
      changes.push_back({own_status("", ""), own_status(line, "")});
      changes.push_back({message_status_lines("", ""), message_status_lines("", line)});
    }
  }
  expect_changes_within_slabs(changes, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scales, StatusSlabs, ::testing::Values(1.0f, 1.5f, 2.0f));

// As the editor shows a control being moved: the texture holds the window
// for one value, and for the next only the first line's part is rendered
// and written over it. After each value the texture equals a whole render,
// byte for byte, over many values of a knob (its unit changing on the
// way), a bipolar control and a switch, on every width of window and scale.
TEST(TileParts, AReadoutWindowUpdatedByItsFirstLinesPartEqualsTheWholeRender) {
  const PlateLayout plate = layout_plate(TestStrip{});
  const auto find = [&](std::string_view id) -> std::pair<const ModuleLayout*, const FaceControl*> {
    for (const ModuleLayout& m : plate.modules) {
      for (const FaceControl& c : m.face_controls) {
        if (c.id == id) return {&m, &c};
      }
    }
    ADD_FAILURE() << "no control " << id;
    return {nullptr, nullptr};
  };
  std::vector<std::pair<const ModuleLayout*, const FaceControl*>> moved = {find("cutoff"), find("pan")};
  for (const ModuleLayout& m : plate.modules) {
    for (const FaceControl& c : m.face_controls) {
      if (c.kind == ControlKind::switch_ && c.option_labels.size() > 2 && moved.size() < 3) moved.push_back({&m, &c});
    }
  }
  ASSERT_EQ(moved.size(), 3u);
  // Each other width of window shows the knob's lines too.
  for (const ModuleLayout* m : one_module_per_readout_width(plate)) {
    if (m->readout.width != moved[0].first->readout.width) moved.push_back({m, moved[0].second});
  }
  for (const float scale : {1.0f, 1.5f, 2.0f, 1.05f}) {
    for (const auto& [module, control] : moved) {
      ASSERT_NE(module, nullptr);
      SCOPED_TRACE(control->id + " in " + module->id + " at scale " + std::to_string(scale));
      const PixelRegion part = tile_pixels_of(module->readout, TILE_MARGIN, scale, readout_line1_area(*module));
      const auto lines_at = [&](double value) {
        return std::array<ReadoutLine, 2>{control_readout_line(*control, value), readout_chars(control->label)};
      };
      const int steps = control->kind == ControlKind::switch_ ? static_cast<int>(control->option_labels.size()) - 1 : 24;
      const Canvas first = render_readout(*module, lines_at(control->max), 0, scale);
      std::vector<std::uint8_t> texture = canvas_to_rgba8(first);
      const std::size_t row_bytes = std::size_t{first.width} * 4;
      for (int k = 0; k <= steps; ++k) {
        // Down the travel, the knobs' values on a curve so that small ones come too.
        const double t = static_cast<double>(k) / steps;
        const double value = control->kind == ControlKind::switch_
                                 ? static_cast<double>(steps - k)
                                 : control->min + (control->max - control->min) * (1.0 - t) * (1.0 - t) * (1.0 - t);
        const std::array<ReadoutLine, 2> lines = lines_at(value);
        SCOPED_TRACE("line " + lines[0].text());
        const std::vector<std::uint8_t> bytes = canvas_to_rgba8(render_readout(*module, lines, 0, scale, part));
        ASSERT_EQ(bytes.size(), std::size_t{part.width()} * part.height() * 4);
        for (std::uint32_t y = 0; y < part.height(); ++y) {
          std::memcpy(texture.data() + (part.y0 + y) * row_bytes + std::size_t{part.x0} * 4,
                      bytes.data() + std::size_t{y} * part.width() * 4, std::size_t{part.width()} * 4);
        }
        ASSERT_TRUE(texture == canvas_to_rgba8(render_readout(*module, lines, 0, scale)))
            << "the texture differs from a whole render";
      }
    }
  }
}

}  // namespace
}  // namespace drovmere
