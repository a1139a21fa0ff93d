#pragma once
// The standalone runner: the host layer a program's main hands its plug-in to.

#include "framework/plugin.hpp"
#include "framework/window/window_shell.hpp"

namespace drovmere {

// Runs `factory`'s plug-in as a standalone program and returns the process's
// exit status (exit_status.hpp): EXIT_OK after a help request or a run ended
// by Ctrl-C, SIGTERM, SIGHUP or the user closing the editor window whose stop
// ended in order; EXIT_CANNOT_START when the chosen backend or the plug-in
// cannot start (or the help could not be written); EXIT_AUDIO_FAILED when
// the audio stopped by itself (a failure, or the JACK server went away);
// EXIT_REFUSED for a refused command line. `argv` holds the program name
// first. Main thread only; call once.
//
// The stop has one owner (ProgramStop) from the call's first instant: every
// request (a stop signal, the window's close, a lost X server, the audio
// stopping by itself without a window) is taken in every phase, and the stop
// ends within a second of the first (STOP_LIMIT). Later signals change
// nothing, up to the process's end. A stop that has not ended in order by
// its deadline, 0.9 s after the request, is abandoned: the log names what
// had not ended, and the process ends with EXIT_STOP_ABANDONED without
// returning (nothing more is asked of an audio server that did not answer,
// and no destructor runs). A lost X server is logged, the audio stopped, and
// the process ends with EXIT_DISPLAY_LOST, also without returning.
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
// changes applied at once from then on. When no window can open (no
// display, no OpenGL 3.2 context, or no `window` given), the reason is
// logged, the editor's `without_window` runs, and the audio plays on until
// Ctrl-C, SIGTERM, SIGHUP or a failure. Then it stops the audio and returns.
[[nodiscard]] int run_standalone(const PluginFactory& factory, int argc, const char* const* argv,
                                 WindowShell* window = nullptr);

}  // namespace drovmere
