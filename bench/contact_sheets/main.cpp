// Writes the contact sheets into a folder:
//
//   contact_sheets <folder> [--scales 1,1.5,2] [--only <name>]...
//
// Every registered sheet is painted at each scale (pixels per plate unit) on a
// snapping canvas, as the faceplate's tiles are, and written as
// <folder>/<name>-x<scale>.png.

#include <cstdio>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scale_list.hpp"
#include "bench/contact_sheets/sheet.hpp"
#include "plugin/face/paint/palette.hpp"
#include "plugin/face/paint/png_writer.hpp"

namespace drovmere::sheets {

std::vector<ContactSheet>& registered_sheets() {
  static std::vector<ContactSheet> sheets;
  return sheets;
}

void caption(Canvas& canvas, const std::string& text, float x, float y, bool on_light) {
  if (on_light) {
    draw_text(canvas, text, {{}, {0.1f, 0.1f, 0.1f, 1}, 11, 16, 0}, x, y);
  } else {
    draw_text(canvas, text, {engraved_shadows(), palette::BROWN, 11, 16, 0.44f}, x, y);
  }
}

}  // namespace drovmere::sheets

namespace {

int usage() {
  std::fprintf(stderr, "usage: contact_sheets <folder> [--scales 1,1.5,2] [--only <name>]...\n");
  return 2;
}

std::string scale_name(float scale) {
  std::ostringstream s;
  s << scale;
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace drovmere;
  if (argc < 2) return usage();
  const std::filesystem::path folder = argv[1];
  std::vector<float> scales{1.0f, 1.5f, 2.0f};
  std::set<std::string> only;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scales" && i + 1 < argc) {
      std::string bad;
      const std::optional<std::vector<float>> parsed = bench::parse_scales(argv[++i], 8.0f, bad);
      if (!parsed) {
        std::fprintf(stderr, "contact_sheets: %s is not a scale from above 0 to 8\n", bad.c_str());
        return 2;
      }
      scales = *parsed;
    } else if (arg == "--only" && i + 1 < argc) {
      only.insert(argv[++i]);
    } else {
      return usage();
    }
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "contact_sheets: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  int written = 0;
  for (const sheets::ContactSheet& sheet : sheets::registered_sheets()) {
    if (!only.empty() && only.count(sheet.name) == 0) continue;
    for (const float scale : scales) {
      Canvas canvas(static_cast<std::uint32_t>(sheet.width * scale), static_cast<std::uint32_t>(sheet.height * scale),
                    scale);
      for (Rgba& p : canvas.pixels) p = premultiply(sheet.background);
      sheet.paint(canvas);
      const std::filesystem::path file = folder / (sheet.name + "-x" + scale_name(scale) + ".png");
      const std::string failure = write_png(file.string(), canvas);
      if (!failure.empty()) {
        std::fprintf(stderr, "contact_sheets: %s\n", failure.c_str());
        return 1;
      }
      std::printf("%s (%u x %u)\n", file.c_str(), canvas.width, canvas.height);
      ++written;
    }
  }
  if (written == 0) {
    std::fprintf(stderr, "contact_sheets: no sheet matched\n");
    return 1;
  }
  return 0;
}
