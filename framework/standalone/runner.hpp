#pragma once
// The standalone runner: the host layer a program's main hands its plug-in to.

#include "framework/plugin.hpp"
#include "framework/window/window_shell.hpp"

namespace drovmere {

// Runs `factory`'s plug-in as a standalone program and returns the process's
// exit status: 0 after a help request or a run that ended on Ctrl-C, SIGTERM,
// SIGHUP or the user closing the editor window, 1 when the chosen backend
// cannot start (or the plug-in cannot be initialised, or the audio stopped by
// itself: a failure, or the JACK server went away, or the help could not be
// written), 2 for a refused command line. `argv` holds the program name
// first. Main thread only; call once.
//
// Every stop ends within a second of its request (STOP_LIMIT), whatever the
// X and audio servers do: the audio's stop starts at the request and runs
// beside the window's close. Three ends do not return but end the process,
// after writing out the log: a window still open half a second after a stop
// request while its X server does not answer (it holds the window library;
// or 0.9 s after it while the X server answers), with the audio stopped in
// order (status 0, or 1 after the audio stopped by itself); the connection to
// the X server lost under the window (status 1); and an audio stop abandoned
// at its deadline, 0.9 s after the request, or sooner when the JACK server
// ran no period for it (status 1, with a line naming what the server did not
// answer; nothing more is asked of the server, and no destructor runs).
//
// Order: logging (DROVMERE_LOG), the command line, the backend (JACK, then
// ALSA, then the dummy backend for "auto"), the plug-in (`create`, `editor`),
// `initialize` and `reset` (before the audio), the audio; then, for a
// plug-in whose editor has a window, the editor's window in `window` (made
// before the call, since the signal handlers ask it to close), run on this
// thread until it is closed (`--dpi-scale` is its display scale); else a
// wait. Ctrl-C, SIGTERM and SIGHUP close the window; the audio stopping by
// itself is logged at once and leaves the window open until the user closes
// it, with the editor told (its glue's `audio_stopped`) and its parameter
// changes applied at once from then on. When no window can open (no display, no OpenGL 3.2 context, or no
// `window` given), the reason is logged, the editor's `without_window` runs,
// and the audio plays on until Ctrl-C, SIGTERM, SIGHUP or a failure. Then it
// stops the audio and returns.
[[nodiscard]] int run_standalone(const PluginFactory& factory, int argc, const char* const* argv,
                                 WindowShell* window = nullptr);

}  // namespace drovmere
