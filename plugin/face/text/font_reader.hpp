#pragma once
// The embedded font opened through FreeType: character map, light automatic
// hinting at a pixel size, and outline walks into a GlyphPen.
//
// FreeType objects are not shared between threads: a reader belongs to the
// thread that made it. this_thread() gives each rendering thread its own,
// released when the thread ends.

#include <cstdint>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace drovmere {

struct GlyphPen;

// Pixel sizes outside [MIN_TEXT_PIXELS, MAX_TEXT_PIXELS] draw nothing: below,
// a glyph covers less than a 64th of a pixel; above, no faceplate text comes
// near (the largest is 20 units at a few pixels per unit), and the masks
// and blur buffers of a glyph would grow to hundreds of megabytes.
inline constexpr float MIN_TEXT_PIXELS = 1.0f / 64.0f;
inline constexpr float MAX_TEXT_PIXELS = 1024.0f;

class FontReader {
 public:
  // Opens the embedded font; is_open() says whether that worked.
  FontReader();
  ~FontReader();
  FontReader(const FontReader&) = delete;
  FontReader& operator=(const FontReader&) = delete;

  [[nodiscard]] bool is_open() const noexcept { return face_ != nullptr; }

  // The calling thread's reader, opened on first use.
  [[nodiscard]] static FontReader& this_thread();

  // Prepares hinting for the pixel size: the font's own instructions when it
  // has any, else the automatic hinter, in its light mode (vertical only) for
  // anti-aliased rendering. False when that cannot be done; outlines are then
  // taken unhinted.
  bool prepare_hinting(float pixel_size) noexcept;

  // The glyph of a character through the font's character map; 0 when the
  // map has none.
  [[nodiscard]] std::uint32_t glyph_index(char32_t c) const noexcept;

  // Walks the glyph's outline at the pixel size into the pen, in pixels with
  // y up, every contour closed. Hinted needs prepare_hinting to have
  // succeeded for this size; otherwise the outline is scaled from font units.
  // False when the glyph has no outline or the walk fails.
  bool walk_outline(std::uint32_t glyph, float pixel_size, bool hinted, GlyphPen& pen) noexcept;

 private:
  FT_LibraryRec_* library_ = nullptr;
  FT_FaceRec_* face_ = nullptr;
  float hinted_size_ = 0;  // the pixel size hinting was last prepared for; 0 for none
};

}  // namespace drovmere
