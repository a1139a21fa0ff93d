#pragma once
// The exit statuses of a standalone run, each named for what it means. The
// shell sees three values: 0 for a run that ended as the user asked, 1 for a
// run that failed, 2 for a refused command line.

namespace drovmere {

// A help request, or a run the user ended (Ctrl-C, SIGTERM, SIGHUP, the
// window's close) whose stop ended in order.
inline constexpr int EXIT_OK = 0;
// The chosen backend or the plug-in could not start, or the help could not
// be written.
inline constexpr int EXIT_CANNOT_START = 1;
// The audio side stopped by itself: it failed, or its JACK server went away.
inline constexpr int EXIT_AUDIO_FAILED = 1;
// The connection to the X server was lost under the editor window.
inline constexpr int EXIT_DISPLAY_LOST = 1;
// A stop that did not end in order by its deadline, ended without what had
// not ended.
inline constexpr int EXIT_STOP_ABANDONED = 1;
// A refused command line.
inline constexpr int EXIT_REFUSED = 2;

}  // namespace drovmere
