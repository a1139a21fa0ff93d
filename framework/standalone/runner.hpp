#pragma once
// The standalone runner: the host layer a program's main hands its plug-in to.

#include "framework/plugin.hpp"

namespace drovmere {

// Runs `factory`'s plug-in as a standalone program and returns the process's
// exit status: 0 after a help request or a run that ended on Ctrl-C, SIGTERM
// or SIGHUP, 1 when the chosen backend cannot start (or the plug-in cannot
// be initialised, or the audio stopped by itself: a failure, or the JACK
// server went away), 2 for a refused command line. `argv` holds the program
// name first. Main thread only; call once.
//
// Order: logging (DROVMERE_LOG), the command line, the backend (JACK, then
// ALSA, then the dummy backend for "auto"), the plug-in (`create`, `editor`),
// `initialize` and `reset` under the plug-in lock, the audio; then it waits
// for Ctrl-C, SIGTERM, SIGHUP or the audio stopping by itself, stops the
// audio and returns.
[[nodiscard]] int run_standalone(const PluginFactory& factory, int argc, const char* const* argv);

}  // namespace drovmere
