// libFuzzer target for the scan converter and the canvas painters. The input
// is read as a small program: a canvas size and scale, then path segments
// whose coordinates are either raw f32 bit patterns (NaN, infinities, huge
// values) or small fixed-point numbers that land on and around the canvas.
// Every path goes through fill_path (both fill rules and walks) and the mask
// through paint_layer; boxes go through box_mask, fill_ring and
// paint_in_layer. A broken expectation aborts, which the fuzzer reports with
// the input; the sanitizers report any bad access.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/face/paint/compositing.hpp"
#include "plugin/face/scan/fill_path.hpp"

namespace {

using namespace drovmere;

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "raster fuzz: %s\n", what);
    std::abort();
  }
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool empty() const { return pos_ >= size_; }
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  float raw_float() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(byte()) << (8 * i);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // A coordinate: mostly small values in 1/16 units around the canvas, now
  // and then a raw bit pattern.
  float coordinate() {
    const std::uint8_t mode = byte();
    if (mode < 16) return raw_float();
    const auto v = static_cast<std::int16_t>(byte() | (byte() << 8));
    return static_cast<float>(v) / 16.0f;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void check_mask(const CoverageMask& m) {
  require(m.width >= 0 && m.height >= 0, "negative mask size");
  require(m.bytes.size() == static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height),
          "mask bytes do not match its size");
  require((m.width <= 8192 && m.height <= 8192) || m.bytes.empty(), "mask beyond the size limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  const std::uint32_t w = in.byte() % 65, h = in.byte() % 65;
  const float scales[] = {1.0f, 1.5f, 2.0f, 0.0f, -1.0f, 1e-30f};
  const float scale = scales[in.byte() % 6];
  Canvas canvas(w, h, scale, in.coordinate(), in.coordinate(), in.byte() & 1);

  Path path;
  const std::size_t count = in.byte() % 24;
  for (std::size_t i = 0; i < count && !in.empty(); ++i) {
    const std::uint8_t kind = in.byte() % 3;
    const Point p0{in.coordinate(), in.coordinate()};
    const Point p1{in.coordinate(), in.coordinate()};
    if (kind == 0) {
      path.segments.push_back(PathSegment::line(p0, p1));
    } else {
      const Point p2{in.coordinate(), in.coordinate()};
      if (kind == 1) {
        path.segments.push_back(PathSegment::quad(p0, p1, p2));
      } else {
        const std::uint8_t wmode = in.byte();
        const float weight = wmode < 128 ? QUARTER_CIRCLE_WEIGHT : in.raw_float();
        path.segments.push_back(PathSegment::conic(p0, p1, p2, weight));
      }
    }
  }
  const std::uint8_t flags = in.byte();
  path.point_count = in.byte();
  path.convex = (flags & 1) != 0;
  path.non_zero = (flags & 2) != 0;
  if ((flags & 4) != 0) path.exact_rect = EdgeRect{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate()};

  const CoverageMask mask = fill_path(path);
  check_mask(mask);
  Path other = path;
  other.convex = !path.convex;
  const CoverageMask again = fill_path(other);
  check_mask(again);
  require(fill_path(path) == mask, "fill_path is not a pure function");

  FillLayer::Linear linear;
  linear.stops = {{in.coordinate(), {1, 0, 0, 1}}, {in.coordinate(), {0, 0, 1, 0.5f}}};
  linear.repeat = in.byte() & 1;
  linear.period = in.coordinate();
  linear.left = in.coordinate();
  linear.right = in.coordinate();
  linear.angle = in.coordinate();
  paint_layer(canvas, mask, FillLayer{linear}, (flags & 8) != 0 ? &again : nullptr);

  const RoundedBox outer{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(),
                         static_cast<std::uint8_t>(in.byte() & 1)};
  const RoundedBox inner{in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), 0};
  check_mask(box_mask(canvas, outer));
  fill_ring(canvas, outer, inner, {0.5f, 0.5f, 0.5f, 1});
  paint_in_layer(canvas, [&](Canvas& scratch) {
    require(scratch.width == canvas.width && scratch.height == canvas.height, "scratch canvas size");
    paint_layer(scratch, box_mask(scratch, inner), FillLayer{FillLayer::Solid{{1, 1, 1, 1}}});
  });
  require(canvas_to_rgba8(canvas).size() == static_cast<std::size_t>(w) * h * 4, "byte count");
  return 0;
}
