#pragma once
// Places where the process can be held for an end-to-end test: when the
// environment variable DROVMERE_PAUSE_AT names the place, the process stops
// itself there (SIGSTOP), so that the test can act at exactly that phase of
// the run (freeze a server, send a signal) and then continue it (SIGCONT).
// Without the variable nothing happens.

namespace drovmere {

// The environment variable that names the place.
inline constexpr const char* PAUSE_AT_ENV_VAR = "DROVMERE_PAUSE_AT";

// Stops the process when DROVMERE_PAUSE_AT is `name`. Main thread.
void pause_point(const char* name) noexcept;

}  // namespace drovmere
