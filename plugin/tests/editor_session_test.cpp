// Whole editing sessions at random, through the plug-in's own editor and
// audio side: a seeded stream of pointer moves, presses, releases, double
// clicks, wheel steps and keys over the whole window (mostly over the
// sequencer strip), MIDI notes played into the blocks, the sequencer
// started and stopped, the window closed and opened again, and an audio
// side that now and then stalls while its ring is full. Parameters change
// as the host changes them: the editor's setter queues each value and the
// audio side stores it after its next block. After every frame nothing has
// stopped the program, the plate is laid out for the state it shows, the
// view lies in its range, the plate fits the window's width (every control
// within reach), and once the audio side has taken the ring's messages
// nothing is left pending and the audio side's sequence is the editor's
// working copy.
//
// The picture sessions run at the scales people use (1, 1.5 and 2 pixels
// per point, and a display scale of 1.25) and check what the window shows:
// every few frames the session settles (the frames the editor asks for and
// the window's polls run, with the audio side's blocks between them), and
// then the picture the window would show, made from what the last frame
// painted, must equal the one a fresh editor of the same state paints, and
// the plate's bands must cover every pixel of the view exactly once. A
// change the editor did not draw, a tile kept for a state it does not show,
// or a row no tile covers all show there.
//
// DROVMERE_SESSION_SEED and DROVMERE_SESSION_FRAMES set the seed and the
// length (scripts/editor-session runs long sessions; DROVMERE_PICTURE_FRAMES
// sets the picture sessions' length); a failure names the seed and the
// frame, to replay it, and a picture that differs is written to PNG files
// whose names the failure gives.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/numeric.hpp"
#include "framework/params/param_setter.hpp"
#include "framework/window/scripted_context.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/editor_handle.hpp"
#include "plugin/editor/key_input.hpp"
#include "plugin/editor/scrolling.hpp"
#include "plugin/editor/window_request.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/tests/support/block_test_support.hpp"
#include "plugin/tests/window_picture.hpp"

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
// One block's length at the test rate, seconds.
constexpr double BLOCK_S = BLOCK_SAMPLES / static_cast<double>(test::TEST_RATE);
// The window's pace: its poll runs every interval (a frame counts as one),
// and frames come no closer together than the editor's frame interval.
constexpr double POLL_S = std::chrono::duration<double>(EDITOR_POLL_INTERVAL).count();
const double FRAME_INTERVAL_S = std::chrono::duration<double>(editor_window_request().frame_interval).count();
// Every change of a control's value is on screen within this long, whatever
// made it.
constexpr double SHOW_WITHIN_S = 0.05;
// A settling session is quiet long before this; one that is not keeps asking
// for frames that change nothing.
constexpr double SETTLE_LIMIT_S = 3.0;
constexpr double NEVER = std::numeric_limits<double>::infinity();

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

std::vector<Param*> all_params(SynthPlugin& plugin) {
  std::vector<Param*> list;
  for (const ParamListEntry& entry : plugin.params()->param_list()) list.push_back(entry.param);
  return list;
}

// The fresh editor draws and never changes a parameter.
class RefusingParamSetter final : public ParamSetter {
 public:
  void begin_set(Param& param) override { ADD_FAILURE() << "the fresh editor began a change of " << param.name(); }
  void set_normalised(Param& param, float) override { ADD_FAILURE() << "the fresh editor set " << param.name(); }
  void end_set(Param& param) override { ADD_FAILURE() << "the fresh editor ended a change of " << param.name(); }
};

// What a window shows: its picture, and the shapes other than textures.
struct Shown {
  test::WindowPicture picture;
  std::vector<gui::PaintRecord> overlays;
};

// What a new editor over the same parameter set and link shows for the
// state `seen` holds, with the window's input of `input` (its time, scale,
// zoom, size, pointer, focus and modifiers) on a monitor with the same work
// area: one frame into a new scripted context, with no input but the
// pointer's place.
Shown fresh_editor_picture(const EditorState& seen, const gui::FrameInput& input, float dpi_scale,
                           WindowSizeF32 logical_size, std::optional<WindowSizeF32> work_area) {
  EditorState fresh(seen.params, seen.sends.link);
  fresh.strip = seen.strip;
  fresh.sends.seen_generation = seen.sends.seen_generation;
  fresh.piano = seen.piano;
  fresh.view.layout = seen.view.layout;
  fresh.view.layout_key = seen.view.layout_key;
  fresh.view.scroll = seen.view.scroll;
  fresh.view.scroll_grab = seen.view.scroll_grab;
  fresh.pointer = seen.pointer;
  fresh.change_marks = seen.change_marks;
  fresh.readout = seen.readout;
  fresh.loaded_once = true;
  fresh.window_focused = seen.window_focused;
  RefusingParamSetter setter;
  fresh.gui = std::make_shared<GuiContextHandle>(setter);

  gui::ScriptedContext::Options options{dpi_scale, logical_size};
  options.work_area = work_area;
  gui::ScriptedContext ctx(options);
  // Opened with the editor's window request alone, for the same limits of
  // scale and size; then at the window's zoom and size.
  EditorGlue glue;
  glue.request = editor_window_request();
  ctx.open(glue, setter, input.time);
  ctx.set_zoom_factor(input.zoom_factor);
  ctx.request_window_size(logical_size.width, logical_size.height);
  gui::ScriptedFrame script{input.time};
  if (input.pointer) script.events.emplace_back(gui::pointer_to(input.pointer->x, input.pointer->y));
  script.window_focused = input.window_focused;
  script.modifiers = input.modifiers;
  ctx.run_frame(script, [&fresh](gui::Context& c) { (void)draw_editor(fresh, c); });
  EXPECT_EQ(ctx.input().pixels_per_point, input.pixels_per_point);
  EXPECT_EQ(ctx.input().root_rect, input.root_rect);
  EXPECT_EQ(ctx.input().largest_zoom_factor, input.largest_zoom_factor);
  return {test::window_picture(ctx, ctx.paints()), test::overlay_records(ctx.paints())};
}

// Two rectangles or two texts painted alike (textures are compared as
// pictures).
bool same_overlay(const gui::PaintRecord& a, const gui::PaintRecord& b) {
  if (a.layer != b.layer || !(a.clip == b.clip)) return false;
  const auto* ra = std::get_if<gui::RectPaint>(&a.shape);
  const auto* rb = std::get_if<gui::RectPaint>(&b.shape);
  if (ra != nullptr || rb != nullptr) {
    return ra != nullptr && rb != nullptr && ra->rect == rb->rect && ra->radius == rb->radius && ra->fill == rb->fill &&
           ra->stroke == rb->stroke;
  }
  const auto* ta = std::get_if<gui::TextPaint>(&a.shape);
  const auto* tb = std::get_if<gui::TextPaint>(&b.shape);
  return ta != nullptr && tb != nullptr && ta->top_left == tb->top_left && ta->size == tb->size &&
         ta->colour == tb->colour && ta->text == tb->text;
}

std::string describe(const gui::PaintRecord& record) {
  std::ostringstream out;
  out << (record.layer == gui::Layer::main ? "main" : "foreground") << " ";
  if (const auto* r = std::get_if<gui::RectPaint>(&record.shape)) {
    out << "rect " << r->rect.x << "," << r->rect.y << " " << r->rect.width << "x" << r->rect.height << " fill "
        << int{r->fill.r} << "," << int{r->fill.g} << "," << int{r->fill.b} << "," << int{r->fill.a};
  } else if (const auto* t = std::get_if<gui::TextPaint>(&record.shape)) {
    out << "text \"" << t->text << "\" at " << t->top_left.x << "," << t->top_left.y;
  }
  return out.str();
}

// How the session's window is set up.
struct SessionWindow {
  float dpi_scale = SESSION_DPI_SCALE;
  std::optional<WindowSizeF32> work_area;  // pixels
  std::size_t zoom_button = 0;             // clicked by open_and_zoom (0: none, 100 %)
};

class EditorSession {
 public:
  EditorSession(std::uint64_t seed, SessionWindow window) : rng_(seed), window_(window), gui_(options(window)) {
    plugin_ = test::started_plugin();
    setter_ = std::make_unique<QueuedParamSetter>(all_params(*plugin_));
    editor_ = plugin_->editor(TaskHandle{});
    handle_ = dynamic_cast<EditorHandle*>(editor_.get());
  }

  [[nodiscard]] bool ready() const { return handle_ != nullptr; }
  [[nodiscard]] EditorState& state() { return handle_->state()->state; }
  [[nodiscard]] SynthPlugin& plugin() { return *plugin_; }
  [[nodiscard]] const gui::FrameInput& input() const { return gui_.input(); }
  [[nodiscard]] const Rect& area() const { return gui_.input().root_rect; }
  [[nodiscard]] float pixels_per_point() const { return gui_.input().pixels_per_point; }
  [[nodiscard]] bool button_down() const { return down_; }
  [[nodiscard]] double now() const { return now_; }

  void open() {
    gui_.open(*handle_->glue(), *setter_, now_);
    held_keys_.clear();
    down_ = false;
    // A new window has painted nothing and been asked for nothing.
    last_paints_.clear();
    asked_at_ = NEVER;
    last_frame_ = last_poll_ = now_;
  }
  void close() { gui_.close(); }

  // Opens the window, clicks the session's zoom button (a new editor shows
  // the plate's top, where the buttons are) and shows the plate at a random
  // place.
  void open_and_zoom() {
    open();
    frame_with({});
    if (window_.zoom_button != 0) click_zoom_button(window_.zoom_button);
    scroll_anywhere();
    frame_with({});
  }

  // Every parameter's normalised value.
  [[nodiscard]] std::vector<float> param_values() const {
    std::vector<float> values;
    for (const ParamListEntry& entry : plugin_->params()->param_list()) values.push_back(entry.param->normalised());
    return values;
  }

  // One frame (or, now and then, a wake-up of the idle window) with a
  // random handful of input; with `move`, one that begins with the pointer
  // going somewhere else.
  void frame(bool move = false) {
    now_ += rng_() % 16 == 0 ? 0.6 : 0.02 + 0.01 * static_cast<double>(rng_() % 4);
    std::vector<gui::InputEvent> events;
    if (move) {
      pointer_ = random_point();
      events.emplace_back(gui::pointer_to(pointer_.x, pointer_.y));
    }
    const int count = static_cast<int>(rng_() % 4);
    for (int i = 0; i < count; ++i) add_event(events);
    if (events.empty() && rng_() % 3 == 0) {
      poll(now_);
    } else {
      gui::ScriptedFrame script{now_, std::move(events)};
      if (rng_() % 200 == 0) script.window_focused = rng_() % 2 == 0;
      run_frame(script);
    }
  }

  // A frame 0.03 s after the last, with these events.
  void frame_with(std::vector<gui::InputEvent> events) {
    now_ += 0.03;
    run_frame({now_, std::move(events)});
  }

  // The audio side: one block, with now and then a note played on a MIDI
  // keyboard, or none while it stalls. A stall begins with the ring filled
  // up, as behind a slow audio thread. After each block the parameter
  // values the editor set meanwhile are stored. True when a block ran.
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
    block(midi);
    return true;
  }

  // The sequencer's switch, as the host would set it.
  void toggle_sequencer() {
    Param& param = plugin_->synth_params()->sequencer();
    param.set_normalised(param.normalised() > 0.5f ? 0.0f : 1.0f);
  }

  // Clicks zoom button `button` (0, 1, 2) on the plate's top, as a person
  // does to zoom (the zoom and the window's new size take effect with the
  // next frame).
  void click_zoom_button(std::size_t button) {
    const Rect& r = state().view.layout.zoom_buttons.at(button);
    pointer_ = {area().x + r.x + r.width / 2, area().y + r.y + r.height / 2 - state().view.scroll};
    frame_with({gui::pointer_to(pointer_.x, pointer_.y), gui::primary_press(pointer_.x, pointer_.y),
                gui::primary_release(pointer_.x, pointer_.y)});
  }

  // Scrolls to a random place of the plate (takes effect with the next
  // frame, which keeps it within the range of the window it has then).
  void scroll_anywhere() {
    const float largest = largest_scroll(state().view.layout.height, area().height);
    state().view.scroll = std::round(between(0.0f, largest));
  }

  // The input of two frames that change a control the ways people do: the
  // wheel brings it into view (when it is not) and a click on it takes the
  // focus; then a second click (a switch steps), a double click (its
  // default), or a key on it (End or Home, whichever moves it, Page Up, an
  // arrow, ...).
  std::pair<std::vector<gui::InputEvent>, std::vector<gui::InputEvent>> control_change() {
    const PlateLayout& layout = state().view.layout;
    const Rect& a = area();
    std::vector<std::pair<const ModuleLayout*, std::size_t>> controls;
    for (const ModuleLayout& module : layout.modules) {
      for (std::size_t c = 0; c < module.placements.size(); ++c) controls.emplace_back(&module, c);
    }
    const auto [module, index] = controls[below(controls.size())];
    const Rect& body = module->placements[index].body;
    const FaceControl& control = module->face_controls[index];
    std::vector<gui::InputEvent> first;
    float scroll = state().view.scroll;
    if (body.y < scroll || body.bottom() > scroll + a.height) {
      const float to = std::round(
          std::clamp(body.y - between(0.0f, a.height - body.height), 0.0f, largest_scroll(layout.height, a.height)));
      first.emplace_back(gui::wheel((scroll - to) / WHEEL_LINE_POINTS));
      scroll = to;
    }
    pointer_ = {a.x + between(body.x + 1, body.right() - 1), a.y + between(body.y + 1, body.bottom() - 1) - scroll};
    first.emplace_back(gui::pointer_to(pointer_.x, pointer_.y));
    if (down_) first.emplace_back(gui::primary_release(pointer_.x, pointer_.y));
    down_ = false;
    first.emplace_back(gui::primary_press(pointer_.x, pointer_.y));
    first.emplace_back(gui::primary_release(pointer_.x, pointer_.y));

    const auto click = [this](std::uint32_t clicks) -> std::vector<gui::InputEvent> {
      return {gui::primary_press(pointer_.x, pointer_.y, clicks), gui::primary_release(pointer_.x, pointer_.y, clicks)};
    };
    const auto key = [](gui::Key k) -> std::vector<gui::InputEvent> {
      return {gui::key_press(k), gui::key_release(k)};
    };
    // Each way chosen so that the value moves.
    const Param& param = *plugin_->synth_params()->param_by_id(control.id);
    const bool at_default = param.plain() == param.default_plain();
    const bool high = param.normalised() > 0.5f;
    if (!at_default && below(3) == 0) return {std::move(first), click(2)};
    if (control.kind == ControlKind::switch_) return {std::move(first), click(1)};
    if (below(2) == 0) return {std::move(first), key(high ? gui::Key::home : gui::Key::end)};
    const gui::Key up[] = {gui::Key::page_up, gui::Key::arrow_up, gui::Key::arrow_right};
    const gui::Key down[] = {gui::Key::page_down, gui::Key::arrow_down, gui::Key::arrow_left};
    return {std::move(first), key((high ? down : up)[below(3)])};
  }

  // Runs the window on from the latest frame, as it runs while nobody
  // touches it: the frames the editor asked for, the window's poll every
  // 25 ms (a frame counts as one) and the audio side's blocks between them,
  // no new note played and no new stall begun, until a frame or a poll that
  // brings none finds a window that has had SHOW_WITHIN_S to show the last
  // input and every parameter value the audio side has stored. What the
  // window shows then must be what the editor's state shows.
  // `after_frame` runs after each frame. False when the window was not
  // quiet within SETTLE_LIMIT_S.
  bool settle(const std::function<void()>& after_frame) {
    const double input_at = last_frame_;
    double stored_at = -NEVER;  // when a block last stored a value the editor set
    double next_block = now_ + BLOCK_S;
    double next_poll = std::max(std::max(last_frame_, last_poll_) + POLL_S, now_);
    while (now_ < input_at + SETTLE_LIMIT_S) {
      const double frame_at = std::max(asked_at_, now_);
      const double t = std::min({frame_at, next_poll, next_block});
      now_ = t;
      bool quiet_moment = false;
      if (t == frame_at) {
        run_frame({t});
        next_poll = std::max(next_poll, t + POLL_S);
        quiet_moment = true;
      } else if (t == next_poll) {
        next_poll = t + POLL_S;
        quiet_moment = true;
        poll(t);
      } else {
        next_block += BLOCK_S;
        if (stall_ > 0) {
          --stall_;
        } else {
          if (setter_->has_pending()) stored_at = t;
          block({});
        }
        continue;
      }
      if (last_frame_ == t) {
        after_frame();
        if (::testing::Test::HasFatalFailure()) return true;
      }
      if (quiet_moment && t >= input_at + SHOW_WITHIN_S && t >= stored_at + SHOW_WITHIN_S) return true;
    }
    return false;
  }

  // What the window shows after its latest frame.
  [[nodiscard]] test::WindowPicture shown_picture() const { return test::window_picture(gui_, last_paints_); }
  [[nodiscard]] std::vector<gui::PaintRecord> shown_overlays() const { return test::overlay_records(last_paints_); }
  // What a fresh editor of the session's state shows at the latest frame's
  // input.
  [[nodiscard]] Shown fresh_picture() {
    return fresh_editor_picture(state(), gui_.input(), window_.dpi_scale, gui_.logical_size(), window_.work_area);
  }

  // The pixels each of the plate's bands covers in the latest frame.
  [[nodiscard]] std::vector<test::PaintedPixels> band_pixels() {
    std::unordered_set<std::uint64_t> bands;
    for (const auto& [name, entry] : state().view.tiles.entries()) {
      if (name.starts_with("band") && entry.texture.manager == gui_.texture_manager()) {
        bands.insert(entry.texture.index);
      }
    }
    const test::PixelGrid grid = test::pixel_grid(gui_.input());
    std::vector<test::PaintedPixels> out;
    for (const gui::PaintRecord& record : last_paints_) {
      const auto* paint = std::get_if<gui::TexturePaint>(&record.shape);
      if (paint != nullptr && paint->id.manager == gui_.texture_manager() && bands.contains(paint->id.index)) {
        out.push_back(test::painted_pixels(grid, record, paint->rect));
      }
    }
    return out;
  }

  // Names the moment for the files a failure writes: the test, the seed
  // and the frame.
  void name_moment(std::uint64_t seed, const std::string& moment) {
    std::ostringstream what;
    what << ::testing::UnitTest::GetInstance()->current_test_info()->name() << "-seed" << seed << "-" << moment;
    moment_ = what.str();
    std::replace(moment_.begin(), moment_.end(), '/', '-');
  }
  // Where the files of a failure go: <temp dir>/drovmere_editor_session_<pid>/<moment>.
  [[nodiscard]] std::string failure_stem() const {
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("drovmere_editor_session_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return (dir / moment_).string();
  }

  [[nodiscard]] bool keys_waiting() {
    std::optional<Link::KeysAccess> keys = plugin_->link()->try_lock_keys();
    return keys && (*keys)->waiting() > 0;
  }

 private:
  static gui::ScriptedContext::Options options(SessionWindow window) {
    gui::ScriptedContext::Options o{window.dpi_scale, {}};
    o.work_area = window.work_area;
    return o;
  }

  std::uint64_t below(std::uint64_t n) { return rng_() % n; }
  float between(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(rng_() % 10001) / 10000.0f; }

  void block(const std::vector<MidiEvent>& midi) {
    (void)test::run_block(*plugin_, BLOCK_SAMPLES, midi);
    setter_->apply_pending();
  }

  // A frame as the window runs it, and what it painted and asked for.
  void run_frame(const gui::ScriptedFrame& script) {
    gui_.frame(script);
    took_frame(script.time);
  }
  void poll(double time) {
    last_poll_ = time;
    if (gui_.poll(time)) took_frame(time);
    gui_.clear_records();
  }

  // Keeps the latest frame's paints (they make the window's picture) and
  // the earliest frame asked for, as the window keeps it: a repaint at a
  // time stays asked for until that time (later frames do not cancel it),
  // a repaint at once comes after the frame interval, and a zoom or a new
  // window size brings a frame by itself.
  void took_frame(double time) {
    const std::uint64_t frame = gui_.frames();
    last_paints_.clear();
    for (const gui::PaintRecord& p : gui_.paints()) {
      if (p.frame == frame) last_paints_.push_back(p);
    }
    if (asked_at_ <= time) asked_at_ = NEVER;
    for (const gui::RepaintRecord& r : gui_.repaints()) {
      if (r.frame == frame) asked_at_ = std::min(asked_at_, time + std::max(r.delay, FRAME_INTERVAL_S));
    }
    for (const gui::ZoomRecord& z : gui_.zoom_requests()) {
      if (z.frame == frame) asked_at_ = std::min(asked_at_, time + FRAME_INTERVAL_S);
    }
    for (const gui::WindowSizeRecord& s : gui_.window_size_requests()) {
      if (s.frame == frame) asked_at_ = std::min(asked_at_, time + FRAME_INTERVAL_S);
    }
    last_frame_ = time;
    gui_.clear_records();  // they would keep every uploaded image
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
  SessionWindow window_;
  std::unique_ptr<SynthPlugin> plugin_;
  std::unique_ptr<QueuedParamSetter> setter_;
  std::unique_ptr<Editor> editor_;
  EditorHandle* handle_ = nullptr;
  gui::ScriptedContext gui_;
  double now_ = 1.0;
  gui::Pos2 pointer_;
  bool down_ = false;
  std::vector<gui::Key> held_keys_;
  std::vector<std::uint8_t> midi_held_;
  std::uint64_t stall_ = 0;

  std::string moment_ = "open";
  std::vector<gui::PaintRecord> last_paints_;  // the latest frame's
  double last_frame_ = 0.0;                    // input time of the latest frame
  double last_poll_ = 0.0;
  double asked_at_ = NEVER;  // when the frame the editor asked for is due
};

// The plate's bands cover every pixel of the plate in view exactly once:
// no row or column left unpainted, none painted twice. (The bands are
// rectangles as wide as the plate: a band whose columns fall short of the
// plate's leaves columns bare; otherwise counting the bands over each row
// counts them over each of its pixels.)
void expect_bands_cover_the_view(EditorSession& session) {
  const test::PixelGrid grid = test::pixel_grid(session.input());
  const Rect& a = session.area();
  const float ppp = grid.pixels_per_point;
  const float scroll = session.state().view.scroll;
  const PlateLayout& layout = session.state().view.layout;
  const auto pixel = [ppp](float points) { return static_cast<std::int64_t>(round_half_away(points * ppp)); };
  const std::int64_t x0 = std::max<std::int64_t>(pixel(a.x), 0);
  const std::int64_t x1 = std::min<std::int64_t>(pixel(a.x + layout.width), grid.width);
  const std::int64_t y0 = std::max<std::int64_t>(pixel(a.y - scroll), 0);
  const std::int64_t y1 = std::min<std::int64_t>(pixel(a.y - scroll + layout.height), grid.height);
  std::vector<int> rows(grid.height, 0);
  for (const test::PaintedPixels& band : session.band_pixels()) {
    if (band.ys.end <= band.ys.begin) continue;
    ASSERT_TRUE(band.xs.begin <= x0 && band.xs.end >= x1)
        << "a band covers pixel columns " << band.xs.begin << ".." << band.xs.end << " of the plate's " << x0 << ".."
        << x1 << ", scroll " << scroll << ", " << ppp << " pixels per point";
    for (std::int64_t y = band.ys.begin; y < band.ys.end; ++y) ++rows[static_cast<std::size_t>(y)];
  }
  std::vector<std::int64_t> wrong;
  for (std::int64_t y = y0; y < y1; ++y) {
    if (rows[static_cast<std::size_t>(y)] != 1) wrong.push_back(y);
  }
  if (wrong.empty()) return;
  // The window's picture, and the same with the wrong rows marked: magenta
  // where no band covers a row, yellow where two do.
  const test::WindowPicture shown = session.shown_picture();
  test::WindowPicture marked = shown;
  for (const std::int64_t y : wrong) {
    const bool bare = rows[static_cast<std::size_t>(y)] == 0;
    for (std::int64_t x = x0; x < x1; ++x) {
      std::uint8_t* p = &marked.rgba[(static_cast<std::size_t>(y) * marked.width + static_cast<std::size_t>(x)) * 4];
      p[0] = 255;
      p[1] = bare ? 0 : 255;
      p[2] = bare ? 255 : 0;
    }
  }
  const std::string stem = session.failure_stem();
  const std::string error = test::write_picture_pair(stem, shown, "shown", marked, "bands");
  const std::int64_t y = wrong.front();
  FAIL() << wrong.size() << " pixel rows of the view are not covered by exactly one band; the first, row " << y
         << ", by " << rows[static_cast<std::size_t>(y)] << " (each row of the plate in view, " << y0 << ".." << y1
         << ", by one), scroll " << scroll << ", " << ppp << " pixels per point; "
         << (error.empty() ? "pictures: " + stem + "-{shown,bands}.png" : error);
}

// After every frame: the plate is laid out for the state it shows, the view
// lies in its range, and the plate fits the window's width, so every
// control can be reached.
void expect_frame_consistent(EditorSession& session, bool bands = false) {
  EditorState& state = session.state();
  const PlateLayout expected = layout_plate(state.strip);
  ASSERT_EQ(state.view.layout.strip_layout, expected.strip_layout) << "the plate is laid out for the state it shows";
  ASSERT_EQ(state.view.layout.height, expected.height);
  ASSERT_EQ(state.view.layout_key, plate_layout_key(state.strip));
  const float view = session.area().height;
  ASSERT_GE(state.view.scroll, 0.0f);
  ASSERT_LE(state.view.scroll, largest_scroll(state.view.layout.height, view));
  ASSERT_EQ(state.view.scroll, std::round(state.view.scroll));
  ASSERT_GE(session.area().width, state.view.layout.width)
      << "the plate is wider than the window at " << session.pixels_per_point()
      << " pixels per point: the controls at its right are out of reach";
  if (bands) expect_bands_cover_the_view(session);
}

// What the window shows equals what a fresh editor of the same state shows;
// else both pictures and their difference are written to PNG files.
void expect_picture_of_the_state(EditorSession& session) {
  ASSERT_FALSE(session.keys_waiting()) << "a frame would take the keys waiting first";
  const test::WindowPicture shown = session.shown_picture();
  const Shown fresh = session.fresh_picture();
  if (shown != fresh.picture) {
    const test::PictureDifference d = test::difference(shown, fresh.picture);
    const std::string stem = session.failure_stem();
    const std::string error = test::write_picture_pair(stem, shown, "shown", fresh.picture, "fresh");
    const EditorState& state = session.state();
    ADD_FAILURE() << "the window shows another picture than a fresh editor of the same state: " << d.pixels
                  << " pixels differ within x " << d.left << ".." << d.right << ", y " << d.top << ".." << d.bottom
                  << " (" << session.pixels_per_point() << " pixels per point, scroll " << state.view.scroll
                  << ", time " << session.now() << "); "
                  << (error.empty() ? "pictures: " + stem + "-{shown,fresh,difference}.png" : error);
  }
  const std::vector<gui::PaintRecord> overlays = session.shown_overlays();
  if (!std::equal(overlays.begin(), overlays.end(), fresh.overlays.begin(), fresh.overlays.end(), same_overlay)) {
    std::ostringstream out;
    for (const gui::PaintRecord& r : overlays) out << "\n  shown: " << describe(r);
    for (const gui::PaintRecord& r : fresh.overlays) out << "\n  fresh: " << describe(r);
    ADD_FAILURE() << "the window's rectangles and text differ from a fresh editor's:" << out.str();
  }
}

// What a session went through, so that a change of the stream that stops it
// from reaching the strip's corners shows.
struct SessionCounts {
  std::uint64_t compared = 0;  // frames after which the audio side was compared
  std::uint64_t relayouts = 0;
  std::uint64_t pending_frames = 0;
  std::uint64_t playing_frames = 0;
  std::uint64_t pictures = 0;               // pictures compared
  std::uint64_t pictures_after_change = 0;  // of them, after input that set a parameter
};

// Runs `frames` frames of the session. With `picture_every`, every that
// many frames the session settles and its picture is compared (and once at
// the start and at the end): two times in three right after the input of
// control_change, else after a frame of random input that moves the
// pointer.
void run_session(EditorSession& session, std::uint64_t seed, std::uint64_t frames, std::uint64_t picture_every,
                 SessionCounts& counts) {
  std::uint64_t last_key = session.state().view.layout_key;
  std::uint64_t blocks_in_a_row = 0;
  // The quick sessions start and stop the sequencer every 350 frames; the
  // picture sessions after every second picture, so that pictures are
  // compared while it is stopped (frames come when something asks for
  // them) and while it plays (frames come every 0.03 s).
  constexpr std::uint64_t TOGGLE_PERIOD = 700;
  std::vector<float> values_before;  // the parameters' values before the input of a picture
  const auto settle_and_compare = [&]() {
    const bool quiet =
        session.settle([&] { ASSERT_NO_FATAL_FAILURE(expect_frame_consistent(session, picture_every > 0)); });
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(quiet) << "the window kept asking for frames for " << SETTLE_LIMIT_S << " s";
    expect_picture_of_the_state(session);
    ++counts.pictures;
    counts.pictures_after_change += session.param_values() != values_before ? 1 : 0;
  };

  if (picture_every > 0) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", at the start");
    session.name_moment(seed, "start");
    ASSERT_NO_FATAL_FAILURE(expect_frame_consistent(session, true));
    values_before = session.param_values();
    settle_and_compare();
    if (::testing::Test::HasFailure()) return;
  }
  for (std::uint64_t f = 0; f < frames; ++f) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", frame " << f);
    session.name_moment(seed, "frame" + std::to_string(f));
    if (picture_every == 0 && f % TOGGLE_PERIOD == TOGGLE_PERIOD / 2) session.toggle_sequencer();
    // The quick sessions close the window and open it again (the picture
    // sessions, zoomed when they open, keep theirs).
    if (picture_every == 0 && f == frames / 2) {
      session.close();
      session.open();
    }
    const bool picture = picture_every > 0 && f % picture_every == picture_every - 1;
    std::optional<std::pair<std::vector<gui::InputEvent>, std::vector<gui::InputEvent>>> change;
    if (picture) values_before = session.param_values();
    if (picture && f % (3 * picture_every) != 3 * picture_every - 1) change = session.control_change();
    if (change) {
      session.frame_with(std::move(change->first));
      ASSERT_NO_FATAL_FAILURE(expect_frame_consistent(session, picture_every > 0));
      (void)session.audio();
      session.frame_with(std::move(change->second));
    } else {
      // A picture's other input moves the pointer: what it leaves must look
      // as it looks without the pointer.
      session.frame(picture);
    }
    ASSERT_NO_FATAL_FAILURE(expect_frame_consistent(session, picture_every > 0));
    EditorState& state = session.state();
    counts.relayouts += state.view.layout_key != last_key ? 1 : 0;
    last_key = state.view.layout_key;
    counts.pending_frames += state.sends.pending_sends.empty() ? 0 : 1;
    counts.playing_frames += state.strip.playing >= 0 ? 1 : 0;

    // A picture once the session has settled; a held button (a drag going
    // on) waits for the next. The first picture that differs ends the
    // session.
    if (picture && !session.button_down() && state.pointer.drag.phase == DragPhase::idle) {
      settle_and_compare();
      if (::testing::Test::HasFailure()) return;
      if (counts.pictures % 2 == 0) session.toggle_sequencer();
      blocks_in_a_row = 0;
      continue;
    }

    blocks_in_a_row = session.audio() ? blocks_in_a_row + 1 : 0;
    // With a block before this frame (the ring drained, so the frame sent
    // what was refused) and one after it (the audio side took it all).
    if (blocks_in_a_row >= 2) {
      ASSERT_TRUE(state.sends.pending_sends.empty()) << "sends still pending with the ring drained";
      ASSERT_TRUE(sequence_eq(session.plugin().sequence(), state.strip.sequence))
          << "the audio side plays another sequence than the editor shows";
      ++counts.compared;
    }
  }
  if (picture_every > 0 && frames % picture_every != 0) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", at the end");
    session.name_moment(seed, "end");
    values_before = session.param_values();
    settle_and_compare();
  }
}

TEST(EditorSession, RandomSessionsNeverStopAndKeepLayoutStateAndAudioSideInStep) {
  const std::uint64_t seed = from_environment("DROVMERE_SESSION_SEED", DEFAULT_SEED);
  const std::uint64_t frames = from_environment("DROVMERE_SESSION_FRAMES", DEFAULT_FRAMES);
  std::cout << "editor session: seed " << seed << ", " << frames << " frames\n";
  EditorSession session(seed, SessionWindow{});
  ASSERT_TRUE(session.ready());
  session.open();
  // The strip's end in view, where the view starts most sessions' work.
  session.state().view.scroll = largest_scroll(session.state().view.layout.height, 900.0f);

  SessionCounts counts;
  run_session(session, seed, frames, 0, counts);
  if (::testing::Test::HasFailure()) return;
  std::cout << counts.relayouts << " layouts made again, " << counts.pending_frames << " frames with sends pending, "
            << counts.playing_frames << " frames with the sequencer playing, " << counts.compared << " comparisons\n";
  EXPECT_GT(counts.compared, frames / 2);
  EXPECT_GT(counts.relayouts, frames / 50);
  EXPECT_GT(counts.pending_frames, 0u);
  EXPECT_GT(counts.playing_frames, frames / 10);
}

// A picture session's window: its display scale, the zoom button a person
// clicks first (0: none, 100 %), the monitor's work area (pixels), and the
// session's frames, fewer where a picture has more pixels to render afresh
// (the sessions take about as long; DROVMERE_PICTURE_FRAMES sets them all).
struct PictureCase {
  const char* name;
  float dpi_scale;
  std::size_t zoom_button;
  std::optional<WindowSizeF32> work_area;
  std::uint64_t frames;
};

// In this order the three CTest shards take about as long: GoogleTest
// deals the tests out in turn, and the quick session shares its shard with
// the short monitor case.
const PictureCase PICTURE_CASES[] = {
    {"PixelsPerPoint1", 1.0f, 0, std::nullopt, 24},
    {"PixelsPerPoint1_5", 1.0f, 1, WindowSizeF32{2560, 1080}, 12},
    // 200 % would make the plate 2520 pixels wide, wider than the monitor:
    // the zoom and one picture.
    {"Zoom200OnA1920x1080Monitor", 1.0f, 2, WindowSizeF32{1920, 1080}, 0},
    {"PixelsPerPoint2", 1.0f, 2, WindowSizeF32{2560, 1080}, 6},
    {"DisplayScale1_25", 1.25f, 0, WindowSizeF32{1920, 1080}, 18},
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

// A picture every this many frames.
constexpr std::uint64_t PICTURE_EVERY = 6;

class EditorPictureSession : public ::testing::TestWithParam<PictureCase> {};

TEST_P(EditorPictureSession, TheWindowShowsWhatAFreshEditorOfTheSameStateShows) {
  const PictureCase& c = GetParam();
  // Each case its own stream, replayed by the seed it prints.
  const auto index = static_cast<std::uint64_t>(
      std::find_if(std::begin(PICTURE_CASES), std::end(PICTURE_CASES),
                   [&c](const PictureCase& p) { return std::string_view(p.name) == c.name; }) -
      std::begin(PICTURE_CASES));
  const std::uint64_t seed = from_environment("DROVMERE_SESSION_SEED", DEFAULT_SEED) + index;
  const std::uint64_t frames = from_environment("DROVMERE_PICTURE_FRAMES", c.frames);
  std::cout << "editor picture session " << c.name << ": seed " << seed << ", " << frames << " frames\n";
  EditorSession session(seed, SessionWindow{c.dpi_scale, c.work_area, c.zoom_button});
  ASSERT_TRUE(session.ready());
  session.open_and_zoom();

  SessionCounts counts;
  run_session(session, seed, frames, PICTURE_EVERY, counts);
  if (::testing::Test::HasFailure()) return;
  std::cout << counts.pictures << " pictures compared, " << counts.pictures_after_change
            << " of them after a parameter was set; " << counts.relayouts << " layouts made again, "
            << counts.playing_frames << " frames with the sequencer playing\n";
  EXPECT_GT(counts.pictures, frames / PICTURE_EVERY / 2);
  if (frames >= 3 * PICTURE_EVERY) {
    EXPECT_GT(counts.pictures_after_change, 0u);
    EXPECT_GT(counts.playing_frames, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, EditorPictureSession, ::testing::ValuesIn(PICTURE_CASES),
                         [](const ::testing::TestParamInfo<PictureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace drovmere
