#pragma once
// The sequencer strip's rows: where the head, the settings, the step keys,
// the help text and the step editor with its note rows go.

#include "plugin/face/strip/strip_layout.hpp"

namespace drovmere {

// Lays the strip out below (x, y), `width` wide. Reads only the selected
// pattern (0..7; beyond stops the program), the selected step (above 63 reads
// as 63), that step's notes and the record flag. Pure; any thread.
//
// Regions come in this order: the 8 pattern keys, the 4 page keys, "Record",
// "Move on", the settings fields (5, 6, 7, 8, 9), the chain keys (10, 11, 12),
// "Empty pattern" (13), the 16 step keys (4), the step fields (14, 15), the
// step editor's keys (16 to 19), then per note its fields (20, 21, 22) and
// "Remove" (23): 45 regions and 4 more per note.
[[nodiscard]] StripLayout layout_strip(const StripView& state, float x, float y, float width);

}  // namespace drovmere
