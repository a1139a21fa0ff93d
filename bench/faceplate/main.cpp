// Writes the whole faceplate, tile by tile through the offline composer, as
// PNG pictures:
//
//   faceplate_pictures <folder> [--scales 1,1.5,2] [--workers N] [--tooltip]
//   faceplate_pictures --readme <file>
//   faceplate_pictures --hashes [--scales ...] [--workers N]
//
// The first form writes <folder>/faceplate-<scene>-x<scale>.png for the
// scenes "default" (the editor as it opens) and "eight-notes" (step 1
// holding eight notes); --tooltip adds the filter cutoff's tooltip card. The
// second writes the default scene at scale 1, the picture of the faceplate
// in the developers' documentation (docs/faceplate.png). The
// third prints a hash of every tile's bytes and of each whole picture (with
// the tooltip), one line each, so that a change meant to make the painters
// faster can be shown to change no byte: compare the lists before and after.

#include <chrono>
#include <cstdio>
#include <optional>
#include <functional>
#include <string_view>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/scale_list.hpp"
#include "bench/faceplate/scenes.hpp"
#include "plugin/face/paint/png_writer.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"

namespace {

using namespace drovmere;

int usage() {
  std::fprintf(stderr,
               "usage: faceplate_pictures <folder> [--scales 1,1.5,2] [--workers N] [--tooltip]\n"
               "       faceplate_pictures --readme <file>\n"
               "       faceplate_pictures --hashes [--scales 1,1.5,2] [--workers N]\n");
  return 2;
}

std::string scale_name(float scale) {
  std::ostringstream s;
  s << scale;
  return s.str();
}

// The view at rest, optionally with the cutoff knob's tooltip showing.
FaceplateView view_of(const PlateLayout& plate, float scale, bool tooltip) {
  FaceplateView view = resting_view(plate, scale);
  if (!tooltip) return view;
  for (std::size_t m = 0; m < plate.modules.size(); ++m) {
    for (std::size_t i = 0; i < plate.modules[m].face_controls.size(); ++i) {
      if (plate.modules[m].face_controls[i].id == "cutoff") view.tooltip = FaceplateView::Tooltip{m, i};
    }
  }
  return view;
}

// Composes and writes one picture; false (with a message) when it fails.
bool write_faceplate(const std::filesystem::path& file, const StripView& state, float scale, unsigned workers,
                     bool tooltip) {
  const auto start = std::chrono::steady_clock::now();
  const PlateLayout plate = layout_plate(state);
  const FaceplateImage image = compose_faceplate(plate, state, view_of(plate, scale, tooltip), scale, workers);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const std::string failure = write_png(file.string(), image.rgba, image.width, image.height);
  if (!failure.empty()) {
    std::fprintf(stderr, "faceplate_pictures: %s\n", failure.c_str());
    return false;
  }
  std::printf("%s (%u x %u, %.0f ms on %u workers)\n", file.c_str(), image.width, image.height, ms, workers);
  return true;
}

std::size_t bytes_hash(const std::vector<std::uint8_t>& bytes) {
  return std::hash<std::string_view>{}(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Prints "<scene> x<scale> <tile> <hash>" for every tile and "<scene>
// x<scale> picture <hash>" for the whole faceplate.
void print_hashes(const char* scene, const StripView& state, float scale, unsigned workers) {
  const PlateLayout plate = layout_plate(state);
  const FaceplateView view = view_of(plate, scale, true);
  const std::vector<TileJob> jobs = faceplate_jobs(plate, state, view, scale);
  const std::vector<TileImage> tiles = render_jobs(jobs, workers);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::printf("%s x%s %s %016zx\n", scene, scale_name(scale).c_str(), jobs[i].name.c_str(),
                bytes_hash(tiles[i].rgba));
  }
  const FaceplateImage image = place_tiles(tiles, plate.width, plate.height, scale, workers);
  std::printf("%s x%s picture %016zx\n", scene, scale_name(scale).c_str(), bytes_hash(image.rgba));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string first = argv[1];
  if (first == "--readme") {
    if (argc != 3) return usage();
    return write_faceplate(argv[2], scenes::default_state(), 1.0f, 8, false) ? 0 : 1;
  }
  const bool hashes = first == "--hashes";
  const std::filesystem::path folder = hashes ? std::filesystem::path() : std::filesystem::path(first);
  std::vector<float> scales{1.0f, 1.5f, 2.0f};
  unsigned workers = 8;
  bool tooltip = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--scales" && i + 1 < argc) {
      std::string bad;
      const std::optional<std::vector<float>> parsed = bench::parse_scales(argv[++i], 4.0f, bad);
      if (!parsed) {
        std::fprintf(stderr, "faceplate_pictures: %s is not a scale from above 0 to 4\n", bad.c_str());
        return 2;
      }
      scales = *parsed;
    } else if (arg == "--workers" && i + 1 < argc) {
      const long n = std::strtol(argv[++i], nullptr, 10);
      if (n < 1 || n > 64) {
        std::fprintf(stderr, "faceplate_pictures: --workers takes 1 to 64\n");
        return 2;
      }
      workers = static_cast<unsigned>(n);
    } else if (arg == "--tooltip") {
      tooltip = true;
    } else {
      return usage();
    }
  }
  const struct {
    const char* name;
    StripView state;
  } scenes_to_write[] = {{"default", scenes::default_state()}, {"eight-notes", scenes::eight_note_state()}};
  if (hashes) {
    for (const auto& scene : scenes_to_write) {
      for (const float scale : scales) print_hashes(scene.name, scene.state, scale, workers);
    }
    return 0;
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "faceplate_pictures: cannot make %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  for (const auto& scene : scenes_to_write) {
    for (const float scale : scales) {
      const std::filesystem::path file =
          folder / ("faceplate-" + std::string(scene.name) + "-x" + scale_name(scale) + ".png");
      if (!write_faceplate(file, scene.state, scale, workers, tooltip)) return 1;
    }
  }
  return 0;
}
