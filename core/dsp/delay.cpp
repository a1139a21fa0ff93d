#include "core/dsp/delay.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/dsp/effect_kernels.hpp"
#include "core/dsp/sync_divisions.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace drovmere {
namespace {

// Beats per minute are held in thousandths; a beat of b beats at tempo t
// lasts b x 60000 / t seconds.
constexpr float MILLI_BPM_SECONDS = 60000.0f;

// x mod length for x below twice the length, without a division.
inline std::size_t wrap(std::size_t x, std::size_t length) noexcept { return x >= length ? x - length : x; }

// Reads `line` di + frac samples behind `write_pos` (already limited to
// 1..Ld-2), interpolating between the sample written di samples ago and the
// one before it, then writes feedback x delayed + input and advances
// the position. Returns the delayed value. Audio thread.
inline float delay_step(float* line, std::size_t length, std::size_t& write_pos,
                        std::size_t di, float frac, float input, float feedback, std::uint32_t& written) noexcept {
  DROVMERE_CHECK(write_pos < length);
  const std::size_t r = (length + write_pos - di) % length;
  const float a = line[r];
  const float b = line[(length + r - 1) % length];
  const float delayed = a + (b - a) * frac;
  const float v = flush_tiny(feedback * delayed + input);
  written |= std::bit_cast<std::uint32_t>(v);
  line[write_pos] = v;
  write_pos = write_pos + 1 == length ? 0 : write_pos + 1;
  return delayed;
}

}  // namespace

StereoDelay::StereoDelay(float rate) : sample_rate(rate) {
  // The engine never runs below 8000 Hz.
  DROVMERE_CHECK(rate >= 8000.0f && rate < 1.0e7f);
  // 1.5 s of line plus room for the interpolation neighbour and the
  // position arithmetic.
  const std::size_t length = static_cast<std::size_t>(1.5f * rate) + LINE_PADDING;
  line_left.assign(length, 0.0f);
  line_right.assign(length, 0.0f);
  quiet_writes = length;
}

void StereoDelay::reset(float delay_sync, float delay_time, std::uint32_t tempo) noexcept {
  std::fill(line_left.begin(), line_left.end(), 0.0f);
  std::fill(line_right.begin(), line_right.end(), 0.0f);
  write_pos_left = 0;
  write_pos_right = 0;
  quiet_writes = line_left.size();
  snap_time(delay_sync, delay_time, tempo);
  snap_pending = true;
}

void StereoDelay::snap_time(float delay_sync, float delay_time, std::uint32_t tempo) noexcept {
  const float target = target_samples(delay_sync, delay_time, tempo);
  if (!std::isfinite(target)) return;
  delay_samples_start = target;
  delay_samples_end = target;
}

float StereoDelay::target_samples(float delay_sync, float delay_time,
                                  std::uint32_t tempo) const noexcept {
  const std::uint32_t setting = saturate_cast<std::uint32_t>(delay_sync);
  float seconds = delay_time;
  if (setting != 0) {
    // The sequencer keeps the tempo at 20 BPM or more, so 0 does not arrive;
    // should it, it reads as the slowest tempo rather than a division by 0.
    const float milli_bpm = static_cast<float>(tempo == 0 ? 1 : tempo);
    seconds = sync_division_beats(setting) * MILLI_BPM_SECONDS / milli_bpm;
    seconds = std::clamp(seconds, MIN_SYNC_SECONDS, MAX_SYNC_SECONDS);
  }
  return seconds * sample_rate;
}

void StereoDelay::update_time(float delay_sync, float delay_time,
                              std::uint32_t tempo) noexcept {
  delay_samples_start = delay_samples_end;
  const float target = target_samples(delay_sync, delay_time, tempo);
  // Parameter values arrive prepared and finite; should one not be, the time
  // holds rather than turning the lines' read position into NaN.
  if (!std::isfinite(target)) return;
  if (snap_pending) {
    // Right after a reset the time starts where the settings put it, so a
    // patch applied at the first period does not glide in from the default.
    snap_pending = false;
    delay_samples_start = target;
    delay_samples_end = target;
    return;
  }
  const float step = std::clamp(target - delay_samples_end, -MAX_STEP_SAMPLES, MAX_STEP_SAMPLES);
  delay_samples_end += step;
}

StereoSample StereoDelay::process(StereoSample input, float delay_samples,
                                  float feedback) noexcept {
  const std::size_t length = line_left.size();
  // fmax/fmin ignore a NaN operand, so an undefined time reads as 1 sample
  // instead of reaching the integer conversion.
  const float d = std::fmin(std::fmax(delay_samples, 1.0f), static_cast<float>(length - 2));
  const std::size_t di = static_cast<std::size_t>(d);
  const float frac = d - static_cast<float>(di);
  std::uint32_t written = 0;
  StereoSample out;
  out.left = delay_step(line_left.data(), length, write_pos_left, di, frac, input.left,
                        feedback, written);
  out.right = delay_step(line_right.data(), length, write_pos_right, di, frac, input.right,
                         feedback, written);
  quiet_writes = written == 0 ? quiet_writes + 1 : 0;
  return out;
}

void StereoDelay::process_block(const float* in_left, const float* in_right, const float* delay_samples,
                                const float* feedback, StereoSample* out, std::size_t frames,
                                SimdBuild build) noexcept {
  const std::size_t length = line_left.size();
  if (quiet_writes >= length) {
    std::uint32_t input_bits = 0;
    bool finite = true;
    for (std::size_t t = 0; t < frames; ++t) {
      input_bits |= std::bit_cast<std::uint32_t>(in_left[t]) | std::bit_cast<std::uint32_t>(in_right[t]);
      finite = finite & std::isfinite(feedback[t]);
    }
    if (input_bits == 0 && finite) {
      // The read point lies inside the line whatever the time (it is
      // limited to 1..Ld-2), so every read is +0 and +0 + (+0 - +0) x frac
      // is +0.
      std::fill_n(out, frames, StereoSample{0.0f, 0.0f});
      write_pos_left = wrap(write_pos_left + frames, length);
      write_pos_right = wrap(write_pos_right + frames, length);
      quiet_writes += frames;
      return;
    }
  }
  if (frames == 0) return;

  // One delay time for the whole block (the same bits at every sample, as
  // while the time is not gliding): the limits, the whole samples and the
  // fraction are worked out once. When the time is at least the block's
  // length, no sample reads what the block writes (and every value the
  // block reads is read before the block would overwrite it: the limit
  // Ld - 2 keeps the read point behind the write point), so the block
  // reads its line values first and runs its samples side by side.
  const std::uint32_t time_bits = std::bit_cast<std::uint32_t>(delay_samples[0]);
  bool steady = true;
  for (std::size_t t = 1; t < frames; ++t) steady = steady & (std::bit_cast<std::uint32_t>(delay_samples[t]) == time_bits);
  const float d = std::fmin(std::fmax(delay_samples[0], 1.0f), static_cast<float>(length - 2));
  const std::size_t di = static_cast<std::size_t>(d);
  if (!steady || di < frames) {
    for (std::size_t t = 0; t < frames; ++t) {
      out[t] = process(StereoSample{in_left[t], in_right[t]}, delay_samples[t], feedback[t]);
    }
    return;
  }
  DROVMERE_CHECK(frames <= EFFECT_BLOCK && write_pos_left < length && write_pos_right < length);
  const EffectKernels& kernels = effect_kernels(build);
  alignas(64) float older[EFFECT_BLOCK + 1];
  alignas(64) float delayed[2][EFFECT_BLOCK];
  alignas(64) float written[EFFECT_BLOCK];
  std::uint32_t written_bits = 0;
  const struct {
    float* line;
    std::size_t* write_pos;
    const float* input;
  } channels[2] = {{line_left.data(), &write_pos_left, in_left}, {line_right.data(), &write_pos_right, in_right}};
  for (std::size_t c = 0; c < 2; ++c) {
    float* line = channels[c].line;
    std::size_t& write_pos = *channels[c].write_pos;
    // The values sample t reads, newer and older: line[w - di + t] and the
    // one before it, as older[t + 1] and older[t].
    const std::size_t from = wrap(write_pos + length - di - 1, length);
    const std::size_t first = std::min(frames + 1, length - from);
    std::copy_n(line + from, first, older);
    std::copy_n(line, frames + 1 - first, older + first);
    DelayRun run{};
    run.older = older;
    run.input = channels[c].input;
    run.feedback = feedback;
    run.fraction = d - static_cast<float>(di);
    run.delayed = delayed[c];
    run.written = written;
    run.frames = frames;
    written_bits |= kernels.delay_run(run);
    const std::size_t room = std::min(frames, length - write_pos);
    std::copy_n(written, room, line + write_pos);
    std::copy_n(written + room, frames - room, line);
    write_pos = wrap(write_pos + frames, length);
  }
  for (std::size_t t = 0; t < frames; ++t) out[t] = StereoSample{delayed[0][t], delayed[1][t]};
  // A block that wrote anything but +0 starts the count again (it may
  // undercount, which only delays the skipping).
  quiet_writes = written_bits == 0 ? quiet_writes + frames : 0;
}

}  // namespace drovmere
