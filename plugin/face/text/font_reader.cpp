#include "plugin/face/text/font_reader.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

#include "plugin/face/text/embedded_font.hpp"
#include "plugin/face/text/glyph_pen.hpp"

namespace drovmere {
namespace {

// The outline walk's state: the pen, the factor from the reader's units to
// pixels, and whether a contour is open (the pen closes it before the next
// one starts and at the end).
struct Walk {
  GlyphPen* pen;
  float to_pixels;
  bool open;
};

float px(const Walk& w, FT_Pos v) noexcept { return static_cast<float>(v) * w.to_pixels; }

int walk_move(const FT_Vector* to, void* user) {
  auto& w = *static_cast<Walk*>(user);
  if (w.open) w.pen->close();
  w.pen->move_to(px(w, to->x), px(w, to->y));
  w.open = true;
  return 0;
}

int walk_line(const FT_Vector* to, void* user) {
  auto& w = *static_cast<Walk*>(user);
  w.pen->line_to(px(w, to->x), px(w, to->y));
  return 0;
}

int walk_quad(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto& w = *static_cast<Walk*>(user);
  w.pen->quad_to(px(w, control->x), px(w, control->y), px(w, to->x), px(w, to->y));
  return 0;
}

int walk_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto& w = *static_cast<Walk*>(user);
  w.pen->curve_to(px(w, c1->x), px(w, c1->y), px(w, c2->x), px(w, c2->y), px(w, to->x), px(w, to->y));
  return 0;
}

}  // namespace

FontReader::FontReader() {
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    return;
  }
  const std::span<const std::uint8_t> bytes = embedded_font();
  if (FT_New_Memory_Face(library_, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face_) != 0) {
    face_ = nullptr;
  }
}

FontReader::~FontReader() {
  // Releasing the library releases its faces.
  if (library_ != nullptr) FT_Done_FreeType(library_);
}

FontReader& FontReader::this_thread() {
  thread_local FontReader reader;
  return reader;
}

bool FontReader::prepare_hinting(float pixel_size) noexcept {
  hinted_size_ = 0;
  if (face_ == nullptr || !(pixel_size >= MIN_TEXT_PIXELS) || !(pixel_size <= MAX_TEXT_PIXELS)) return false;
  // A character size in 26.6 points at 72 dots per inch is the pixel size.
  const auto size_26_6 = static_cast<FT_F26Dot6>(std::round(pixel_size * 64.0f));
  if (FT_Set_Char_Size(face_, 0, size_26_6, 72, 72) != 0) return false;
  hinted_size_ = pixel_size;
  return true;
}

std::uint32_t FontReader::glyph_index(char32_t c) const noexcept {
  if (face_ == nullptr) return 0;
  return FT_Get_Char_Index(face_, static_cast<FT_ULong>(c));
}

bool FontReader::walk_outline(std::uint32_t glyph, float pixel_size, bool hinted, GlyphPen& pen) noexcept {
  if (face_ == nullptr || !(pixel_size >= MIN_TEXT_PIXELS) || !(pixel_size <= MAX_TEXT_PIXELS)) return false;
  Walk walk{&pen, 0.0f, false};
  if (hinted && hinted_size_ == pixel_size) {
    // Without instructions in the font, the light target selects the automatic
    // hinter, which snaps heights only and leaves the advance alone.
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) return false;
    walk.to_pixels = 1.0f / 64.0f;
  } else {
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE) != 0) return false;
    walk.to_pixels = pixel_size / static_cast<float>(face_->units_per_EM);
  }
  if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_Outline_Funcs funcs{};
  funcs.move_to = walk_move;
  funcs.line_to = walk_line;
  funcs.conic_to = walk_quad;
  funcs.cubic_to = walk_cubic;
  funcs.shift = 0;
  funcs.delta = 0;
  if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &walk) != 0) return false;
  if (walk.open) pen.close();
  return true;
}

}  // namespace drovmere
