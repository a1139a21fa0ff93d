#pragma once
// A GUI context with no window, for tests: a test scripts each frame's input
// (time, events, focus, modifiers) and reads back what the frame did -
// textures allocated, replaced, updated in part and freed with their pixels, shapes painted,
// widgets registered, zoom, window-size and repaint requests, fonts
// installed - and, through `RecordingParamSetter`, every parameter change.
//
// It follows the window shell's rules: the pointer state comes from the
// events alone (`InputTracker`), widgets answer as in the shell
// (`WidgetTracker`), a zoom or window size asked for takes effect at the next
// frame, both within the shell's limits for the monitor's work area and
// frame extents the options give (`fit_window`), a poll that answers yes
// brings a frame, every opening of the window has a new texture manager and
// a new GuiContextHandle and starts at 100 % zoom. Painting outside a frame,
// or replacing a texture that is not live, is a programming fault, as in the
// shell.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "framework/params/param_setter.hpp"
#include "framework/window/editor_glue.hpp"
#include "framework/window/gui_context.hpp"
#include "framework/window/input_tracker.hpp"
#include "framework/window/window_limits.hpp"

namespace drovmere::gui {

// One frame as a test scripts it.
struct ScriptedFrame {
  ScriptedFrame() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): scripts read best as {time, {events}}
  ScriptedFrame(double at, std::vector<InputEvent> list = {}) : time(at), events(std::move(list)) {}

  double time = 0.0;
  std::vector<InputEvent> events;
  std::optional<bool> window_focused;  // unset: as in the last frame (focused at first)
  std::optional<Modifiers> modifiers;  // unset: as in the last frame (none at first)
};

// Event builders for scripts; positions in points.
[[nodiscard]] KeyEvent key_press(Key key, Modifiers modifiers = {});
[[nodiscard]] KeyEvent key_repeat(Key key, Modifiers modifiers = {});
[[nodiscard]] KeyEvent key_release(Key key, Modifiers modifiers = {});
[[nodiscard]] TextEvent typed(std::string text);
[[nodiscard]] PointerMoveEvent pointer_to(float x, float y);
[[nodiscard]] PointerButtonEvent primary_press(float x, float y, std::uint32_t clicks = 1);
[[nodiscard]] PointerButtonEvent primary_release(float x, float y, std::uint32_t clicks = 1);
[[nodiscard]] WheelEvent wheel(float lines);

// The frame numbers in the records count frames from 1 over the context's
// whole life; what an open callback did carries the number of the last frame
// before it (0 before the first).
struct TexturePaint {
  TextureId id;
  Rect rect;
  Rect uv;
};
struct RectPaint {
  Rect rect;
  float radius = 0.0f;
  Rgba8 fill;
  std::optional<Stroke> stroke;
};
struct TextPaint {
  Pos2 top_left;
  float size = 0.0f;
  Rgba8 colour;
  std::string text;
};
struct PaintRecord {
  std::uint64_t frame = 0;
  Layer layer = Layer::main;
  Rect clip;
  std::variant<TexturePaint, RectPaint, TextPaint> shape;
};

enum class TextureAction : std::uint8_t { allocate, replace, update, free };
struct TextureRecord {
  std::uint64_t frame = 0;
  TextureAction action = TextureAction::allocate;
  TextureId id;
  std::string name;               // as given at allocation
  TextureFilter filter = TextureFilter::nearest;
  TextureSize size;               // allocate and replace: the texture's; update: the rectangle's
  std::uint32_t x = 0;            // update: the rectangle's top-left texel (0 for the others)
  std::uint32_t y = 0;
  std::vector<std::uint8_t> pixels;  // allocate, replace and update: the uploaded image
};

struct RepaintRecord {
  std::uint64_t frame = 0;
  double delay = 0.0;  // seconds; 0 for a repaint at once
};
struct ZoomRecord {
  std::uint64_t frame = 0;
  float zoom = 1.0f;
};
struct WindowSizeRecord {
  std::uint64_t frame = 0;
  WindowSizeF32 size;  // logical, as asked (the window then keeps to its limits)
};
struct FontRecord {
  std::uint64_t frame = 0;
  std::string family;
  std::size_t bytes = 0;
  bool usable = false;  // what install_font answered
};
struct WidgetRecord {
  std::uint64_t frame = 0;
  WidgetId id = 0;
  Rect rect;
  Sense sense = Sense::click;
  WidgetResponse response;
};

class ScriptedContext final : public Context {
 public:
  struct Options {
    float dpi_scale = 1.0f;
    WindowSizeF32 logical_size{640.0f, 480.0f};  // the window's size before any request
    bool refuse_fonts = false;  // install_font answers false, as for bytes a GUI cannot use
    // The work area of the monitor the window is on, in pixels; none for no
    // limit. As in the shell (`fit_window`), the request's content width must
    // fit into its width less the frame (the display scale and the zoom give
    // way), and the window with its frame never grows beyond it: it limits
    // the first size and every size asked for, and the request's smallest
    // size gives way to it.
    std::optional<WindowSizeF32> work_area = std::nullopt;
    // What the window manager draws around the window, within the work area.
    FrameExtents frame_extents{};
  };
  ScriptedContext() : ScriptedContext(Options{}) {}
  explicit ScriptedContext(Options options);

  // The window's life as the shell runs it. `open` starts a new texture
  // manager (the textures of an earlier opening are gone), takes the window
  // size and limits from the glue's request (lowering the display scale
  // when its content would not fit the work area at zoom 1), marks the
  // glue's geometry open and runs its build callback with a new handle over
  // `setter` at `time`.
  // `frame` runs the glue's frame callback; `close` ends the opening.
  void open(const EditorGlue& glue, ParamSetter& setter, double time = 0.0);
  void frame(const ScriptedFrame& script);
  void close();
  // One of the shell's wake-ups between frames, at `time`: the glue's poll
  // callback runs outside any frame, and when it answers that a frame is
  // needed, a frame with no input runs at `time` at once. True when a frame
  // ran; false also for a glue without a poll callback.
  bool poll(double time);

  // One frame of any callable, with no glue.
  void run_frame(const ScriptedFrame& script, const std::function<void(Context&)>& body);

  // The records, oldest first, and the frames run so far.
  [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
  // The glue's poll callbacks run so far.
  [[nodiscard]] std::uint64_t polls() const noexcept { return polls_; }
  [[nodiscard]] const std::vector<PaintRecord>& paints() const noexcept { return paints_; }
  [[nodiscard]] const std::vector<TextureRecord>& texture_records() const noexcept { return texture_records_; }
  [[nodiscard]] const std::vector<RepaintRecord>& repaints() const noexcept { return repaints_; }
  [[nodiscard]] const std::vector<ZoomRecord>& zoom_requests() const noexcept { return zooms_; }
  [[nodiscard]] const std::vector<WindowSizeRecord>& window_size_requests() const noexcept { return sizes_; }
  [[nodiscard]] const std::vector<FontRecord>& fonts() const noexcept { return fonts_; }
  [[nodiscard]] const std::vector<WidgetRecord>& widgets() const noexcept { return widget_records_; }
  // Forgets the records (not the textures or the window's state).
  void clear_records();

  // The image a live texture holds now; null when it is not live.
  [[nodiscard]] const std::vector<std::uint8_t>* texture_pixels(TextureId id) const;
  [[nodiscard]] std::size_t live_textures() const noexcept { return textures_.size(); }
  // The window's size now (after the requests served so far): pixels, and
  // logical units (pixels / the display scale).
  [[nodiscard]] PixelSize pixel_size() const noexcept { return size_; }
  [[nodiscard]] WindowSizeF32 logical_size() const noexcept;
  // The display scale the window runs at: the options', or the largest at
  // which the open window's content fits the work area.
  [[nodiscard]] float dpi_scale() const noexcept { return dpi_scale_; }

  [[nodiscard]] const FrameInput& input() const override { return input_; }
  void set_zoom_factor(float zoom) override;
  [[nodiscard]] std::uint64_t texture_manager() const override { return manager_; }
  [[nodiscard]] TextureId allocate_texture(std::string_view name, const ImageView& image,
                                           TextureFilter filter) override;
  void replace_texture(TextureId id, const ImageView& image) override;
  void update_texture(TextureId id, std::uint32_t x, std::uint32_t y, const ImageView& image) override;
  [[nodiscard]] std::optional<TextureSize> texture_size(TextureId id) const override;
  void free_texture(TextureId id) override;
  void paint_texture(Layer layer, TextureId id, const Rect& rect, const Rect& uv, const Rect& clip) override;
  void fill_rounded_rect(Layer layer, const Rect& rect, float radius, Rgba8 fill,
                         const std::optional<Stroke>& stroke, const Rect& clip) override;
  void paint_text(Layer layer, Pos2 top_left, float size, Rgba8 colour, std::string_view text,
                  const Rect& clip) override;
  WidgetResponse sense(WidgetId id, const Rect& rect, Sense sense, const Rect& clip) override;
  void request_repaint() override;
  void request_repaint_after(double seconds) override;
  void request_window_size(float logical_width, float logical_height) override;
  bool install_font(std::string_view family, std::span<const std::uint8_t> font) override;

 private:
  struct LiveTexture {
    TextureSize size;
    TextureFilter filter = TextureFilter::nearest;
    std::vector<std::uint8_t> pixels;
  };

  void update_input(double time);
  void publish_geometry(bool open);
  // The window's limits at `zoom` in the work area the options give.
  [[nodiscard]] WindowFit fit_at(float zoom, ScaleFit scale_fit) const;

  Options options_;
  float dpi_scale_;
  float largest_zoom_;
  const EditorGlue* glue_ = nullptr;
  std::uint64_t manager_;
  std::uint64_t next_texture_ = 1;
  std::unordered_map<std::uint64_t, LiveTexture> textures_;

  float zoom_ = 1.0f;
  std::optional<float> pending_zoom_;
  PixelSize size_;                             // the window's drawing area
  std::optional<WindowSizeF32> pending_size_;  // logical, as asked
  WindowRequest request_;  // the open window's (none: no limits)
  bool focused_ = true;
  Modifiers modifiers_;

  FrameInput input_;
  InputTracker tracker_;
  WidgetTracker widget_tracker_;
  bool in_frame_ = false;
  std::uint64_t frames_ = 0;
  std::uint64_t polls_ = 0;

  std::vector<PaintRecord> paints_;
  std::vector<TextureRecord> texture_records_;
  std::vector<RepaintRecord> repaints_;
  std::vector<ZoomRecord> zooms_;
  std::vector<WindowSizeRecord> sizes_;
  std::vector<FontRecord> fonts_;
  std::vector<WidgetRecord> widget_records_;
};

// A parameter setter for tests: records every call in order and stores each
// set value into its parameter at once, as if the audio side had run a block.
// Like the host's setter, a set outside begin and end, or a begin twice, is a
// programming fault.
enum class ParamAction : std::uint8_t { begin, set, end };
struct ParamCall {
  ParamAction action = ParamAction::begin;
  Param* param = nullptr;
  float normalised = 0.0f;  // for `set`
  friend bool operator==(const ParamCall&, const ParamCall&) = default;
};

class RecordingParamSetter final : public ParamSetter {
 public:
  void begin_set(Param& param) override;
  void set_normalised(Param& param, float normalised) override;
  void end_set(Param& param) override;

  [[nodiscard]] const std::vector<ParamCall>& calls() const noexcept { return calls_; }
  void clear() { calls_.clear(); }

 private:
  std::vector<ParamCall> calls_;
  std::vector<Param*> changing_;
};

}  // namespace drovmere::gui
