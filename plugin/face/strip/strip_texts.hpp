#pragma once
// The texts the strip shows: the value of each field, the names of step
// divisions, and the texts the strip's tiles choose from the editor's state
// (status lines, key labels, a step's summary, the step editor's title).
// Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/seq/sequence.hpp"
#include "plugin/face/strip/strip_region.hpp"
#include "plugin/face/strip/strip_layout.hpp"

namespace drovmere {

// The selected pattern of the working sequence; a selected pattern beyond
// 7 stops the program.
[[nodiscard]] const Pattern& selected_pattern(const StripView& state);

// The selected step's index, a step above 63 read as 63.
[[nodiscard]] std::uint64_t selected_step_index(const StripView& state) noexcept;

// The selected step of the selected pattern.
[[nodiscard]] const Step& selected_step(const StripView& state);

// A step's note count, never above the eight slots it has.
[[nodiscard]] std::size_t note_count(const Step& step) noexcept;

// The label of the division choice with this division ("1/16", "1/8
// triplet"), else "{} per bar of 4/4".
[[nodiscard]] std::string division_name(std::uint16_t division);

// What the field of `code` (for the note fields, of note `index`) shows:
// the text typed so far while that field is being edited, else its current
// value; empty for codes without a field and for a note the step lacks.
[[nodiscard]] std::string strip_field_text(const StripView& state, StripRegion::Code code, std::uint64_t index);

// The head's status line: "STOPPED", or "PLAYING B 05" with the playing
// pattern's letter and step number.
[[nodiscard]] std::string status_text(std::int64_t playing);

// The head's second line: "KEYS +0", "KEYS -5" (with a minus sign).
[[nodiscard]] std::string keys_text(std::int32_t transpose);

// The line under a step key: "x3?" for hits (and random hits), "50%" for a
// chance below 100, "~" when a note slides, joined by spaces; empty when
// the step plays plainly.
[[nodiscard]] std::string step_summary(const Step& step);

// The step editor's title: "PATTERN A · STEP 1".
[[nodiscard]] std::string step_editor_title(const StripView& state);

// A step key's number, two digits: "01" for step 0.
[[nodiscard]] std::string step_key_label(std::uint64_t step);

}  // namespace drovmere
