#pragma once
// The strips the faceplate pictures and benchmarks show: views of sequences
// kept for the whole run.

#include "plugin/face/strip/strip_layout.hpp"

namespace drovmere::scenes {

// The editor as it opens on a new patch: the demo sequence, pattern A, step 1.
[[nodiscard]] StripView default_state();

// The same with step 1 holding eight notes (a chord of two octaves, one note
// accented and one sliding, three random hits at a chance of 75 %).
[[nodiscard]] StripView eight_note_state();

}  // namespace drovmere::scenes
