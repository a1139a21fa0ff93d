#pragma once
// The window shell's GUI context over one open window: painting through Dear
// ImGui's draw lists, our own GL textures, the font of the GUI's own text,
// and the requests the shell's loop serves after each frame.
//
// Window thread only, with the window's GL context current and an ImGui
// context (with its GLFW and OpenGL 3 backends) set up by the shell.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/window/editor_glue.hpp"
#include "framework/window/glfw_events.hpp"
#include "framework/window/gui_context.hpp"
#include "framework/window/input_tracker.hpp"
#include "framework/window/window_limits.hpp"

struct ImDrawList;
struct ImFont;
struct _XDisplay;
using Display = _XDisplay;

namespace drovmere::gui {

// Fonts are rasterised at each pixel size text is drawn at, so text stays
// sharp at every zoom; this many sizes keep the atlas small.
inline constexpr std::size_t MAX_FONT_SIZES = 8;

class ShellContext final : public Context {
 public:
  // At `dpi_scale`, taking zooms up to `largest_zoom` (see set_largest_zoom).
  ShellContext(float dpi_scale, float largest_zoom);
  // Deletes the textures; the GL context must still be current.
  ~ShellContext() override;
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  // Between frames (the open callback): the current time, focus, modifiers
  // and drawing-area size, with no events.
  void set_idle_input(double time, bool focused, Modifiers modifiers, WindowSizeU32 framebuffer);
  // Starts a frame: the zoom and fonts asked for since the last frame take
  // effect and the events since then are taken from `events`. The frame's
  // paint calls are kept as they come; ImGui's frame is started, and they
  // go into its draw lists, only when end_frame draws.
  void begin_frame(double time, GlfwEventCollector& events, bool focused, Modifiers modifiers,
                   WindowSizeU32 framebuffer);
  // Ends it: ImGui's draw data is drawn, over opaque black, into a picture
  // of the window that the context keeps, and the window is shown it;
  // returns whether the caller is to swap the buffers for that. The picture
  // is the back buffer itself where the GL can copy a rectangle of it into
  // the window (GLX_MESA_copy_sub_buffer; it is then never swapped and false
  // is returned), else a framebuffer object copied into the back buffer
  // (true: swap). A frame whose paint calls and size equal the last drawn
  // frame's, with no texture or font changed since, does no ImGui or GL work
  // at all and returns false: its draw data would equal the last drawn
  // frame's, and the window shows that picture already. Likewise a frame
  // whose draw data equal the last drawn frame's, with no texture or font
  // changed since. Either draws all the same when `must_draw` (the window
  // was uncovered or resized and lost its picture). When the draw data are the
  // same and only the contents of textures changed (replaced, or updated in
  // part), only the pixels of the window that show those texels are drawn
  // again: each such rectangle is cleared and everything is drawn again
  // within it, so every pixel is what drawing the whole window would give
  // it, and only those rectangles are copied to the window.
  [[nodiscard]] bool end_frame(bool must_draw);

  // Whether the OpenGL is Mesa's, which asks the X server for the window's
  // size on the window's own connection (whatever its driver).
  [[nodiscard]] bool mesa() const noexcept { return mesa_; }

  // Has the OpenGL take the size of the window's drawing area now: after a
  // swap it takes it at its first drawing into the window (Mesa's software
  // OpenGL asks the X server for it then), and keeps it until the next swap.
  // Clears one pixel of the back buffer, whose content is not defined after
  // a swap anyway, and which the next frame that shows something draws
  // whole. Between frames, right after a swap (or before the first frame).
  void take_drawable_size();

  // The requests of the frames so far, each taken once. The repaint time is
  // on the input clock (seconds).
  [[nodiscard]] bool take_repaint_now() noexcept;
  [[nodiscard]] std::optional<double> take_repaint_at() noexcept;
  // Logical, as asked (finite); the shell keeps it to the window's limits.
  [[nodiscard]] std::optional<WindowSizeF32> take_window_size() noexcept;

  [[nodiscard]] float pixels_per_point() const noexcept { return dpi_scale_ * zoom_; }
  // The zoom the next frame is drawn at: the one asked for since this
  // frame, else this frame's.
  [[nodiscard]] float next_zoom() const noexcept { return pending_zoom_.value_or(zoom_); }
  // The largest zoom the window takes from now on (the shell's limit of
  // pixels per point for the monitor the window is on, over the display
  // scale); a zoom above it is held at it from the next frame on.
  void set_largest_zoom(float largest);
  // The largest drawing area, in pixels, this OpenGL context can draw into
  // (its largest viewport): a larger window would ask the driver for more
  // than it can hold.
  [[nodiscard]] WindowSizeU32 largest_drawable() const noexcept { return largest_drawable_; }

  // A rectangle of pixels of the window (or of a texture's texels): columns
  // x0 .. x1 and rows y0 .. y1, the ends excluded, y downwards.
  struct PixelRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    [[nodiscard]] bool empty() const noexcept { return x1 <= x0 || y1 <= y0; }
  };
  // Past this many rectangles of changed pixels, the whole window is drawn.
  static constexpr std::size_t MAX_DAMAGE_RECTS = 8;
  // glXCopySubBufferMESA: display, drawable, x, y (from the bottom), width,
  // height.
  using CopySubBuffer = void (*)(Display*, unsigned long, int, int, int, int);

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
  void request_repaint() override { repaint_now_ = true; }
  void request_repaint_after(double seconds) override;
  void request_window_size(float logical_width, float logical_height) override;
  bool install_font(std::string_view family, std::span<const std::uint8_t> font) override;

 private:
  struct GlTexture {
    unsigned int name = 0;  // GL texture name
    TextureSize size;       // as asked for (an oversized image uploads nothing)
    bool stored = false;    // it fitted and holds its image
  };
  // One paint call of the frame, in window pixels, as it goes into ImGui's
  // draw lists (colours already in ImGui's straight form).
  struct PaintCall {
    enum class Kind : std::uint8_t { texture, rounded_rect, text };
    Kind kind = Kind::texture;
    Layer layer = Layer::main;
    // Corners in window pixels, as ImGui takes them: the points' corners
    // times the pixels per point (so a right edge is (x + width) x scale, as
    // the caller's rectangle has it).
    Pos2 top_left;      // texture and shape: where; text: where it starts
    Pos2 bottom_right;  // texture and shape
    Pos2 clip_top_left;
    Pos2 clip_bottom_right;
    Rect uv;  // texture
    std::uint64_t texture_index = 0;  // texture
    unsigned int gl_texture = 0;      // texture
    float radius = 0.0f;          // shape
    std::uint32_t colour = 0;     // shape fill, text
    std::uint32_t stroke_colour = 0;  // shape; no stroke when 0
    float stroke_width = 0.0f;
    ImFont* font = nullptr;  // text
    float pixels = 0.0f;
    std::string text;
    friend bool operator==(const PaintCall&, const PaintCall&) = default;
  };

  void fill_input_frame(double time, bool focused, Modifiers modifiers, WindowSizeU32 framebuffer);
  // Starts ImGui's frame at the frame's size and puts the paint calls into
  // its draw lists.
  void build_draw_lists();
  void upload(GlTexture& texture, const ImageView& image);
  // The window pixels that show the changed texels of this frame's
  // textures, as painted this frame (its texture paint calls, by then in
  // `shown_calls_`); false when they are too many to be worth drawing apart.
  [[nodiscard]] bool damaged_pixels(int width, int height, std::vector<PixelRect>& out) const;
  // Readies the kept picture of the window's size to be drawn into (`made`:
  // it is new, and holds nothing yet); false when none can be kept, and the
  // frame is drawn whole straight into the back buffer.
  [[nodiscard]] bool keep_picture(int width, int height, bool& made);
  void release_picture();
  // Shows the drawn rectangles in the window; whether the buffers are to be
  // swapped for that.
  [[nodiscard]] bool present(int width, int height, const std::vector<PixelRect>& rects);
  // Whether the back buffer is at least this large.
  [[nodiscard]] bool back_buffer_holds(int width, int height) const;
  [[nodiscard]] const GlTexture* find(TextureId id) const;
  [[nodiscard]] ImDrawList* layer_list(Layer layer);
  // Switches `layer` to premultiplied blending (textures) or back to the
  // library's own (shapes and text), adding a draw callback only on a change.
  void use_premultiplied(Layer layer, bool on);
  [[nodiscard]] ImFont* font_for_pixels(float pixels);
  void rebuild_fonts();

  float dpi_scale_;
  bool mesa_ = false;
  float zoom_ = 1.0f;
  std::optional<float> pending_zoom_;
  std::uint64_t manager_;
  int max_texture_pixels_ = 0;
  WindowSizeU32 largest_drawable_;
  FrameInput input_;
  InputTracker tracker_;
  WidgetTracker widgets_;
  bool in_frame_ = false;
  WindowSizeU32 framebuffer_;  // this frame's drawing area, pixels
  double imgui_time_ = 0.0;    // the input time of ImGui's last frame, s
  bool premultiplied_[2] = {false, false};  // per layer, during a frame

  std::unordered_map<std::uint64_t, GlTexture> textures_;
  std::uint64_t next_texture_ = 1;

  std::vector<std::uint8_t> font_bytes_;  // the atlas borrows these
  std::string font_family_;
  std::vector<int> font_pixels_;          // the sizes the atlas holds or is to hold
  std::map<int, ImFont*> fonts_;          // the atlas's fonts by pixel size
  std::vector<int> pixels_used_;          // sizes drawn this frame
  bool fonts_dirty_ = true;

  // What the window shows: the last drawn frame's draw data; whether a
  // texture was made or freed, or the font atlas changed, since it was drawn
  // (all of it is drawn again); the texels changed since (index, texels).
  std::vector<std::uint8_t> shown_draw_data_;
  std::vector<PaintCall> calls_;        // this frame's paint calls
  std::vector<PaintCall> shown_calls_;  // the last drawn frame's, and its size
  WindowSizeU32 shown_framebuffer_;
  bool textures_changed_ = true;
  std::vector<std::pair<std::uint64_t, PixelRect>> changed_texels_;

  // The kept picture of the window: the back buffer, never swapped, when
  // the GL can copy rectangles of it to the window; else a framebuffer
  // object and its colour buffer. Their size; 0 while there is none.
  CopySubBuffer copy_sub_buffer_ = nullptr;
  int swapped_width_ = 0;  // the window's size at the last swap (the back buffer's, then)
  int swapped_height_ = 0;
  bool picture_shown_ = false;  // the window shows the kept picture
  unsigned int picture_fbo_ = 0;
  unsigned int picture_colour_ = 0;
  int picture_width_ = 0;
  int picture_height_ = 0;
  bool picture_failed_ = false;  // it could not be made: draw straight into the back buffer

  bool repaint_now_ = false;
  std::optional<double> repaint_at_;
  std::optional<WindowSizeF32> window_size_;
  float largest_zoom_;
};

}  // namespace drovmere::gui
