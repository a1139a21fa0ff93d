/*
 * Runs an editor's frames from scripts without a window and records every paint, texture change,
 * repaint, zoom, size, font and widget request with the frame count at the time. `open` binds the
 * glue, starts a new texture manager and window fit, then calls `build`. `frame` and `poll` each
 * run one frame through `run_frame`, which applies any pending zoom and size, fills the input, and
 * brackets the body with the widget tracker. `close` publishes the closed geometry and drops the
 * textures. Free helpers build script events, and `RecordingParamSetter` logs begin, set and end
 * calls.
 */
#include "framework/window/scripted_context.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/check.hpp"
#include "framework/window/font_check.hpp"

namespace drovmere::gui {

KeyEvent key_press(Key key, Modifiers modifiers) { return {key, true, false, modifiers}; }
KeyEvent key_repeat(Key key, Modifiers modifiers) { return {key, true, true, modifiers}; }
KeyEvent key_release(Key key, Modifiers modifiers) { return {key, false, false, modifiers}; }
TextEvent typed(std::string text) { return {std::move(text)}; }
PointerMoveEvent pointer_to(float x, float y) { return {{x, y}}; }

PointerButtonEvent primary_press(float x, float y, std::uint32_t clicks) {
  PointerButtonEvent e;
  e.pos = {x, y};
  e.pressed = true;
  e.clicks = clicks;
  return e;
}

// The release is built from the press, so it carries the same click count, as a real release
// carries its press's count.
PointerButtonEvent primary_release(float x, float y, std::uint32_t clicks) {
  PointerButtonEvent e = primary_press(x, y, clicks);
  e.pressed = false;
  return e;
}

// Only the vertical delta is set, in lines; a positive count turns the wheel away from the user.
WheelEvent wheel(float lines) {
  WheelEvent e;
  e.delta = {0.0f, lines};
  e.unit = WheelUnit::line;
  return e;
}

// `largest_zoom_` falls as the scale rises: a scale of 2 halves it. The input is filled at time 0
// so `input()` is current before any `open`.
ScriptedContext::ScriptedContext(Options options)
    : options_(options),
      dpi_scale_(options.dpi_scale),
      largest_zoom_(MAX_PIXELS_PER_POINT / options.dpi_scale),
      manager_(new_texture_manager()),
      size_(to_pixels(options.logical_size, WindowSizeUnit::logical, options.dpi_scale)) {
  update_input(0.0);
}

WindowSizeF32 ScriptedContext::logical_size() const noexcept {
  return {static_cast<float>(size_.width / static_cast<double>(dpi_scale_)),
          static_cast<float>(size_.height / static_cast<double>(dpi_scale_))};
}

void ScriptedContext::update_input(double time) {
  input_.time = time;
  input_.zoom_factor = zoom_;
  // For example, a scale of 1.5 at zoom 2 gives 3 pixels per point.
  input_.pixels_per_point = dpi_scale_ * zoom_;
  input_.largest_zoom_factor = largest_zoom_;
  input_.window_focused = focused_;
  input_.modifiers = modifiers_;
  // The drawing area in points, as the shell has it: pixels / pixels per point.
  input_.root_rect = {0.0f, 0.0f, static_cast<float>(size_.width) / input_.pixels_per_point,
                      static_cast<float>(size_.height) / input_.pixels_per_point};
}

void ScriptedContext::publish_geometry(bool open) {
  // Nothing is published without bound glue or a geometry sink, so `close` must publish before it
  // drops the glue.
  if (glue_ == nullptr || !glue_->geometry) return;
  WindowGeometry g;
  g.logical_width = size_.width / static_cast<double>(dpi_scale_);
  g.logical_height = size_.height / static_cast<double>(dpi_scale_);
  g.scale_factor = dpi_scale_;
  g.open = open;
  glue_->geometry->set(g);
}

void ScriptedContext::open(const EditorGlue& glue, ParamSetter& setter, double time) {
  DROVMERE_CHECK(glue_ == nullptr && !in_frame_);
  glue_ = &glue;
  textures_.clear();
  // A new manager on each opening makes ids from an earlier opening stale: `texture_size` gives
  // none and `free_texture` ignores them.
  manager_ = new_texture_manager();
  const WindowRequest& r = glue.request;
  request_ = r;
  // As the shell's context, new with every opening: at 100 %, at the
  // display scale and the first size the window's rule gives (the scale
  // gives way when the content would not fit the work area at zoom 1).
  zoom_ = 1.0f;
  pending_zoom_.reset();
  // The scale is reset first because `fit_at` reads `dpi_scale_`; without this, a scale lowered at
  // one opening would carry into the next.
  dpi_scale_ = options_.dpi_scale;
  const WindowFit opening = fit_at(zoom_, ScaleFit::lower_to_fit);
  // The fit may lower the scale so that the content fits the work area at zoom 1; its scale
  // replaces the option's.
  dpi_scale_ = static_cast<float>(opening.dpi_scale);
  largest_zoom_ = opening.largest_zoom;
  size_ = opening.first;
  pending_size_.reset();
  publish_geometry(true);
  // A new window knows nothing of the pointer or the widgets of the last.
  tracker_ = InputTracker{};
  widget_tracker_ = WidgetTracker{};
  // The reset input has no events and no pointer. `update_input` then makes time, scale, zoom and
  // root current before `build` sees them.
  input_ = FrameInput{};
  update_input(time);
  if (glue.build) glue.build(*this, std::make_shared<GuiContextHandle>(setter));
}

void ScriptedContext::frame(const ScriptedFrame& script) {
  DROVMERE_CHECK(glue_ != nullptr);
  run_frame(script, [this](Context& ctx) {
    if (glue_->frame) glue_->frame(ctx);
  });
}

bool ScriptedContext::poll(double time) {
  DROVMERE_CHECK(glue_ != nullptr && !in_frame_);
  // Without a poll callback this returns false and `polls_` stays unchanged.
  if (!glue_->poll) return false;
  ++polls_;
  if (!glue_->poll()) return false;
  // The frame is built from the time alone.
  frame({time});
  return true;
}

void ScriptedContext::close() {
  DROVMERE_CHECK(glue_ != nullptr && !in_frame_);
  publish_geometry(false);
  glue_ = nullptr;
  // The window's textures go with it.
  textures_.clear();
  // Textures kept from this opening are stale at once, even before the next `open`.
  manager_ = new_texture_manager();
}

WindowFit ScriptedContext::fit_at(float zoom, ScaleFit scale_fit) const {
  WindowRoom room;
  room.dpi_scale = dpi_scale_;
  room.scale_fit = scale_fit;
  if (options_.work_area) {
    // The work area is taken in physical pixels at scale 1, and frame extents apply only when
    // there is a work area.
    room.work_area = to_pixels(*options_.work_area, WindowSizeUnit::physical, 1.0);
    room.frame = options_.frame_extents;
  }
  room.zoom = zoom;
  return fit_window(request_, room);
}

void ScriptedContext::run_frame(const ScriptedFrame& script, const std::function<void(Context&)>& body) {
  DROVMERE_CHECK(!in_frame_);
  ++frames_;
  // A zoom asked for during a frame takes effect here, at the start of the next one; `exchange`
  // also clears it.
  if (pending_zoom_) zoom_ = *std::exchange(pending_zoom_, std::nullopt);
  // A size asked for, or, as the shell takes back a window narrower than
  // its content at a new zoom, the size within the limits at this zoom.
  const WindowFit fit = fit_at(zoom_, ScaleFit::keep);
  const PixelSize size =
      fit.clamp(pending_size_ ? to_pixels(*pending_size_, WindowSizeUnit::logical, dpi_scale_) : size_);
  pending_size_.reset();
  if (size != size_) {
    size_ = size;
    // Geometry is published only when the clamped size differs.
    publish_geometry(glue_ != nullptr);
  }
  // Focus and modifiers persist from frame to frame unless a script sets them.
  if (script.window_focused) focused_ = *script.window_focused;
  if (script.modifiers) modifiers_ = *script.modifiers;
  update_input(script.time);
  input_.events = script.events;
  // The events must be in place before `next_frame` reads them, and the widget tracker needs the
  // pointer flags it fills.
  tracker_.next_frame(input_);
  widget_tracker_.begin_frame(input_);
  // `in_frame_` is set only around the body, so paint and `sense` calls outside it fail their
  // checks.
  in_frame_ = true;
  body(*this);
  in_frame_ = false;
  // This frame's registration order becomes the stacking order used in the next frame.
  widget_tracker_.end_frame();
}

// Only the records are cleared; live textures and the frame and poll counters stay.
void ScriptedContext::clear_records() {
  paints_.clear();
  texture_records_.clear();
  repaints_.clear();
  zooms_.clear();
  sizes_.clear();
  fonts_.clear();
  widget_records_.clear();
}

const std::vector<std::uint8_t>* ScriptedContext::texture_pixels(TextureId id) const {
  if (id.manager != manager_) return nullptr;
  auto it = textures_.find(id.index);
  return it == textures_.end() ? nullptr : &it->second.pixels;
}

void ScriptedContext::set_zoom_factor(float zoom) {
  // Each call is recorded, including one that is then ignored.
  zooms_.push_back({frames_, zoom});
  if (!std::isfinite(zoom) || zoom <= 0.0f) return;
  // The shell redraws after a zoom change by itself; only the editor's own
  // requests are recorded as repaints.
  pending_zoom_ = bounded_scale(zoom, largest_zoom_);
}

TextureId ScriptedContext::allocate_texture(std::string_view name, const ImageView& image, TextureFilter filter) {
  // The product is formed in `size_t`: a 2 x 3 image needs exactly 24 bytes.
  DROVMERE_CHECK(image.pixels.size() == std::size_t{image.width} * image.height * 4);
  // `next_texture_` is not reset by `open`, so indices are not reused within this context.
  const TextureId id{manager_, next_texture_++};
  LiveTexture& t = textures_[id.index];
  t.size = {image.width, image.height};
  t.filter = filter;
  t.pixels.assign(image.pixels.begin(), image.pixels.end());
  texture_records_.push_back({frames_, TextureAction::allocate, id, std::string(name), filter, t.size, 0, 0, t.pixels});
  return id;
}

void ScriptedContext::replace_texture(TextureId id, const ImageView& image) {
  DROVMERE_CHECK(image.pixels.size() == std::size_t{image.width} * image.height * 4);
  // Another manager's texture is a checked fault here, whereas `texture_size` and `free_texture`
  // tolerate it.
  DROVMERE_CHECK(id.manager == manager_);
  auto it = textures_.find(id.index);
  DROVMERE_CHECK(it != textures_.end());
  // The size may change, but the filter given at allocation stays.
  it->second.size = {image.width, image.height};
  it->second.pixels.assign(image.pixels.begin(), image.pixels.end());
  texture_records_.push_back(
      {frames_, TextureAction::replace, id, {}, it->second.filter, it->second.size, 0, 0, it->second.pixels});
}

void ScriptedContext::update_texture(TextureId id, std::uint32_t x, std::uint32_t y, const ImageView& image) {
  DROVMERE_CHECK(image.pixels.size() == std::size_t{image.width} * image.height * 4);
  DROVMERE_CHECK(id.manager == manager_);
  auto it = textures_.find(id.index);
  DROVMERE_CHECK(it != textures_.end());
  LiveTexture& t = it->second;
  // The sums are 64-bit so they cannot wrap. In a texture 16 wide, x 12 with width 4 fits, but
  // width 5 fails.
  DROVMERE_CHECK(std::uint64_t{x} + image.width <= t.size.width && std::uint64_t{y} + image.height <= t.size.height);
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  for (std::uint32_t j = 0; j < image.height; ++j) {
    // Image row j lands on texture row y + j at column x. With x 2, y 1 and a texture 8 wide, the
    // first row starts at byte (1 x 8 + 2) x 4 = 40.
    std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(j * row_bytes), row_bytes,
                t.pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{y + j} * t.size.width + x) * 4));
  }
  // The record holds only the patch's pixels, not the whole texture.
  texture_records_.push_back({frames_, TextureAction::update, id, {}, t.filter, {image.width, image.height}, x, y,
                              {image.pixels.begin(), image.pixels.end()}});
}

std::optional<TextureSize> ScriptedContext::texture_size(TextureId id) const {
  if (id.manager != manager_) return std::nullopt;
  auto it = textures_.find(id.index);
  if (it == textures_.end()) return std::nullopt;
  return it->second.size;
}

void ScriptedContext::free_texture(TextureId id) {
  // Freeing one of this manager's textures twice fails the check.
  if (id.manager != manager_) return;
  auto it = textures_.find(id.index);
  DROVMERE_CHECK(it != textures_.end());
  texture_records_.push_back({frames_, TextureAction::free, id, {}, it->second.filter, {}, 0, 0, {}});
  textures_.erase(it);
}

void ScriptedContext::paint_texture(Layer layer, TextureId id, const Rect& rect, const Rect& uv, const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  // As in the shell, a texture that is not live paints nothing.
  if (!texture_size(id)) return;
  paints_.push_back({frames_, layer, clip, TexturePaint{id, rect, uv}});
}

void ScriptedContext::fill_rounded_rect(Layer layer, const Rect& rect, float radius, Rgba8 fill,
                                        const std::optional<Stroke>& stroke, const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  paints_.push_back({frames_, layer, clip, RectPaint{rect, radius, fill, stroke}});
}

void ScriptedContext::paint_text(Layer layer, Pos2 top_left, float size, Rgba8 colour, std::string_view text,
                                 const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  paints_.push_back({frames_, layer, clip, TextPaint{top_left, size, colour, std::string(text)}});
}

WidgetResponse ScriptedContext::sense(WidgetId id, const Rect& rect, Sense sense, const Rect& clip) {
  DROVMERE_CHECK(in_frame_);
  const WidgetResponse response = widget_tracker_.sense(id, rect, sense, clip);
  widget_records_.push_back({frames_, id, rect, sense, response});
  return response;
}

void ScriptedContext::request_repaint() { repaints_.push_back({frames_, 0.0}); }

void ScriptedContext::request_repaint_after(double seconds) {
  // Zero, negative and NaN delays are all recorded as 0, the same as `request_repaint`.
  repaints_.push_back({frames_, seconds > 0.0 ? seconds : 0.0});
}

void ScriptedContext::request_window_size(float logical_width, float logical_height) {
  sizes_.push_back({frames_, {logical_width, logical_height}});
  // Non-finite sizes are recorded but ignored, and a later request in the same frame replaces an
  // earlier one.
  if (!std::isfinite(logical_width) || !std::isfinite(logical_height)) return;
  // Kept to the limits at the next frame's zoom, when it is served.
  pending_size_ = WindowSizeF32{logical_width, logical_height};
}

bool ScriptedContext::install_font(std::string_view family, std::span<const std::uint8_t> font) {
  // `refuse_fonts` makes every font fail. The record keeps the byte count, not the bytes.
  const bool usable = !options_.refuse_fonts && is_usable_font(font);
  fonts_.push_back({frames_, std::string(family), font.size(), usable});
  return usable;
}

void RecordingParamSetter::begin_set(Param& param) {
  // A parameter already being changed cannot begin again until its `end_set`.
  DROVMERE_CHECK(std::find(changing_.begin(), changing_.end(), &param) == changing_.end());
  changing_.push_back(&param);
  calls_.push_back({ParamAction::begin, &param, 0.0f});
}

void RecordingParamSetter::set_normalised(Param& param, float normalised) {
  // Setting is allowed only between `begin_set` and `end_set`; the value is then passed on to the
  // parameter.
  DROVMERE_CHECK(std::find(changing_.begin(), changing_.end(), &param) != changing_.end());
  calls_.push_back({ParamAction::set, &param, normalised});
  param.set_normalised(normalised);
}

void RecordingParamSetter::end_set(Param& param) {
  auto it = std::find(changing_.begin(), changing_.end(), &param);
  DROVMERE_CHECK(it != changing_.end());
  // Parameters may end in any order, so the matching entry is erased wherever it lies.
  changing_.erase(it);
  calls_.push_back({ParamAction::end, &param, 0.0f});
}

}  // namespace drovmere::gui
