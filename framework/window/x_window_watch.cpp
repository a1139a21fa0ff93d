// Compiled on its own, outside the unity batches: Xlib's extension header
// (the event hook, the display's extension list) defines macros (min, max,
// Data, ...) that would break the files compiled after it.
#include "framework/window/x_window_watch.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/base/check.hpp"
#include "framework/log.hpp"

// Last, and its min and max taken back at once: the standard library's
// numeric_limits<T>::min() would otherwise be taken for them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max

namespace drovmere {
namespace {

// Xlib's conversion of an event from its wire form, for one event type.
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// What the current watch knows. Main thread only.
struct WatchState {
  XErrorHandler previous = nullptr;  // the error handler before the watch
  Display* display = nullptr;  // the watched window's connection
  bool converting = false;     // the watch's event conversions are on it
  XID window = 0;
  XID glx_window = 0;
  Atom frame_extents = None;  // _NET_FRAME_EXTENTS on that connection
  // Xlib's conversions the watch's hooks replaced; each hook calls its own
  // first.
  WireToEvent xlib_destroy_notify = nullptr;
  WireToEvent xlib_property_notify = nullptr;
  bool destroyed = false;
  bool frame_extents_changed = false;
  int logged = 0;  // X errors logged in this run
  bool quiet = false;  // errors are expected (a window looked for may be gone): not logged
};

WatchState g_state;
// The running watch's state; none between runs.
WatchState* g_watch = nullptr;

// Xlib calls this for every DestroyNotify it reads off the watched
// connection, before the event joins the queue (where GLFW takes it and
// drops it). A DestroyNotify another client sent (send_event) destroys
// nothing.
Bool on_destroy_notify(Display* display, XEvent* event, xEvent* wire) {
  const Bool keep = g_state.xlib_destroy_notify(display, event, wire);
  if (keep && display == g_state.display && event->type == DestroyNotify && !event->xany.send_event &&
      event->xdestroywindow.window == g_state.window) {
    g_state.destroyed = true;
  }
  return keep;
}

// The same for PropertyNotify: the window manager set the watched window's
// frame extents (GLFW takes the event for other properties).
Bool on_property_notify(Display* display, XEvent* event, xEvent* wire) {
  const Bool keep = g_state.xlib_property_notify(display, event, wire);
  if (keep && display == g_state.display && event->type == PropertyNotify &&
      event->xproperty.window == g_state.window && event->xproperty.atom == g_state.frame_extents) {
    g_state.frame_extents_changed = true;
  }
  return keep;
}

// Puts `previous` back as the conversion of `type` where `ours` is in place
// (a hook another library put over ours stays, and calls ours, which calls
// Xlib's).
void put_back(Display* display, int type, WireToEvent ours, WireToEvent previous) {
  const WireToEvent current = XESetWireToEvent(display, type, previous);
  if (current != ours) XESetWireToEvent(display, type, current);
}

// Xlib's conversions back on the watched connection, while it is open.
void put_back_conversions() {
  if (!std::exchange(g_state.converting, false)) return;
  put_back(g_state.display, DestroyNotify, on_destroy_notify, g_state.xlib_destroy_notify);
  put_back(g_state.display, PropertyNotify, on_property_notify, g_state.xlib_property_notify);
}

// Xlib calls this as the watched connection closes, after the close's round
// trip (whose events still pass the watch's conversions) and before the
// connection's records are freed.
int on_close_display(Display* display, XExtCodes* /*codes*/) {
  if (display == g_state.display) put_back_conversions();
  return 0;
}

std::string database_text(Display* display, const char* name, const std::string& message) {
  char text[256] = "";
  XGetErrorDatabaseText(display, name, message.c_str(), "", text, sizeof text);
  return text;
}

// The request's name, as Xlib's own report gives it: core requests from the
// error database, an extension's as its name (from the extensions this
// connection has set up) and the database's name of its minor opcode.
// Safe inside an error handler: nothing is sent to the server.
std::string request_name(Display* display, unsigned major, unsigned minor) {
  if (major < 128) return database_text(display, "XRequest", std::to_string(major));
  for (const _XExtension* ext = display->ext_procs; ext != nullptr; ext = ext->next) {
    if (ext->name == nullptr || static_cast<unsigned>(ext->codes.major_opcode) != major) continue;
    const std::string minor_name =
        database_text(display, "XRequest", std::string(ext->name) + "." + std::to_string(minor));
    return minor_name.empty() ? std::string(ext->name) : std::string(ext->name) + " " + minor_name;
  }
  return {};
}

XErrorReport report_of(Display* display, const XErrorEvent& event) {
  XErrorReport report;
  report.code = event.error_code;
  char text[256] = "";
  XGetErrorText(display, event.error_code, text, sizeof text);
  report.error = text;
  report.major = event.request_code;
  report.minor = event.minor_code;
  report.request = request_name(display, report.major, report.minor);
  report.resource = event.resourceid;
  return report;
}

// Xlib calls this for every error of every connection while a watch is in
// place, with the connection unlocked. Logs the error and returns, so that
// the program goes on (the return value is ignored).
int on_x_error(Display* display, XErrorEvent* event) {
  WatchState* w = g_watch;
  if (w == nullptr || display == nullptr || event == nullptr) return 0;
  const bool about_window = display == w->display && event->resourceid != 0 &&
                            (event->resourceid == w->window || event->resourceid == w->glx_window);
  if (w->destroyed && about_window) return 0;
  if (w->quiet && display == w->display) return 0;
  if (w->logged >= MAX_LOGGED_X_ERRORS) return 0;
  ++w->logged;
  // Called from C: nothing may escape.
  try {
    std::string line = x_error_sentence(report_of(display, *event));
    if (w->logged == MAX_LOGGED_X_ERRORS) line += " (later X errors are not logged)";
    get_logger("framework::window")->warn("{}", line);
  } catch (...) {
    std::fputs("An X request failed, and the log could not say which\n", stderr);
  }
  return 0;
}

}  // namespace

std::string x_error_sentence(const XErrorReport& report) {
  std::string line = "The X server refused a request: ";
  line += report.request.empty() ? std::string("request") : report.request;
  line += " (major " + std::to_string(report.major);
  if (report.major >= 128) line += ", minor " + std::to_string(report.minor);
  line += "): ";
  line += report.error.empty() ? "error " + std::to_string(report.code) : report.error;
  char resource[32];
  std::snprintf(resource, sizeof resource, "0x%lx", report.resource);
  line += ", resource ";
  line += resource;
  return line;
}

XWindowWatch::XWindowWatch() {
  DROVMERE_CHECK(g_watch == nullptr);
  g_state = WatchState{};
  g_watch = &g_state;
  g_state.previous = XSetErrorHandler(on_x_error);
}

XWindowWatch::~XWindowWatch() {
  put_back_conversions();
  XSetErrorHandler(g_state.previous);
  g_watch = nullptr;
}

void XWindowWatch::watch(Display* display, unsigned long window, unsigned long glx_window) {
  DROVMERE_CHECK(g_state.display == nullptr && display != nullptr);
  g_state.display = display;
  g_state.window = window;
  g_state.glx_window = glx_window;
  g_state.destroyed = false;
  g_state.frame_extents_changed = false;
  // Interned whether or not a window manager announces it yet: one may
  // start later. Xlib keeps the atoms it knows, so this is no round trip
  // where the window library asked for it already.
  g_state.frame_extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  // A private extension record, for its hook into the connection's close.
  if (XExtCodes* codes = XAddExtension(display)) XESetCloseDisplay(display, codes->extension, on_close_display);
  g_state.xlib_destroy_notify = XESetWireToEvent(display, DestroyNotify, on_destroy_notify);
  g_state.xlib_property_notify = XESetWireToEvent(display, PropertyNotify, on_property_notify);
  g_state.converting = true;
}

bool XWindowWatch::destroyed() const noexcept { return g_state.destroyed; }

bool XWindowWatch::take_frame_extents_changed() noexcept {
  return std::exchange(g_state.frame_extents_changed, false);
}

namespace {

// The 32-bit items of `property` of `window` when it has the type `type`, at
// most `most` of them; none when it has another type or none. `whole`, when
// given, tells whether they were all the property holds. Xlib hands 32-bit
// items as longs.
std::vector<unsigned long> items32(Display* display, Window window, Atom property, Atom type, long most,
                                   bool* whole = nullptr) {
  Atom got_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, most, False, type, &got_type, &format, &count, &after,
                         &data) == Success &&
      got_type == type && format == 32 && data != nullptr) {
    const auto* first = reinterpret_cast<const unsigned long*>(data);
    items.assign(first, first + count);
    if (whole != nullptr) *whole = after == 0;
  }
  if (data != nullptr) XFree(data);
  return items;
}

}  // namespace

FrameExtents XWindowWatch::frame_extents() const {
  DROVMERE_CHECK(g_state.display != nullptr);
  bool whole = false;
  const std::vector<unsigned long> sides =
      items32(g_state.display, g_state.window, g_state.frame_extents, XA_CARDINAL, 4, &whole);
  if (sides.size() != 4 || !whole) return {};
  // The cardinal is the item's low 32 bits.
  const auto side = [&](int i) {
    const auto value = static_cast<std::uint32_t>(sides[static_cast<std::size_t>(i)]);
    return static_cast<int>(std::min<std::uint32_t>(value, std::numeric_limits<int>::max()));
  };
  return {side(0), side(1), side(2), side(3)};
}

namespace {

// The one window named by `property` of `window` (a WINDOW), or None.
Window window_property(Display* display, Window window, Atom property) {
  const std::vector<unsigned long> named = items32(display, window, property, XA_WINDOW, 1);
  return named.size() == 1 ? static_cast<Window>(named[0]) : None;
}

// A predicate that takes no event: XCheckIfEvent with it reads what the
// connection holds (each event through the watch's conversions) and leaves
// every event queued.
Bool take_none(Display* /*display*/, XEvent* /*event*/, XPointer /*arg*/) { return False; }

}  // namespace

bool XWindowWatch::manager_answers_frame_requests() const {
  Display* display = g_state.display;
  DROVMERE_CHECK(display != nullptr);
  const Window root = DefaultRootWindow(display);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  // A window manager names its check window on the root and on the check
  // window itself; one that has ended may have left the root's name behind,
  // and its window is gone (an error, expected: not logged).
  const Window named = window_property(display, root, check);
  if (named == None) return false;
  // The error comes back within the call, which waits for the answer.
  g_state.quiet = true;
  const Window itself = window_property(display, named, check);
  g_state.quiet = false;
  if (itself != named) return false;
  // The list of what it supports: a few hundred atoms at most.
  const std::vector<unsigned long> supported =
      items32(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 4096);
  const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  return std::find(supported.begin(), supported.end(), request) != supported.end();
}

bool XWindowWatch::request_frame_extents(std::chrono::milliseconds bound) {
  Display* display = g_state.display;
  DROVMERE_CHECK(display != nullptr);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + bound;
  g_state.frame_extents_changed = false;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = g_state.window;
  request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  request.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
  XFlush(display);
  for (;;) {
    // Whatever arrived is read (the answer sets the flag as it passes the
    // conversion); a wait for the socket follows only once nothing more is
    // there, so events queued meanwhile neither end the wait early nor
    // make it spin, and the deadline is ours.
    XEvent unused;
    (void)XCheckIfEvent(display, &unused, take_none, nullptr);
    if (g_state.frame_extents_changed) return true;
    const auto left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    if (left <= 0.0) return false;
    pollfd readable{ConnectionNumber(display), POLLIN, 0};
    // Rounded up: waking a little late is fine, waking early spins.
    if (::poll(&readable, 1, static_cast<int>(std::ceil(left))) < 0 && errno != EINTR) return false;
  }
}

}  // namespace drovmere
