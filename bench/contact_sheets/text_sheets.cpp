// Text: the engraved label styles on a panel and the glowing readout styles
// on glass, with every character of the font.

#include <string>

#include "plugin/face/plate/plate_styles.hpp"
#include "plugin/face/parts/well.hpp"
#include "bench/contact_sheets/sheet.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/screen_glass.hpp"

namespace drovmere::sheets {
namespace {

TextStyle engraved(const Rgba& colour, float size, float line_height, float spacing) {
  return {engraved_shadows(), colour, size, line_height, spacing};
}

TextStyle glowing(const Rgba& colour, float size, float line_height) {
  return {glow_shadows(colour), colour, size, line_height, 0};
}

void paint_text(Canvas& c) {
  draw_box(c, panel_style({10, 10, 690, 250, 12, 0}));
  const std::string ascii = " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  float y = 24;
  draw_text(c, "FILTER ENVELOPE", engraved(palette::LIGHT, 12, 16, 0.96f), 28, y);
  draw_text(c, "CUTOFF", engraved(palette::LIGHT, 13, 20, 0), 250, y);
  draw_text(c, "RES", engraved(palette::LIGHT, 11, 16, 0.88f), 360, y);
  draw_text(c, "RES", engraved(palette::BROWN, 11, 16, 0.88f), 410, y);
  y += 26;
  draw_text(c, "A low-pass filter opens as the envelope rises; drive adds", engraved(palette::BROWN, 11, 16, 0.44f), 28, y);
  y += 16;
  draw_text(c, "harmonics before the filter. Range 20 Hz \u2013 20 kHz, \u22126.0 dB.", engraved(palette::BROWN, 11, 16, 0.44f), 28, y);
  y += 24;
  draw_text(c, "PATTERN A \u00b7 STEP 12   \u00d73? 50% ~", engraved(palette::WARM, 12, 16, 0.96f), 28, y);
  y += 24;
  draw_text(c, ascii.substr(0, 48), engraved(palette::LIGHT, 13, 20, 0), 28, y);
  y += 20;
  draw_text(c, ascii.substr(48), engraved(palette::LIGHT, 13, 20, 0), 28, y);
  y += 20;
  draw_text(c, "\u00b0 \u00b1 \u00b5 \u00b7 \u00d7 \u2013 \u2014 \u2018 \u2019 \u201c \u201d \u2022 \u2026 \u2190 \u2191 \u2192 \u2193 \u2212 \u221e  (\u00e9 is not in the font)",
            engraved(palette::LIGHT, 13, 20, 0), 28, y);
  y += 26;
  draw_text(c, "size 10: 1/4 \u00d72? 75%", engraved(palette::BROWN, 10, 12, 0), 28, y);

  // Readout windows: glass with glowing lines.
  const float gy = 270;
  draw_box(c, body_recipe({10, gy, 370, gy + 84, 12, 0}));
  draw_box(c, screen_style({16, gy + 6, 364, gy + 78, 8, 0}));
  paint_char_cells(c, 15, 37, gy + 17, 20, 28);
  paint_char_cells(c, 15, 37, gy + 47, 13, 20);
  draw_text(c, "CUTOFF  1.20kHz", glowing(palette::LIGHT, 20, 28), 37, gy + 17);
  draw_text(c, "20 Hz \u2013 20 kHz", glowing(palette::READOUT_BLUE, 13, 20), 37, gy + 47);
  filter_box(c, {19, gy + 9, 361, gy + 75, 7, 0});
  paint_sheen(c, {19, gy + 9, 361, gy + 75, 7, 0});

  draw_box(c, body_recipe({390, gy, 690, gy + 84, 12, 0}));
  draw_box(c, screen_style({396, gy + 6, 684, gy + 78, 8, 0}));
  draw_text(c, "IDLE \u221e \u2190\u2191\u2192\u2193", glowing(palette::WARM, 20, 28), 417, gy + 17);
  draw_text(c, "\u2212 12.5 st \u00b1 0.5", glowing(palette::READOUT_BLUE, 13, 20), 417, gy + 47);
  draw_text(c, "15 NOTE VALUES", glowing(palette::LIGHT, 15, 22), 560, gy + 47);
}

const RegisterSheet text{{"text", 700, 370, palette::PLATE, paint_text}};

}  // namespace
}  // namespace drovmere::sheets
