// The render loop. Work is done in segments: a segment starts at a control
// period boundary, a sequencer wake-up or the start of a call, and ends
// before the next of these (at most one control period). At its start the
// period's control work and the sequencer run as the one-sample-at-a-time
// order prescribes; then each stage runs over the whole segment in turn:
// the shared per-sample values, the voices into the dry bus, the drive, the
// delay, the reverb and the output stage. No stage feeds an earlier one
// within a sample, so stage by stage gives the samples of sample by sample.
//
// Audio thread; noexcept; nothing allocates.

#include <algorithm>

#include "core/base/numeric.hpp"
#include "core/dsp/output.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/voice_render.hpp"

namespace drovmere {

static_assert(SEGMENT_CAPACITY == CONTROL_PERIOD, "a segment never spans a control period boundary");
static_assert(SEGMENT_CAPACITY <= Reverb::BLOCK_CAPACITY, "the reverb takes a segment at once");
static_assert(SEGMENT_CAPACITY <= DRIVE_BLOCK && SEGMENT_CAPACITY <= OUTPUT_BLOCK_CAPACITY, "the drive and the output stage take a segment at once");

namespace {

// Full noise turns oscillator 1 down to 15 %.
constexpr float NOISE_DUCK = 0.85f;

// The effect chain's per-sample values over a segment (every entry written
// by the interpolation, those past the segment unused).
struct EffectValues {
  std::array<float, SEGMENT_CAPACITY> drive;
  std::array<float, SEGMENT_CAPACITY> feedback;
  std::array<float, SEGMENT_CAPACITY> delay_samples;
  std::array<float, SEGMENT_CAPACITY> delay_mix;
  std::array<float, SEGMENT_CAPACITY> reverb_mix;
  std::array<float, SEGMENT_CAPACITY> pan;
  std::array<float, SEGMENT_CAPACITY> volume;
};

}  // namespace

void Engine::control_period() noexcept {
  smoothing_step();
  delay.update_time(values_end[slot::DELAY_SYNC], values_end[slot::DELAY_TIME], sequencer_.state.tempo);
  compressor.update_period();
  drive.mono_check();
  update_voice_modulation();
}

void Engine::process(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  std::size_t done = 0;
  while (done < frames) {
    // 1. Control period: parameters, delay-time target, compressor
    //    smoothing, drive mono check, then the voices' modulation.
    if (clock % CONTROL_PERIOD == 0) control_period();
    // 2. Sequencer wake-up, after the period's modulation update. It runs
    //    only at the samples it planned; it may start and release voices and
    //    append note events.
    if (clock >= sequencer_.state.wake_time) wake_sequencer();
    // The segment runs to the next period boundary, the next wake-up or the
    // end of the buffers, whichever comes first.
    const std::uint64_t boundary = clock - clock % CONTROL_PERIOD + CONTROL_PERIOD;
    std::uint64_t end = std::min<std::uint64_t>(boundary, clock + (frames - done));
    end = std::min(end, std::max(sequencer_.state.wake_time, clock + 1));
    const auto n = static_cast<std::size_t>(end - clock);
    render_segment(left.data() + done, right.data() + done, n);
    done += n;
  }
  // The voices' records as the render leaves them, for whoever looks
  // between calls.
  store_voice_state(voice_lanes_, voices);
}

void Engine::render_segment(float* out_left, float* out_right, std::size_t n) noexcept {
  // 3. Per-sample values: the period fraction of each sample, and the values
  // interpolated at it. A segment lies within one period, so sample t's
  // fraction is (clock mod 32 + t) / 32. Every array is filled to its
  // capacity (the entries past the segment are not used): loops of a fixed
  // length run in vectors.
  std::array<float, SEGMENT_CAPACITY> fraction;
  const auto first = static_cast<std::size_t>(clock % CONTROL_PERIOD);
  for (std::size_t t = 0; t < SEGMENT_CAPACITY; ++t) {
    fraction[t] = static_cast<float>(first + t) / static_cast<float>(CONTROL_PERIOD);
  }
  // A value that holds over the period (end - start is +0 or -0) is the
  // same at every fraction f >= 0, (end - start) x f being that zero: it is
  // worked out once.
  const auto fill = [&](float start, float end, float* out) noexcept {
    if (end - start == 0.0f) {
      std::fill_n(out, SEGMENT_CAPACITY, lerp(start, end, fraction[0]));
      return;
    }
    for (std::size_t t = 0; t < SEGMENT_CAPACITY; ++t) out[t] = lerp(start, end, fraction[t]);
  };
  const auto interpolate = [&](std::size_t slot_index, float* out) noexcept {
    fill(values_start[slot_index], values_end[slot_index], out);
  };

  VoiceSegment& vs = voice_segment_;
  vs.voices = voices.data();
  vs.clock = clock;
  vs.frames = n;
  // The values only the voices read are left alone while no voice sounds.
  if (std::any_of(voices.begin(), voices.end(), [](const Voice& v) { return v.active; })) {
    vs.fs = fs;
    vs.sine = sine_table->data();
    vs.build = simd_build;
    vs.osc1_shape = osc1_shape;
    vs.osc2_shape = osc2_shape;
    vs.filter_type = filter_type;
    const EnvelopeSettings envelope =
        EnvelopeSettings::from_seconds(values_start[slot::ATTACK], values_start[slot::DECAY], 0.0f, fs);
    vs.attack_samples = envelope.attack_samples;
    vs.decay_samples = envelope.decay_samples;
    interpolate(slot::OSC2_LEVEL, vs.osc2_level);
    interpolate(slot::SUB_LEVEL, vs.sub_level);
    interpolate(slot::NOISE_LEVEL, vs.noise_level);
    vs.noise_off = std::all_of(vs.noise_level, vs.noise_level + n, [](float v) { return v == 0.0f; });
    for (std::size_t t = 0; t < SEGMENT_CAPACITY; ++t) vs.osc1_gain[t] = 1.0f - NOISE_DUCK * vs.noise_level[t];
    interpolate(slot::SUSTAIN, vs.sustain);
    const auto holds = [&](std::size_t slot_index) noexcept {
      return values_end[slot_index] - values_start[slot_index] == 0.0f;
    };
    vs.sustain_holds = holds(slot::SUSTAIN);
    vs.levels_hold = vs.sustain_holds && holds(slot::OSC2_LEVEL) && holds(slot::SUB_LEVEL) && holds(slot::NOISE_LEVEL);
    // The custom shape's weights, for an oscillator that plays it (every
    // shape past the four fixed ones does).
    if (osc1_shape > SHAPE_SQUARE || osc2_shape > SHAPE_SQUARE) {
      for (std::size_t h = 0; h < HARMONIC_COUNT; ++h) {
        float weight[SEGMENT_CAPACITY];
        fill(custom_weights_start[h], custom_weights_end[h], weight);
        for (std::size_t t = 0; t < SEGMENT_CAPACITY; ++t) vs.weights[t][h] = weight[t];
      }
    }
  }

  EffectValues fx;
  interpolate(slot::DRIVE, fx.drive.data());
  interpolate(slot::DELAY_FEEDBACK, fx.feedback.data());
  fill(delay.delay_samples_start, delay.delay_samples_end, fx.delay_samples.data());
  interpolate(slot::DELAY_MIX, fx.delay_mix.data());
  interpolate(slot::REVERB_MIX, fx.reverb_mix.data());
  interpolate(slot::PAN, fx.pan.data());
  interpolate(slot::VOLUME, fx.volume.data());

  // 4. Voices, in index order, summed into the dry bus.
  std::array<float, SEGMENT_CAPACITY> bus_left;
  std::array<float, SEGMENT_CAPACITY> bus_right;
  render_voices(voices, vs, voice_lanes_, lane_output_, bus_left.data(), bus_right.data());

  // 5. Drive: the oversampled soft clipper, in place.
  drive.process_block(bus_left.data(), bus_right.data(), fx.drive.data(), n, simd_build);

  // 6. Delay: both echo lines, at the interpolated delay time.
  std::array<StereoSample, SEGMENT_CAPACITY> delayed;
  delay.process_block(bus_left.data(), bus_right.data(), fx.delay_samples.data(), fx.feedback.data(), delayed.data(),
                      n, simd_build);

  // 7. Reverb: mono in (the mean of the driven pair), stereo tail out.
  std::array<float, SEGMENT_CAPACITY> tail_left;
  std::array<float, SEGMENT_CAPACITY> tail_right;
  reverb.process_block(bus_left.data(), bus_right.data(), tail_left.data(), tail_right.data(), n, simd_build);

  // 8. Output stage: dry + delay_mix x echo + reverb_mix x tail, the
  // look-ahead compressor, pan and volume x 0.65.
  const OutputBlock block{bus_left.data(),     bus_right.data(),        delayed.data(),
                          tail_left.data(),     tail_right.data(),       fx.delay_mix.data(),
                          fx.reverb_mix.data(), fx.pan.data(),           fx.volume.data()};
  output_block(compressor, block, PanSineTable(*sine_table), out_left, out_right, n);
  clock += n;
}

}  // namespace drovmere
