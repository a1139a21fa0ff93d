#pragma once
// A small plug-in for exercising the runner end to end: for each held MIDI
// note it plays a cosine tone (so a note's first sample is already loud),
// sample-accurately at the event's timing, and it echoes every incoming note
// event to its MIDI output with the same timing. It knows nothing of the
// program it tests.

#include <array>
#include <memory>

#include "framework/params/param.hpp"
#include "framework/plugin.hpp"

namespace drovmere::e2e {

PluginFactory test_synth_factory();

}  // namespace drovmere::e2e
