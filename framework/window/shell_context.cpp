#include "framework/window/shell_context.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "core/base/check.hpp"
#include "framework/log.hpp"
#include "framework/window/font_check.hpp"

namespace drovmere::gui {

namespace {

// ImGui blends colours as straight alpha (source x alpha); our colours are
// premultiplied, so they go in divided by their alpha. The bytes on screen
// are then source + destination x (1 - alpha), as premultiplied blending
// would give.
ImU32 straight(Rgba8 c) {
  if (c.a == 0) return 0;
  const auto un = [&](std::uint8_t v) {
    return static_cast<unsigned>(std::min(255u, (static_cast<unsigned>(v) * 255u + c.a / 2u) / c.a));
  };
  return IM_COL32(un(c.r), un(c.g), un(c.b), c.a);
}

// The draw-list callback before premultiplied textures; ImGui's own
// ImDrawCallback_ResetRenderState puts its blending back afterwards.
void premultiplied_blend(const ImDrawList*, const ImDrawCmd*) {
  glBlendEquation(GL_FUNC_ADD);
  glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

// Text smaller or larger than this is drawn by scaling the nearest size: a
// rasterised size costs atlas space, and such text is no use on screen.
constexpr float MIN_FONT_PIXELS = 4.0f;
constexpr float MAX_FONT_PIXELS = 200.0f;
// ImGui's built-in font is drawn for this size; used until a font is installed.
constexpr int DEFAULT_FONT_PIXELS = 13;

}  // namespace

ShellContext::ShellContext(float dpi_scale, const WindowRequest& request)
    : dpi_scale_(dpi_scale), manager_(new_texture_manager()), limits_(window_limits(request, dpi_scale)) {
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_pixels_);
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  largest_drawable_ = {static_cast<std::uint32_t>(std::max(viewport[0], 1)),
                       static_cast<std::uint32_t>(std::max(viewport[1], 1))};
  input_.zoom_factor = zoom_;
  input_.pixels_per_point = pixels_per_point();
}

ShellContext::~ShellContext() {
  for (auto& [index, texture] : textures_) glDeleteTextures(1, &texture.name);
}

void ShellContext::fill_input_frame(double time, bool focused, Modifiers modifiers, WindowSizeU32 framebuffer) {
  input_.time = time;
  input_.zoom_factor = zoom_;
  input_.pixels_per_point = pixels_per_point();
  input_.window_focused = focused;
  input_.modifiers = modifiers;
  input_.root_rect = {0.0f, 0.0f, static_cast<float>(framebuffer.width) / input_.pixels_per_point,
                      static_cast<float>(framebuffer.height) / input_.pixels_per_point};
}

void ShellContext::set_idle_input(double time, bool focused, Modifiers modifiers, WindowSizeU32 framebuffer) {
  fill_input_frame(time, focused, modifiers, framebuffer);
  input_.events.clear();
  input_.motion = {};
  input_.primary_pressed = false;
  input_.primary_released = false;
  input_.double_clicked = false;
}

void ShellContext::begin_frame(double time, GlfwEventCollector& events, bool focused, Modifiers modifiers,
                               WindowSizeU32 framebuffer) {
  if (pending_zoom_) {
    zoom_ = *pending_zoom_;
    pending_zoom_.reset();
  }
  if (fonts_dirty_) rebuild_fonts();
  fill_input_frame(time, focused, modifiers, framebuffer);
  input_.events = events.take(input_.pixels_per_point);
  tracker_.next_frame(input_);
  widgets_.begin_frame(input_);
  pixels_used_.clear();

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  // ImGui works in pixels: our points become pixels as they are painted.
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(framebuffer.width), static_cast<float>(framebuffer.height));
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
  ImGui::NewFrame();
  in_frame_ = true;
  premultiplied_[0] = premultiplied_[1] = false;
}

namespace {

template <typename T>
void append_bytes(std::vector<std::uint8_t>& out, const T* data, std::size_t count) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

// Everything of ImGui's draw data that decides the picture: the display
// size, and per draw list its vertices, indices and commands (clip
// rectangle, texture, offsets, count, callback).
std::vector<std::uint8_t> draw_data_bytes(const ImDrawData& data) {
  std::vector<std::uint8_t> out;
  append_bytes(out, &data.DisplayPos, 1);
  append_bytes(out, &data.DisplaySize, 1);
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    const int sizes[3] = {list.VtxBuffer.Size, list.IdxBuffer.Size, list.CmdBuffer.Size};
    append_bytes(out, sizes, 3);
    append_bytes(out, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
    append_bytes(out, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      append_bytes(out, &cmd.ClipRect, 1);
      append_bytes(out, &cmd.TextureId, 1);
      append_bytes(out, &cmd.VtxOffset, 1);
      append_bytes(out, &cmd.IdxOffset, 1);
      append_bytes(out, &cmd.ElemCount, 1);
      append_bytes(out, &cmd.UserCallback, 1);
      append_bytes(out, &cmd.UserCallbackData, 1);
    }
  }
  return out;
}

}  // namespace

bool ShellContext::end_frame(bool must_draw) {
  DROVMERE_CHECK(in_frame_);
  use_premultiplied(Layer::main, false);
  use_premultiplied(Layer::foreground, false);
  widgets_.end_frame();
  in_frame_ = false;
  ImGui::Render();
  // A frame that would draw the picture the window shows already draws
  // nothing: while the sequencer plays, frames follow it several times a
  // second, mostly with nothing new in view, and drawing the whole window
  // each time costs a software OpenGL far more than the frame itself.
  std::vector<std::uint8_t> drawn = draw_data_bytes(*ImGui::GetDrawData());
  if (!must_draw && !textures_changed_ && drawn == shown_draw_data_) return false;
  shown_draw_data_ = std::move(drawn);
  textures_changed_ = false;
  const ImGuiIO& io = ImGui::GetIO();
  glViewport(0, 0, static_cast<GLsizei>(io.DisplaySize.x), static_cast<GLsizei>(io.DisplaySize.y));
  // Bytes reach the screen as painted: no conversion to sRGB on the way.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  return true;
}

bool ShellContext::take_repaint_now() noexcept { return std::exchange(repaint_now_, false); }

std::optional<double> ShellContext::take_repaint_at() noexcept { return std::exchange(repaint_at_, std::nullopt); }

std::optional<WindowSizeF32> ShellContext::take_window_size() noexcept {
  return std::exchange(window_size_, std::nullopt);
}

void ShellContext::set_zoom_factor(float zoom) {
  if (!std::isfinite(zoom) || zoom <= 0.0f) return;
  pending_zoom_ = bounded_zoom(zoom, dpi_scale_);
  repaint_now_ = true;
}

void ShellContext::upload(GlTexture& texture, const ImageView& image) {
  textures_changed_ = true;
  DROVMERE_CHECK(image.pixels.size() == std::size_t{image.width} * image.height * 4);
  texture.size = {image.width, image.height};
  const bool fits = image.width <= static_cast<std::uint32_t>(max_texture_pixels_) &&
                    image.height <= static_cast<std::uint32_t>(max_texture_pixels_);
  if (!fits) {
    get_logger("framework::window")
        ->warn("A {} x {} texture is larger than this OpenGL allows ({}); it stays empty", image.width,
               image.height, max_texture_pixels_);
  }
  glBindTexture(GL_TEXTURE_2D, texture.name);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows of RGBA8 are whole words
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fits ? static_cast<GLsizei>(image.width) : 0,
               fits ? static_cast<GLsizei>(image.height) : 0, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               fits ? image.pixels.data() : nullptr);
}

TextureId ShellContext::allocate_texture(std::string_view /*name*/, const ImageView& image, TextureFilter filter) {
  GlTexture texture;
  glGenTextures(1, &texture.name);
  glBindTexture(GL_TEXTURE_2D, texture.name);
  const GLint gl_filter = filter == TextureFilter::nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);  // no mipmaps
  upload(texture, image);
  const std::uint64_t index = next_texture_++;
  textures_.emplace(index, texture);
  return {manager_, index};
}

void ShellContext::replace_texture(TextureId id, const ImageView& image) {
  DROVMERE_CHECK(id.manager == manager_);
  auto it = textures_.find(id.index);
  DROVMERE_CHECK(it != textures_.end());
  upload(it->second, image);
}

const ShellContext::GlTexture* ShellContext::find(TextureId id) const {
  if (id.manager != manager_) return nullptr;
  auto it = textures_.find(id.index);
  return it == textures_.end() ? nullptr : &it->second;
}

std::optional<TextureSize> ShellContext::texture_size(TextureId id) const {
  const GlTexture* texture = find(id);
  if (texture == nullptr) return std::nullopt;
  return texture->size;
}

void ShellContext::free_texture(TextureId id) {
  if (id.manager != manager_) return;
  auto it = textures_.find(id.index);
  DROVMERE_CHECK(it != textures_.end());
  glDeleteTextures(1, &it->second.name);
  textures_.erase(it);
  textures_changed_ = true;
}

ImDrawList* ShellContext::layer_list(Layer layer) {
  DROVMERE_CHECK(in_frame_);
  return layer == Layer::main ? ImGui::GetBackgroundDrawList() : ImGui::GetForegroundDrawList();
}

void ShellContext::use_premultiplied(Layer layer, bool on) {
  bool& state = premultiplied_[static_cast<std::size_t>(layer)];
  if (state == on) return;
  layer_list(layer)->AddCallback(on ? premultiplied_blend : ImDrawCallback_ResetRenderState, nullptr);
  state = on;
}

void ShellContext::paint_texture(Layer layer, TextureId id, const Rect& rect, const Rect& uv, const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  const GlTexture* texture = find(id);
  if (texture == nullptr) return;
  const float s = pixels_per_point();
  ImDrawList* list = layer_list(layer);
  use_premultiplied(layer, true);
  list->PushClipRect(ImVec2(clip.left * s, clip.top * s), ImVec2(clip.right * s, clip.bottom * s), true);
  list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture->name)),
                 ImVec2(rect.left * s, rect.top * s), ImVec2(rect.right * s, rect.bottom * s),
                 ImVec2(uv.left, uv.top), ImVec2(uv.right, uv.bottom), IM_COL32_WHITE);
  list->PopClipRect();
}

void ShellContext::fill_rounded_rect(Layer layer, const Rect& rect, float radius, Rgba8 fill,
                                     const std::optional<Stroke>& stroke, const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  const float s = pixels_per_point();
  ImDrawList* list = layer_list(layer);
  use_premultiplied(layer, false);
  list->PushClipRect(ImVec2(clip.left * s, clip.top * s), ImVec2(clip.right * s, clip.bottom * s), true);
  const ImVec2 p0(rect.left * s, rect.top * s);
  const ImVec2 p1(rect.right * s, rect.bottom * s);
  if (fill.a > 0) list->AddRectFilled(p0, p1, straight(fill), radius * s, ImDrawFlags_RoundCornersAll);
  if (stroke && stroke->width > 0.0f && stroke->colour.a > 0) {
    list->AddRect(p0, p1, straight(stroke->colour), radius * s, ImDrawFlags_RoundCornersAll, stroke->width * s);
  }
  list->PopClipRect();
}

void ShellContext::paint_text(Layer layer, Pos2 top_left, float size, Rgba8 colour, std::string_view text,
                              const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  if (text.empty() || colour.a == 0 || !(size > 0.0f)) return;
  const float s = pixels_per_point();
  ImDrawList* list = layer_list(layer);
  use_premultiplied(layer, false);
  const ImVec4 clip_px(clip.left * s, clip.top * s, clip.right * s, clip.bottom * s);
  list->AddText(font_for_pixels(size * s), size * s, ImVec2(top_left.x * s, top_left.y * s), straight(colour),
                text.data(), text.data() + text.size(), 0.0f, &clip_px);
}

WidgetResponse ShellContext::sense(WidgetId id, const Rect& rect, Sense sense, const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  return widgets_.sense(id, rect, sense, clip);
}

void ShellContext::request_repaint_after(double seconds) {
  if (!(seconds > 0.0)) {
    repaint_now_ = true;
    return;
  }
  const double at = input_.time + seconds;
  if (!repaint_at_ || at < *repaint_at_) repaint_at_ = at;
}

void ShellContext::request_window_size(float logical_width, float logical_height) {
  if (!std::isfinite(logical_width) || !std::isfinite(logical_height)) return;
  window_size_ = limits_.clamp({logical_width, logical_height});
}

bool ShellContext::install_font(std::string_view family, std::span<const std::uint8_t> font) {
  if (!is_usable_font(font)) return false;
  font_bytes_.assign(font.begin(), font.end());
  font_family_ = family;
  fonts_dirty_ = true;
  repaint_now_ = true;
  return true;
}

ImFont* ShellContext::font_for_pixels(float pixels) {
  const int wanted = static_cast<int>(std::lround(std::clamp(pixels, MIN_FONT_PIXELS, MAX_FONT_PIXELS)));
  if (std::find(pixels_used_.begin(), pixels_used_.end(), wanted) == pixels_used_.end()) {
    pixels_used_.push_back(wanted);
  }
  if (std::find(font_pixels_.begin(), font_pixels_.end(), wanted) == font_pixels_.end()) {
    // Rasterise this size for the next frame; until then the nearest size is
    // scaled. A full list keeps only the sizes this frame uses.
    if (font_pixels_.size() >= MAX_FONT_SIZES) font_pixels_ = pixels_used_;
    else font_pixels_.push_back(wanted);
    fonts_dirty_ = true;
    repaint_now_ = true;
  }
  ImFont* best = nullptr;
  int best_distance = std::numeric_limits<int>::max();
  for (const auto& [px, font] : fonts_) {
    const int distance = std::abs(px - wanted);
    if (distance < best_distance) {
      best = font;
      best_distance = distance;
    }
  }
  return best;
}

void ShellContext::rebuild_fonts() {
  fonts_dirty_ = false;
  textures_changed_ = true;
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  fonts_.clear();
  if (font_pixels_.empty()) font_pixels_.push_back(DEFAULT_FONT_PIXELS);
  for (const int px : font_pixels_) {
    ImFontConfig config;
    config.SizePixels = static_cast<float>(px);
    ImFont* font = nullptr;
    if (font_bytes_.empty()) {
      font = atlas.AddFontDefault(&config);
    } else {
      // The atlas borrows the bytes; this context keeps them alive.
      config.FontDataOwnedByAtlas = false;
      const std::size_t n = std::min(font_family_.size(), sizeof(config.Name) - 1);
      std::memcpy(config.Name, font_family_.data(), n);
      config.Name[n] = '\0';
      font = atlas.AddFontFromMemoryTTF(font_bytes_.data(), static_cast<int>(font_bytes_.size()),
                                        static_cast<float>(px), &config);
    }
    fonts_[px] = font;
  }
  ImGui::GetIO().FontDefault = fonts_.begin()->second;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

}  // namespace drovmere::gui
