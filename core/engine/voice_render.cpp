/*
 * Renders the active voices through the lane kernels and keeps the lanes in step with the voice
 * records between calls. render_voices loads the voices into lanes only when the lanes were let
 * go, then refreshes the period values of stale voices and each lane's position, runs the widest
 * kernel the processor allows, and marks the records as lagging. The lanes persist while
 * holds_voices is set; voices_behind says the state rows are newer than the records, and
 * stale_voices says which voices' period values to reload. Once any lane stops sounding, the lanes
 * are released, so the next call reloads them.
 */
#include "core/engine/voice_render.hpp"

#include <algorithm>

#include "core/base/check.hpp"
#include "core/engine/voice_lanes.hpp"

namespace drovmere {

namespace {

// Longest stretch (in samples) a lane's position in its period may span:
// beyond 2^24 the conversion to float would no longer be exact. A voice's
// period never spans more than one control period.
constexpr std::uint64_t EXACT_SPAN = std::uint64_t{1} << 24;

// Takes the active voices into lanes, in voice order, with their state.
void load_voices(VoiceLanes& lanes, std::span<const Voice> voices) noexcept {
  // Only active voices take a lane, so lanes follow voice order without gaps: active voices 0, 3
  // and 5 get lanes 0, 1 and 2, and lane_of_voice[3] is 1. Every other voice keeps -1.
  std::size_t count = 0;
  lanes.lane_of_voice.fill(-1);
  for (std::size_t i = 0; i < voices.size(); ++i) {
    const Voice& v = voices[i];
    if (!v.active) continue;
    DROVMERE_CHECK(count < LANE_CAPACITY);
    const std::size_t l = count++;
    lanes.voice[l] = static_cast<std::uint8_t>(i);
    lanes.lane_of_voice[i] = static_cast<std::int8_t>(l);
    lanes.alive.v[l] = -1;
    for (std::size_t c = 0; c < MAX_UNISON; ++c) {
      lanes.osc1_phase[c].v[l] = v.osc1_phases[c];
      lanes.osc2_phase[c].v[l] = v.osc2_phases[c];
    }
    lanes.sub_phase.v[l] = v.sub_phase;
    lanes.fm_phase.v[l] = v.fm_phase;
    lanes.noise_state.v[l] = v.noise_state;
    lanes.noise_count.v[l] = v.noise_count;
    // Only the left filter's coefficients are loaded. store_lane copies them to the right filter
    // of a unison voice.
    lanes.a1.v[l] = v.svf_left.a1;
    lanes.a2.v[l] = v.svf_left.a2;
    lanes.a3.v[l] = v.svf_left.a3;
    lanes.k.v[l] = v.svf_left.k;
    lanes.cutoff_bits.v[l] = v.filter_cutoff_bits;
    lanes.q_bits.v[l] = v.filter_q_bits;
    lanes.left_ic1.v[l] = v.svf_left.ic1eq;
    lanes.left_ic2.v[l] = v.svf_left.ic2eq;
    lanes.right_ic1.v[l] = v.svf_right.ic1eq;
    lanes.right_ic2.v[l] = v.svf_right.ic2eq;
    lanes.level.v[l] = v.envelope.level;
    lanes.stage.v[l] = static_cast<std::int32_t>(v.envelope.stage);
  }
  lanes.count = count;
  // Fillers past count are marked not alive, so they render nothing.
  for (std::size_t l = count; l < LANE_CAPACITY; ++l) lanes.alive.v[l] = 0;
  lanes.holds_voices = true;
  lanes.voices_behind = false;
  // A fresh load reloads every lane's period values.
  lanes.stale_voices = ~0u;
}

// The lanes' period values: snapshots, unison tables, envelope steps; for
// the voices whose values changed (all of them when the envelope's settings
// did).
void load_period_values(VoiceLanes& lanes, std::span<const Voice> voices, const VoiceSegment& segment) noexcept {
  // Bit patterns are compared, so any change at all counts. loaded_fs starts at 0.0f, so the first
  // call with fs 48000 marks every voice stale.
  if (std::bit_cast<std::uint32_t>(segment.attack_samples) != std::bit_cast<std::uint32_t>(lanes.loaded_attack_samples) ||
      std::bit_cast<std::uint32_t>(segment.fs) != std::bit_cast<std::uint32_t>(lanes.loaded_fs)) {
    lanes.stale_voices = ~0u;
    lanes.loaded_attack_samples = segment.attack_samples;
    lanes.loaded_fs = segment.fs;
  }
  for (std::size_t l = 0; l < lanes.count; ++l) {
    // The stale bit is indexed by voice, not by lane.
    if ((lanes.stale_voices >> lanes.voice[l] & 1u) == 0) continue;
    const Voice& v = voices[lanes.voice[l]];
    // The span must be positive and below 2^24 so its float is exact. A 32-sample period gives
    // 32.0f.
    DROVMERE_CHECK(v.period_end > v.period_start && v.period_end - v.period_start < EXACT_SPAN);
    lanes.period_length.v[l] = static_cast<float>(v.period_end - v.period_start);
    const VoiceMod& s = v.mod_start;
    const VoiceMod& e = v.mod_end;
    const float starts[MOD_FIELD_COUNT] = {s.osc1_step, s.osc2_step, s.sub_step, s.fm_step,  s.fm_depth,
                                           s.amp,       s.cutoff,    s.filter_q, s.osc_mix,  s.pan_left,
                                           s.pan_right};
    const float ends[MOD_FIELD_COUNT] = {e.osc1_step, e.osc2_step, e.sub_step, e.fm_step, e.fm_depth, e.amp,
                                         e.cutoff,    e.filter_q,  e.osc_mix,  e.pan_left, e.pan_right};
    for (std::size_t f = 0; f < MOD_FIELD_COUNT; ++f) {
      lanes.mod_start[f].v[l] = starts[f];
      lanes.mod_delta[f].v[l] = ends[f] - starts[f];
    }
    lanes.copies.v[l] = v.unison_count;
    // Unison rows are written only for two or more copies. A single-copy lane keeps whatever was
    // in them.
    if (v.unison_count >= 2) {
      for (std::size_t c = 0; c < v.unison_count && c < MAX_UNISON; ++c) {
        lanes.ratio_start[c].v[l] = v.unison_start.ratio[c];
        lanes.ratio_delta[c].v[l] = v.unison_end.ratio[c] - v.unison_start.ratio[c];
        lanes.left_start[c].v[l] = v.unison_start.left[c];
        lanes.left_delta[c].v[l] = v.unison_end.left[c] - v.unison_start.left[c];
        lanes.right_start[c].v[l] = v.unison_start.right[c];
        lanes.right_delta[c].v[l] = v.unison_end.right[c] - v.unison_start.right[c];
      }
    }
    lanes.noise_seed.v[l] = noise_seed(v.note);
    lanes.peak.v[l] = v.envelope.peak;
    lanes.release_step.v[l] = v.envelope.release_step;
    // For example, peak 1.0 over 720 attack samples gives a step of 1/720 per sample.
    lanes.attack_step.v[l] = v.envelope.peak / segment.attack_samples;
    lanes.sustain_slew.v[l] = v.envelope.peak / (SUSTAIN_SLEW_S * segment.fs);
  }
  // Every lane is now current, so the next call reloads only voices whose bits are set again.
  lanes.stale_voices = 0;
}

// Each lane's position in its period at the segment's first sample.
void load_positions(VoiceLanes& lanes, std::span<const Voice> voices, const VoiceSegment& segment) noexcept {
  for (std::size_t l = 0; l < lanes.count; ++l) {
    const Voice& v = voices[lanes.voice[l]];
    // The offset is non-negative and below 2^24, so it fits the int32 row.
    DROVMERE_CHECK(segment.clock >= v.period_start && segment.clock - v.period_start < EXACT_SPAN);
    lanes.period_offset.v[l] = static_cast<std::int32_t>(segment.clock - v.period_start);
  }
}

}  // namespace

void store_lane(const VoiceLanes& lanes, std::size_t l, Voice* voices) noexcept {
  Voice& v = voices[lanes.voice[l]];
  for (std::size_t c = 0; c < MAX_UNISON; ++c) {
    v.osc1_phases[c] = lanes.osc1_phase[c].v[l];
    v.osc2_phases[c] = lanes.osc2_phase[c].v[l];
  }
  v.sub_phase = lanes.sub_phase.v[l];
  v.fm_phase = lanes.fm_phase.v[l];
  v.noise_state = lanes.noise_state.v[l];
  v.noise_count = lanes.noise_count.v[l];
  v.svf_left.a1 = lanes.a1.v[l];
  v.svf_left.a2 = lanes.a2.v[l];
  v.svf_left.a3 = lanes.a3.v[l];
  v.svf_left.k = lanes.k.v[l];
  v.filter_cutoff_bits = lanes.cutoff_bits.v[l];
  v.filter_q_bits = lanes.q_bits.v[l];
  v.svf_left.ic1eq = lanes.left_ic1.v[l];
  v.svf_left.ic2eq = lanes.left_ic2.v[l];
  // A voice with fewer than two copies keeps its own right-filter record untouched.
  if (v.unison_count >= 2) {
    // The right filter of a unison voice runs on the left one's coefficients.
    svf_copy_coefficients(v.svf_left, v.svf_right);
    v.svf_right.ic1eq = lanes.right_ic1.v[l];
    v.svf_right.ic2eq = lanes.right_ic2.v[l];
  }
  v.envelope.level = lanes.level.v[l];
  v.envelope.stage = static_cast<EnvelopeStage>(lanes.stage.v[l]);
  // A lane whose release ended has alive 0, which clears the voice's active flag.
  v.active = lanes.alive.v[l] != 0;
}

void store_voice_state(VoiceLanes& lanes, std::span<Voice> voices) noexcept {
  // Nothing is rendered between stores, so there is nothing to copy.
  if (!lanes.voices_behind) return;
  for (std::size_t l = 0; l < lanes.count; ++l) {
    // Dead lanes were already stored by the kernel when their release ended, so they are skipped.
    if (lanes.alive.v[l] != 0) store_lane(lanes, l, voices.data());
  }
  lanes.voices_behind = false;
}

void release_lanes(VoiceLanes& lanes, std::span<Voice> voices) noexcept {
  store_voice_state(lanes, voices);
  lanes.holds_voices = false;
}

float voice_level(const VoiceLanes& lanes, std::span<const Voice> voices, std::size_t index) noexcept {
  const std::int8_t l = lanes.lane_of_voice[index];
  // While the records lag, a voice with a lane reads its level from the lane row. A voice without
  // a lane (-1), or any voice when nothing lags, reads its own record.
  return lanes.voices_behind && l >= 0 ? lanes.level.v[l] : voices[index].envelope.level;
}

void render_voices(std::span<Voice> voices, const VoiceSegment& segment, VoiceLanes& lanes, LaneOutput& out,
                   float* bus_left, float* bus_right) noexcept {
  // Lanes kept from the last call already hold the voices and their state.
  if (!lanes.holds_voices) load_voices(lanes, voices);
  // With no active voice, the bus is zeroed for the segment's frames.
  if (lanes.count == 0) {
    std::fill_n(bus_left, segment.frames, 0.0f);
    std::fill_n(bus_right, segment.frames, 0.0f);
    return;
  }
  load_period_values(lanes, voices, segment);
  load_positions(lanes, voices, segment);

  // Each case falls through to the next narrower build when its own is unavailable. AVX-512
  // requested on an AVX2-only processor runs the AVX2 kernel.
  switch (segment.build) {
    case SimdBuild::avx512:
      if (simd_build_available(SimdBuild::avx512)) {
        render_lanes_avx512(lanes, segment, out, bus_left, bus_right);
        break;
      }
      [[fallthrough]];
    case SimdBuild::avx2:
      if (simd_build_available(SimdBuild::avx2)) {
        render_lanes_avx2(lanes, segment, out, bus_left, bus_right);
        break;
      }
      [[fallthrough]];
    default:
      render_lanes_baseline(lanes, segment, out, bus_left, bus_right);
      break;
  }
  // The state rows have now advanced past the voices' records.
  lanes.voices_behind = true;
  // A voice whose release ended was stored and made idle at once; with the
  // set of voices changed, the others are stored and the lanes let go.
  for (std::size_t l = 0; l < lanes.count; ++l) {
    // A dead lane means the set of voices changed. The remaining lanes are stored and let go, and
    // the next call loads afresh.
    if (lanes.alive.v[l] == 0) {
      release_lanes(lanes, voices);
      break;
    }
  }
}

}  // namespace drovmere
