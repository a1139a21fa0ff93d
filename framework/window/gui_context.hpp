#pragma once
// The GUI context an editor's frame is written against: inputs in; textures,
// painting, zoom, window-size and repaint requests out.
//
// Two implementations: the window shell's (a real window, OpenGL and an
// immediate-mode GUI library) and `ScriptedContext`, which runs frames from a
// script with no window and records what they did.
//
// Threads: the window's thread only (the program's main thread), during the
// open callback or a frame. All sizes and positions are points; colours are
// premultiplied.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "framework/window/gui_types.hpp"

namespace drovmere::gui {

class Context {
 public:
  virtual ~Context() = default;

  // This frame's input. Between frames (in the open callback) the time,
  // scale, zoom, focus and root rectangle are current and the event list is
  // empty.
  [[nodiscard]] virtual const FrameInput& input() const = 0;

  // The zoom factor from the next frame on; pixels per point follow it and a
  // frame is requested. A value that is not finite or not above 0 is ignored;
  // one above input().largest_zoom_factor is held at that.
  virtual void set_zoom_factor(float zoom) = 0;

  // Textures. `allocate_texture` uploads a new texture from a premultiplied
  // image (width x height x 4 bytes, else a programming fault); `name` serves
  // diagnostics only. `replace_texture` replaces the whole image in place,
  // the id stays (a texture of another manager is a programming fault).
  // `update_texture` replaces only the texels the image covers, its top-left
  // one at (x, y), and uploads only those; the image must lie inside the
  // texture (else, as for another manager's texture, a programming fault).
  // `texture_size` is none for a freed texture or one of another manager.
  // `free_texture` ignores a texture of another manager (its window is gone,
  // and the texture with it).
  [[nodiscard]] virtual std::uint64_t texture_manager() const = 0;
  [[nodiscard]] virtual TextureId allocate_texture(std::string_view name, const ImageView& image,
                                                   TextureFilter filter) = 0;
  virtual void replace_texture(TextureId id, const ImageView& image) = 0;
  virtual void update_texture(TextureId id, std::uint32_t x, std::uint32_t y, const ImageView& image) = 0;
  [[nodiscard]] virtual std::optional<TextureSize> texture_size(TextureId id) const = 0;
  virtual void free_texture(TextureId id) = 0;

  // Painting, during a frame, on `layer`, cut to `clip`. A texture is painted
  // without tint, premultiplied, over `rect` with its part `uv` (0..1 each
  // way); an unknown or stale texture paints nothing. A filled rectangle has
  // round corners of `radius` points and an optional outline. Text is drawn
  // in the installed font with its line box `size` points tall and its
  // top-left corner at `top_left`.
  virtual void paint_texture(Layer layer, TextureId id, const Rect& rect, const Rect& uv,
                             const Rect& clip) = 0;
  virtual void fill_rounded_rect(Layer layer, const Rect& rect, float radius, Rgba8 fill,
                                 const std::optional<Stroke>& stroke, const Rect& clip) = 0;
  virtual void paint_text(Layer layer, Pos2 top_left, float size, Rgba8 colour, std::string_view text,
                          const Rect& clip) = 0;

  // Registers `rect` (cut to `clip`) as a widget under `id` for this frame.
  // A widget registered later lies above an earlier one.
  virtual WidgetResponse sense(WidgetId id, const Rect& rect, Sense sense, const Rect& clip) = 0;

  // Another frame as soon as the frame interval allows, or after `seconds`
  // (the earliest of all requests wins). Without a request and without input
  // no frame runs.
  virtual void request_repaint() = 0;
  virtual void request_repaint_after(double seconds) = 0;

  // Asks the window to take a new size in logical units (pixels / display
  // scale), limited to the window's smallest and largest sizes (the
  // smallest at the zoom asked for last).
  virtual void request_window_size(float logical_width, float logical_height) = 0;

  // Makes the TrueType font in `font` (face 0) the only font of the GUI's own
  // text, under the family name `family`. The bytes are copied. False, and
  // the earlier font stays, when they hold no usable font.
  virtual bool install_font(std::string_view family, std::span<const std::uint8_t> font) = 0;
};

}  // namespace drovmere::gui
