/*
 * Defines the reference content: a 16-step pattern of eight single notes and a table of
 * ReferenceEvent rows naming parameters by id, resolved at compile time through param_index.
 * Static assertions tie the note count, the row count and the named parameters' table positions to
 * fixed values, so a change in any of them stops the build.
 */
#include "core/seq/reference.hpp"

#include <array>

#include "core/params/param_table.hpp"

namespace drovmere {

namespace {

// Resolves an id to its PARAM_SPECS index at compile time, narrowed to 16 bits.
constexpr std::uint16_t row(std::string_view id) noexcept {
  return static_cast<std::uint16_t>(param_index(id));
}

// (step, pitch) of the reference pattern's eight notes.
struct ReferenceNote {
  std::uint8_t step;
  std::uint8_t pitch;
};
// The steps used lie in 0..14, all inside the 16-step length write_reference_pattern sets.
constexpr auto REFERENCE_NOTES = std::to_array<ReferenceNote>({
    {0, 45}, {2, 57}, {3, 52}, {6, 45}, {8, 48}, {10, 60}, {11, 55}, {14, 43},
});
static_assert(REFERENCE_NOTES.size() == 8, "the reference pattern plays eight notes");

// The automation rows, counted: a missing or extra row fails the build.
constexpr auto AUTOMATION_ROWS = std::to_array<ReferenceEvent>({
    {0, row("decay"), 0.22f, false},
    {1, row("cutoff"), 600.0f, false},
    {2, row("res"), 6.5f, false},
    {3, row("cutoff"), 4200.0f, false},
    {4, row("decay"), 0.9f, false},
    {5, row("cutoff"), 900.0f, false},
    {6, row("res"), 1.0f, false},
    {6, row("osc2_wave"), 4.0f, true},  // custom
    {6, row("harmonic_3"), 0.8f, true},
    {6, row("fm_index"), 2.5f, true},
    {6, row("fm_ratio"), 1.5f, true},
    {6, row("lfo1_rate"), 6.0f, true},
    {6, row("lfo1_pitch"), 25.0f, true},
    {6, row("lfo1_cutoff"), 400.0f, true},
    {6, row("lfo1_amp"), 0.4f, true},
    {6, row("noise_level"), 0.15f, true},
    {6, row("pitch_env_amount"), 7.0f, true},
    {6, row("drive"), 0.35f, true},
    {6, row("delay_mix"), 0.35f, true},
    {6, row("delay_time"), 0.19f, true},
    {6, row("reverb_mix"), 0.3f, true},
    {6, row("pan"), -0.4f, true},
    {7, row("filter_type"), 2.0f, false},  // bandpass
    {7, row("osc1_wave"), 3.0f, false},    // square
});
static_assert(AUTOMATION_ROWS.size() == REFERENCE_EVENT_COUNT, "every reference event has its row");

}  // namespace

// The public array is copied from the counted local table, whose size the assertion above has
// already matched to REFERENCE_EVENT_COUNT.
const std::array<ReferenceEvent, REFERENCE_EVENT_COUNT> REFERENCE_AUTOMATION = AUTOMATION_ROWS;

// The rows the automation names sit where the parameter table puts them.
static_assert(param_index("decay") == 2 && param_index("res") == 1 &&
                  param_index("osc2_wave") == 4 && param_index("harmonic_3") == 9 &&
                  param_index("fm_index") == 28 && param_index("fm_ratio") == 29 &&
                  param_index("lfo1_rate") == 24 && param_index("lfo1_amp") == 27 &&
                  param_index("noise_level") == 17 && param_index("pitch_env_amount") == 30 &&
                  param_index("drive") == 32 && param_index("delay_time") == 34 &&
                  param_index("reverb_mix") == 36 && param_index("pan") == 37 &&
                  param_index("osc1_wave") == 3,
              "reference automation rows");

void write_reference_pattern(Pattern& pattern) noexcept {
  // Assigning a value-initialized Pattern discards any earlier contents before the fixed settings
  // and notes are written.
  pattern = Pattern{};
  pattern.length = 16;
  // Division 16 makes each step a sixteenth of a whole note.
  pattern.division = 16;
  pattern.swing = 0;
  for (const ReferenceNote& n : REFERENCE_NOTES) {
    Step& step = pattern.steps[n.step];
    // Each listed step gets one full-velocity note in its first slot, with note_count set to 1.
    step.notes[0] = StepNote{};
    step.notes[0].velocity = 1.0f;
    step.notes[0].pitch = n.pitch;
    step.note_count = 1;
  }
}

}  // namespace drovmere
