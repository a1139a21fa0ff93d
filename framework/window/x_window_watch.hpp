#pragma once
// What the window shell learns from its X connection that the window library
// does not tell it: requests the X server refused (X errors), its window
// destroyed by another client, and the frame the window manager draws around
// it changing.
//
// Xlib's default error handler writes "X Error of failed request" and ends
// the process, with no orderly stop of anything. One refused request is not
// worth the program: the watch logs the error and the program goes on. GLFW
// 3.3.8 puts a handler of its own in place only around the few requests
// whose failure it checks itself (creating the window and its OpenGL
// context among them), and then puts back the handler it found, the watch's
// (the end-to-end tests see errors after those logged): errors of
// those requests reach GLFW, which reports the ones it needs as its own
// failure; every other error from the watch's start to its end is logged.
//
// GLFW 3.3 ignores DestroyNotify, so a window destroyed by another client
// (`xdotool windowclose`, a session tool) would leave the shell drawing into
// a window that is gone, or sleeping for ever beside it. Nor does it report
// a change of _NET_FRAME_EXTENTS, by which a window manager tells the size of
// its title bar and borders (after the window is shown, or when its theme
// changes). The watch sees both events as Xlib takes them off the
// connection, whichever call reads them, so nothing is missed and an idle
// window pays nothing for it.

#include <chrono>
#include <string>

#include "framework/window/window_limits.hpp"

// Xlib's display record, as <X11/Xlib.h> names it.
typedef struct _XDisplay Display;

namespace drovmere {

// One refused request, with the names Xlib's error database gives its numbers.
struct XErrorReport {
  unsigned code = 0;           // the error code
  std::string error;           // Xlib's text for it ("BadWindow (invalid Window parameter)"); empty when unknown
  unsigned major = 0;          // the request's major opcode (128 and up: an extension's)
  unsigned minor = 0;          // the request's minor opcode (an extension's request)
  std::string request;         // the request's name ("X_DestroyWindow", "GLX X_GLXDestroyWindow"); empty when unknown
  unsigned long resource = 0;  // the resource (or value) the error names
};

// The log line for `report`: the request, the error and the resource.
[[nodiscard]] std::string x_error_sentence(const XErrorReport& report);

// The most X errors one run of the window logs: a request refused at every
// frame would otherwise write a line per frame. The last one logged says so.
inline constexpr int MAX_LOGGED_X_ERRORS = 20;

// Watches one run of the window. Main thread only (Xlib calls the handler
// and the event hook on the thread that reads the connection, the window's);
// one at a time, since Xlib's error handler is one for the whole process.
class XWindowWatch {
 public:
  // X errors are logged from now on (before the window library connects,
  // so that its start is covered too, but for the requests it checks
  // itself).
  XWindowWatch();
  // Puts back the error handler it found, and the event conversions it
  // found on the watched connection when that is still open. After the
  // window library has closed its connection: errors of its teardown arrive
  // as it closes.
  ~XWindowWatch();
  XWindowWatch(const XWindowWatch&) = delete;
  XWindowWatch& operator=(const XWindowWatch&) = delete;

  // The window exists: `window` on `display`, and its GLX drawable
  // `glx_window` (0 when there is none). From now on its destruction and
  // changes of its frame extents are seen on the connection; errors about
  // either once it is gone are not logged (they follow from the
  // destruction, which the shell reports). Once per watch. The event
  // conversions Xlib had are put back as the connection closes (the last
  // moment it exists), or at the watch's end when it is still open.
  void watch(Display* display, unsigned long window, unsigned long glx_window);

  // Whether another client destroyed the watched window.
  [[nodiscard]] bool destroyed() const noexcept;
  // Whether the window manager changed the window's _NET_FRAME_EXTENTS since
  // the last call.
  [[nodiscard]] bool take_frame_extents_changed() noexcept;

  // The watched window's _NET_FRAME_EXTENTS as announced now (one round trip
  // to the server): any 32-bit number per side, each held at INT_MAX (so a
  // huge one stays huge rather than turning negative as an int); all 0 when
  // none is announced, or the property is not four 32-bit cardinals. Only
  // after `watch`.
  [[nodiscard]] FrameExtents frame_extents() const;

  // Whether a window manager runs on the watched window's screen that says
  // it answers _NET_REQUEST_FRAME_EXTENTS (its check window is alive, and
  // the request is in its _NET_SUPPORTED). A few round trips to the server;
  // the errors of a check window that is gone are not logged. Only after
  // `watch`.
  [[nodiscard]] bool manager_answers_frame_requests() const;

  // Asks the window manager for the frame it will draw around the watched
  // window, before the window is shown (_NET_REQUEST_FRAME_EXTENTS), and
  // waits for its answer (the window's _NET_FRAME_EXTENTS set) no longer
  // than `bound`, however many other events arrive meanwhile. Whether it
  // answered in time; a later answer is a change like any other
  // (take_frame_extents_changed). What the connection holds is read as it
  // comes and stays queued for the window library. Only after `watch`.
  bool request_frame_extents(std::chrono::milliseconds bound);
};

}  // namespace drovmere
