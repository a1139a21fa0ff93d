#pragma once
// The fixed table of the synthesiser's 77 sound parameters. The row index is
// the parameter index used everywhere: engine slots and event queues, patch
// value arrays, link messages and the host parameter set's index map.
// Immutable; any thread (the audio thread included) reads it freely.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drovmere {

// How the engine moves a parameter towards a new target each control period.
enum class SmoothingMode : std::uint8_t { stepped = 0, linear = 1, logarithmic = 2 };

struct ParamSpec {
  std::string_view id;        // equal to the id of a control in the controls table
  std::string_view fernhook;  // the earlier synthesiser's patch key; empty when it had none
  float min;
  float max;
  float default_value;
  SmoothingMode smoothing;
};

inline constexpr std::size_t PARAM_COUNT = 77;

namespace param_table_detail {
inline constexpr SmoothingMode S = SmoothingMode::stepped;
inline constexpr SmoothingMode L = SmoothingMode::linear;
inline constexpr SmoothingMode G = SmoothingMode::logarithmic;
}  // namespace param_table_detail

// Rows 0 to 38 are the parameters the earlier synthesiser had (with its patch
// keys); rows 39 to 76 are new. The order is fixed: patches and messages use it.
inline constexpr auto PARAM_SPECS = std::to_array<ParamSpec>({
    {"cutoff", "cutoff", 20.0f, 20000.0f, 3500.0f, param_table_detail::G},
    {"res", "resonance", 0.1f, 16.0f, 1.0f, param_table_detail::L},
    {"decay", "decay", 0.005f, 4.0f, 0.25f, param_table_detail::L},
    {"osc1_wave", "wave", 0.0f, 4.0f, 2.0f, param_table_detail::S},
    {"osc2_wave", "wave2", 0.0f, 4.0f, 1.0f, param_table_detail::S},
    {"osc2_detune", "detune", -50.0f, 50.0f, 7.0f, param_table_detail::L},
    {"osc2_interval", "interval", -24.0f, 24.0f, 0.0f, param_table_detail::L},
    {"harmonic_1", "h1", 0.0f, 1.0f, 1.0f, param_table_detail::L},
    {"harmonic_2", "h2", 0.0f, 1.0f, 0.35f, param_table_detail::L},
    {"harmonic_3", "h3", 0.0f, 1.0f, 0.2f, param_table_detail::L},
    {"harmonic_4", "h4", 0.0f, 1.0f, 0.0f, param_table_detail::L},
    {"harmonic_5", "h5", 0.0f, 1.0f, 0.1f, param_table_detail::L},
    {"harmonic_6", "h6", 0.0f, 1.0f, 0.0f, param_table_detail::L},
    {"harmonic_7", "h7", 0.0f, 1.0f, 0.0f, param_table_detail::L},
    {"harmonic_8", "h8", 0.0f, 1.0f, 0.0f, param_table_detail::L},
    {"osc2_level", "mix", 0.0f, 1.0f, 0.28f, param_table_detail::L},
    {"sub_level", "sub", 0.0f, 1.0f, 0.15f, param_table_detail::L},
    {"noise_level", "noise", 0.0f, 1.0f, 0.0f, param_table_detail::L},
    {"filter_type", "filter", 0.0f, 3.0f, 0.0f, param_table_detail::S},
    {"filter_env_amount", "filterEnv", -8000.0f, 12000.0f, 1800.0f, param_table_detail::L},
    {"filter_env_decay", "filterDecay", 0.005f, 4.0f, 0.35f, param_table_detail::L},
    {"attack", "attack", 0.002f, 4.0f, 0.015f, param_table_detail::L},
    {"sustain", "sustain", 0.0f, 1.0f, 0.55f, param_table_detail::L},
    {"release", "release", 0.01f, 6.0f, 0.35f, param_table_detail::L},
    {"lfo1_rate", "lfoRate", 0.05f, 20.0f, 3.0f, param_table_detail::G},
    {"lfo1_pitch", "lfoPitch", 0.0f, 100.0f, 0.0f, param_table_detail::L},
    {"lfo1_cutoff", "lfoFilter", 0.0f, 5000.0f, 0.0f, param_table_detail::L},
    {"lfo1_amp", "lfoAmp", 0.0f, 1.0f, 0.0f, param_table_detail::L},
    {"fm_index", "fm", 0.0f, 12.0f, 0.0f, param_table_detail::L},
    {"fm_ratio", "ratio", 0.1f, 12.0f, 2.0f, param_table_detail::G},
    {"pitch_env_amount", "pitchEnv", -36.0f, 36.0f, 0.0f, param_table_detail::L},
    {"pitch_env_decay", "pitchDecay", 0.005f, 2.0f, 0.12f, param_table_detail::L},
    {"drive", "drive", 0.0f, 1.0f, 0.0f, param_table_detail::L},
    {"delay_mix", "delay", 0.0f, 0.8f, 0.0f, param_table_detail::L},
    {"delay_time", "delayTime", 0.03f, 1.5f, 0.28f, param_table_detail::L},
    {"delay_feedback", "feedback", 0.0f, 0.8f, 0.3f, param_table_detail::L},
    {"reverb_mix", "reverb", 0.0f, 1.0f, 0.12f, param_table_detail::L},
    {"pan", "pan", -1.0f, 1.0f, 0.0f, param_table_detail::L},
    {"volume", "volume", 0.0f, 1.0f, 0.45f, param_table_detail::L},
    {"unison_voices", "", 0.0f, 6.0f, 0.0f, param_table_detail::S},
    {"unison_detune", "", 0.0f, 100.0f, 20.0f, param_table_detail::L},
    {"unison_spread", "", 0.0f, 100.0f, 60.0f, param_table_detail::L},
    {"glide_time", "", 0.0f, 2.0f, 0.06f, param_table_detail::L},
    {"glide_mode", "", 0.0f, 2.0f, 0.0f, param_table_detail::S},
    {"filter_key_track", "", 0.0f, 100.0f, 0.0f, param_table_detail::L},
    {"vel_cutoff", "", -4.0f, 4.0f, 0.0f, param_table_detail::L},
    {"vel_amp", "", 0.0f, 100.0f, 100.0f, param_table_detail::L},
    {"lfo1_shape", "", 0.0f, 5.0f, 0.0f, param_table_detail::S},
    {"lfo1_sync", "", 0.0f, 16.0f, 0.0f, param_table_detail::S},
    {"lfo2_rate", "", 0.05f, 20.0f, 2.0f, param_table_detail::G},
    {"lfo2_shape", "", 0.0f, 5.0f, 0.0f, param_table_detail::S},
    {"lfo2_sync", "", 0.0f, 16.0f, 0.0f, param_table_detail::S},
    {"delay_sync", "", 0.0f, 16.0f, 0.0f, param_table_detail::S},
    // Modulation matrix: source, destination, amount for rows 1 to 8
    // (row k starts at index 53 + 3 * (k - 1)); destinations default to cutoff.
    {"mod1_source", "", 0.0f, 8.0f, 0.0f, param_table_detail::S},
    {"mod1_dest", "", 0.0f, 8.0f, 1.0f, param_table_detail::S},
    {"mod1_amount", "", -100.0f, 100.0f, 0.0f, param_table_detail::L},
    {"mod2_source", "", 0.0f, 8.0f, 0.0f, param_table_detail::S},
    {"mod2_dest", "", 0.0f, 8.0f, 1.0f, param_table_detail::S},
    {"mod2_amount", "", -100.0f, 100.0f, 0.0f, param_table_detail::L},
    {"mod3_source", "", 0.0f, 8.0f, 0.0f, param_table_detail::S},
    {"mod3_dest", "", 0.0f, 8.0f, 1.0f, param_table_detail::S},
    {"mod3_amount", "", -100.0f, 100.0f, 0.0f, param_table_detail::L},
    {"mod4_source", "", 0.0f, 8.0f, 0.0f, param_table_detail::S},
    {"mod4_dest", "", 0.0f, 8.0f, 1.0f, param_table_detail::S},
    {"mod4_amount", "", -100.0f, 100.0f, 0.0f, param_table_detail::L},
    {"mod5_source", "", 0.0f, 8.0f, 0.0f, param_table_detail::S},
    {"mod5_dest", "", 0.0f, 8.0f, 1.0f, param_table_detail::S},
    {"mod5_amount", "", -100.0f, 100.0f, 0.0f, param_table_detail::L},
    {"mod6_source", "", 0.0f, 8.0f, 0.0f, param_table_detail::S},
    {"mod6_dest", "", 0.0f, 8.0f, 1.0f, param_table_detail::S},
    {"mod6_amount", "", -100.0f, 100.0f, 0.0f, param_table_detail::L},
    {"mod7_source", "", 0.0f, 8.0f, 0.0f, param_table_detail::S},
    {"mod7_dest", "", 0.0f, 8.0f, 1.0f, param_table_detail::S},
    {"mod7_amount", "", -100.0f, 100.0f, 0.0f, param_table_detail::L},
    {"mod8_source", "", 0.0f, 8.0f, 0.0f, param_table_detail::S},
    {"mod8_dest", "", 0.0f, 8.0f, 1.0f, param_table_detail::S},
    {"mod8_amount", "", -100.0f, 100.0f, 0.0f, param_table_detail::L},
});

static_assert(PARAM_SPECS.size() == PARAM_COUNT, "the parameter table holds 77 rows");

// Index of the row with this id, or PARAM_COUNT when there is none; usable in
// constant expressions. Linear search: 77 rows, never on the audio path.
constexpr std::size_t param_index(std::string_view id) noexcept {
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    if (PARAM_SPECS[i].id == id) {
      return i;
    }
  }
  return PARAM_COUNT;
}

// The 77 defaults, in row order. Any thread.
inline constexpr std::array<float, PARAM_COUNT> PARAM_DEFAULTS = [] {
  std::array<float, PARAM_COUNT> values{};
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) values[i] = PARAM_SPECS[i].default_value;
  return values;
}();

static_assert(param_index("cutoff") == 0, "cutoff is row 0");
static_assert(param_index("filter_type") == 18, "filter_type is row 18");
static_assert(param_index("mod1_source") == 53, "the matrix starts at row 53");
static_assert(param_index("mod8_amount") == 76, "the matrix ends at row 76");

}  // namespace drovmere
