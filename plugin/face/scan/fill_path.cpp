#include "plugin/face/scan/fill_path.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "plugin/face/scan/fixed_point.hpp"
#include "plugin/face/scan/mask_builder.hpp"
#include "plugin/face/scan/row_coverage.hpp"
#include "plugin/face/scan/scan_edge.hpp"

namespace drovmere {
namespace {

// The edge array of one call: edges link each other by index, so it only
// ever grows at the end. The first LOCAL edges live on the stack, which is
// all a box, a lamp or a glyph needs; a longer path moves to the heap once.
class EdgeBuffer {
 public:
  EdgeBuffer() noexcept : data_(reinterpret_cast<ScanEdge*>(local_)) {}
  EdgeBuffer(const EdgeBuffer&) = delete;
  EdgeBuffer& operator=(const EdgeBuffer&) = delete;

  [[nodiscard]] std::int64_t size() const noexcept { return static_cast<std::int64_t>(size_); }
  [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
  [[nodiscard]] ScanEdge* data() noexcept { return data_; }
  ScanEdge& operator[](std::int64_t i) noexcept { return data_[i]; }
  const ScanEdge& operator[](std::int64_t i) const noexcept { return data_[i]; }
  ScanEdge& back() noexcept { return data_[size_ - 1]; }
  void pop_back() noexcept { --size_; }
  void push_back(const ScanEdge& e) {
    claim() = e;
    commit();
  }
  // The slot after the last edge, to be made in place (every field
  // assigned) and kept by commit().
  ScanEdge& claim() {
    if (size_ == capacity_) grow();
    return data_[size_];
  }
  void commit() noexcept { ++size_; }

 private:
  static constexpr std::size_t LOCAL = 96;
  void grow() {
    std::vector<ScanEdge> bigger(capacity_ * 2);
    std::copy(data_, data_ + size_, bigger.begin());
    heap_ = std::move(bigger);
    data_ = heap_.data();
    capacity_ = heap_.size();
  }

  // Raw storage: the edges in it come to life as they are assigned (an
  // aggregate of plain fields), so an unused slot costs nothing.
  alignas(ScanEdge) unsigned char local_[LOCAL * sizeof(ScanEdge)];
  std::vector<ScanEdge> heap_;
  ScanEdge* data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = LOCAL;
};
using Edges = EdgeBuffer;

// Masks at most 32 pixels wide whose rows, padded to 4 bytes, hold at most
// 1024 cells accumulate straight into the bytes; larger ones keep partial
// coverage in the 16-bit plane and write full spans directly.
constexpr std::int32_t SMALL_MASK_WIDTH = 32;
constexpr std::int64_t SMALL_MASK_CELLS = 1024;

constexpr std::uint8_t slice_alpha(std::int64_t h) noexcept {
  return static_cast<std::uint8_t>((h * 255 + 0x8000) >> 16);
}

// ---------------------------------------------------------------- edge list

void unlink(ScanEdge* e, std::int64_t i) noexcept {
  e[e[i].prev].next = e[i].next;
  e[e[i].next].prev = e[i].prev;
}

void insert_after(ScanEdge* e, std::int64_t i, std::int64_t p) noexcept {
  const std::int64_t n = e[p].next;
  e[i].prev = p;
  e[i].next = n;
  e[n].prev = i;
  e[p].next = i;
}

// Moves an edge to y: one whole pixel below its current y by adding the
// slope, anywhere else from its upper end.
void move_to(ScanEdge& e, std::int32_t y) noexcept {
  if (std::int64_t{y} == std::int64_t{e.y} + FIXED_ONE) {
    e.x = sat_add(e.x, e.slope);
  } else if (y != e.y) {
    e.x = clamp_i32(std::int64_t{e.upper_x} + ((std::int64_t{e.slope} * (std::int64_t{y} - e.upper_y)) >> 16));
  }
  e.y = y;
}

void add_quad(Edges& edges, Point p0, Point p1, Point p2) {
  std::array<QuadPoints, 2> monotonic;
  const int n = chop_quad_y(p0, p1, p2, monotonic);
  for (int i = 0; i < n; ++i) {
    if (make_quad_edge(edges.claim(), monotonic[i][0], monotonic[i][1], monotonic[i][2])) edges.commit();
  }
}

// Edges of the path moved by (-ox, -oy), whole pixels.
void build_edges(const Path& path, float ox, float oy, Edges& edges) {
  // 2^5 quadratics, the most conic_split_level asks for; raw storage, as
  // only the ones split_conic writes are read.
  alignas(QuadPoints) unsigned char conic_storage[32 * sizeof(QuadPoints)];
  auto* const conic_quads = reinterpret_cast<QuadPoints*>(conic_storage);
  const auto local = [ox, oy](Point p) { return Point{p.x - ox, p.y - oy}; };
  for (const PathSegment& s : path.segments) {
    const Point p0 = local(s.p0), p1 = local(s.p1);
    switch (s.kind) {
      case PathSegment::Kind::line: {
        ScanEdge& e = edges.claim();
        if (!make_line_edge(e, p0, p1)) break;
        if (e.slope == 0 && !edges.empty()) {
          const MergeResult r = merge_vertical(edges.back(), e, path.convex);
          if (r == MergeResult::merged) break;
          if (r == MergeResult::cancelled) {
            edges.pop_back();
            break;
          }
        }
        edges.commit();
        break;
      }
      case PathSegment::Kind::quad:
        add_quad(edges, p0, p1, local(s.p2));
        break;
      case PathSegment::Kind::conic: {
        const Point p2 = local(s.p2);
        const int k = conic_split_level(p0, p1, p2, s.weight);
        const QuadPoints* end = split_conic(p0, p1, p2, s.weight, k, conic_quads);
        for (const QuadPoints* q = conic_quads; q != end; ++q) add_quad(edges, (*q)[0], (*q)[1], (*q)[2]);
        break;
      }
    }
  }
}

// The order edges are walked in: ascending (upper_y, x, slope).
struct EdgeKey {
  std::int32_t upper_y, x, slope, index;
  friend bool operator<(const EdgeKey& a, const EdgeKey& c) noexcept {
    if (a.upper_y != c.upper_y) return a.upper_y < c.upper_y;
    if (a.x != c.x) return a.x < c.x;
    if (a.slope != c.slope) return a.slope < c.slope;
    return a.index < c.index;  // equal keys keep the order the edges were made in
  }
};

// Links edges [0, n) (n >= 1) in walking order, the first one's prev being
// `head` and the last one's next `tail`; the edges themselves stay where
// they are. Returns the first and the last edge. Sorting small keys with
// the index as the last tie-break gives exactly the order of a stable sort.
std::pair<std::int64_t, std::int64_t> link_sorted(ScanEdge* E, std::int64_t n, std::int64_t head,
                                                  std::int64_t tail) {
  constexpr std::int64_t LOCAL = 96;
  EdgeKey local[LOCAL];
  std::vector<EdgeKey> heap;
  EdgeKey* keys = local;
  if (n > LOCAL) {
    heap.resize(static_cast<std::size_t>(n));
    keys = heap.data();
  }
  for (std::int64_t i = 0; i < n; ++i) keys[i] = {E[i].upper_y, E[i].x, E[i].slope, static_cast<std::int32_t>(i)};
  if (n <= 32) {
    // Paths hand in their edges nearly in order: insertion sort, no set-up.
    for (std::int64_t i = 1; i < n; ++i) {
      const EdgeKey k = keys[i];
      std::int64_t j = i;
      for (; j > 0 && k < keys[j - 1]; --j) keys[j] = keys[j - 1];
      keys[j] = k;
    }
  } else {
    std::sort(keys, keys + n);
  }
  for (std::int64_t i = 0; i < n; ++i) {
    ScanEdge& e = E[keys[i].index];
    e.prev = i == 0 ? head : keys[i - 1].index;
    e.next = i == n - 1 ? tail : keys[i + 1].index;
  }
  return {keys[0].index, keys[n - 1].index};
}

// ------------------------------------------------------------ exact rectangle

std::uint8_t fraction_coverage(float v) noexcept {
  const float s = v * 255.0f;
  if (!(s > 0.0f)) return 0;  // also NaN
  if (s >= 255.0f) return 255;
  return static_cast<std::uint8_t>(s);
}

// Adds `value` at columns [x0, x1) of row y, clipped first so a rectangle
// tag far outside the mask costs nothing.
// (Only small masks take the shortcut, and they add straight into the bytes.)
void add_columns(MaskBuilder& b, std::int32_t y, std::int64_t x0, std::int64_t x1, std::uint8_t value) {
  row_coverage::add_run<false>(b, y, x0, x1, value);
}

void fill_exact_rect(MaskBuilder& b, const EdgeRect& r) {
  const std::int32_t x0 = saturate_cast<std::int32_t>(std::floor(r.left));
  const std::int32_t y0 = saturate_cast<std::int32_t>(std::floor(r.top));
  const std::int32_t x1 = saturate_cast<std::int32_t>(std::ceil(r.right));
  const std::int32_t y1 = saturate_cast<std::int32_t>(std::ceil(r.bottom));
  const std::int64_t rows = std::int64_t{y1} - y0;
  const float fl = (static_cast<float>(x0) + 1.0f) - r.left;
  const float fr = r.right - (static_cast<float>(x1) - 1.0f);
  const float ft = rows == 1 ? r.bottom - r.top : (static_cast<float>(y0) + 1.0f) - r.top;
  const float fb = r.bottom - (static_cast<float>(y1) - 1.0f);
  const std::int64_t last_col = std::int64_t{x1} - 1;

  const auto edge_row = [&](std::int32_t y, float f) {
    add_columns(b, y, x0, std::int64_t{x0} + 1, fraction_coverage(fl * f));
    add_columns(b, y, std::int64_t{x0} + 1, last_col, fraction_coverage(f));
    add_columns(b, y, last_col, last_col + 1, fraction_coverage(fr * f));
  };
  edge_row(y0, ft);
  if (rows < 2) return;
  if (rows >= 3) {
    row_coverage::cover_rect_run(b, x0, y0 + 1, clamp_i32(std::int64_t{x1} - x0 - 2), clamp_i32(rows - 2),
                                 fraction_coverage(fl), fraction_coverage(fr));
  }
  edge_row(y1 - 1, fb);
}

// --------------------------------------------------------------- convex walk

bool smooth1(const ScanEdge& e, const ScanEdge& n) noexcept {
  if (e.curve_count > 0) {
    return (sat_abs(e.qdx) >> 1) >= sat_abs(e.qddx) && (sat_abs(e.qdy) >> 1) >= sat_abs(e.qddy) &&
           (wrap_sub(e.qdy, e.qddy) >> e.curve_shift) >= FIXED_ONE;
  }
  return sat_abs(sat_sub(n.slope, e.slope)) <= FIXED_ONE && std::int64_t{n.lower_y} - n.upper_y >= FIXED_ONE;
}

// Whether the slice may run past the shorter edge's end to the next whole
// pixel: the edges that take over continue the shape smoothly.
bool is_smooth(const ScanEdge* E, const ScanEdge& lft, const ScanEdge& rgt, std::int64_t nxt,
               std::int64_t bottom_fixed) noexcept {
  if (E[nxt].upper_y >= bottom_fixed) return false;
  if (std::int64_t{lft.lower_y} + FIXED_ONE < rgt.lower_y) return smooth1(lft, E[nxt]);
  if (lft.lower_y > std::int64_t{rgt.lower_y} + FIXED_ONE) return smooth1(rgt, E[nxt]);
  std::int64_t nxt2 = E[nxt].next;
  if (nxt2 < 0 || E[nxt2].upper_y >= bottom_fixed) return false;
  if (E[nxt2].upper_x < E[nxt].upper_x) std::swap(nxt, nxt2);
  return smooth1(lft, E[nxt]) && smooth1(rgt, E[nxt2]);
}

// Both edges vertical between y and bot: whole columns and rows directly,
// the partial border pixels as adds.
template <bool ACCUM>
void vertical_block(MaskBuilder& b, std::int32_t lx, std::int32_t rx, std::int32_t y, std::int32_t bot) {
  const auto add = [&b](std::int32_t x, std::int32_t row, std::uint8_t v) {
    row_coverage::add_run<ACCUM>(b, row, x, std::int64_t{x} + 1, v);
  };
  const auto cov = [](std::int64_t v) { return static_cast<std::uint8_t>((v * 255 + 0x8000) >> 16); };
  const auto mul = [](std::int64_t a, std::int64_t c) { return (a * c) >> 16; };
  const std::int32_t full_left = ceil_pixel(lx), full_right = floor_pixel(rx);
  const std::int64_t partial_left = std::int64_t{full_left} * FIXED_ONE - lx;
  const std::int64_t partial_right = rx - std::int64_t{full_right} * FIXED_ONE;
  const std::int32_t full_top = ceil_pixel(y), full_bot = floor_pixel(bot);
  std::int64_t partial_top = std::int64_t{full_top} * FIXED_ONE - y;
  std::int64_t partial_bot = bot - std::int64_t{full_bot} * FIXED_ONE;
  if (full_top > full_bot) {  // the block lies within one pixel row
    partial_top = partial_top - (FIXED_ONE - partial_bot);
    partial_bot = 0;
  }
  if (full_right >= full_left) {
    const auto edge_row = [&](std::int32_t row, std::int64_t partial) {
      if (partial_left > 0) add(full_left - 1, row, cov(mul(partial_left, partial)));
      row_coverage::add_run<ACCUM>(b, row, full_left, full_right, cov(partial));
      if (partial_right > 0) add(full_right, row, cov(mul(partial_right, partial)));
    };
    if (partial_top > 0) edge_row(full_top - 1, partial_top);
    if (full_bot > full_top) {
      const std::uint8_t cl = cov(partial_left), cr = cov(partial_right);
      if (!(cl == 0 && cr == 0 && full_left == full_right)) {
        row_coverage::cover_rect_run(b, full_left - 1, full_top, full_right - full_left, full_bot - full_top, cl, cr);
      }
    }
    if (partial_bot > 0) edge_row(full_bot, partial_bot);
  } else {  // both edges inside column full_left - 1
    const std::int64_t width = std::int64_t{rx} - lx;
    if (width <= 0) return;
    if (partial_top > 0) add(full_left - 1, full_top - 1, cov(mul(partial_top, width)));
    if (full_bot > full_top) {
      const std::uint8_t v = cov(width);
      if (v != 0) {
        for (std::int32_t r = full_top; r < full_bot; ++r) row_coverage::direct_run(b, r, full_left - 1, full_left, v);
      }
    }
    if (partial_bot > 0) add(full_left - 1, full_bot, cov(mul(partial_bot, width)));
  }
}

// Rows of the slice between y and bot whose edges are straight, a whole
// pixel row at a time where possible. Positions handed to the row coverer
// are rounded to 1/16 pixel (0x800 added once, the low 12 bits cleared at
// every hand-over). On return lx, rx and y describe the slice's bottom.
template <bool ACCUM>
void trapezoid_rows(MaskBuilder& b, std::int32_t& lx, std::int32_t& rx, std::int32_t dl, std::int32_t dr,
                    std::int32_t& y, std::int32_t bot, std::int32_t l_inv, std::int32_t r_inv, std::int32_t lb,
                    std::int32_t rb) {
  const std::int32_t lb2 = lb + 0x800, rb2 = rb + 0x800;
  const auto advance = [&](std::int32_t x, std::int32_t d, std::int64_t h) {
    return std::clamp(clamp_i32(std::int64_t{x} + ((std::int64_t{d} * h) >> 16)), lb2, rb2);
  };
  const auto hand = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) & ~0xFFFu); };
  lx += 0x800;
  rx += 0x800;
  std::int32_t count = ceil_pixel(bot) - floor_pixel(y);
  if (count >= 2 && (y & 0xFFFF) != 0) {
    const std::int32_t ny = (y & ~0xFFFF) + FIXED_ONE;
    const std::int32_t h = ny - y;
    const std::int32_t nlx = advance(lx, dl, h), nrx = advance(rx, dr, h);
    row_coverage::cover_trapezoid_row<ACCUM>(b, y >> 16, hand(lx), hand(rx), hand(nlx), hand(nrx), l_inv, r_inv, slice_alpha(h), false);
    lx = nlx;
    rx = nrx;
    y = ny;
    --count;
  }
  while (count > 1) {
    const std::int32_t nlx = std::clamp(sat_add(lx, dl), lb2, rb2);
    const std::int32_t nrx = std::clamp(sat_add(rx, dr), lb2, rb2);
    row_coverage::cover_trapezoid_row<ACCUM>(b, y >> 16, hand(lx), hand(rx), hand(nlx), hand(nrx), l_inv, r_inv, 255, false);
    lx = nlx;
    rx = nrx;
    y += FIXED_ONE;
    --count;
  }
  const std::int32_t h = bot - y;
  const std::int32_t nlx = advance(lx, dl, h), nrx = advance(rx, dr, h);
  row_coverage::cover_trapezoid_row<ACCUM>(b, y >> 16, hand(lx), hand(rx), hand(nlx), hand(nrx), l_inv, r_inv, slice_alpha(h), false);
  lx = nlx - 0x800;
  rx = nrx - 0x800;
  y = bot;
}

// A single convex contour: exactly one left and one right edge at every
// height, taken from the sorted list as the previous ones end. `bottom` is
// the whole mask's end row: where a slice ends and whether it is smoothed
// depend on it, so a builder cut short above it (a clipped fill) takes the
// same decisions as the whole mask and holds the same bytes; the walk stops
// at the builder's end, below which nothing is written.
template <bool ACCUM>
void walk_convex(ScanEdge* E, std::int64_t head, MaskBuilder& b, std::int32_t lb, std::int32_t rb,
                 std::int32_t bottom_row) {
  const std::int64_t bottom = bottom_row;
  const std::int64_t bottom_fixed = bottom * FIXED_ONE;
  const std::int64_t builder_end = std::min<std::int64_t>(std::int64_t{b.top} + b.height, bottom);
  std::int64_t lft = E[head].next;
  std::int64_t rgt = E[lft].next;
  std::int64_t nxt = E[rgt].next;
  std::int32_t y = std::max(E[lft].upper_y, E[rgt].upper_y);
  for (;;) {
    // An edge whose piece ended at or above y gives way to its next piece,
    // or to the next edge; false when the walk ends there.
    bool changed;
    const auto take_next = [&](std::int64_t& side) {
      while (E[side].lower_y <= y) {
        changed = true;
        if (E[side].curve_count > 0 && step_quad_edge(E[side])) continue;
        if ((E[nxt].upper_y >> 16) >= bottom) return false;
        side = nxt;
        nxt = E[nxt].next;
      }
      return true;
    };
    do {
      changed = false;
      if (!take_next(lft) || !take_next(rgt)) return;
      if (changed) y = std::max({y, E[lft].upper_y, E[rgt].upper_y});
    } while (changed);
    if ((y >> 16) >= builder_end) return;

    move_to(E[lft], y);
    move_to(E[rgt], y);
    if (E[lft].x > E[rgt].x || (E[lft].x == E[rgt].x && E[lft].slope > E[rgt].slope)) std::swap(lft, rgt);
    ScanEdge& L = E[lft];
    ScanEdge& R = E[rgt];
    std::int64_t bot = std::min(L.lower_y, R.lower_y);
    if (is_smooth(E, L, R, nxt, bottom_fixed)) bot = (bot + 0xFFFF) & ~std::int64_t{0xFFFF};
    bot = std::min(bot, bottom_fixed);
    std::int32_t lx = std::clamp(L.x, lb, rb), rx = std::clamp(R.x, lb, rb);
    const std::int32_t dl = L.slope, dr = R.slope;
    if (dl == 0 && dr == 0) {
      vertical_block<ACCUM>(b, lx, rx, y, static_cast<std::int32_t>(bot));
      y = static_cast<std::int32_t>(bot);
    } else {
      trapezoid_rows<ACCUM>(b, lx, rx, dl, dr, y, static_cast<std::int32_t>(bot), L.inv_slope, R.inv_slope, lb, rb);
    }
    L.x = lx;
    R.x = rx;
    L.y = R.y = y;
  }
}

// -------------------------------------------------------------- general walk

// While it holds, the slice may share a pixel with a neighbouring span, so
// the row coverers must add rather than overwrite.
bool too_close(const ScanEdge* E, std::int64_t p, std::int64_t n, std::int32_t ny) noexcept {
  if (p < 0 || n < 0) return false;
  const std::int32_t abs_slope = static_cast<std::int32_t>(
      E[n].slope < 0 ? 0u - static_cast<std::uint32_t>(E[n].slope) : static_cast<std::uint32_t>(E[n].slope));
  return E[n].upper_y < ny && sat_add(E[p].x, FIXED_ONE) >= wrap_add(E[n].x, abs_slope);
}

// Whether p's next position lies right of f's: the two cross before then.
bool will_cross(const ScanEdge& p, const ScanEdge& f) noexcept {
  return wrap_add(p.x, p.slope) > wrap_add(f.x, f.slope);
}

// Sorts the edges that start at y into the active list by x and collects
// the next event heights into n_event.
void insert_new_edges(ScanEdge* E, std::int64_t i, std::int64_t head, std::int64_t tail, std::int32_t y,
                      std::int32_t& n_event) {
  if (E[i].upper_y > y) {
    n_event = std::min(n_event, E[i].upper_y);
    return;
  }
  std::int64_t f = i;
  if (E[E[i].prev].x <= E[i].x) {  // already in order
    for (; E[f].upper_y <= y; f = E[f].next) {
      const std::int64_t p = E[f].prev;
      if (p != head && will_cross(E[p], E[f])) n_event = y + 0x4000;
      if (E[f].lower_y > y) n_event = std::min(n_event, E[f].lower_y);
    }
  } else {
    std::int64_t start = E[i].prev;
    while (start != head && E[start].x > E[i].x) start = E[start].prev;
    while (E[f].upper_y <= y) {
      const std::int64_t successor = E[f].next;
      while (E[start].next != f && E[E[start].next].x < E[f].x) start = E[start].next;
      if (E[start].next != f) {
        unlink(E, f);
        insert_after(E, f, start);
      }
      const std::int64_t p = E[f].prev, n = E[f].next;
      if (p != head && will_cross(E[p], E[f])) n_event = y + 0x4000;
      if (n != tail && will_cross(E[f], E[n])) n_event = y + 0x4000;
      if (E[f].lower_y > y) n_event = std::min(n_event, E[f].lower_y);
      start = f;
      f = successor;
    }
  }
  n_event = std::min(n_event, E[f].upper_y);
}

// Any number of edges, either fill rule. Each step is a whole pixel row, or
// a half or quarter of one where an event (an edge's start or end, or a
// crossing) falls inside the row; events lie on quarter pixels.
template <bool ACCUM>
void walk_general(ScanEdge* E, std::int64_t head, std::int64_t tail, MaskBuilder& b, std::int32_t lb, std::int32_t rb,
                  bool non_zero, std::uint64_t point_count) {
  const std::int32_t w_mask = non_zero ? -1 : 1;
  E[head].x = E[head].upper_x = lb;
  E[tail].x = E[tail].upper_x = rb;
  // The crossing check adds quarter-pixel steps; it is skipped when the path
  // has more than two points per mask row.
  const bool check_cross = point_count <= 2 * static_cast<std::uint64_t>(b.height);
  const std::int64_t bottom_fixed = (std::int64_t{b.top} + b.height) * FIXED_ONE;

  std::int32_t y = std::max(clamp_i32(std::int64_t{b.top} * FIXED_ONE), E[E[head].next].upper_y);
  std::int32_t n_event = FIXED_MAX;
  for (std::int64_t i = E[head].next; i != tail; i = E[i].next) {
    ScanEdge& e = E[i];
    if (e.upper_y > y) {
      n_event = std::min(n_event, e.upper_y);
      break;
    }
    move_to(e, y);
    if (e.lower_y > y) n_event = std::min(n_event, e.lower_y);
  }

  for (;;) {
    std::int32_t ny = clamp_i32(std::min((std::int64_t{y >> 16} + 1) * FIXED_ONE, std::int64_t{n_event}));
    const std::int32_t d = wrap_sub(ny, y);
    int shift = 0;
    if ((d & 0x4000) != 0 || d <= 0) {  // a quarter pixel (d <= 0 cannot happen; it only guards the loop)
      shift = 2;
      ny = y + 0x4000;
    } else if ((d & 0x8000) != 0) {  // half a pixel
      shift = 1;
    }
    const std::uint8_t full_alpha = slice_alpha(std::int64_t{ny} - y);
    const std::int32_t row = y >> 16;
    n_event = FIXED_MAX;
    std::int32_t prev_x = E[head].x;
    std::int32_t w = 0;
    bool inside = false;
    std::int32_t left = lb;
    std::int32_t left_inv = 0;
    std::int64_t left_edge = head;
    std::int32_t prev_right = lb >> 16;

    std::int64_t i = E[head].next;
    while (E[i].upper_y <= y) {
      ScanEdge& e = E[i];
      w = wrap_add(w, e.winding);
      const bool now = (w & w_mask) != 0;
      if (now && !inside) {  // entering a span
        left = std::max(e.x, lb);
        left_inv = e.inv_slope;
        left_edge = i;
        e.y = ny;
        e.x = sat_add(e.x, e.slope >> shift);
      } else if (inside && !now) {  // leaving it
        const std::int32_t rite = std::min(e.x, rb);
        e.y = ny;
        e.x = sat_add(e.x, e.slope >> shift);
        const std::int32_t left_bottom = E[left_edge].x;
        const bool no_direct = full_alpha == 255 && (prev_right > (left >> 16) || prev_right > (left_bottom >> 16) ||
                                                     too_close(E, i, e.next, ny));
        row_coverage::cover_trapezoid_row<ACCUM>(b, row, left, rite, std::max(left_bottom, lb), std::min(e.x, rb), left_inv, e.inv_slope,
                            full_alpha, no_direct);
        prev_right = ceil_pixel(std::max(rite, e.x));
      } else {
        e.y = ny;
        e.x = sat_add(e.x, e.slope >> shift);
      }
      inside = now;
      const std::int64_t next = e.next;
      while (e.lower_y <= ny && e.curve_count > 0) {
        e.snapped_x = e.x;
        e.snapped_y = e.y;
        if (!step_quad_edge(e)) break;
      }
      if (e.lower_y > ny) {
        n_event = std::min(n_event, e.lower_y);
        if (e.x < prev_x) {  // e moved left past its neighbours: put it back in x order
          std::int64_t p = e.prev;
          while (p != head && E[p].x > e.x) p = E[p].prev;
          if (E[p].next != i) {
            unlink(E, i);
            insert_after(E, i, p);
          }
        } else {
          prev_x = e.x;
        }
        if (check_cross && e.prev != head && will_cross(E[e.prev], e)) n_event = ny + 0x4000;
      } else {
        unlink(E, i);
      }
      i = next;
    }
    if (inside) {  // the right edge was lost: the span runs to the right bound
      const bool no_direct = full_alpha == 255 && too_close(E, E[left_edge].prev, left_edge, ny);
      row_coverage::cover_trapezoid_row<ACCUM>(b, row, left, rb, std::max(E[left_edge].x, lb), rb, left_inv, 0, full_alpha, no_direct);
    }
    y = ny;
    if (y >= bottom_fixed) return;
    insert_new_edges(E, i, head, tail, y, n_event);
  }
}

// The part of the mask's rectangle that lies in the clip.
CoverageMask crop(CoverageMask mask, const PixelClip& clip) {
  const std::int32_t x0 = std::max(mask.left, clip.x0), y0 = std::max(mask.top, clip.y0);
  const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{mask.left} + mask.width, clip.x1));
  const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{mask.top} + mask.height, clip.y1));
  if (x0 >= x1 || y0 >= y1) return {};
  if (x0 == mask.left && y0 == mask.top && x1 - x0 == mask.width && y1 - y0 == mask.height) return mask;
  CoverageMask out;
  out.left = x0;
  out.top = y0;
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.bytes.resize(static_cast<std::size_t>(out.width) * out.height);
  for (std::int32_t y = y0; y < y1; ++y) {
    const std::uint8_t* from = mask.bytes.data() + (std::int64_t{y - mask.top} * mask.width + (x0 - mask.left));
    std::copy_n(from, out.width, out.bytes.data() + std::int64_t{y - y0} * out.width);
  }
  return out;
}

// fill_path, with the builder limited to the clip where that changes no
// byte: a convex path in accumulator mode. Its walk visits the rows from the
// path's top whatever the builder's rectangle, with the same horizontal
// bounds and the whole mask's bottom, and every write is clipped to the
// builder, so the bytes inside the clip are those of the whole mask. Other paths are filled whole (the
// general walk starts at the builder's top, and small masks bound their
// edges by the mask) and cropped by the caller.
CoverageMask fill_path_within(const Path& path, const PixelClip* clip) {
  if (path.segments.empty()) return {};

  // Bounds over every point, control points included; NaN is passed over.
  constexpr float inf = std::numeric_limits<float>::infinity();
  float min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  const auto include = [&](Point p) {
    if (!std::isnan(p.x)) {
      min_x = std::min(min_x, p.x);
      max_x = std::max(max_x, p.x);
    }
    if (!std::isnan(p.y)) {
      min_y = std::min(min_y, p.y);
      max_y = std::max(max_y, p.y);
    }
  };
  for (const PathSegment& s : path.segments) {
    include(s.p0);
    include(s.p1);
    if (s.kind != PathSegment::Kind::line) include(s.p2);
  }
  // The mask must fit the coordinate range; far beyond any canvas, and for
  // infinite coordinates, nothing is filled.
  // (Points that are all NaN leave min above max.)
  if (!(min_x >= -FILL_COORDINATE_LIMIT && max_x <= FILL_COORDINATE_LIMIT && min_y >= -FILL_COORDINATE_LIMIT &&
        max_y <= FILL_COORDINATE_LIMIT && min_x <= max_x && min_y <= max_y)) {
    return {};
  }
  const std::int32_t left = saturate_cast<std::int32_t>(std::floor(min_x));
  const std::int32_t top = saturate_cast<std::int32_t>(std::floor(min_y));
  const std::int32_t right = saturate_cast<std::int32_t>(std::ceil(max_x));
  const std::int32_t bottom = saturate_cast<std::int32_t>(std::ceil(max_y));
  const std::int32_t width = right - left;
  const std::int32_t height = bottom - top;
  if (width <= 0 || height <= 0) return {};

  // The path is converted relative to the mask's top-left pixel corner, so
  // every fixed-point position is exact (the formats wrap beyond 8192
  // pixels) and truncation toward zero never meets a negative coordinate. A
  // path moved by whole pixels therefore gives the same bytes. (The moves
  // are exact in f32: the corner is an integer within the path's range.)
  const auto fx = static_cast<float>(left), fy = static_cast<float>(top);
  if (!(max_x - fx < FILL_LIMIT_PX && max_y - fy < FILL_LIMIT_PX)) return {};

  const bool small = width <= SMALL_MASK_WIDTH && std::int64_t{(width + 3) & ~3} * height <= SMALL_MASK_CELLS;
  std::int32_t bx = 0, by = 0, bw = width, bh = height;
  if (clip != nullptr && !small && path.convex) {
    // The clip in the mask's own pixels, limited to the mask.
    bx = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{clip->x0} - left, 0, width));
    by = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{clip->y0} - top, 0, height));
    const auto bx1 = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{clip->x1} - left, bx, width));
    const auto by1 = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{clip->y1} - top, by, height));
    bw = bx1 - bx;
    bh = by1 - by;
    if (bw == 0 || bh == 0) return {};
  }
  MaskBuilder b(bx, by, bw, bh, !small);
  const auto finish = [&]() {
    CoverageMask mask = finish_accumulator(std::move(b));
    mask.left = left + bx;
    mask.top = top + by;
    return mask;
  };

  if (small && path.exact_rect && width >= 3) {
    const EdgeRect& r = *path.exact_rect;
    fill_exact_rect(b, EdgeRect{r.left - fx, r.top - fy, r.right - fx, r.bottom - fy});
    return finish();
  }

  Edges E;
  build_edges(path, fx, fy, E);
  if ((path.convex && E.size() < 2) || E.empty()) return finish();

  // The edges in ascending (upper_y, x, slope), ties in the order they were
  // made (a stable sort); the edges stay where they are and are linked in
  // that order between two sentinels.
  const std::int64_t n = E.size();
  const std::int64_t head = n, tail = n + 1;
  const auto [first, last] = link_sorted(E.data(), n, head, tail);
  ScanEdge h;
  h.x = h.upper_x = FIXED_MIN;
  h.upper_y = h.lower_y = FIXED_MIN;
  h.inv_slope = FIXED_MAX;
  h.winding = 1;
  h.next = first;
  ScanEdge t;
  t.x = t.upper_x = t.upper_y = t.lower_y = t.inv_slope = FIXED_MAX;
  t.winding = 1;
  t.prev = last;
  E.push_back(h);
  E.push_back(t);

  // Horizontal clip bounds: the mask in 8-bit mode; in accumulator mode the
  // full position range (writes outside the mask are dropped anyway).
  const std::int32_t lb = small ? 0 : -8192 * FIXED_ONE;
  const std::int32_t rb = small ? width * FIXED_ONE : 8192 * FIXED_ONE;
  if (path.convex) {
    if (small) {
      walk_convex<false>(E.data(), head, b, lb, rb, height);
    } else {
      walk_convex<true>(E.data(), head, b, lb, rb, height);
    }
  } else if (small) {
    walk_general<false>(E.data(), head, tail, b, lb, rb, path.non_zero, path.point_count);
  } else {
    walk_general<true>(E.data(), head, tail, b, lb, rb, path.non_zero, path.point_count);
  }
  return finish();
}

}  // namespace

CoverageMask fill_path(const Path& path) { return fill_path_within(path, nullptr); }

CoverageMask fill_path(const Path& path, const PixelClip& clip) {
  if (!(clip.x0 < clip.x1 && clip.y0 < clip.y1)) return {};
  return crop(fill_path_within(path, &clip), clip);
}

}  // namespace drovmere
