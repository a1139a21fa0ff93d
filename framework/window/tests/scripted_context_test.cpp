/*
 * Checks ScriptedContext, a GUI context driven by scripted frames. open runs an EditorGlue's build
 * callback with a fresh handle and publishes the window geometry. frame and run_frame run one
 * frame on scripted input, poll answers a wake-up, and close ends the window. During frames the
 * context records paints, texture calls and zoom, repaint and window-size requests with their
 * frame numbers. Requests take effect at the next frame, and window sizes stay within the
 * request's limits, the monitor's work area and the pixels-per-point cap. RecordingParamSetter and
 * font checking are tested too.
 */
#include "framework/window/scripted_context.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/params/param.hpp"
#include "framework/tests/support/missing_tool.hpp"
#include "framework/window/tests/plate_window_request.hpp"
#include "framework/window/window_limits.hpp"

namespace drovmere::gui {
namespace {

constexpr Rect NO_CLIP{0, 0, 10000, 10000};

// Four bytes per pixel. Widening w to size_t before the product keeps large sizes from wrapping in
// 32 bits. The bytes count up from seed modulo 256, so different seeds give different images.
std::vector<std::uint8_t> image_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i);
  return bytes;
}

// An editor that does what its test tells it to, per frame.
struct ProbeEditor {
  EditorGlue glue;
  int builds = 0;
  // Holds the handle from the latest build call, so openings can be compared.
  std::shared_ptr<GuiContextHandle> handle;
  std::function<void(Context&)> on_frame = [](Context&) {};

  // The callbacks capture this, so a ProbeEditor must stay where it was built: a copy's glue would
  // still call into the original.
  ProbeEditor() {
    glue.request = plate_window_request(false);
    // Shared with the context, which writes the geometry that the tests then read through it.
    glue.geometry = std::make_shared<SharedWindowGeometry>();
    glue.build = [this](Context&, std::shared_ptr<GuiContextHandle> h) {
      ++builds;
      handle = std::move(h);
    };
    glue.frame = [this](Context& ctx) { on_frame(ctx); };
  }
};

// A frame of the editor asks for a window size; it takes effect with the
// next frame.
void ask_window_size(ScriptedContext& gui, ProbeEditor& editor, WindowSizeF32 asked) {
  // Resetting on_frame before the second frame keeps that frame from asking again.
  editor.on_frame = [asked](Context& ctx) { ctx.request_window_size(asked.width, asked.height); };
  gui.frame({});
  editor.on_frame = [](Context&) {};
  gui.frame({});
}

// At display scale 1.5 the input's pixels per point is 1.5 while the root rect counts points. The
// published scale_factor equals the display scale, and the third argument to open becomes the
// input time.
TEST(ScriptedContext, OpeningRunsTheBuildCallbackWithAHandleOverTheSetter) {
  ProbeEditor editor;
  RecordingParamSetter setter;
  ScriptedContext gui(ScriptedContext::Options{1.5f, {}});
  gui.open(editor.glue, setter, 2.0);
  EXPECT_EQ(editor.builds, 1);
  ASSERT_TRUE(editor.handle);
  EXPECT_EQ(&editor.handle->param_setter(), &setter);
  EXPECT_EQ(gui.input().time, 2.0);
  EXPECT_EQ(gui.input().pixels_per_point, 1.5f);
  EXPECT_EQ(gui.input().root_rect, (Rect{0, 0, 1260, 900})) << "logical size at zoom 1";
  const WindowGeometry g = editor.glue.geometry->get();
  EXPECT_TRUE(g.open);
  EXPECT_EQ(g.logical_width, 1260.0);
  EXPECT_EQ(g.logical_height, 900.0);
  EXPECT_EQ(g.scale_factor, 1.5f);

  const auto first = editor.handle;
  // Closing marks the geometry closed, and opening again runs build once more.
  gui.close();
  EXPECT_FALSE(editor.glue.geometry->get().open);
  gui.open(editor.glue, setter, 3.0);
  EXPECT_EQ(editor.builds, 2);
  EXPECT_NE(editor.handle, first) << "a new handle for every opening";
}

// Records carry the frame number, which is 1 for the first frame after opening. Two replacements
// in one frame are both recorded, and the last one wins, size included, here 3 x 2 to 1 x 1. After
// a free, the pixel and size queries give nullptr and nullopt.
TEST(ScriptedContext, TexturesAreRecordedWithTheirPixels) {
  ProbeEditor editor;
  RecordingParamSetter setter;
  ScriptedContext gui;
  gui.open(editor.glue, setter);
  const auto a = image_bytes(3, 2, 10);
  const auto b = image_bytes(3, 2, 99);
  const auto c = image_bytes(1, 1, 7);
  TextureId id{};
  editor.on_frame = [&](Context& ctx) { id = ctx.allocate_texture("band0", {3, 2, a}, TextureFilter::nearest); };
  gui.frame({1.0});
  editor.on_frame = [&](Context& ctx) {
    ctx.replace_texture(id, {3, 2, b});
    ctx.replace_texture(id, {1, 1, c});
  };
  gui.frame({2.0});
  ASSERT_NE(gui.texture_pixels(id), nullptr);
  EXPECT_EQ(*gui.texture_pixels(id), c);
  EXPECT_EQ(gui.texture_size(id), (TextureSize{1, 1}));
  editor.on_frame = [&](Context& ctx) { ctx.free_texture(id); };
  gui.frame({3.0});
  EXPECT_EQ(gui.texture_pixels(id), nullptr);
  EXPECT_FALSE(gui.texture_size(id).has_value());
  EXPECT_EQ(gui.live_textures(), 0u);

  const auto& records = gui.texture_records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].action, TextureAction::allocate);
  EXPECT_EQ(records[0].frame, 1u);
  EXPECT_EQ(records[0].name, "band0");
  EXPECT_EQ(records[0].pixels, a);
  EXPECT_EQ(records[1].action, TextureAction::replace);
  EXPECT_EQ(records[1].pixels, b);
  EXPECT_EQ(records[1].id, id);
  EXPECT_EQ(records[2].size, (TextureSize{1, 1}));
  EXPECT_EQ(records[3].action, TextureAction::free);
  EXPECT_EQ(records[3].frame, 3u);
}

// Texture ids carry the manager of the opening that made them, and each opening gets a new
// manager. A stale id is unknown: its size is nullopt, free ignores it without a check failure,
// and painting it records nothing. Close keeps the records, yet the stale free adds none.
TEST(ScriptedContext, TexturesOfAnEarlierOpeningAreStale) {
  ProbeEditor editor;
  RecordingParamSetter setter;
  ScriptedContext gui;
  gui.open(editor.glue, setter);
  const auto bytes = image_bytes(2, 2, 1);
  TextureId id{};
  std::uint64_t first_manager = 0;
  editor.on_frame = [&](Context& ctx) {
    first_manager = ctx.texture_manager();
    id = ctx.allocate_texture("tile", {2, 2, bytes}, TextureFilter::linear);
  };
  gui.frame({});
  EXPECT_EQ(id.manager, first_manager);
  gui.close();
  gui.open(editor.glue, setter);
  editor.on_frame = [&](Context& ctx) {
    EXPECT_NE(ctx.texture_manager(), first_manager);
    EXPECT_FALSE(ctx.texture_size(id).has_value());
    ctx.free_texture(id);  // gone with its window: ignored
    ctx.paint_texture(Layer::main, id, {0, 0, 2, 2}, {0, 0, 1, 1}, NO_CLIP);
  };
  gui.frame({});
  EXPECT_TRUE(gui.paints().empty()) << "a stale texture paints nothing";
  EXPECT_EQ(gui.texture_records().size(), 1u) << "only the allocation";
}

// Each EXPECT_DEATH runs its statement in a child process, which must end on a check failure. The
// cases are painting with no frame running, a 3 x 2 texture given the 16 bytes of a 2 x 2 where it
// needs 24, and replacing id 77, which this manager never handed out.
TEST(ScriptedContextDeathTest, MisuseIsAProgrammingFault) {
  ScriptedContext gui;
  const auto bytes = image_bytes(2, 2, 1);
  EXPECT_DEATH(gui.fill_rounded_rect(Layer::main, {0, 0, 1, 1}, 0, {}, std::nullopt, NO_CLIP), "check failed")
      << "painting outside a frame";
  EXPECT_DEATH(gui.run_frame({}, [&](Context& ctx) { (void)ctx.allocate_texture("x", {3, 2, bytes}, {}); }),
               "check failed")
      << "a byte count that does not match the size";
  const auto replace_unknown = [&](Context& ctx) { ctx.replace_texture({ctx.texture_manager(), 77}, {2, 2, bytes}); };
  EXPECT_DEATH(gui.run_frame({}, replace_unknown), "check failed")
      << "replacing a texture that does not exist";
}

// Each paint keeps the layer and clip it was given; the texture paint here is clipped to (0, 0,
// 50, 50).
TEST(ScriptedContext, PaintsAreRecordedInOrderWithLayerAndClip) {
  ScriptedContext gui;
  const auto bytes = image_bytes(1, 1, 0);
  gui.run_frame({0.5}, [&](Context& ctx) {
    const TextureId t = ctx.allocate_texture("t", {1, 1, bytes}, TextureFilter::nearest);
    ctx.paint_texture(Layer::main, t, {1, 2, 2, 2}, {0, 0, 1, 1}, {0, 0, 50, 50});
    ctx.fill_rounded_rect(Layer::foreground, {5, 6, 2, 2}, 3, {0x45, 0x43, 0x48, 0x99}, Stroke{1, {1, 2, 3, 255}},
                          NO_CLIP);
    ctx.paint_text(Layer::foreground, {12, 20}, 14, {0xC9, 0xBA, 0xB0, 0xFF}, "1/16", NO_CLIP);
  });
  const auto& p = gui.paints();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].layer, Layer::main);
  EXPECT_EQ(p[0].clip, (Rect{0, 0, 50, 50}));
  EXPECT_EQ(std::get<TexturePaint>(p[0].shape).rect, (Rect{1, 2, 2, 2}));
  const auto& rect = std::get<RectPaint>(p[1].shape);
  EXPECT_EQ(p[1].layer, Layer::foreground);
  EXPECT_EQ(rect.radius, 3.0f);
  EXPECT_EQ(rect.fill, (Rgba8{0x45, 0x43, 0x48, 0x99}));
  ASSERT_TRUE(rect.stroke.has_value());
  EXPECT_EQ(rect.stroke->width, 1.0f);
  const auto& text = std::get<TextPaint>(p[2].shape);
  EXPECT_EQ(text.text, "1/16");
  EXPECT_EQ(text.size, 14.0f);
  EXPECT_EQ(text.top_left, (Pos2{12, 20}));
}

// The zoom asked for in the first frame shows in the second. Pixels per point becomes 2 x 1.5 = 3,
// and the root rect shrinks to 1260 / 1.5 = 840 by 900 / 1.5 = 600 points. Zero and NaN are
// refused, yet they are still recorded, hence three zoom requests.
TEST(ScriptedContext, ZoomTakesEffectAtTheNextFrame) {
  ScriptedContext gui(ScriptedContext::Options{2.0f, {1260, 900}});
  gui.run_frame({}, [](Context& ctx) { ctx.set_zoom_factor(1.5f); });
  EXPECT_EQ(gui.input().zoom_factor, 1.0f) << "still this frame's";
  gui.run_frame({}, [](Context& ctx) {
    EXPECT_EQ(ctx.input().zoom_factor, 1.5f);
    EXPECT_EQ(ctx.input().pixels_per_point, 3.0f);
    EXPECT_EQ(ctx.input().root_rect, (Rect{0, 0, 840, 600})) << "the same pixels hold fewer points";
    ctx.set_zoom_factor(0.0f);
    ctx.set_zoom_factor(std::numeric_limits<float>::quiet_NaN());
  });
  gui.run_frame({}, [](Context& ctx) { EXPECT_EQ(ctx.input().zoom_factor, 1.5f) << "refused values"; });
  ASSERT_EQ(gui.zoom_requests().size(), 3u);
  EXPECT_EQ(gui.zoom_requests()[0].zoom, 1.5f);
  EXPECT_EQ(gui.zoom_requests()[0].frame, 1u);
  EXPECT_TRUE(gui.repaints().empty()) << "only the editor's own repaint requests are recorded";
}

// As the shell's, whose context is new with every opening, a window opened
// again starts at 100 %, also with a zoom still waiting for a frame.
TEST(ScriptedContext, AWindowOpenedAgainStartsAt100Percent) {
  ProbeEditor editor;
  RecordingParamSetter setter;
  ScriptedContext gui(ScriptedContext::Options{1.5f, {}});
  gui.open(editor.glue, setter);
  editor.on_frame = [](Context& ctx) { ctx.set_zoom_factor(2.0f); };
  gui.frame({});
  gui.frame({});
  EXPECT_EQ(gui.input().pixels_per_point, 3.0f);
  gui.close();
  gui.open(editor.glue, setter);
  EXPECT_EQ(gui.input().zoom_factor, 1.0f);
  EXPECT_EQ(gui.input().pixels_per_point, 1.5f);
  editor.on_frame = [](Context&) {};
  gui.frame({});
  EXPECT_EQ(gui.input().zoom_factor, 1.0f) << "the zoom asked for in the last frame went with the window";
  EXPECT_EQ(gui.input().root_rect, (Rect{0, 0, 1260, 900}));
}

// Pixels per point (display scale x zoom) stay at most 6: a zoom that would
// go beyond is held there.
TEST(ScriptedContext, ZoomKeepsPixelsPerPointWithinTheLimit) {
  struct Case {
    const char* name;
    float dpi_scale;
    float zoom;
    float pixels_per_point;
  };
  // Scale 3 at 200 % is exactly 6. At 400 % it would be 12, so the zoom is held at 2. Scale 1 at
  // 1000 % is held at zoom 6. Scale 0.5 at 200 % gives 1, well below the limit.
  const Case cases[] = {
      {"the largest scale at 200 %", 3.0f, 2.0f, 6.0f},
      {"the largest scale at 400 %", 3.0f, 4.0f, 6.0f},
      {"scale 1 at 1000 %", 1.0f, 10.0f, 6.0f},
      {"the smallest scale at 200 %", 0.5f, 2.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedContext gui(ScriptedContext::Options{c.dpi_scale, {1260, 900}});
    gui.run_frame({}, [&](Context& ctx) { ctx.set_zoom_factor(c.zoom); });
    gui.run_frame({}, [&](Context& ctx) { EXPECT_EQ(ctx.input().pixels_per_point, c.pixels_per_point); });
  }
}

// No work area is set, so only the request's limits apply. 1890 x 1350 passes, 3000 x 2000 is cut
// to the largest size, and 100 x 100 is raised to the smallest. The result reaches logical_size,
// the root rect and the shared geometry alike.
TEST(ScriptedContext, WindowSizeRequestsKeepToTheLimits) {
  ProbeEditor editor;
  RecordingParamSetter setter;
  ScriptedContext gui;
  gui.open(editor.glue, setter);
  struct Case {
    const char* name;
    WindowSizeF32 asked;
    WindowSizeF32 got;
  };
  const Case cases[] = {
      {"zoom 150 %", {1890, 1350}, {1890, 1350}},
      {"beyond the largest", {3000, 2000}, {2520, 1800}},
      {"below the smallest", {100, 100}, {1260, 900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ask_window_size(gui, editor, c.asked);
    EXPECT_EQ(gui.logical_size().width, c.got.width);
    EXPECT_EQ(gui.logical_size().height, c.got.height);
    EXPECT_EQ(gui.input().root_rect, (Rect{0, 0, c.got.width, c.got.height}));
    EXPECT_EQ(editor.glue.geometry->get().logical_width, c.got.width);
    // window_size_requests keeps each size as it was asked, before any limit.
    EXPECT_EQ(gui.window_size_requests().back().size.width, c.asked.width);
  }
}

// With physical sizes at display scale 1.5, 1890 x 1350 pixels open as 1260 x 900 logical. The
// request for 5000 x 100 is held at the largest width, 3000 / 1.5 = 2000, and the smallest height,
// 1350 / 1.5 = 900.
TEST(ScriptedContext, PhysicalSizesAreDividedByTheDisplayScale) {
  ProbeEditor editor;
  editor.glue.request.size_unit = WindowSizeUnit::physical;
  editor.glue.request.initial_size = {1890, 1350};
  editor.glue.request.smallest_size = WindowSizeF32{1890, 1350};
  editor.glue.request.largest_size = WindowSizeF32{3000, 2400};
  RecordingParamSetter setter;
  ScriptedContext gui(ScriptedContext::Options{1.5f, {}});
  gui.open(editor.glue, setter);
  EXPECT_EQ(gui.logical_size().width, 1260.0f);
  EXPECT_EQ(gui.logical_size().height, 900.0f);
  EXPECT_EQ(gui.input().root_rect, (Rect{0, 0, 1260, 900}));
  editor.on_frame = [](Context& ctx) { ctx.request_window_size(5000, 100); };
  gui.frame({});
  gui.frame({});
  EXPECT_EQ(gui.logical_size().width, 2000.0f) << "3000 pixels";
  EXPECT_EQ(gui.logical_size().height, 900.0f) << "1350 pixels";
}

// A monitor's work area (pixels) limits the window as the shell's does: the
// first size, every size asked for, and the smallest size gives way to it.
TEST(ScriptedContext, TheWorkAreaLimitsTheWindowAndTheSmallestSizeGivesWay) {
  struct Case {
    const char* name;
    float dpi_scale;
    WindowSizeF32 work_area;  // pixels
    WindowSizeF32 first;      // logical, after opening
    WindowSizeF32 asked;      // logical
    WindowSizeF32 got;        // logical
  };
  // The work area is divided by the display scale into logical limits. At 1.25, 1920 x 1080 pixels
  // give 1536 x 864, so even the first 1260 x 900 is cut to 864 high. With room for the largest
  // width, only the height is held, from 1800 to 1440. A 1000 x 700 area wins over the smallest
  // size, both at opening and later.
  const Case cases[] = {
      {"room for the largest", 1.0f, {2560, 1440}, {1260, 900}, {2520, 1800}, {2520, 1440}},
      {"a full-HD monitor", 1.0f, {1920, 1080}, {1260, 900}, {2520, 1800}, {1920, 1080}},
      {"smaller than the smallest size", 1.0f, {1000, 700}, {1000, 700}, {1260, 900}, {1000, 700}},
      {"display scale 1.25", 1.25f, {1920, 1080}, {1260, 864}, {2520, 1800}, {1536, 864}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeEditor editor;
    RecordingParamSetter setter;
    ScriptedContext::Options options{c.dpi_scale, {}};
    options.work_area = c.work_area;
    ScriptedContext gui(options);
    gui.open(editor.glue, setter);
    EXPECT_EQ(gui.logical_size().width, c.first.width);
    EXPECT_EQ(gui.logical_size().height, c.first.height);
    ask_window_size(gui, editor, c.asked);
    EXPECT_EQ(gui.logical_size().width, c.got.width);
    EXPECT_EQ(gui.logical_size().height, c.got.height);
  }
}

// A plain repaint request is recorded with delay 0, and a frame without one adds nothing. A
// negative delay is recorded as 0, and frames count from 1.
TEST(ScriptedContext, RepaintRequestsAreRecordedWithTheirDelays) {
  ScriptedContext gui;
  gui.run_frame({}, [](Context& ctx) { ctx.request_repaint(); });
  gui.run_frame({}, [](Context&) {});
  gui.run_frame({}, [](Context& ctx) {
    ctx.request_repaint_after(0.03);
    ctx.request_repaint_after(-1.0);
  });
  const auto& r = gui.repaints();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].frame, 1u);
  EXPECT_EQ(r[0].delay, 0.0);
  EXPECT_EQ(r[1].frame, 3u);
  EXPECT_EQ(r[1].delay, 0.03);
  EXPECT_EQ(r[2].delay, 0.0);
}

// A wake-up runs the poll outside any frame; only a yes brings a frame, at
// the wake-up's time and with no input.
TEST(ScriptedContext, APollThatAnswersYesBringsOneFrameWithNoInput) {
  ProbeEditor editor;
  RecordingParamSetter setter;
  ScriptedContext gui;
  std::vector<bool> answers = {false, true, false, true};
  std::size_t asked = 0;
  bool polled_in_frame = false;
  bool in_frame = false;
  editor.glue.poll = [&] {
    // Catches a poll made while a frame callback runs.
    polled_in_frame = polled_in_frame || in_frame;
    // at() checks bounds, so a fifth poll would throw and fail the test instead of reading past
    // the answers.
    return answers.at(asked++);
  };
  std::vector<double> frame_times;
  std::vector<std::size_t> frame_events;
  editor.on_frame = [&](Context& ctx) {
    in_frame = true;
    frame_times.push_back(ctx.input().time);
    frame_events.push_back(ctx.input().events.size());
    in_frame = false;
  };
  gui.open(editor.glue, setter);
  gui.frame({0.5, {key_press(Key::a)}});
  // Each poll returns the glue's answer. The yes answers at 1.02 and 1.06 each bring a frame at
  // that time with no events, while the frame at 0.5 had its one key press.
  const std::vector<bool> ran = {gui.poll(1.0), gui.poll(1.02), gui.poll(1.04), gui.poll(1.06)};
  EXPECT_EQ(ran, answers);
  EXPECT_EQ(gui.polls(), 4u);
  EXPECT_EQ(frame_times, (std::vector<double>{0.5, 1.02, 1.06}));
  EXPECT_EQ(frame_events, (std::vector<std::size_t>{1, 0, 0}));
  EXPECT_EQ(gui.frames(), 3u);
  EXPECT_FALSE(polled_in_frame);

  // A glue without a poll callback: a wake-up brings nothing.
  gui.close();
  editor.glue.poll = nullptr;
  gui.open(editor.glue, setter);
  // Without a poll callback a wake-up is not even counted, so polls stays at 4.
  EXPECT_FALSE(gui.poll(2.0));
  EXPECT_EQ(gui.polls(), 4u);
  EXPECT_EQ(gui.frames(), 3u);
}

// Motion is measured across frames: (10, 10) to (20, 5) gives (10, -5). widgets() records each
// sense call with its id and response. primary_released holds only in the frame of the release.
TEST(ScriptedContext, PointerStateAndWidgetsFollowTheScript) {
  ScriptedContext gui;
  gui.run_frame({0.0, {pointer_to(10, 10)}}, [](Context&) {});
  WidgetResponse response;
  gui.run_frame({0.1, {pointer_to(20, 5), primary_press(20, 5)}}, [&](Context& ctx) {
    EXPECT_EQ(ctx.input().motion, (Vec2{10, -5}));
    EXPECT_TRUE(ctx.input().primary_pressed);
    response = ctx.sense(7, {0, 0, 30, 30}, Sense::drag, NO_CLIP);
  });
  EXPECT_TRUE(response.drag_started);
  ASSERT_EQ(gui.widgets().size(), 1u);
  EXPECT_EQ(gui.widgets()[0].id, 7u);
  EXPECT_TRUE(gui.widgets()[0].response.drag_started);
  ScriptedFrame release(0.2, {primary_release(20, 5, 2)});
  release.window_focused = false;
  release.modifiers = Modifiers{false, false, true, false, false};
  gui.run_frame(release, [](Context& ctx) {
                  EXPECT_TRUE(ctx.input().double_clicked);
                  EXPECT_FALSE(ctx.input().window_focused);
                  EXPECT_TRUE(ctx.input().modifiers.shift);
                });
  gui.run_frame({0.3}, [](Context& ctx) {
    EXPECT_FALSE(ctx.input().window_focused) << "focus and modifiers stay until scripted again";
    EXPECT_TRUE(ctx.input().modifiers.shift);
    EXPECT_FALSE(ctx.input().primary_released);
    EXPECT_EQ(ctx.input().time, 0.3);
  });
}

// Normalised values map through each range: 0.25 on 0 to 10 gives 2.5, and 0.5 on 0 to 4 gives 2.
// Gestures on two params may overlap and end in either order. Begin and end calls are recorded
// with value 0.
TEST(RecordingParamSetter, RecordsCallsAndAppliesValues) {
  FloatParam level{"Level", 0.5f, ParamRange::linear(0.0f, 10.0f)};
  IntParam count{"Count", 0, 0, 4};
  RecordingParamSetter setter;
  GuiContextHandle handle(setter);
  handle.param_setter().begin_set(level);
  handle.param_setter().begin_set(count);
  handle.param_setter().set_normalised(level, 0.25f);
  handle.param_setter().set_normalised(count, 0.5f);
  handle.param_setter().end_set(count);
  handle.param_setter().end_set(level);
  EXPECT_EQ(level.value(), 2.5f);
  EXPECT_EQ(count.value(), 2);
  const std::vector<ParamCall> expected = {
      {ParamAction::begin, &level, 0.0f}, {ParamAction::begin, &count, 0.0f}, {ParamAction::set, &level, 0.25f},
      {ParamAction::set, &count, 0.5f},   {ParamAction::end, &count, 0.0f},   {ParamAction::end, &level, 0.0f},
  };
  EXPECT_EQ(setter.calls(), expected);
}

TEST(RecordingParamSetterDeathTest, OutOfOrderCallsAreFaults) {
  FloatParam level{"Level", 0.5f, ParamRange::linear(0.0f, 1.0f)};
  RecordingParamSetter setter;
  EXPECT_DEATH(setter.set_normalised(level, 0.1f), "check failed");
  EXPECT_DEATH(setter.end_set(level), "check failed");
  // The death tests above ran in child processes, so this setter is still untouched here and the
  // begin_set below is a second begin on the same param.
  setter.begin_set(level);
  EXPECT_DEATH(setter.begin_set(level), "check failed");
}

// A font the system has for certain when the project's packages are there.
constexpr const char* SYSTEM_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// If the file cannot be opened, the iterators meet at once and the result is empty, which the test
// below checks for.
std::vector<std::uint8_t> read_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// install_font returns whether the bytes form a usable font. Every call is recorded with its
// family and byte count, rejected calls too. Clearing the records for each case leaves exactly
// that one call.
TEST(ScriptedContext, FontsAreCheckedBeforeTheyAreInstalled) {
  const std::vector<std::uint8_t> font = read_bytes(SYSTEM_FONT);
  DROVMERE_REQUIRE_TOOL(!font.empty(), std::string(SYSTEM_FONT) + " is missing (package fonts-dejavu-core)");
  std::vector<std::uint8_t> far_table = font;
  // The sfnt header is 12 bytes, and each table record holds its 4-byte big-endian offset 8 bytes
  // in, so this writes the high byte of the first table's offset.
  far_table[12 + 8] = 0x7F;  // the first table's offset far beyond the end
  std::vector<std::uint8_t> wrong_tag = font;
  wrong_tag[0] = 'X';
  struct Case {
    const char* name;
    // The spans only view the vectors above, which outlive the cases.
    std::span<const std::uint8_t> bytes;
    bool usable;
  };
  const Case cases[] = {
      {"a whole font", font, true},
      {"nothing", {}, false},
      {"cut after 100 bytes", std::span(font).first(100), false},
      {"a table beyond the end", far_table, false},
      {"not a font", wrong_tag, false},
  };
  ScriptedContext gui;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gui.clear_records();
    EXPECT_EQ(gui.install_font("syne", c.bytes), c.usable);
    ASSERT_EQ(gui.fonts().size(), 1u);
    EXPECT_EQ(gui.fonts()[0].family, "syne");
    EXPECT_EQ(gui.fonts()[0].bytes, c.bytes.size());
  }
}

// Through frames of the scripted context on a 1920-pixel screen: a zoom
// past the limit is held at it, a window asked for narrower than the plate
// at the zoom gets the plate's width, and a new zoom widens the window.
TEST(WindowLimits, TheScriptedContextKeepsTheWindowToThem) {
  ScriptedContext::Options options;
  options.work_area = WindowSizeF32{1920.0f, 1080.0f};
  ScriptedContext gui(options);
  EditorGlue glue;
  glue.request = plate_window_request(true);
  std::function<void(Context&)> on_frame = [](Context&) {};
  glue.frame = [&](Context& ctx) { on_frame(ctx); };
  RecordingParamSetter setter;
  gui.open(glue, setter);
  struct Case {
    const char* name;
    float zoom;       // asked for (0: none)
    WindowSizeF32 size;  // asked for (0 wide: none)
    float zoom_after;
    float width_after;   // logical
  };
  // The plate content is 1260 wide and the screen 1920 pixels. 200 % would need 2520, so the zoom
  // is held at 1920 / 1260, about 1.52, and the window is 1920 wide. At 150 % a request for 700
  // still gets 1260 x 1.5 = 1890, and at 100 % it gets 1260.
  const Case cases[] = {
      {"200 % is held at the screen's width", 2.0f, {}, 1920.0f / 1260.0f, 1920.0f},
      {"150 %", 1.5f, {1890, 1350}, 1.5f, 1890.0f},
      {"a narrower size asked for", 0.0f, {700, 900}, 1.5f, 1890.0f},
      {"100 % and its size", 1.0f, {1260, 900}, 1.0f, 1260.0f},
      {"700 at 100 %", 0.0f, {700, 900}, 1.0f, 1260.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_frame = [&](Context& ctx) {
      if (c.zoom > 0.0f) ctx.set_zoom_factor(c.zoom);
      if (c.size.width > 0.0f) ctx.request_window_size(c.size.width, c.size.height);
    };
    gui.frame({});
    on_frame = [](Context&) {};
    gui.frame({});
    EXPECT_FLOAT_EQ(gui.input().zoom_factor, c.zoom_after);
    EXPECT_FLOAT_EQ(gui.logical_size().width, c.width_after);
    // However the zoom and size were asked for, the window's pixel width stays within the screen,
    // allowing SCALE_ROUNDING for rounding.
    EXPECT_LE(gui.logical_size().width * gui.dpi_scale(), 1920.0f * (1.0f + SCALE_ROUNDING));
  }
}

}  // namespace
}  // namespace drovmere::gui
