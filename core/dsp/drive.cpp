#include "core/dsp/drive.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/dsp/effect_kernels.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numbers>

namespace drovmere {

namespace {

// Kaiser window shape: beta 8 puts the stop band near -80 dB, well below
// what the clipper's aliasing would otherwise leave.
constexpr double KAISER_BETA = 8.0;
// I0(KAISER_BETA), the window's value at its centre, so the window peaks at 1.
constexpr double KAISER_NORM = 427.56411572180474;
// Terms of the I0 power series; 40 is far past where the terms stop
// changing a double for arguments up to 8.
constexpr int BESSEL_TERMS = 40;

static_assert(DRIVE_BLOCK == EFFECT_BLOCK && UP_TAP_COUNT == DRIVE_UP_TAPS && DOWN_TAP_COUNT == DRIVE_DOWN_TAPS &&
                  UP_WINDOW - 1 == DRIVE_UP_BACK && HALF_BAND_TAPS / 2 >= DRIVE_EVEN_BACK,
              "the filter kernel's history lengths are the stage's");

// Pushes one oversampled value into a stage's decimator history.
inline void push_oversampled(DriveStage& stage, float y) noexcept {
  stage.down_pos = stage.down_pos == 0 ? HALF_BAND_TAPS - 1 : stage.down_pos - 1;
  stage.down_history[stage.down_pos] = y;
  stage.down_history[stage.down_pos + HALF_BAND_TAPS] = y;
}

}  // namespace

double bessel_i0(double x) noexcept {
  // Sum over k of ((x/2)^k / k!)^2.
  const double half = x / 2.0;
  double power = 1.0;      // (x/2)^k
  double factorial = 1.0;  // k!
  double sum = 0.0;
  for (int k = 0; k < BESSEL_TERMS; ++k) {
    const double term = power / factorial;
    sum += term * term;
    power *= half;
    factorial *= static_cast<double>(k + 1);
  }
  return sum;
}

HalfBandFilter half_band_taps() noexcept {
  HalfBandFilter h{};
  double sum = 0.0;
  for (std::size_t d = 0; d < HALF_BAND_TAPS; ++d) {
    const int n = static_cast<int>(d) - static_cast<int>(HALF_BAND_CENTRE);
    // Ideal half-band low-pass (cut-off at a quarter of the oversampled
    // rate): every other tap away from the centre is exactly 0.
    double ideal = 0.0;
    if (n == 0) {
      ideal = 0.5;
    } else if (n % 2 != 0) {
      const double np = static_cast<double>(n) * std::numbers::pi;
      ideal = std::sin(np / 2.0) / np;
    }
    const double t = 2.0 * static_cast<double>(d) / 94.0 - 1.0;
    const double w = bessel_i0(KAISER_BETA * std::sqrt(1.0 - t * t)) / KAISER_NORM;
    const double tap = ideal * w;
    h[d] = static_cast<float>(tap);
    sum += tap;
  }
  // Unity gain at DC.
  for (auto& tap : h) tap = static_cast<float>(static_cast<double>(tap) / sum);
  return h;
}

void design_half_band(DriveStage& stage) noexcept {
  const HalfBandFilter h = half_band_taps();
  for (std::size_t i = 0; i < UP_TAP_COUNT; ++i) stage.up_taps[i] = h[2 * i];
  stage.center_tap = h[HALF_BAND_CENTRE];
  std::size_t count = 0;
  for (std::size_t d = 0; d < HALF_BAND_TAPS; ++d) {
    if (h[d] == 0.0f) continue;  // a NaN tap counts as non-zero
    DROVMERE_CHECK(count < DOWN_TAP_COUNT);
    stage.down_taps[count] = h[d];
    stage.down_tap_index[count] = d;
    ++count;
  }
  DROVMERE_CHECK(count == DOWN_TAP_COUNT);
  // process_block relies on the half-band layout: the even offsets and the
  // centre.
  for (std::size_t j = 0; j < DOWN_TAP_COUNT; ++j) {
    DROVMERE_CHECK(stage.down_tap_index[j] == (j < 24 ? 2 * j : (j == 24 ? HALF_BAND_CENTRE : 2 * (j - 1))));
  }
  stage.reset();
}

DriveStage::DriveStage() noexcept { design_half_band(*this); }

void DriveStage::reset() noexcept {
  up_history.fill(0.0f);
  down_history.fill(0.0f);
  up_pos = 0;
  down_pos = 0;
  silent = true;
}

float DriveStage::process(float x, float amount) noexcept {
  DROVMERE_CHECK(up_pos < UP_WINDOW && down_pos < HALF_BAND_TAPS);
  // The factor 2 restores the level lost by inserting a zero between input
  // samples.
  const float v = flush_tiny(2.0f * x);
  silent = false;
  up_pos = up_pos == 0 ? UP_WINDOW - 1 : up_pos - 1;
  up_history[up_pos] = v;
  up_history[up_pos + UP_WINDOW] = v;

  const float k = 80.0f * amount;
  const float* window = up_history.data() + up_pos;  // newest first

  // Even oversampled value: the even taps over the input window.
  const float* taps = up_taps.data();
  float even = 0.0f;
  for (std::size_t i = 0; i < UP_TAP_COUNT; ++i) even += taps[i] * window[i];
  push_oversampled(*this, flush_tiny(drive_curve(even, k)));

  // Odd oversampled value: only the centre tap meets a non-zero input, the
  // input 23 samples back.
  const float odd = center_tap * window[23];
  push_oversampled(*this, flush_tiny(drive_curve(odd, k)));

  // Decimate: the filter evaluated at the odd (newest) oversampled value,
  // over the non-zero taps only.
  const float* recent = down_history.data() + down_pos;
  float y = 0.0f;
  for (std::size_t j = 0; j < DOWN_TAP_COUNT; ++j) y += down_taps[j] * recent[down_tap_index[j]];
  return flush_tiny(y);
}

void DriveStage::process_block(const float* in, const float* amount, float* out, std::size_t frames,
                               SimdBuild build) noexcept {
  DROVMERE_CHECK(frames <= DRIVE_BLOCK && up_pos < UP_WINDOW && down_pos < HALF_BAND_TAPS);
  // No samples, no change (the stereo drive asks for none when its channels
  // part at a block's first sample); the history rewrite below reaches one
  // input before the block's start and needs one.
  if (frames == 0) return;
  constexpr std::size_t B = DRIVE_BLOCK;
  // Linear histories, oldest first: inputs[UP_BACK + t] is the block's input
  // t (doubled and flushed), odds[ODD_BACK + t] and evens[EVEN_BACK + t] its
  // oversampled values; negative t reach into the stored histories, as far
  // as the filters look back and, for the evens, as far back as the
  // decimator's history keeps them. Entries past the block's end are
  // computed on and never used.
  constexpr std::size_t UP_BACK = DRIVE_UP_BACK;    // 47
  constexpr std::size_t ODD_BACK = DRIVE_ODD_BACK;  // the decimator's oldest odd value
  constexpr std::size_t EVEN_BACK = HALF_BAND_TAPS / 2;  // 47: the decimator's oldest even value
  std::uint32_t input_bits = 0;
  bool amounts_in_range = true;
  for (std::size_t t = 0; t < frames; ++t) {
    input_bits |= std::bit_cast<std::uint32_t>(flush_tiny(2.0f * in[t]));
    amounts_in_range = amounts_in_range & (amount[t] >= 0.0f) & (amount[t] <= 1.0f);
  }
  if (silent && input_bits == 0 && amounts_in_range) {
    // +0 everywhere: each sum of taps x +0 is +0, the curve of +0 at k >= 0
    // is +0, and so is every value stored. Only the positions move.
    std::fill_n(out, frames, 0.0f);
    up_pos = (up_pos + UP_WINDOW - frames % UP_WINDOW) % UP_WINDOW;
    down_pos = (down_pos + HALF_BAND_TAPS - (2 * frames) % HALF_BAND_TAPS) % HALF_BAND_TAPS;
    return;
  }

  // Every entry is written before it is read: the histories and the block's
  // inputs here, the oversampled values by the filters, and past a short
  // block's end zeros (computed on, never used).
  alignas(64) float inputs[UP_BACK + B];
  alignas(64) float odds[ODD_BACK + B];
  alignas(64) float evens[EVEN_BACK + B];
  alignas(64) float k[B];
  for (std::size_t t = 0; t < frames; ++t) {
    inputs[UP_BACK + t] = flush_tiny(2.0f * in[t]);
    k[t] = 80.0f * amount[t];
  }
  std::fill(inputs + UP_BACK + frames, inputs + UP_BACK + B, 0.0f);
  std::fill(k + frames, k + B, 0.0f);

  // The stored histories, newest first, into the linear ones. (Every copy
  // between the two orders has a fixed length and is unrolled: a loop
  // around one move per entry costs several times the moves.)
  const float* window = up_history.data() + up_pos;
#pragma GCC unroll 48
  for (std::size_t i = 0; i < UP_BACK; ++i) inputs[UP_BACK - 1 - i] = window[i];
  const float* recent = down_history.data() + down_pos;  // odd, even, odd, even, ...
#pragma GCC unroll 48
  for (std::size_t m = 0; m < ODD_BACK; ++m) odds[ODD_BACK - 1 - m] = recent[2 * m];
#pragma GCC unroll 48
  for (std::size_t m = 0; m < EVEN_BACK; ++m) evens[EVEN_BACK - 1 - m] = recent[2 * m + 1];

  // Both filters across the block's samples, in the engine's SIMD build.
  alignas(64) float result[B];
  DriveFilters filters{};
  filters.inputs = inputs;
  filters.k = k;
  filters.up_taps = up_taps.data();
  filters.center_tap = center_tap;
  filters.down_taps = down_taps.data();
  filters.evens = evens + (EVEN_BACK - DRIVE_EVEN_BACK);
  filters.odds = odds;
  filters.result = result;
  effect_kernels(build).drive_filters(filters);
  std::copy_n(result, frames, out);

  // The histories as process() leaves them, written as whole windows: the
  // newest 48 inputs and the newest 95 oversampled values, newest first,
  // from the new positions on; then each doubled half made whole again
  // from the part written.
  up_pos = (up_pos + UP_WINDOW - frames % UP_WINDOW) % UP_WINDOW;
  float* up = up_history.data();
  const float* newest_input = inputs + UP_BACK + frames - 1;
#pragma GCC unroll 48
  for (std::size_t i = 0; i < UP_WINDOW; ++i) up[up_pos + i] = newest_input[-static_cast<std::ptrdiff_t>(i)];
  std::copy_n(up + up_pos, UP_WINDOW - up_pos, up + up_pos + UP_WINDOW);
  std::copy_n(up + UP_WINDOW, up_pos, up);
  down_pos = (down_pos + HALF_BAND_TAPS - (2 * frames) % HALF_BAND_TAPS) % HALF_BAND_TAPS;
  float* down = down_history.data() + down_pos;
  const float* newest_odd = odds + ODD_BACK + frames - 1;
  const float* newest_even = evens + EVEN_BACK + frames - 1;
#pragma GCC unroll 48
  for (std::size_t m = 0; m <= HALF_BAND_TAPS / 2; ++m) down[2 * m] = newest_odd[-static_cast<std::ptrdiff_t>(m)];
#pragma GCC unroll 48
  for (std::size_t m = 0; m < HALF_BAND_TAPS / 2; ++m) down[2 * m + 1] = newest_even[-static_cast<std::ptrdiff_t>(m)];
  float* whole = down_history.data();
  std::copy_n(whole + down_pos, HALF_BAND_TAPS - down_pos, whole + down_pos + HALF_BAND_TAPS);
  std::copy_n(whole + HALF_BAND_TAPS, down_pos, whole);

  // A block of zeros may have emptied the histories.
  silent = false;
  if (input_bits == 0) {
    std::uint32_t stored = 0;
    for (const float h : up_history) stored |= std::bit_cast<std::uint32_t>(h);
    for (const float h : down_history) stored |= std::bit_cast<std::uint32_t>(h);
    silent = stored == 0;
  }
}

void Drive::reset() noexcept {
  drive_left.reset();
  drive_right.reset();
  drive_mono = true;
}

void Drive::process(float left_in, float right_in, float amount, float& left_out, float& right_out) noexcept {
  if (drive_mono && std::bit_cast<std::uint32_t>(left_in) != std::bit_cast<std::uint32_t>(right_in)) {
    // The right stage was skipped while mono; it continues from the left
    // stage's state, which is exactly what it would have held.
    drive_right.up_history = drive_left.up_history;
    drive_right.down_history = drive_left.down_history;
    drive_right.up_pos = drive_left.up_pos;
    drive_right.down_pos = drive_left.down_pos;
    drive_mono = false;
  }
  left_out = drive_left.process(left_in, amount);
  right_out = drive_mono ? left_out : drive_right.process(right_in, amount);
}

void Drive::process_block(float* left, float* right, const float* amount, std::size_t frames,
                          SimdBuild build) noexcept {
  std::size_t t0 = 0;  // where the two stages part (or part already)
  if (drive_mono) {
    while (t0 < frames && std::bit_cast<std::uint32_t>(left[t0]) == std::bit_cast<std::uint32_t>(right[t0])) ++t0;
    drive_left.process_block(left, amount, left, t0, build);
    std::copy_n(left, t0, right);
    if (t0 == frames) return;
    // As in process(): the right stage continues from the left one's state.
    drive_right.up_history = drive_left.up_history;
    drive_right.down_history = drive_left.down_history;
    drive_right.up_pos = drive_left.up_pos;
    drive_right.down_pos = drive_left.down_pos;
    drive_right.silent = drive_left.silent;
    drive_mono = false;
  }
  drive_left.process_block(left + t0, amount + t0, left + t0, frames - t0, build);
  drive_right.process_block(right + t0, amount + t0, right + t0, frames - t0, build);
}

void Drive::mono_check() noexcept {
  if (drive_mono) return;
  const DriveStage& l = drive_left;
  const DriveStage& r = drive_right;
  if (l.up_pos != r.up_pos || l.down_pos != r.down_pos) return;
  // Bit patterns, not float equality: 0 and -0 differ, and NaN equals
  // itself, so equal state really does give equal output.
  if (std::memcmp(l.up_history.data() + l.up_pos, r.up_history.data() + r.up_pos, UP_WINDOW * sizeof(float)) != 0) {
    return;
  }
  if (std::memcmp(l.down_history.data(), r.down_history.data(), HALF_BAND_TAPS * sizeof(float)) != 0) return;
  drive_mono = true;
}

}  // namespace drovmere
