#pragma once
// Whether an X server answers at all, asked on a connection of its own, so
// that a thread that waits for the window's own connection can tell a server
// that is slow from one that does not answer (stopped, or a listener that
// never replies). Needs no X library.

#include <chrono>
#include <string_view>

namespace drovmere {

// Whether the X server named by `display` (a DISPLAY value: "[host]:N[.S]",
// "unix:N", with an optional "protocol/" before the host) answers the start
// of a new connection within `limit`. Any reply counts, a refusal for want of
// credentials too. A server that cannot be reached, a display name this does
// not understand and a host name that needs looking up (only numeric
// addresses and "localhost" are used, so nothing waits for a name server)
// count as not answering. Any thread; never takes much longer than `limit`.
[[nodiscard]] bool x_server_answers(std::string_view display, std::chrono::milliseconds limit);

}  // namespace drovmere
