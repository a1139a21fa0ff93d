// The strip in view while the sequencer plays, through whole frames of the
// scripted GUI: a moving playing position renders and uploads only the
// parts that show it (the pattern and page lamps, the status window, the
// chain window, the step keys' playing lamps), and after every frame each
// strip tile's texture holds exactly the bytes a whole render of the tile
// gives for that state, over a table of strip states and playing positions
// at three scales.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugin/editor/tests/editor_test_support.hpp"
#include "plugin/editor/tile_step.hpp"
#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/strip/strip_looks.hpp"
#include "plugin/face/strip/strip_tiles.hpp"
#include "plugin/face/strip/tests/support/test_strip.hpp"

namespace drovmere {
namespace {

using editor_test::EditorTest;

const std::vector<std::string> STRIP_TILES = {"head",  "sets",  "editor", "step0",  "step1",  "step2",
                                              "step3", "step4", "step5",  "step6",  "step7",  "step8",
                                              "step9", "step10", "step11", "step12", "step13", "step14",
                                              "step15"};

class StripPlaying : public EditorTest {
 protected:
  void SetUp() override {
    make_editor();
    open();
    frame(0.5);  // the plate laid out from the link's sequence
  }

  // The view just below the sequencer's readout window, the strip in it: no
  // readout window is in view, so a readout message shows in the status
  // window.
  void view_the_strip() {
    for (const ModuleLayout& m : state().view.layout.modules) {
      if (m.id == "sequencer") state().view.scroll = std::floor(m.readout.y + m.readout.height + 1.0f);
    }
  }

  // An empty sequence, pattern A 16 steps long, the chain A B.
  void plain_sequence() {
    Sequence& sequence = state().strip.sequence;
    for (Pattern& p : sequence.patterns) {
      for (Step& step : p.steps) step.note_count = 0;
      p.length = 16;
    }
    sequence.chain_length = 2;
    sequence.chain[0] = 0;
    sequence.chain[1] = 1;
  }

  // Runs a frame at `position` and returns its texture records, by tile name.
  std::multimap<std::string, gui::TextureRecord> run(double time, std::int64_t position) {
    link().status().position.store(position);
    const std::size_t before = gui_.texture_records().size();
    frame(time);
    std::multimap<std::string, gui::TextureRecord> did;
    for (std::size_t r = before; r < gui_.texture_records().size(); ++r) {
      const gui::TextureRecord& record = gui_.texture_records()[r];
      did.emplace(name_of(record.id), record);
    }
    return did;
  }

  std::string name_of(gui::TextureId id) {
    for (const auto& [name, entry] : state().view.tiles.entries()) {
      if (entry.texture == id) return name;
    }
    return "(freed)";
  }

  // A whole render of a strip tile for the state as it is, as bytes.
  std::vector<std::uint8_t> whole(const std::string& name, const std::array<WindowLine, 2>& status) {
    const StripLayout& layout = state().view.layout.strip_layout;
    const StripState& strip = state().strip;
    const float scale = gui_.input().pixels_per_point;
    if (name == "head") return canvas_to_rgba8(render_strip_head_showing(layout, strip, status, scale));
    if (name == "sets") return canvas_to_rgba8(render_strip_settings(layout, strip, scale));
    if (name == "editor") return canvas_to_rgba8(render_step_editor(layout, strip, scale));
    return canvas_to_rgba8(render_step_key(layout, strip, std::stoul(name.substr(4)), scale));
  }

  // Every strip tile's texture holds the whole render's bytes.
  void expect_textures_are_whole_renders(const std::array<WindowLine, 2>& status) {
    for (const std::string& name : STRIP_TILES) {
      SCOPED_TRACE(name);
      const auto entry = state().view.tiles.entries().find(name);
      ASSERT_NE(entry, state().view.tiles.entries().end());
      const std::vector<std::uint8_t>* texture = gui_.texture_pixels(entry->second.texture);
      ASSERT_NE(texture, nullptr);
      EXPECT_TRUE(*texture == whole(name, status)) << "the texture differs from a whole render";
    }
  }
};

// Counts the records of each action, and the names that had updates.
struct Uploads {
  std::size_t allocated = 0, replaced = 0, updated = 0;
  std::map<std::string, std::size_t> updates;  // tile name -> rectangles
};
Uploads count(const std::multimap<std::string, gui::TextureRecord>& did) {
  Uploads u;
  for (const auto& [name, record] : did) {
    if (record.action == gui::TextureAction::allocate) ++u.allocated;
    if (record.action == gui::TextureAction::replace) ++u.replaced;
    if (record.action == gui::TextureAction::update) {
      ++u.updated;
      ++u.updates[name];
    }
  }
  return u;
}

TEST_F(StripPlaying, AMovingPositionUploadsOnlyTheRectanglesThatShowIt) {
  plain_sequence();
  view_the_strip();
  run(1.0, -1);
  ASSERT_TRUE(count(run(1.05, -1)).updates.empty()) << "nothing moves";

  struct Step {
    const char* name;
    std::int64_t position;
    std::map<std::string, std::size_t> updates;
  };
  const std::vector<Step> steps = {
      // Pattern A's lamp, page 1's lamp and the status; chain letter A; step key 1's lamp.
      {"starts on A's first step", packed(0, 0, 0), {{"head", 3}, {"sets", 1}, {"step0", 1}}},
      {"moves on a step", packed(1, 0, 0), {{"head", 1}, {"step0", 1}, {"step1", 1}}},
      {"moves on again", packed(2, 0, 0), {{"head", 1}, {"step1", 1}, {"step2", 1}}},
      // A's lamp off, B's on, page 1 off (B is not selected); letter B lit.
      {"chain moves on to B", packed(0, 1, 1), {{"head", 4}, {"sets", 1}, {"step2", 1}}},
      {"within B", packed(1, 1, 1), {{"head", 1}}},
      // B's lamp off and the status; no letter lit.
      {"stops", -1, {{"head", 2}, {"sets", 1}}},
  };
  double time = 1.1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::multimap<std::string, gui::TextureRecord> did = run(time, s.position);
    time += 0.05;
    const Uploads u = count(did);
    EXPECT_EQ(u.allocated, 0u);
    EXPECT_EQ(u.replaced, 0u) << "no whole tile goes up again";
    EXPECT_EQ(u.updates, s.updates);
    for (const auto& [name, record] : did) {
      // A part is a small piece of its tile.
      const gui::TextureSize size = *gui_.texture_size(state().view.tiles.entries().at(name).texture);
      EXPECT_LE(std::uint64_t{record.size.width} * record.size.height * 4,
                std::uint64_t{size.width} * size.height) << name << " uploads a quarter of its texels or more";
    }
    expect_textures_are_whole_renders(status_lines(state().strip));
  }
}

// The plan itself: a moved position gives jobs for parts only, each job a
// part of its tile.
TEST_F(StripPlaying, AMovedPositionPlansJobsForPartsOnly) {
  plain_sequence();
  view_the_strip();
  run(1.0, packed(3, 0, 0));
  link().status().position.store(packed(4, 0, 0));
  std::vector<std::pair<std::string, bool>> jobs;
  gui_.run_frame({1.1}, [&](gui::Context& ctx) {
    FrameWork frame = read_frame_inputs(ctx);
    copy_status(state());
    frame.control_values = build_control_values(*state().params, state().view.layout);
    compute_mod_rings(state(), frame);
    frame.readouts = choose_readouts(state().view.layout, state().change_marks, state().readout, frame.control_values,
                                     frame.now, state().view.scroll, frame.view_height);
    for (const TileJob& job : plan_tiles(state().view, state().strip, frame).jobs) {
      jobs.emplace_back(job.name, job.part.has_value());
    }
  });
  const std::vector<std::pair<std::string, bool>> want = {
      {"head", true}, {"step3", true}, {"step4", true}};
  EXPECT_EQ(jobs, want);
}

// Played round the chain three times: the third time round every part
// changes as it changed the second time (the first began from a stopped
// sequencer), so its bytes come from the images the cache kept (no job is
// left to render after them), and each texture still equals a whole render
// after every frame.
TEST_F(StripPlaying, APositionMetAgainIsWrittenFromTheKeptImages) {
  plain_sequence();
  view_the_strip();
  run(1.0, -1);
  std::vector<std::int64_t> positions;
  for (std::uint64_t entry = 0; entry < 2; ++entry) {
    for (std::uint64_t step = 0; step < 16; ++step) positions.push_back(packed(step, entry, entry));
  }
  double time = 1.1;
  for (int round = 0; round < 2; ++round) {
    for (const std::int64_t position : positions) {
      run(time, position);
      time += 0.05;
    }
  }
  const std::size_t kept = state().view.tiles.part_images().bytes();
  EXPECT_GT(kept, 0u);
  for (const std::int64_t position : positions) {
    SCOPED_TRACE("position " + std::to_string(position));
    link().status().position.store(position);
    std::size_t left = 0, held = 0;
    gui_.run_frame({time}, [&](gui::Context& ctx) {
      FrameWork frame = read_frame_inputs(ctx);
      copy_status(state());
      frame.control_values = build_control_values(*state().params, state().view.layout);
      compute_mod_rings(state(), frame);
      frame.readouts = choose_readouts(state().view.layout, state().change_marks, state().readout,
                                       frame.control_values, frame.now, state().view.scroll, frame.view_height);
      TilePlan plan = plan_tiles(state().view, state().strip, frame);
      held = take_held_parts(state().view.tiles, plan.jobs).size();
      left = plan.jobs.size();
    });
    EXPECT_GT(held, 0u);
    EXPECT_EQ(left, 0u) << "parts rendered again";
    const Uploads u = count(run(time + 0.01, position));
    time += 0.05;
    EXPECT_EQ(u.replaced, 0u);
    EXPECT_GT(u.updated, 0u);
    expect_textures_are_whole_renders(status_lines(state().strip));
  }
  EXPECT_EQ(state().view.tiles.part_images().bytes(), kept) << "nothing new was kept";
}

// After every frame, each strip tile's texture (whole renders and parts
// written into it) holds what a whole render gives, over strip states that
// change what the lamps and windows sit among (notes, record, slots, an
// open entry, a readout message) and every kind of playing position.
// One zoom per case, so that a parallel run spreads the table's zooms.
class StripPlayingAtZoom : public StripPlaying, public ::testing::WithParamInterface<float> {};

TEST_P(StripPlayingAtZoom, TexturesEqualWholeRendersOverATableOfStatesAndPositions) {
  struct StateCase {
    std::string name;
    std::function<void(StripState&)> change;
  };
  const auto notes = [](StripState& s, std::size_t step, std::size_t count) {
    Step& st = s.sequence.patterns[s.selected_pattern].steps[step];
    st.note_count = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
      st.notes[i].pitch = static_cast<std::uint8_t>(50 + i);
      st.notes[i].accent = i % 2;
    }
  };
  std::vector<StateCase> states = {{"plain", [](StripState&) {}}};
  for (std::size_t n = 1; n <= 8; ++n) {
    states.push_back({std::to_string(n) + " notes in the playing steps", [=](StripState& s) {
                        for (std::size_t step = 0; step < 20; ++step) notes(s, step, n);
                        s.sequence.patterns[0].length = 40;
                      }});
  }
  states.push_back({"record on, step 17 selected", [](StripState& s) {
                      s.record = true;
                      s.sequence.patterns[0].length = 64;
                      s.selected_step = 17;
                    }});
  states.push_back({"pattern and page keys hovered, pressed and focused", [](StripState& s) {
                      s.hover = {EditorAction::select_pattern, 0};
                      s.pressed = {EditorAction::select_page, 0};
                      s.focus = {EditorAction::select_pattern, 1};
                    }});
  states.push_back({"step keys hovered, pressed and focused", [](StripState& s) {
                      s.hover = {EditorAction::select_step, 1};
                      s.pressed = {EditorAction::select_step, 2};
                      s.focus = {EditorAction::select_step, 3};
                    }});
  states.push_back({"an entry open", [](StripState& s) {
                      s.entry = {EditorAction::pattern_length, 0};
                      s.entry_text = "3";
                    }});
  states.push_back({"pattern C selected, a long chain", [](StripState& s) {
                      s.selected_pattern = 2;
                      s.sequence.chain_length = 16;
                      for (std::size_t k = 0; k < 16; ++k) s.sequence.chain[k] = static_cast<std::uint8_t>(k % 8);
                    }});
  // Positions of every kind: stopped; the selected pattern on the page in
  // view, on another page, beyond the page keys' range; another pattern;
  // chain entries lit, beyond the chain.
  const std::vector<std::int64_t> positions = {-1,
                                               packed(0, 0, 0),
                                               packed(1, 0, 0),
                                               packed(15, 0, 0),
                                               packed(17, 0, 1),
                                               packed(63, 0, 1),
                                               packed(2, 2, 3),
                                               packed(3, 2, 15),
                                               packed(4, 7, 20),
                                               -1};

  // Every state at 100 %; at 150 % and 200 % (four times the pixels) those
  // that move the most around the lamps.
  const std::vector<std::pair<float, std::vector<std::string>>> zooms = {
      {1.0f, {}},
      {1.5f, {"8 notes in the playing steps", "pattern and page keys hovered, pressed and focused"}},
      {2.0f, {"plain", "5 notes in the playing steps", "step keys hovered, pressed and focused"}},
  };
  std::size_t part_uploads = 0;
  std::size_t frames = 0;
  double time = 1.0;
  for (const auto& [zoom, only] : zooms) {
    if (zoom != GetParam()) continue;
    gui_.set_zoom_factor(zoom);
    for (const StateCase& c : states) {
      if (!only.empty() && std::find(only.begin(), only.end(), c.name) == only.end()) continue;
      SCOPED_TRACE(c.name + " at zoom " + std::to_string(zoom));
      plain_sequence();
      state().strip.selected_pattern = 0;
      state().strip.selected_step = 0;
      state().strip.record = false;
      state().strip.hover = state().strip.pressed = state().strip.focus = state().strip.entry = {};
      state().readout.reset();
      c.change(state().strip);
      for (const std::int64_t position : positions) {
        SCOPED_TRACE("position " + std::to_string(position));
        view_the_strip();
        part_uploads += count(run(time, position)).updated;
        ++frames;
        time += 0.05;
        // The frame may have laid the plate out again: the status window of
        // the layout it drew.
        expect_textures_are_whole_renders(status_lines(state().strip));
      }
    }
    // A readout message in the status window while the position moves.
    SCOPED_TRACE("a message at zoom " + std::to_string(zoom));
    state().readout = ReadoutMessage{readout_chars("OCTAVE 4"), readout_chars(""), time};
    for (const std::int64_t position : {packed(5, 0, 0), packed(6, 0, 0)}) {
      view_the_strip();
      part_uploads += count(run(time, position)).updated;
      ++frames;
      time += 0.05;
      expect_textures_are_whole_renders(
          message_status_lines(readout_chars("OCTAVE 4").text(), readout_chars("").text()));
    }
    state().readout.reset();
  }
  EXPECT_GT(part_uploads, 2 * frames) << "the table renders parts, not only whole tiles";
}

INSTANTIATE_TEST_SUITE_P(Zooms, StripPlayingAtZoom, ::testing::Values(1.0f, 1.5f, 2.0f));

}  // namespace
}  // namespace drovmere
