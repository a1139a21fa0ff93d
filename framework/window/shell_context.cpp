#include "framework/window/shell_context.hpp"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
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

// glXCopySubBufferMESA of the current GLX context's screen, when it offers
// the extension: it copies a rectangle of the back buffer into the window.
// Null without a GLX context (an EGL one) or without the extension.
ShellContext::CopySubBuffer find_copy_sub_buffer() {
  Display* display = glXGetCurrentDisplay();
  if (display == nullptr || glXGetCurrentContext() == nullptr) return nullptr;
  const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
  if (extensions == nullptr) return nullptr;
  // A whole word of the list.
  const std::string_view list(extensions), name("GLX_MESA_copy_sub_buffer");
  for (std::size_t at = list.find(name); at != std::string_view::npos; at = list.find(name, at + 1)) {
    const bool starts = at == 0 || list[at - 1] == ' ';
    const bool ends = at + name.size() == list.size() || list[at + name.size()] == ' ';
    if (starts && ends) {
      return reinterpret_cast<ShellContext::CopySubBuffer>(
          glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    }
  }
  return nullptr;
}

// Text smaller or larger than this is drawn by scaling the nearest size: a
// rasterised size costs atlas space, and such text is no use on screen.
constexpr float MIN_FONT_PIXELS = 4.0f;
constexpr float MAX_FONT_PIXELS = 200.0f;
// ImGui's built-in font is drawn for this size; used until a font is installed.
constexpr int DEFAULT_FONT_PIXELS = 13;
// ImGui's time step between two drawn frames, s, when no time passed: it
// must be above 0, and nothing we draw moves with it.
constexpr float MIN_IMGUI_STEP_S = 1e-4f;

}  // namespace

ShellContext::ShellContext(float dpi_scale, float largest_zoom)
    : dpi_scale_(dpi_scale), manager_(new_texture_manager()), largest_zoom_(largest_zoom) {
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_pixels_);
  GLint viewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
  largest_drawable_ = {static_cast<std::uint32_t>(std::max(viewport[0], 1)),
                       static_cast<std::uint32_t>(std::max(viewport[1], 1))};
  copy_sub_buffer_ = find_copy_sub_buffer();
  // Mesa names itself in the version: "4.5 (Core Profile) Mesa 22.3.6".
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  mesa_ = version != nullptr && std::string_view(version).find(" Mesa ") != std::string_view::npos;
  input_.zoom_factor = zoom_;
  input_.pixels_per_point = pixels_per_point();
  input_.largest_zoom_factor = largest_zoom_;
}

ShellContext::~ShellContext() {
  for (auto& [index, texture] : textures_) glDeleteTextures(1, &texture.name);
  release_picture();
}

void ShellContext::fill_input_frame(double time, bool focused, Modifiers modifiers, WindowSizeU32 framebuffer) {
  input_.time = time;
  input_.zoom_factor = zoom_;
  input_.pixels_per_point = pixels_per_point();
  input_.largest_zoom_factor = largest_zoom_;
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
  calls_.clear();
  framebuffer_ = framebuffer;
  in_frame_ = true;
}

void ShellContext::build_draw_lists() {
  ImGui_ImplOpenGL3_NewFrame();
  // Not the GLFW backend's NewFrame: it asks the X server for the window's
  // sizes and the pointer (three round trips) for ImGui's widgets and size,
  // which we do not use and set ourselves. ImGui needs only a time step
  // above 0.
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = std::max(static_cast<float>(input_.time - imgui_time_), MIN_IMGUI_STEP_S);
  imgui_time_ = input_.time;
  // ImGui works in pixels: our points become pixels as they are painted.
  io.DisplaySize = ImVec2(static_cast<float>(framebuffer_.width), static_cast<float>(framebuffer_.height));
  io.DisplayFramebufferScale = ImVec2(1.0f, 1.0f);
  ImGui::NewFrame();
  premultiplied_[0] = premultiplied_[1] = false;
  for (const PaintCall& call : calls_) {
    ImDrawList* list = layer_list(call.layer);
    const ImVec2 clip_min(call.clip_top_left.x, call.clip_top_left.y);
    const ImVec2 clip_max(call.clip_bottom_right.x, call.clip_bottom_right.y);
    switch (call.kind) {
      case PaintCall::Kind::texture:
        use_premultiplied(call.layer, true);
        list->PushClipRect(clip_min, clip_max, true);
        list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(call.gl_texture)),
                       ImVec2(call.top_left.x, call.top_left.y), ImVec2(call.bottom_right.x, call.bottom_right.y),
                       ImVec2(call.uv.x, call.uv.y), ImVec2(call.uv.right(), call.uv.bottom()), IM_COL32_WHITE);
        list->PopClipRect();
        break;
      case PaintCall::Kind::rounded_rect: {
        use_premultiplied(call.layer, false);
        list->PushClipRect(clip_min, clip_max, true);
        const ImVec2 p0(call.top_left.x, call.top_left.y);
        const ImVec2 p1(call.bottom_right.x, call.bottom_right.y);
        if (call.colour != 0) list->AddRectFilled(p0, p1, call.colour, call.radius, ImDrawFlags_RoundCornersAll);
        if (call.stroke_colour != 0) {
          list->AddRect(p0, p1, call.stroke_colour, call.radius, ImDrawFlags_RoundCornersAll, call.stroke_width);
        }
        list->PopClipRect();
        break;
      }
      case PaintCall::Kind::text: {
        use_premultiplied(call.layer, false);
        const ImVec4 clip(clip_min.x, clip_min.y, clip_max.x, clip_max.y);
        list->AddText(call.font, call.pixels, ImVec2(call.top_left.x, call.top_left.y), call.colour, call.text.data(),
                      call.text.data() + call.text.size(), 0.0f, &clip);
        break;
      }
    }
  }
  use_premultiplied(Layer::main, false);
  use_premultiplied(Layer::foreground, false);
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

// Draws the draw data again within each rectangle of window pixels, after
// clearing it: every command's scissor (as the OpenGL backend computes it
// from its clip rectangle) is cut to the rectangle, in whole pixels, so
// nothing outside it is touched and every pixel inside it is drawn as a
// whole frame draws it.
//
// All rectangles go to the GL in one pass: each draw list's commands are
// repeated once per rectangle, cut to it, callbacks included, so each
// rectangle sees the commands and blending states in their order. The
// rectangles do not meet, so one's commands touch no pixel of another. (A
// pass per rectangle would upload the vertices again, and a software GL
// then finishes drawing the last pass before it takes them.) The command
// lists are put back afterwards.
void draw_within(ImDrawData& data, const std::vector<ShellContext::PixelRect>& rects, int height) {
  glEnable(GL_SCISSOR_TEST);
  for (const ShellContext::PixelRect& r : rects) {
    glScissor(r.x0, height - r.y1, r.x1 - r.x0, r.y1 - r.y0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  std::vector<ImVector<ImDrawCmd>> kept(static_cast<std::size_t>(data.CmdListsCount));
  for (int l = 0; l < data.CmdListsCount; ++l) {
    ImVector<ImDrawCmd>& commands = data.CmdLists[l]->CmdBuffer;
    ImVector<ImDrawCmd> cut;
    for (const ShellContext::PixelRect& r : rects) {
      for (const ImDrawCmd& cmd : commands) {
        if (cmd.UserCallback != nullptr) {
          cut.push_back(cmd);
          continue;
        }
        // The backend's scissor: (int) cuts of the clip's corners and size
        // (the display starts at 0 and is not scaled).
        const ImVec4& clip = cmd.ClipRect;
        if (!(clip.z > clip.x && clip.w > clip.y)) continue;
        const int gx = static_cast<int>(clip.x), gw = static_cast<int>(clip.z - clip.x);
        const int gy = static_cast<int>(static_cast<float>(height) - clip.w), gh = static_cast<int>(clip.w - clip.y);
        const int x0 = std::max(gx, r.x0), x1 = std::min(gx + gw, r.x1);
        const int y0 = std::max(height - (gy + gh), r.y0), y1 = std::min(height - gy, r.y1);
        if (!(x1 > x0 && y1 > y0)) continue;  // draws nothing within the rectangle
        ImDrawCmd within = cmd;
        within.ClipRect =
            ImVec4(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1), static_cast<float>(y1));
        cut.push_back(within);
      }
    }
    kept[static_cast<std::size_t>(l)].swap(commands);
    commands.swap(cut);
  }
  ImGui_ImplOpenGL3_RenderDrawData(&data);
  for (int l = 0; l < data.CmdListsCount; ++l) data.CmdLists[l]->CmdBuffer.swap(kept[static_cast<std::size_t>(l)]);
  glDisable(GL_SCISSOR_TEST);
}

}  // namespace

bool ShellContext::end_frame(bool must_draw) {
  DROVMERE_CHECK(in_frame_);
  widgets_.end_frame();
  in_frame_ = false;
  // A frame that would draw the picture the window shows already draws
  // nothing: while the sequencer plays, frames follow it several times a
  // second, mostly with nothing new in view, and drawing the whole window
  // each time costs a software OpenGL far more than the frame itself. The
  // same paint calls at the same size, with the same textures and fonts,
  // make the same draw data, so such a frame does not even build them.
  const bool unchanged = !must_draw && !textures_changed_ && changed_texels_.empty() && picture_shown_;
  if (unchanged && calls_ == shown_calls_ && framebuffer_.width == shown_framebuffer_.width &&
      framebuffer_.height == shown_framebuffer_.height) {
    return false;
  }
  build_draw_lists();
  ImGui::Render();
  std::vector<std::uint8_t> drawn = draw_data_bytes(*ImGui::GetDrawData());
  const bool same = drawn == shown_draw_data_;
  std::swap(shown_calls_, calls_);
  shown_framebuffer_ = framebuffer_;
  if (unchanged && same) return false;
  ImDrawData& data = *ImGui::GetDrawData();
  DROVMERE_CHECK(data.DisplayPos.x == 0.0f && data.DisplayPos.y == 0.0f && data.FramebufferScale.x == 1.0f &&
                 data.FramebufferScale.y == 1.0f);
  const int width = static_cast<int>(data.DisplaySize.x), height = static_cast<int>(data.DisplaySize.y);
  bool made = false;
  const bool kept = keep_picture(width, height, made);
  // A new picture, a lost window, a texture made or freed, or other draw
  // data: the whole window; only changed texels: the pixels showing them.
  std::vector<PixelRect> damage;
  const bool partial = kept && !made && picture_shown_ && !must_draw && !textures_changed_ && same &&
                       damaged_pixels(width, height, damage);
  shown_draw_data_ = std::move(drawn);
  textures_changed_ = false;
  changed_texels_.clear();
  if (partial && damage.empty()) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return false;  // the changed texels are not in view
  }
  if (!partial) damage = {{0, 0, width, height}};
  glViewport(0, 0, width, height);
  // Bytes reach the screen as painted: no conversion to sRGB on the way.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  if (partial) {
    draw_within(data, damage, height);
  } else {
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
  }
  return present(width, height, damage);
}

bool ShellContext::present(int width, int height, const std::vector<PixelRect>& rects) {
  picture_shown_ = true;
  if (copy_sub_buffer_ != nullptr) {
    // The back buffer keeps the picture and is not swapped: the drawn
    // rectangles are copied into the window. The GL learns a new window
    // size only at a swap, so a new size is shown by a swap first, and the
    // next frame draws the picture whole into the back buffer of the new
    // size; likewise when the back buffer turns out smaller than the
    // picture (the window changed size meanwhile).
    if (width != swapped_width_ || height != swapped_height_ || !back_buffer_holds(width, height)) {
      swapped_width_ = width;
      swapped_height_ = height;
      picture_shown_ = false;
      repaint_now_ = true;
      return true;
    }
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    for (const PixelRect& r : rects) copy_sub_buffer_(display, drawable, r.x0, height - r.y1, r.x1 - r.x0, r.y1 - r.y0);
    return false;
  }
  if (picture_fbo_ != 0) {
    // The kept picture into the back buffer, all of it: what the back buffer
    // holds after a swap is not defined.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, picture_fbo_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  return true;
}

bool ShellContext::back_buffer_holds(int width, int height) const {
  // Reading a pixel outside the buffer leaves the destination as it was: two
  // reads into two different bytes agree only when the pixel is there.
  std::array<std::uint8_t, 4> first{1, 2, 3, 4}, second{251, 252, 253, 254};
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(width - 1, height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, first.data());
  glReadPixels(width - 1, height - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, second.data());
  return first == second;
}

bool ShellContext::damaged_pixels(int width, int height, std::vector<PixelRect>& out) const {
  out.clear();
  const ShellContext::PixelRect window{0, 0, width, height};
  const auto intersect = [](const ShellContext::PixelRect& a, const ShellContext::PixelRect& b) {
    return ShellContext::PixelRect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  };
  for (const auto& [index, texels] : changed_texels_) {
    const auto texture = textures_.find(index);
    if (texture == textures_.end()) continue;
    const float tw = static_cast<float>(texture->second.size.width);
    const float th = static_cast<float>(texture->second.size.height);
    // This frame's paint calls (swapped in as the shown ones before this).
    for (const PaintCall& p : shown_calls_) {
      if (p.kind != PaintCall::Kind::texture || p.texture_index != index) continue;
      if (!(p.uv.width != 0.0f) || !(p.uv.height != 0.0f)) continue;
      // Texel edge u lies at this window x (and v at this y).
      const float width = p.bottom_right.x - p.top_left.x, height = p.bottom_right.y - p.top_left.y;
      const auto at_x = [&](float u) { return p.top_left.x + (u / tw - p.uv.x) / p.uv.width * width; };
      const auto at_y = [&](float v) { return p.top_left.y + (v / th - p.uv.y) / p.uv.height * height; };
      const float ax = at_x(static_cast<float>(texels.x0)), bx = at_x(static_cast<float>(texels.x1));
      const float ay = at_y(static_cast<float>(texels.y0)), by = at_y(static_cast<float>(texels.y1));
      // Outwards to whole pixels, and one more for the sampling's rounding.
      const auto down = [](float v) { return static_cast<int>(std::clamp(std::floor(v) - 1.0f, -1e6f, 1e6f)); };
      const auto up = [](float v) { return static_cast<int>(std::clamp(std::ceil(v) + 1.0f, -1e6f, 1e6f)); };
      ShellContext::PixelRect r{down(std::min(ax, bx)), down(std::min(ay, by)), up(std::max(ax, bx)), up(std::max(ay, by))};
      r = intersect(r, {down(p.clip_top_left.x), down(p.clip_top_left.y), up(p.clip_bottom_right.x),
                        up(p.clip_bottom_right.y)});
      r = intersect(r, window);
      if (!r.empty()) out.push_back(r);
    }
  }
  // Rectangles that meet become one over both, until none meet.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < out.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < out.size() && !merged; ++j) {
        if (intersect(out[i], out[j]).empty()) continue;
        out[i] = {std::min(out[i].x0, out[j].x0), std::min(out[i].y0, out[j].y0), std::max(out[i].x1, out[j].x1),
                  std::max(out[i].y1, out[j].y1)};
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
  // Each rectangle draws the frame's commands again; past a handful, or
  // over half the window, drawing it whole costs less.
  std::int64_t area = 0;
  for (const ShellContext::PixelRect& r : out) area += std::int64_t{r.x1 - r.x0} * (r.y1 - r.y0);
  return out.size() <= MAX_DAMAGE_RECTS && 2 * area <= std::int64_t{width} * height;
}

bool ShellContext::keep_picture(int width, int height, bool& made) {
  made = false;
  if (width <= 0 || height <= 0) return false;
  if (copy_sub_buffer_ != nullptr) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The back buffer keeps the picture; a new size starts a new one.
    made = picture_width_ != width || picture_height_ != height;
    picture_width_ = width;
    picture_height_ = height;
    return true;
  }
  if (picture_failed_) return false;
  if (picture_fbo_ != 0 && picture_width_ == width && picture_height_ == height) {
    glBindFramebuffer(GL_FRAMEBUFFER, picture_fbo_);
    return true;
  }
  release_picture();
  glGenRenderbuffers(1, &picture_colour_);
  glBindRenderbuffer(GL_RENDERBUFFER, picture_colour_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &picture_fbo_);
  glBindFramebuffer(GL_FRAMEBUFFER, picture_fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, picture_colour_);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    get_logger("framework::window")
        ->warn("The window's picture cannot be kept ({} x {}); every frame is drawn whole", width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    release_picture();
    picture_failed_ = true;
    return false;
  }
  picture_width_ = width;
  picture_height_ = height;
  made = true;
  return true;
}

void ShellContext::release_picture() {
  if (picture_fbo_ != 0) glDeleteFramebuffers(1, &picture_fbo_);
  if (picture_colour_ != 0) glDeleteRenderbuffers(1, &picture_colour_);
  picture_fbo_ = picture_colour_ = 0;
  picture_width_ = picture_height_ = 0;
}

void ShellContext::take_drawable_size() {
  DROVMERE_CHECK(!in_frame_);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, 1, 1);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

bool ShellContext::take_repaint_now() noexcept { return std::exchange(repaint_now_, false); }

std::optional<double> ShellContext::take_repaint_at() noexcept { return std::exchange(repaint_at_, std::nullopt); }

std::optional<WindowSizeF32> ShellContext::take_window_size() noexcept {
  return std::exchange(window_size_, std::nullopt);
}

void ShellContext::set_zoom_factor(float zoom) {
  if (!std::isfinite(zoom) || zoom <= 0.0f) return;
  pending_zoom_ = bounded_scale(zoom, largest_zoom_);
  repaint_now_ = true;
}

void ShellContext::set_largest_zoom(float largest) {
  largest_zoom_ = largest;
  input_.largest_zoom_factor = largest;
  if (!scale_within(next_zoom(), largest)) {
    pending_zoom_ = largest;
    repaint_now_ = true;
  }
}

void ShellContext::upload(GlTexture& texture, const ImageView& image) {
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
  texture.stored = fits;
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
  textures_changed_ = true;
  const std::uint64_t index = next_texture_++;
  textures_.emplace(index, texture);
  return {manager_, index};
}

void ShellContext::replace_texture(TextureId id, const ImageView& image) {
  DROVMERE_CHECK(id.manager == manager_);
  auto it = textures_.find(id.index);
  DROVMERE_CHECK(it != textures_.end());
  const TextureSize before = it->second.size;
  upload(it->second, image);
  // The same size: its texels changed where it is painted; another size
  // moves what the window shows.
  if (it->second.size == before) {
    changed_texels_.push_back({id.index, {0, 0, static_cast<int>(before.width), static_cast<int>(before.height)}});
  } else {
    textures_changed_ = true;
  }
}

void ShellContext::update_texture(TextureId id, std::uint32_t x, std::uint32_t y, const ImageView& image) {
  DROVMERE_CHECK(image.pixels.size() == std::size_t{image.width} * image.height * 4);
  DROVMERE_CHECK(id.manager == manager_);
  auto it = textures_.find(id.index);
  DROVMERE_CHECK(it != textures_.end());
  const GlTexture& texture = it->second;
  DROVMERE_CHECK(std::uint64_t{x} + image.width <= texture.size.width &&
                 std::uint64_t{y} + image.height <= texture.size.height);
  // An oversized texture holds nothing to update.
  if (!texture.stored || image.width == 0 || image.height == 0) return;
  glBindTexture(GL_TEXTURE_2D, texture.name);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // rows of RGBA8 are whole words
  glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(image.width),
                  static_cast<GLsizei>(image.height), GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
  changed_texels_.push_back({id.index, {static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + image.width),
                                        static_cast<int>(y + image.height)}});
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
  PaintCall call;
  call.kind = PaintCall::Kind::texture;
  call.layer = layer;
  call.top_left = {rect.x * s, rect.y * s};
  call.bottom_right = {rect.right() * s, rect.bottom() * s};
  call.uv = uv;
  call.clip_top_left = {clip.x * s, clip.y * s};
  call.clip_bottom_right = {clip.right() * s, clip.bottom() * s};
  call.texture_index = id.index;
  call.gl_texture = texture->name;
  calls_.push_back(std::move(call));
}

void ShellContext::fill_rounded_rect(Layer layer, const Rect& rect, float radius, Rgba8 fill,
                                     const std::optional<Stroke>& stroke, const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  const float s = pixels_per_point();
  PaintCall call;
  call.kind = PaintCall::Kind::rounded_rect;
  call.layer = layer;
  call.top_left = {rect.x * s, rect.y * s};
  call.bottom_right = {rect.right() * s, rect.bottom() * s};
  call.clip_top_left = {clip.x * s, clip.y * s};
  call.clip_bottom_right = {clip.right() * s, clip.bottom() * s};
  call.radius = radius * s;
  // A colour of alpha 0 is 0 in ImGui's form too: nothing is drawn for it.
  call.colour = straight(fill);
  if (stroke && stroke->width > 0.0f) {
    call.stroke_colour = straight(stroke->colour);
    call.stroke_width = stroke->width * s;
  }
  calls_.push_back(std::move(call));
}

void ShellContext::paint_text(Layer layer, Pos2 top_left, float size, Rgba8 colour, std::string_view text,
                              const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  if (text.empty() || colour.a == 0 || !(size > 0.0f)) return;
  const float s = pixels_per_point();
  PaintCall call;
  call.kind = PaintCall::Kind::text;
  call.layer = layer;
  call.top_left = {top_left.x * s, top_left.y * s};
  call.clip_top_left = {clip.x * s, clip.y * s};
  call.clip_bottom_right = {clip.right() * s, clip.bottom() * s};
  call.colour = straight(colour);
  call.font = font_for_pixels(size * s);
  call.pixels = size * s;
  call.text = text;
  calls_.push_back(std::move(call));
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
  window_size_ = WindowSizeF32{logical_width, logical_height};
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
