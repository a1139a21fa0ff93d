#pragma once
// The process's standard streams before anything else runs.

namespace drovmere {

// Makes sure file descriptors 0, 1 and 2 are open, opening /dev/null on each
// one that is closed (0 for reading, 1 and 2 for writing). Call it first
// thing in main, before any file is opened: a closed descriptor is handed to
// the next file the process opens (libjack's shared database, say), and lines
// written to standard output or standard error would then land in that file.
// Also ignores SIGPIPE: a standard stream that is a pipe whose reader has
// gone makes its writes fail (the log then treats that like its other write
// errors) instead of ending the process. Aborts when /dev/null cannot be
// opened. Main thread, before other threads exist.
void open_standard_streams() noexcept;

}  // namespace drovmere
