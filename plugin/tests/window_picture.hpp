#pragma once
// The picture a window would show after a scripted frame, made from what the
// frame painted: the textures as uploaded, placed where the frame put them,
// over the window's clear colour, as the window shell's OpenGL draws them;
// and the pixels each texture covers. For tests that compare what an editor
// showed with what it should have shown.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "framework/window/scripted_context.hpp"
#include "plugin/face/paint/png_writer.hpp"

namespace drovmere::test {

// Opaque premultiplied RGBA bytes, row-major, `width` x `height` pixels.
struct WindowPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;

  friend bool operator==(const WindowPicture&, const WindowPicture&) = default;
};

// The window's drawing area in whole pixels: its size in points times the
// pixels per point (the window's size in pixels).
struct PixelGrid {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float pixels_per_point = 1.0f;
};

inline PixelGrid pixel_grid(const gui::FrameInput& input) {
  const auto pixels = [&](float points) {
    return static_cast<std::uint32_t>(std::max(0.0f, std::round(points * input.pixels_per_point)));
  };
  return {pixels(input.root_rect.width), pixels(input.root_rect.height), input.pixels_per_point};
}

// Pixels [begin, end) of one axis.
struct PixelSpan {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// The pixels whose centres lie in [from, to) points, as a GPU fills a
// quad: pixel i when from <= i + 0.5 < to (in pixels).
inline PixelSpan centres_within(float from, float to, float pixels_per_point) {
  return {static_cast<std::int64_t>(std::ceil(from * pixels_per_point - 0.5f)),
          static_cast<std::int64_t>(std::ceil(to * pixels_per_point - 0.5f))};
}

// A clip rectangle's pixels as the shell's OpenGL backend cuts them: the
// scissor's corner and size are its pixel coordinates cut to whole numbers.
inline PixelSpan scissor(float from, float length, float pixels_per_point) {
  const auto begin = static_cast<std::int64_t>(from * pixels_per_point);
  return {begin, begin + static_cast<std::int64_t>(length * pixels_per_point)};
}

inline PixelSpan meet(PixelSpan a, PixelSpan b, std::int64_t limit) {
  return {std::max({a.begin, b.begin, std::int64_t{0}}), std::min({a.end, b.end, limit})};
}

// The pixels of the window a texture paint covers (its quad cut to its
// clip rectangle and to the window).
struct PaintedPixels {
  PixelSpan xs;
  PixelSpan ys;
};

inline PaintedPixels painted_pixels(const PixelGrid& grid, const gui::PaintRecord& record, const Rect& r) {
  const float ppp = grid.pixels_per_point;
  return {meet(centres_within(r.x, r.right(), ppp), scissor(record.clip.x, record.clip.width, ppp), grid.width),
          meet(centres_within(r.y, r.bottom(), ppp), scissor(record.clip.y, record.clip.height, ppp), grid.height)};
}

// The texel a nearest-neighbour lookup samples at the centre of `pixel`,
// along one axis of a quad over [from, from + length) points showing the
// texture's part [uv_from, uv_from + uv_length).
inline std::uint32_t texel_at(std::int64_t pixel, float from, float length, float uv_from, float uv_length,
                              std::uint32_t texels, float pixels_per_point) {
  const float u = uv_from + ((static_cast<float>(pixel) + 0.5f) / pixels_per_point - from) / length * uv_length;
  const auto t = static_cast<std::int64_t>(std::floor(u * static_cast<float>(texels)));
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(t, 0, std::int64_t{texels} - 1));
}

// Premultiplied source over destination, one byte channel.
inline std::uint8_t over(std::uint8_t src, std::uint8_t dst, std::uint8_t src_alpha) {
  return static_cast<std::uint8_t>(std::min(255, src + (dst * (255 - src_alpha) + 127) / 255));
}

inline void blend_into(std::uint8_t* dst, const std::uint8_t* src) {
  if (src[3] == 255) {
    std::copy(src, src + 4, dst);
  } else if (src[3] != 0 || src[0] != 0 || src[1] != 0 || src[2] != 0) {
    for (int c = 0; c < 4; ++c) dst[c] = over(src[c], dst[c], src[3]);
  }
}

inline void blend(WindowPicture& picture, std::uint32_t x, std::uint32_t y, const std::uint8_t* src) {
  blend_into(&picture.rgba[(std::size_t{y} * picture.width + x) * 4], src);
}

// Draws a texture as the GPU draws a textured quad: every pixel whose centre
// lies in the quad (and in the clip rectangle) takes the texel nearest to
// it, blended premultiplied.
inline void paint_texture(WindowPicture& picture, const PixelGrid& grid, const gui::PaintRecord& record,
                          const gui::TexturePaint& paint, gui::TextureSize size,
                          const std::vector<std::uint8_t>& texels) {
  const float ppp = grid.pixels_per_point;
  const Rect& r = paint.rect;
  const PaintedPixels p = painted_pixels(grid, record, r);
  std::vector<std::uint32_t> columns;
  for (std::int64_t x = p.xs.begin; x < p.xs.end; ++x) {
    columns.push_back(texel_at(x, r.x, r.width, paint.uv.x, paint.uv.width, size.width, ppp) * 4);
  }
  for (std::int64_t y = p.ys.begin; y < p.ys.end; ++y) {
    const std::uint32_t ty = texel_at(y, r.y, r.height, paint.uv.y, paint.uv.height, size.height, ppp);
    const std::uint8_t* row = &texels[std::size_t{ty} * size.width * 4];
    std::uint8_t* dst =
        &picture.rgba[(static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(p.xs.begin)) * 4];
    for (const std::uint32_t column : columns) {
      blend_into(dst, row + column);
      dst += 4;
    }
  }
}

// A filled rectangle with round corners, and its outline, without edge
// smoothing: the pixels whose centres lie inside. The shell's GUI library
// smooths the edges; the pictures made here are compared with each other,
// and the rectangles' exact records are compared besides.
inline void fill_rounded(WindowPicture& picture, const PixelGrid& grid, const gui::PaintRecord& record,
                         const gui::RectPaint& paint) {
  const float ppp = grid.pixels_per_point;
  const Rect& r = paint.rect;
  const float half = paint.stroke ? paint.stroke->width / 2.0f : 0.0f;
  const PixelSpan xs = meet(centres_within(r.x - half, r.right() + half, ppp),
                            scissor(record.clip.x, record.clip.width, ppp), grid.width);
  const PixelSpan ys = meet(centres_within(r.y - half, r.bottom() + half, ppp),
                            scissor(record.clip.y, record.clip.height, ppp), grid.height);
  const float radius = std::min({paint.radius, r.width / 2.0f, r.height / 2.0f});
  // Signed distance from the rounded rectangle's edge, points (< 0 inside).
  const auto distance = [&](float px, float py) {
    const float qx = std::fabs(px - (r.x + r.width / 2.0f)) - (r.width / 2.0f - radius);
    const float qy = std::fabs(py - (r.y + r.height / 2.0f)) - (r.height / 2.0f - radius);
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
  };
  const std::uint8_t fill[4] = {paint.fill.r, paint.fill.g, paint.fill.b, paint.fill.a};
  for (std::int64_t y = ys.begin; y < ys.end; ++y) {
    for (std::int64_t x = xs.begin; x < xs.end; ++x) {
      const float d = distance((static_cast<float>(x) + 0.5f) / ppp, (static_cast<float>(y) + 0.5f) / ppp);
      const auto px = static_cast<std::uint32_t>(x), py = static_cast<std::uint32_t>(y);
      if (d < 0.0f) blend(picture, px, py, fill);
      if (paint.stroke && std::fabs(d) <= half) {
        const gui::Rgba8 c = paint.stroke->colour;
        const std::uint8_t stroke[4] = {c.r, c.g, c.b, c.a};
        blend(picture, px, py, stroke);
      }
    }
  }
}

// The paints of one layer, in the order they were made.
inline std::vector<const gui::PaintRecord*> layer_paints(std::span<const gui::PaintRecord> paints, gui::Layer layer) {
  std::vector<const gui::PaintRecord*> out;
  for (const gui::PaintRecord& p : paints) {
    if (p.layer == layer) out.push_back(&p);
  }
  return out;
}

// What the window shows after the frame that made `paints` (the frame's own
// records), with the textures as `ctx` holds them now: the clear colour
// (opaque black), then the main layer and the foreground layer, each shape
// in its order, blended premultiplied. Text is left out: the GUI library
// draws it in its own font (compare the records).
inline WindowPicture window_picture(const gui::ScriptedContext& ctx, std::span<const gui::PaintRecord> paints) {
  const PixelGrid grid = pixel_grid(ctx.input());
  WindowPicture picture{grid.width, grid.height, {}};
  picture.rgba.resize(std::size_t{grid.width} * grid.height * 4);
  for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
  for (const gui::Layer layer : {gui::Layer::main, gui::Layer::foreground}) {
    for (const gui::PaintRecord* record : layer_paints(paints, layer)) {
      if (const auto* paint = std::get_if<gui::TexturePaint>(&record->shape)) {
        const std::vector<std::uint8_t>* pixels = ctx.texture_pixels(paint->id);
        const std::optional<gui::TextureSize> size = ctx.texture_size(paint->id);
        if (pixels == nullptr || !size || size->width == 0 || size->height == 0) continue;
        paint_texture(picture, grid, *record, *paint, *size, *pixels);
      } else if (const auto* rect = std::get_if<gui::RectPaint>(&record->shape)) {
        fill_rounded(picture, grid, *record, *rect);
      }
    }
  }
  return picture;
}

// The shapes other than textures (filled rectangles and text), to compare
// as records.
inline std::vector<gui::PaintRecord> overlay_records(std::span<const gui::PaintRecord> paints) {
  std::vector<gui::PaintRecord> out;
  for (const gui::PaintRecord& p : paints) {
    if (std::holds_alternative<gui::TexturePaint>(p.shape)) continue;
    out.push_back(p);
    out.back().frame = 0;  // the frame numbers of two contexts differ
  }
  return out;
}

// Where two pictures of one size differ: the count of differing pixels and
// their bounding box (pixels, right and bottom exclusive).
struct PictureDifference {
  std::uint64_t pixels = 0;
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline PictureDifference difference(const WindowPicture& a, const WindowPicture& b) {
  PictureDifference d;
  if (a.width != b.width || a.height != b.height) {
    d.pixels = std::uint64_t{std::max(a.width, b.width)} * std::max(a.height, b.height);
    d.right = std::max(a.width, b.width);
    d.bottom = std::max(a.height, b.height);
    return d;
  }
  d.left = a.width;
  d.top = a.height;
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      const std::size_t i = (std::size_t{y} * a.width + x) * 4;
      if (std::equal(&a.rgba[i], &a.rgba[i] + 4, &b.rgba[i])) continue;
      ++d.pixels;
      d.left = std::min(d.left, x);
      d.top = std::min(d.top, y);
      d.right = std::max(d.right, x + 1);
      d.bottom = std::max(d.bottom, y + 1);
    }
  }
  return d;
}

// Writes `a`, `b` and their difference (equal pixels dimmed, differing ones
// magenta) as <stem>-<a_name>.png, <stem>-<b_name>.png and
// <stem>-difference.png. Returns what failed, or an empty string.
inline std::string write_picture_pair(const std::string& stem, const WindowPicture& a, const std::string& a_name,
                                      const WindowPicture& b, const std::string& b_name) {
  std::string error = write_png(stem + "-" + a_name + ".png", a.rgba, a.width, a.height);
  if (error.empty()) error = write_png(stem + "-" + b_name + ".png", b.rgba, b.width, b.height);
  if (!error.empty() || a.width != b.width || a.height != b.height) return error;
  std::vector<std::uint8_t> diff(a.rgba.size());
  for (std::size_t i = 0; i < diff.size(); i += 4) {
    const bool same = std::equal(&a.rgba[i], &a.rgba[i] + 4, &b.rgba[i]);
    for (int c = 0; c < 3; ++c) {
      diff[i + c] = same ? static_cast<std::uint8_t>(a.rgba[i + c] / 3) : (c == 1 ? 0 : 255);
    }
    diff[i + 3] = 255;
  }
  return write_png(stem + "-difference.png", diff, a.width, a.height);
}

}  // namespace drovmere::test
