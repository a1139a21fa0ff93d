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
#include <unordered_map>
#include <vector>

#include "framework/window/editor_glue.hpp"
#include "framework/window/glfw_events.hpp"
#include "framework/window/gui_context.hpp"
#include "framework/window/input_tracker.hpp"
#include "framework/window/window_limits.hpp"

struct ImDrawList;
struct ImFont;

namespace drovmere::gui {

// Fonts are rasterised at each pixel size text is drawn at, so text stays
// sharp at every zoom; this many sizes keep the atlas small.
inline constexpr std::size_t MAX_FONT_SIZES = 8;

class ShellContext final : public Context {
 public:
  ShellContext(float dpi_scale, const WindowRequest& request);
  // Deletes the textures; the GL context must still be current.
  ~ShellContext() override;
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  // Between frames (the open callback): the current time, focus, modifiers
  // and drawing-area size, with no events.
  void set_idle_input(double time, bool focused, Modifiers modifiers, WindowSizeU32 framebuffer);
  // Starts a frame: the zoom and fonts asked for since the last frame take
  // effect, the events since then are taken from `events`, and ImGui starts
  // its frame.
  void begin_frame(double time, GlfwEventCollector& events, bool focused, Modifiers modifiers,
                   WindowSizeU32 framebuffer);
  // Ends it: ImGui's draw data is drawn into the back buffer, cleared to
  // opaque black first, and true is returned: the caller swaps the buffers.
  // A frame whose draw data equal the last drawn frame's, with no texture
  // or font changed since, draws nothing and returns false (the window shows
  // that picture already), unless `must_draw` (the window was uncovered or
  // resized and lost its picture).
  [[nodiscard]] bool end_frame(bool must_draw);

  // The requests of the frames so far, each taken once. The repaint time is
  // on the input clock (seconds).
  [[nodiscard]] bool take_repaint_now() noexcept;
  [[nodiscard]] std::optional<double> take_repaint_at() noexcept;
  [[nodiscard]] std::optional<WindowSizeF32> take_window_size() noexcept;

  [[nodiscard]] float pixels_per_point() const noexcept { return dpi_scale_ * zoom_; }
  // The largest drawing area, in pixels, this OpenGL context can draw into
  // (its largest viewport): a larger window would ask the driver for more
  // than it can hold.
  [[nodiscard]] WindowSizeU32 largest_drawable() const noexcept { return largest_drawable_; }

  [[nodiscard]] const FrameInput& input() const override { return input_; }
  void set_zoom_factor(float zoom) override;
  [[nodiscard]] std::uint64_t texture_manager() const override { return manager_; }
  [[nodiscard]] TextureId allocate_texture(std::string_view name, const ImageView& image,
                                           TextureFilter filter) override;
  void replace_texture(TextureId id, const ImageView& image) override;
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
  };

  void fill_input_frame(double time, bool focused, Modifiers modifiers, WindowSizeU32 framebuffer);
  void upload(GlTexture& texture, const ImageView& image);
  [[nodiscard]] const GlTexture* find(TextureId id) const;
  [[nodiscard]] ImDrawList* layer_list(Layer layer);
  // Switches `layer` to premultiplied blending (textures) or back to the
  // library's own (shapes and text), adding a draw callback only on a change.
  void use_premultiplied(Layer layer, bool on);
  [[nodiscard]] ImFont* font_for_pixels(float pixels);
  void rebuild_fonts();

  float dpi_scale_;
  float zoom_ = 1.0f;
  std::optional<float> pending_zoom_;
  std::uint64_t manager_;
  int max_texture_pixels_ = 0;
  WindowSizeU32 largest_drawable_;
  FrameInput input_;
  InputTracker tracker_;
  WidgetTracker widgets_;
  bool in_frame_ = false;
  bool premultiplied_[2] = {false, false};  // per layer, during a frame

  std::unordered_map<std::uint64_t, GlTexture> textures_;
  std::uint64_t next_texture_ = 1;

  std::vector<std::uint8_t> font_bytes_;  // the atlas borrows these
  std::string font_family_;
  std::vector<int> font_pixels_;          // the sizes the atlas holds or is to hold
  std::map<int, ImFont*> fonts_;          // the atlas's fonts by pixel size
  std::vector<int> pixels_used_;          // sizes drawn this frame
  bool fonts_dirty_ = true;

  // What the window shows: the last drawn frame's draw data, and whether a
  // texture or the font atlas changed since it was drawn.
  std::vector<std::uint8_t> shown_draw_data_;
  bool textures_changed_ = true;

  bool repaint_now_ = false;
  std::optional<double> repaint_at_;
  std::optional<WindowSizeF32> window_size_;
  WindowLimits limits_;
};

}  // namespace drovmere::gui
