// The tiles' content keys: built from exactly the listed bytes (checked
// against a byte list written out here and hashed in one piece), changed by
// every listed item and by nothing else, and the control values quantised to
// 1/4096 of their travel.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugin/editor/tile_keys.hpp"
#include "plugin/face/plate/readout.hpp"

namespace drovmere {
namespace {

// The bytes of a key, written out item by item, little-endian.
class Bytes {
 public:
  Bytes& word(std::uint64_t v) { return put(v, 8); }
  Bytes& u32(std::uint32_t v) { return put(v, 4); }
  Bytes& u16(std::uint16_t v) { return put(v, 2); }
  Bytes& byte(std::uint8_t v) { return put(v, 1); }
  Bytes& f32(float v) { return put(std::bit_cast<std::uint32_t>(v), 4); }
  Bytes& text(const std::string& t) {
    for (const char c : t) bytes_.push_back(static_cast<std::uint8_t>(c));
    bytes_.push_back(0xFF);
    return *this;
  }
  Bytes& step(const Step& s) {
    for (std::size_t i = 0; i < s.note_count; ++i) {
      const StepNote& n = s.notes[i];
      byte(n.pitch).f32(n.velocity).u16(n.length).u16(n.gate).byte(n.accent).byte(n.slide);
    }
    return word(s.note_count).byte(s.probability).byte(s.ratchets).byte(s.random_ratchets);
  }
  [[nodiscard]] std::uint64_t key() const { return siphash13(0, 0, bytes_); }

 private:
  Bytes& put(std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  std::vector<std::uint8_t> bytes_;
};

FaceControl knob(double min, double max, double skew) {
  FaceControl c;
  c.id = "test";
  c.kind = ControlKind::knob;
  c.min = min;
  c.max = max;
  c.skew = skew;
  return c;
}

// A strip state with a little of everything set.
StripState busy_strip() {
  StripState s;
  s.selected_pattern = 2;
  s.selected_step = 18;
  Pattern& p = s.sequence.patterns[2];
  p.length = 24;
  p.division = 8;
  p.swing = 120;
  p.steps[18].note_count = 2;
  p.steps[18].notes[0] = StepNote{0.5f, 3, 250, 60, 1, 0};
  p.steps[18].notes[1] = StepNote{0.9f, 1, 500, 64, 0, 1};
  p.steps[20].probability = 40;
  s.sequence.patterns[5].steps[0].note_count = 1;
  s.sequence.chain_length = 3;
  s.sequence.chain = {2, 5, 1};
  s.sequence.meter_beats = 3;
  s.sequence.meter_unit = 8;
  s.playing = (1 << 16) | (2 << 8) | 19;
  s.transpose = -5;
  s.record = true;
  s.advance = false;
  s.hover = {EditorAction::select_step, 3};
  s.entry = {EditorAction::swing, 0};
  s.entry_text = "12";
  return s;
}

// Each strip tile's key over the busy state: the hover slot holds a step key
// (drawn by none of the three tiles), the entry the swing field (drawn by
// the settings alone); the playing position and the transposition are not
// in any.
TEST(TileKeys, StripTileKeysAreTheListedBytes) {
  const StripState s = busy_strip();
  const float scale = 1.5f;
  struct Case {
    const char* name;
    StripTile tile;
    bool entry_drawn;
  };
  for (const Case c : {Case{"head", StripTile::head, false}, Case{"settings", StripTile::settings, true},
                       Case{"step editor", StripTile::step_editor, false}}) {
    SCOPED_TRACE(c.name);
    Bytes b;
    const Pattern& p = s.sequence.patterns[2];
    b.word(p.length).u16(p.division).u16(p.swing);
    for (const Step& step : p.steps) b.step(step);
    b.word(2).word(18).byte(1).byte(0);
    b.word(0);  // hover: a step key
    b.word(0);  // pressed
    b.word(0);  // focus
    if (c.entry_drawn) {
      b.word(1).word(EditorAction::swing).text("12");  // no index for Swing
    } else {
      b.word(0);
    }
    b.f32(scale);
    b.word(3).word(16);
    for (const std::uint8_t e : s.sequence.chain) b.word(e);
    b.byte(3).byte(8);
    // Pattern 2 has notes at step 18 (< 24); pattern 5 at step 0.
    for (int pattern = 0; pattern < 8; ++pattern) b.byte(pattern == 2 || pattern == 5 ? 1 : 0);
    EXPECT_EQ(strip_tile_key(s, c.tile, scale), b.key());
  }
}

// A part's key is its tile's key followed by what each thing in the part
// shows; a status slab's cells are hashed item by item (a character as its
// code point, none past its line's end); a message in the status window
// changes the head's key.
TEST(TileKeys, PartKeysAreTheTileKeyAndWhatThePartShows) {
  const std::uint64_t tile = 0x0123456789abcdefULL;
  const std::vector<std::uint64_t> shows = {2, 7, ~std::uint64_t{0}};
  EXPECT_EQ(part_key(tile, shows), Bytes().word(tile).word(2).word(7).word(~std::uint64_t{0}).key());
  const std::array<WindowLine, 2> lines = {{{"PLAYING B 05", {0.25f, 0.5f, 0.75f, 1.0f}, 13.0f, 18.0f, true},
                                            {"KEYS \u22123", {1.0f, 0.5f, 0.0f, 0.5f}, 11.0f, 16.0f, false}}};
  const std::vector<StatusCell> cells = {{0, 11}, {1, 5}, {1, 6}, {1, 7}};
  const auto line = [](Bytes& b, float r, float g, float bl, float a, float size, float height, std::uint8_t on) {
    b.f32(r).f32(g).f32(bl).f32(a).f32(size).f32(height).byte(on);
  };
  Bytes b;
  b.word(4);
  line(b, 0.25f, 0.5f, 0.75f, 1.0f, 13.0f, 18.0f, 1);
  b.byte(11).u32(U'5');
  line(b, 1.0f, 0.5f, 0.0f, 0.5f, 11.0f, 16.0f, 0);
  b.byte(5).u32(0x2212);  // the minus sign, one character of three bytes
  line(b, 1.0f, 0.5f, 0.0f, 0.5f, 11.0f, 16.0f, 0);
  b.byte(6).u32(U'3');
  line(b, 1.0f, 0.5f, 0.0f, 0.5f, 11.0f, 16.0f, 0);
  b.byte(7).u32(0xFFFFFFFFu);  // past the line's end
  EXPECT_EQ(status_slab_content(lines, cells), b.key());
  const StripState s = busy_strip();
  const std::uint64_t head = strip_tile_key(s, StripTile::head, 1.0f);
  EXPECT_EQ(head_tile_key(s, 1.0f, false), head);
  EXPECT_EQ(head_tile_key(s, 1.0f, true), Bytes().word(head).word(1).key());
}

TEST(TileKeys, StepKeyIsTheListedBytes) {
  const StripState s = busy_strip();
  struct Case {
    std::size_t k;
    std::uint8_t selected, within, hovered;
  };
  // The page starts at step 16: key 2 is step 18 (selected), key 3 is step
  // 19 (hovered; playing, which only its lamp's part shows), key 9 is step 25
  // (beyond the length 24).
  for (const Case c : {Case{2, 1, 1, 0}, Case{3, 0, 1, 1}, Case{9, 0, 0, 0}}) {
    SCOPED_TRACE("key " + std::to_string(c.k));
    const std::uint64_t step = 16 + c.k;
    Bytes b;
    b.step(s.sequence.patterns[2].steps[step]).word(step);
    b.byte(c.selected).byte(c.within).byte(c.hovered).byte(0).byte(0).f32(2.0f);
    EXPECT_EQ(step_key_key(s, c.k, 2.0f), b.key());
  }
}

TEST(TileKeys, PlateTileKeysAreTheListedBytes) {
  const float scale = 1.25f;
  EXPECT_EQ(band_key(scale, 77, 1834.5f), Bytes().f32(scale).word(77).f32(1834.5f).key());
  EXPECT_EQ(zoom_key(scale, 1, std::nullopt, 0), Bytes().f32(scale).word(1).word(0).word(0).key());
  EXPECT_EQ(zoom_key(scale, 0, 2, 0), Bytes().f32(scale).word(0).word(1).word(2).word(0).key());
  // The disabled buttons, bit k for button k, after the hover.
  EXPECT_EQ(zoom_key(scale, 0, std::nullopt, 6), Bytes().f32(scale).word(0).word(0).word(6).key());
  EXPECT_NE(zoom_key(scale, 0, std::nullopt, 4), zoom_key(scale, 0, std::nullopt, 0));
  const ReadoutLine line1 = readout_chars("CUTOFF 3500 Hz"), line2 = readout_chars("Cutoff");
  EXPECT_EQ(readout_key(scale, line2), Bytes().f32(scale).word(2).text(line2.text()).key());
  EXPECT_EQ(readout_line1_content(line1, false), Bytes().text(line1.text()).byte(0).key());
  EXPECT_EQ(readout_line1_content(line1, true), Bytes().text(line1.text()).byte(1).key());
  EXPECT_EQ(tooltip_key(scale), Bytes().f32(scale).key());

  const ControlFlags flags{1, 0, 1};
  EXPECT_EQ(control_key(scale, 2048, flags, absent_led_pattern()),
            Bytes().f32(scale).word(2048).byte(1).byte(0).byte(1).byte(0).word(0).key());
  const LedPattern leds = led_pattern(RingRange{0.25, 0.5}, 0.4);
  Bytes with_leds;
  with_leds.f32(scale).word(7).byte(1).byte(0).byte(1).byte(0).word(1).word(21);
  for (const LampKind led : leds) with_leds.word(static_cast<std::uint64_t>(led));
  EXPECT_EQ(control_key(scale, 7, flags, leds), with_leds.key());
  // A negative quantised value (a switch cannot have one, but the key takes
  // a signed word) is its two's complement.
  EXPECT_EQ(control_key(scale, -1, {}, absent_led_pattern()),
            Bytes().f32(scale).word(~std::uint64_t{0}).byte(0).byte(0).byte(0).byte(0).word(0).key());
}

// Each listed item of the strip state, changed alone, changes the key of
// every strip tile that draws it and of no other; an equal copy keeps them.
TEST(TileKeys, EveryStripItemChangesTheKeysOfTheTilesThatDrawIt) {
  const StripState base = busy_strip();
  const auto keys = [](const StripState& s, float scale = 1.0f) {
    return std::array<std::uint64_t, 3>{strip_tile_key(s, StripTile::head, scale),
                                        strip_tile_key(s, StripTile::settings, scale),
                                        strip_tile_key(s, StripTile::step_editor, scale)};
  };
  const std::array<std::uint64_t, 3> key = keys(base);
  StripState copy = base;
  EXPECT_EQ(keys(copy), key);

  struct Case {
    const char* name;
    std::function<void(StripState&)> change;
    std::array<bool, 3> changes;  // head, settings, step editor
  };
  constexpr std::array<bool, 3> ALL{true, true, true};
  const std::vector<Case> cases = {
      {"length", [](StripState& s) { s.sequence.patterns[2].length = 25; }, ALL},
      {"division", [](StripState& s) { s.sequence.patterns[2].division = 16; }, ALL},
      {"swing", [](StripState& s) { s.sequence.patterns[2].swing = 121; }, ALL},
      {"a note's pitch", [](StripState& s) { s.sequence.patterns[2].steps[18].notes[1].pitch = 65; }, ALL},
      {"a note's velocity", [](StripState& s) { s.sequence.patterns[2].steps[18].notes[0].velocity = 0.51f; }, ALL},
      {"a note's length", [](StripState& s) { s.sequence.patterns[2].steps[18].notes[0].length = 4; }, ALL},
      {"a note's gate", [](StripState& s) { s.sequence.patterns[2].steps[18].notes[0].gate = 251; }, ALL},
      {"a note's accent", [](StripState& s) { s.sequence.patterns[2].steps[18].notes[0].accent = 0; }, ALL},
      {"a note's slide", [](StripState& s) { s.sequence.patterns[2].steps[18].notes[0].slide = 1; }, ALL},
      {"a step's note count", [](StripState& s) { s.sequence.patterns[2].steps[18].note_count = 1; }, ALL},
      {"a late step's probability", [](StripState& s) { s.sequence.patterns[2].steps[63].probability = 99; }, ALL},
      {"ratchets", [](StripState& s) { s.sequence.patterns[2].steps[0].ratchets = 2; }, ALL},
      {"random ratchets", [](StripState& s) { s.sequence.patterns[2].steps[0].random_ratchets = 1; }, ALL},
      {"selected pattern", [](StripState& s) { s.selected_pattern = 3; }, ALL},
      {"selected step", [](StripState& s) { s.selected_step = 19; }, ALL},
      {"record", [](StripState& s) { s.record = false; }, ALL},
      {"advance", [](StripState& s) { s.advance = true; }, ALL},
      {"hover on a pattern key",
       [](StripState& s) {
         s.hover = {EditorAction::select_pattern, 1};
       },
       {true, false, false}},
      {"hover on another step key", [](StripState& s) { s.hover.index = 4; }, {false, false, false}},
      {"hover cleared", [](StripState& s) { s.hover = {}; }, {false, false, false}},
      {"pressed on Record",
       [](StripState& s) {
         s.pressed = {EditorAction::toggle_record, 0};
       },
       {true, false, false}},
      {"pressed on Empty pattern",
       [](StripState& s) {
         s.pressed = {EditorAction::clear_pattern, 0};
       },
       {false, true, false}},
      {"focus on a page key",
       [](StripState& s) {
         s.focus = {EditorAction::select_page, 1};
       },
       {true, false, false}},
      {"focus on Remove",
       [](StripState& s) {
         s.focus = {EditorAction::delete_note, 1};
       },
       {false, false, true}},
      {"entry moved to the length field",
       [](StripState& s) {
         s.entry = {EditorAction::pattern_length, 0};
       },
       {false, true, false}},
      {"entry moved to a note's gate",
       [](StripState& s) {
         s.entry = {EditorAction::note_gate, 0};
       },
       {false, true, true}},
      {"entry text", [](StripState& s) { s.entry_text = "123"; }, {false, true, false}},
      {"chain length", [](StripState& s) { s.sequence.chain_length = 2; }, ALL},
      {"a chain entry", [](StripState& s) { s.sequence.chain[1] = 6; }, ALL},
      {"a chain entry beyond the length", [](StripState& s) { s.sequence.chain[15] = 7; }, ALL},
      {"meter beats", [](StripState& s) { s.sequence.meter_beats = 4; }, ALL},
      {"meter unit", [](StripState& s) { s.sequence.meter_unit = 4; }, ALL},
      {"another pattern gains a note", [](StripState& s) { s.sequence.patterns[7].steps[3].note_count = 1; }, ALL},
  };
  const char* tiles[] = {"head", "settings", "step editor"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripState changed = base;
    c.change(changed);
    const std::array<std::uint64_t, 3> now = keys(changed);
    for (std::size_t t = 0; t < 3; ++t) EXPECT_EQ(now[t] != key[t], c.changes[t]) << tiles[t];
  }
  const std::array<std::uint64_t, 3> scaled = keys(base, 1.5f);
  for (std::size_t t = 0; t < 3; ++t) EXPECT_NE(scaled[t], key[t]) << "the scale, " << tiles[t];
}

// What the strip tiles' keys leave out: the playing position and the
// transposition (only the tiles' parts show them), the steps of other
// patterns, a note slot beyond the note count, the index of an action that
// carries none, the typed text while no entry is open, notes of another
// pattern beyond its length, the seed and the tempo.
TEST(TileKeys, StripTileKeysIgnoreWhatTheTilesThemselvesDoNotShow) {
  const StripState base = busy_strip();
  const auto keys = [](const StripState& s) {
    return std::array<std::uint64_t, 3>{strip_tile_key(s, StripTile::head, 1.0f),
                                        strip_tile_key(s, StripTile::settings, 1.0f),
                                        strip_tile_key(s, StripTile::step_editor, 1.0f)};
  };
  const std::array<std::uint64_t, 3> key = keys(base);
  struct Case {
    const char* name;
    std::function<void(StripState&)> change;
  };
  const std::vector<Case> cases = {
      {"the playing step", [](StripState& s) { s.playing += 1; }},
      {"the playing pattern and chain entry", [](StripState& s) { s.playing = (2 << 16) | (5 << 8) | 3; }},
      {"the sequencer stopped", [](StripState& s) { s.playing = -1; }},
      {"transpose", [](StripState& s) { s.transpose = 5; }},
      {"another pattern's swing", [](StripState& s) { s.sequence.patterns[4].swing = 300; }},
      {"a slot beyond the note count", [](StripState& s) { s.sequence.patterns[2].steps[18].notes[5].pitch = 1; }},
      {"the index of an action without one", [](StripState& s) { s.entry.index = 9; }},
      {"a note beyond another pattern's length", [](StripState& s) { s.sequence.patterns[6].steps[40].note_count = 2; }},
      {"tempo", [](StripState& s) { s.sequence.tempo = 90000; }},
      {"seed", [](StripState& s) { s.sequence.seed = 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripState changed = base;
    c.change(changed);
    EXPECT_EQ(keys(changed), key);
  }
  StripState no_entry = base;
  no_entry.entry = {};
  const std::array<std::uint64_t, 3> closed = keys(no_entry);
  no_entry.entry_text = "999";
  EXPECT_EQ(keys(no_entry), closed) << "typed text while no entry is open";
}

// A hovered step key changes the keys of that key alone (and of the one it
// left); the others stay.
TEST(TileKeys, StepKeysFollowOnlyTheirOwnSlots) {
  StripState a = busy_strip();
  StripState b = a;
  b.hover = {EditorAction::select_step, 7};
  for (std::size_t k = 0; k < 16; ++k) {
    SCOPED_TRACE("key " + std::to_string(k));
    const bool affected = k == 3 || k == 7;
    EXPECT_EQ(step_key_key(a, k, 1.0f) != step_key_key(b, k, 1.0f), affected);
  }
  // The name carries the page position; the step shown follows the page.
  b = a;
  b.selected_step = 34;
  EXPECT_NE(step_key_key(a, 0, 1.0f), step_key_key(b, 0, 1.0f));
  // A selected step beyond 63 reads step 63 and keeps its own step number.
  b.selected_step = 200;
  EXPECT_NE(step_key_key(b, 15, 1.0f), step_key_key(a, 15, 1.0f));
}

TEST(TileKeys, KnobValuesAreQuantisedToAStepOfTheTravel) {
  struct Case {
    const char* name;
    FaceControl control;
    double value;
    std::int64_t quantised;
  };
  FaceControl sw = knob(0, 3, 1);
  sw.kind = ControlKind::switch_;
  sw.options = {"a", "b", "c", "d"};
  const std::vector<Case> cases = {
      {"bottom", knob(0, 1, 1), 0.0, 0},
      {"top", knob(0, 1, 1), 1.0, 4096},
      {"beyond the top", knob(0, 1, 1), 7.0, 4096},
      {"below the bottom", knob(-1, 1, 1), -3.0, 0},
      {"middle", knob(-1, 1, 1), 0.0, 2048},
      {"a half step rounds away from zero", knob(0, 4096, 1), 10.5, 11},
      {"skewed", knob(20, 20000, 0.25), 20.0 + 19980.0 / 16.0, 2048},
      {"an empty range", knob(5, 5, 1), 5.0, 0},
      {"a switch keeps its option index", sw, 2.0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quantised_value(c.control, c.value), c.quantised);
  }
}

// Values whose positions round to the same step give the same key, and the
// tile is rendered from one value rebuilt from the step.
TEST(TileKeys, NeighbouringValuesShareAKeyAndAPicture) {
  const FaceControl cutoff = knob(20, 20000, 0.25);
  const double a = 3500.0;
  const std::int64_t q = quantised_value(cutoff, a);
  const double rebuilt = value_from_quantised(cutoff, a, q);
  EXPECT_EQ(quantised_value(cutoff, rebuilt), q) << "the rebuilt value keys alike";
  const double b = a + 0.5;  // far less than a step of 1/4096 of the travel here
  EXPECT_EQ(quantised_value(cutoff, b), q);
  EXPECT_EQ(value_from_quantised(cutoff, b, q), rebuilt);
  EXPECT_EQ(control_key(1, q, {}, absent_led_pattern()),
            control_key(1, quantised_value(cutoff, b), {}, absent_led_pattern()));
  EXPECT_NE(quantised_value(cutoff, a * 1.01), q);
  EXPECT_DOUBLE_EQ(value_from_quantised(cutoff, 0.0, 0), 20.0);
  EXPECT_DOUBLE_EQ(value_from_quantised(cutoff, 0.0, 4096), 20000.0);
  FaceControl sw = cutoff;
  sw.kind = ControlKind::switch_;
  EXPECT_EQ(value_from_quantised(sw, 3.0, 3), 3.0);
}

TEST(TileKeys, StepHashCoversTheNotesInUse) {
  Step a;
  a.note_count = 1;
  a.notes[0].pitch = 60;
  Step b = a;
  b.notes[3].pitch = 10;  // beyond the count
  SipHasher13 ha, hb;
  hash_step(ha, a);
  hash_step(hb, b);
  EXPECT_EQ(ha.finish(), hb.finish());
  b.note_count = 4;
  SipHasher13 hc;
  hash_step(hc, b);
  EXPECT_NE(ha.finish(), hc.finish());
}

TEST(TileKeys, ActionHashWritesTheIndexOnlyWhereTheCodeCarriesOne) {
  for (int code = 0; code < 24; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    const auto c = static_cast<EditorAction::Code>(code);
    SipHasher13 one, two;
    EditorAction{c, 1}.hash(one);
    EditorAction{c, 2}.hash(two);
    const bool indexed = code == 0 || code == 1 || code == 4 || code >= 20;
    EXPECT_EQ(one.finish() != two.finish(), indexed);
    Bytes b;
    b.word(static_cast<std::uint64_t>(code));
    if (indexed) b.word(1);
    EXPECT_EQ(one.finish(), b.key());
  }
}

TEST(TileKeys, OnlyBandsOverTheSequencerCarryTheLayoutKey) {
  PlateLayout layout;
  layout.modules.resize(2);
  layout.modules[0].id = "osc";
  layout.modules[0].rect = {30, 30, 600, 400};
  layout.modules[1].id = "sequencer";
  layout.modules[1].rect = {30, 600, 1200, 500};  // 600 .. 1100, its shadow to 1140
  struct Case {
    std::size_t band;
    bool carries;
  };
  const std::uint64_t word = Bytes().word(99).key();
  for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{4, true}, Case{5, false}}) {
    SCOPED_TRACE("band " + std::to_string(c.band));
    EXPECT_EQ(band_strip_word(layout, c.band, 99), c.carries ? word : 0);
  }
  layout.modules[1].rect = {30, 600, 1200, 520};  // its shadow ends at 1160, above band 5 (1280)
  EXPECT_EQ(band_strip_word(layout, 5, 99), 0u);
  layout.modules[1].rect = {30, 600, 1200, 641};  // its shadow ends at 1281, inside band 5
  EXPECT_EQ(band_strip_word(layout, 5, 99), word);
  layout.modules[1].id = "other";
  EXPECT_EQ(band_strip_word(layout, 2, 99), 0u) << "a plate without a sequencer module";
}

TEST(TileKeys, ControlValueFindsTheFirstControlWithTheId) {
  PlateLayout layout;
  layout.modules.resize(2);
  layout.modules[0].face_controls = {knob(0, 1, 1), knob(0, 1, 1)};
  layout.modules[0].face_controls[1].id = "cutoff";
  layout.modules[1].face_controls = {knob(0, 1, 1)};
  layout.modules[1].face_controls[0].id = "cutoff";
  const ControlValues values = {{1.0, 2.0}, {3.0}};
  EXPECT_EQ(control_value(layout, values, "cutoff"), 2.0);
  EXPECT_EQ(control_value(layout, values, "test"), 1.0);
  EXPECT_EQ(control_value(layout, values, "missing"), 0.0);
}

}  // namespace
}  // namespace drovmere
