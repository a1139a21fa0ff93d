#include "core/dsp/drive.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"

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
  stage.reset();
}

DriveStage::DriveStage() noexcept { design_half_band(*this); }

void DriveStage::reset() noexcept {
  up_history.fill(0.0f);
  down_history.fill(0.0f);
  up_pos = 0;
  down_pos = 0;
}

float DriveStage::process(float x, float amount) noexcept {
  DROVMERE_CHECK(up_pos < UP_WINDOW && down_pos < HALF_BAND_TAPS);
  // The factor 2 restores the level lost by inserting a zero between input
  // samples.
  const float v = flush_tiny(2.0f * x);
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

void Drive::process_block(float* left, float* right, const float* amount, std::size_t frames) noexcept {
  for (std::size_t i = 0; i < frames; ++i) process(left[i], right[i], amount[i], left[i], right[i]);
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
