/*
 * Writes 8-bit PNG files through libpng's simplified write API. Each public overload checks or
 * prepares its input, then hands the bytes to write_image with the pixel format and channel count.
 * The canvas overload converts with canvas_to_rgba8 and un-premultiplies before writing. Every
 * call returns an empty string on success, else a sentence naming what failed.
 */
#include "plugin/face/paint/png_writer.hpp"

#include <png.h>

#include <cstring>
#include <vector>

#include "plugin/face/paint/compositing.hpp"

namespace drovmere {
namespace {

std::string write_image(const std::string& path, const std::uint8_t* data, std::uint32_t width, std::uint32_t height,
                        std::uint32_t format, std::uint32_t channels) {
  // A zero width or height is refused before libpng is asked to write anything.
  if (width == 0 || height == 0) return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                        " pixels has nothing to write";
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  // The stride is the bytes in one row: 4 per pixel for RGBA, 1 for gray.
  const auto stride = static_cast<png_int_32>(width * channels);
  if (png_image_write_to_file(&image, path.c_str(), 0, data, stride, nullptr) == 0) {
    // The message is copied out before png_image_free releases the image's resources.
    std::string why = image.message;
    png_image_free(&image);
    return "could not write " + path + ": " + why;
  }
  return {};
}

}  // namespace

std::string write_png(const std::string& path, std::span<const std::uint8_t> rgba, std::uint32_t width,
                      std::uint32_t height) {
  // Widening to std::size_t before multiplying keeps width × height × 4 from wrapping in 32 bits.
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4) {
    return "could not write " + path + ": " + std::to_string(rgba.size()) + " bytes are not " +
           std::to_string(width) + " x " + std::to_string(height) + " RGBA pixels";
  }
  return write_image(path, rgba.data(), width, height, PNG_FORMAT_RGBA, 4);
}

std::string write_png(const std::string& path, const Canvas& canvas) {
  std::vector<std::uint8_t> bytes = canvas_to_rgba8(canvas);
  // Each colour byte becomes c × 255 / a, rounded to nearest and capped at 255: at alpha 128, a
  // byte of 64 becomes (16320 + 64) / 128 = 128. Alpha 0 is skipped to avoid dividing by zero, and
  // alpha 255 because nothing would change.
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    const unsigned a = bytes[i + 3];
    if (a == 0 || a == 255) continue;
    for (std::size_t c = 0; c < 3; ++c) bytes[i + c] = static_cast<std::uint8_t>(std::min(255u, (bytes[i + c] * 255u + a / 2) / a));
  }
  return write_png(path, bytes, canvas.width, canvas.height);
}

std::string write_png(const std::string& path, const CoverageMask& mask) {
  // The mask's sizes are signed, so they are checked before the casts to unsigned.
  if (mask.width <= 0 || mask.height <= 0) return "an empty mask has nothing to write";
  return write_image(path, mask.bytes.data(), static_cast<std::uint32_t>(mask.width),
                     static_cast<std::uint32_t>(mask.height), PNG_FORMAT_GRAY, 1);
}

}  // namespace drovmere
