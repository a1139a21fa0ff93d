// Whole editing sessions at random, through the plug-in's own editor and
// audio side: a seeded stream of pointer moves, presses, releases, double
// clicks, wheel steps and keys over the whole window (mostly over the
// sequencer strip), MIDI notes played into the blocks, the sequencer
// started and stopped, the window closed and opened again, and an audio
// side that now and then stalls while its ring is full. After every frame
// nothing has stopped the program, the plate is laid out for the state it
// shows, the view lies in its range, and once the audio side has taken the
// ring's messages nothing is left pending and the audio side's sequence is
// the editor's working copy.
//
// DROVMERE_SESSION_SEED and DROVMERE_SESSION_FRAMES set the seed and the
// length (scripts/editor-session runs long sessions); a failure names the
// seed and the frame, to replay it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "framework/window/scripted_context.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/editor_handle.hpp"
#include "plugin/editor/key_input.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/tests/support/block_test_support.hpp"

namespace drovmere {
namespace {

constexpr std::uint64_t DEFAULT_SEED = 0x5E55'1011;
// Enough for some 140 new layouts, 200 frames with sends pending and 900
// with the sequencer playing at the default seed, in about as long as the
// editor's pointer and key tests take; longer runs go through the
// environment (scripts/editor-session).
constexpr std::uint64_t DEFAULT_FRAMES = 2000;
// The tiles' pixels do not matter here, only that they are drawn: a quarter
// of a pixel per unit keeps the rendering cheap.
constexpr float SESSION_DPI_SCALE = 0.25f;
constexpr std::uint32_t BLOCK_SAMPLES = 512;

std::uint64_t from_environment(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 0);
}

// The keys the session presses: the focus keys, the keys of fields and step
// keys, digits with the text they type, the piano and its octave keys.
struct SessionKey {
  gui::Key key;
  const char* text;  // typed with the press; null for none
};
constexpr SessionKey SESSION_KEYS[] = {
    {gui::Key::tab, nullptr},        {gui::Key::arrow_up, nullptr},  {gui::Key::arrow_down, nullptr},
    {gui::Key::arrow_left, nullptr}, {gui::Key::arrow_right, nullptr}, {gui::Key::page_up, nullptr},
    {gui::Key::page_down, nullptr},  {gui::Key::home, nullptr},      {gui::Key::end, nullptr},
    {gui::Key::enter, nullptr},      {gui::Key::space, " "},         {gui::Key::escape, nullptr},
    {gui::Key::backspace, nullptr},  {gui::Key::del, nullptr},       {gui::Key::insert, nullptr},
    {gui::Key::num_0, "0"},          {gui::Key::num_1, "1"},         {gui::Key::num_2, "2"},
    {gui::Key::num_5, "5"},          {gui::Key::num_9, "9"},         {gui::Key::minus, "-"},
    {gui::Key::period, "."},         {gui::Key::a, "a"},             {gui::Key::w, "w"},
    {gui::Key::e, "e"},              {gui::Key::g, "g"},             {gui::Key::k, "k"},
    {gui::Key::x, "x"},              {gui::Key::z, "z"},             {gui::Key::s, "s"},
    {gui::Key::o, "o"},
};

class EditorSession {
 public:
  explicit EditorSession(std::uint64_t seed) : rng_(seed) {
    plugin_ = test::started_plugin();
    editor_ = plugin_->editor(TaskHandle{});
    handle_ = dynamic_cast<EditorHandle*>(editor_.get());
  }

  [[nodiscard]] bool ready() const { return handle_ != nullptr; }
  [[nodiscard]] EditorState& state() { return handle_->state()->state; }
  [[nodiscard]] SynthPlugin& plugin() { return *plugin_; }
  [[nodiscard]] const Rect& area() const { return gui_.input().root_rect; }

  void open() {
    gui_.open(*handle_->glue(), setter_, now_);
    held_keys_.clear();
    down_ = false;
  }
  void close() { gui_.close(); }

  // One frame (or, now and then, a wake-up of the idle window) with a
  // random handful of input.
  void frame() {
    now_ += rng_() % 16 == 0 ? 0.6 : 0.02 + 0.01 * static_cast<double>(rng_() % 4);
    std::vector<gui::InputEvent> events;
    const int count = static_cast<int>(rng_() % 4);
    for (int i = 0; i < count; ++i) add_event(events);
    if (events.empty() && rng_() % 3 == 0) {
      (void)gui_.poll(now_);
    } else {
      gui::ScriptedFrame script{now_, std::move(events)};
      if (rng_() % 200 == 0) script.window_focused = rng_() % 2 == 0;
      gui_.frame(script);
    }
    gui_.clear_records();  // they would keep every uploaded image
  }

  // The audio side: one block, with now and then a note played on a MIDI
  // keyboard, or none while it stalls. A stall begins with the ring filled
  // up, as behind a slow audio thread. True when a block ran.
  bool audio() {
    if (stall_ > 0) {
      --stall_;
      return false;
    }
    if (rng_() % 150 == 0) {
      stall_ = 5 + rng_() % 40;
      fill_ring();
      return false;
    }
    std::vector<MidiEvent> midi;
    if (rng_() % 20 == 0) {
      const auto pitch = static_cast<std::uint8_t>(36 + rng_() % 48);
      midi.push_back(test::note_on(0, pitch, 0.3f + 0.1f * static_cast<float>(rng_() % 7)));
      midi_held_.push_back(pitch);
    } else if (!midi_held_.empty() && rng_() % 8 == 0) {
      midi.push_back(test::note_off(0, midi_held_.back()));
      midi_held_.pop_back();
    }
    (void)test::run_block(*plugin_, BLOCK_SAMPLES, midi);
    return true;
  }

  // The sequencer's switch, as the host would set it.
  void toggle_sequencer() {
    Param& param = plugin_->synth_params()->sequencer();
    param.set_normalised(param.normalised() > 0.5f ? 0.0f : 1.0f);
  }

 private:
  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  float between(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(rng_() % 10001) / 10000.0f;
  }

  // A point of the window: mostly inside a strip region in view, else
  // anywhere in the window or on the scrollbar, now and then just outside.
  gui::Pos2 random_point() {
    const Rect& a = area();
    const float scroll = state().view.scroll;
    const std::uint64_t pick = below(100);
    if (pick < 60) {
      const std::vector<HitRegion>& regions = state().view.layout.strip_layout.regions;
      std::vector<const HitRegion*> in_view;
      for (const HitRegion& region : regions) {
        const float top = a.y + region.rect.y - scroll;
        if (top >= a.y && top + region.rect.height <= a.bottom()) in_view.push_back(&region);
      }
      if (!in_view.empty()) {
        const Rect& r = in_view[below(in_view.size())]->rect;
        return {a.x + between(r.x, r.x + r.width), a.y + between(r.y, r.y + r.height) - scroll};
      }
    }
    if (pick < 65) {
      const Scrollbar bar = scrollbar(a, state().view.layout.height, scroll);
      return {between(bar.track.x, bar.track.right()), between(bar.track.y, bar.track.bottom())};
    }
    if (pick < 67) return {between(a.x - 20.0f, a.right() + 20.0f), a.bottom() + 5.0f};
    return {between(a.x, a.right()), between(a.y, a.bottom())};
  }

  void add_event(std::vector<gui::InputEvent>& events) {
    const std::uint64_t pick = below(100);
    if (pick < 25) {
      pointer_ = random_point();
      events.emplace_back(gui::pointer_to(pointer_.x, pointer_.y));
    } else if (pick < 50) {
      // A click where the pointer goes, sometimes the second of a double.
      pointer_ = random_point();
      const std::uint32_t clicks = below(8) == 0 ? 2 : 1;
      events.emplace_back(gui::pointer_to(pointer_.x, pointer_.y));
      if (down_) events.emplace_back(gui::primary_release(pointer_.x, pointer_.y));
      events.emplace_back(gui::primary_press(pointer_.x, pointer_.y, clicks));
      events.emplace_back(gui::primary_release(pointer_.x, pointer_.y, clicks));
      down_ = false;
    } else if (pick < 60) {
      // A press or a release on its own: drags, and presses let go elsewhere.
      if (down_) {
        events.emplace_back(gui::primary_release(pointer_.x, pointer_.y));
      } else {
        events.emplace_back(gui::primary_press(pointer_.x, pointer_.y));
      }
      down_ = !down_;
    } else if (pick < 68) {
      events.emplace_back(gui::wheel(static_cast<float>(static_cast<int>(below(7)) - 3)));
    } else if (pick < 88) {
      const SessionKey& key = SESSION_KEYS[below(std::size(SESSION_KEYS))];
      gui::Modifiers modifiers;
      const std::uint64_t mod = below(20);
      modifiers.shift = mod == 0 || (key.key == gui::Key::tab && mod < 8);
      modifiers.ctrl = modifiers.command = mod == 1 || ((key.key == gui::Key::s || key.key == gui::Key::o) && mod < 6);
      events.emplace_back(gui::key_press(key.key, modifiers));
      if (key.text != nullptr && !modifiers.ctrl) events.emplace_back(gui::typed(key.text));
      held_keys_.push_back(key.key);
    } else if (pick < 98) {
      if (!held_keys_.empty()) {
        const std::size_t i = below(held_keys_.size());
        events.emplace_back(gui::key_release(held_keys_[i]));
        held_keys_.erase(held_keys_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    } else {
      events.emplace_back(gui::PointerGoneEvent{});
    }
  }

  void fill_ring() {
    const LinkMessage filler(LinkMessage::NoteOff{0});
    while (plugin_->link()->push_messages({&filler, 1})) {
    }
  }

  std::mt19937_64 rng_;
  std::unique_ptr<SynthPlugin> plugin_;
  std::unique_ptr<Editor> editor_;
  EditorHandle* handle_ = nullptr;
  gui::ScriptedContext gui_{gui::ScriptedContext::Options{SESSION_DPI_SCALE}};
  gui::RecordingParamSetter setter_;
  double now_ = 1.0;
  gui::Pos2 pointer_;
  bool down_ = false;
  std::vector<gui::Key> held_keys_;
  std::vector<std::uint8_t> midi_held_;
  std::uint64_t stall_ = 0;
};

TEST(EditorSession, RandomSessionsNeverStopAndKeepLayoutStateAndAudioSideInStep) {
  const std::uint64_t seed = from_environment("DROVMERE_SESSION_SEED", DEFAULT_SEED);
  const std::uint64_t frames = from_environment("DROVMERE_SESSION_FRAMES", DEFAULT_FRAMES);
  std::cout << "editor session: seed " << seed << ", " << frames << " frames\n";
  EditorSession session(seed);
  ASSERT_TRUE(session.ready());
  session.open();
  // The strip's end in view, where the view starts most sessions' work.
  session.state().view.scroll = largest_scroll(session.state().view.layout.height, 900.0f);

  // What the session went through, so that a change of the stream that
  // stops it from reaching the strip's corners shows.
  std::uint64_t compared = 0;
  std::uint64_t relayouts = 0;
  std::uint64_t pending_frames = 0;
  std::uint64_t playing_frames = 0;
  std::uint64_t last_key = session.state().view.layout_key;
  std::uint64_t blocks_in_a_row = 0;
  for (std::uint64_t f = 0; f < frames; ++f) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", frame " << f);
    if (f % 700 == 350) session.toggle_sequencer();
    if (f == frames / 2) {
      session.close();
      session.open();
    }
    session.frame();
    EditorState& state = session.state();

    const PlateLayout expected = layout_plate(state.strip);
    ASSERT_EQ(state.view.layout.strip_layout, expected.strip_layout) << "the plate is laid out for the state it shows";
    ASSERT_EQ(state.view.layout.height, expected.height);
    ASSERT_EQ(state.view.layout_key, plate_layout_key(state.strip));
    const float view = session.area().height;
    ASSERT_GE(state.view.scroll, 0.0f);
    ASSERT_LE(state.view.scroll, largest_scroll(state.view.layout.height, view));
    ASSERT_EQ(state.view.scroll, std::round(state.view.scroll));
    relayouts += state.view.layout_key != last_key ? 1 : 0;
    last_key = state.view.layout_key;
    pending_frames += state.sends.pending_sends.empty() ? 0 : 1;
    playing_frames += state.strip.playing >= 0 ? 1 : 0;

    blocks_in_a_row = session.audio() ? blocks_in_a_row + 1 : 0;
    // With a block before this frame (the ring drained, so the frame sent
    // what was refused) and one after it (the audio side took it all).
    if (blocks_in_a_row >= 2) {
      ASSERT_TRUE(state.sends.pending_sends.empty()) << "sends still pending with the ring drained";
      ASSERT_TRUE(sequence_eq(session.plugin().sequence(), state.strip.sequence))
          << "the audio side plays another sequence than the editor shows";
      ++compared;
    }
  }
  std::cout << relayouts << " layouts made again, " << pending_frames << " frames with sends pending, "
            << playing_frames << " frames with the sequencer playing, " << compared << " comparisons\n";
  EXPECT_GT(compared, frames / 2);
  EXPECT_GT(relayouts, frames / 50);
  EXPECT_GT(pending_frames, 0u);
  EXPECT_GT(playing_frames, frames / 10);
}

}  // namespace
}  // namespace drovmere
