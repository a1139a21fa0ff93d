#pragma once
// End-to-end helpers for window tests: a private Xvfb server, the X tools
// (xdotool, ImageMagick's import) run as commands, input sent through the X
// server's test extension, the close request a user gives through the
// window's close button, window managers, and a process's CPU time and
// memory.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/tests/support/missing_tool.hpp"

struct _XDisplay;  // Xlib's Display

namespace drovmere::e2e {

// What a window test needs of the X programs it runs (Xvfb, xdotool and
// ImageMagick's import): one line per program missing from PATH, "<program>
// is not installed (package <package>)", joined by "; ". Empty when all are
// found.
std::string missing_x_tools();

// An Xvfb server on a display number it picks itself (-displayfd), without
// a window manager. Stopped and reaped on destruction.
class XvfbServer {
 public:
  // `extra` goes to Xvfb's command line (e.g. "-extension", "GLX").
  XvfbServer(int width, int height, const std::vector<std::string>& extra = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  [[nodiscard]] bool ready() const { return !display_.empty(); }
  // ":<n>"
  [[nodiscard]] const std::string& display() const { return display_; }
  // The server's process, for tests that stop or kill it.
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The window managers the window tests run under: openbox (the window
// fitting's tests), and for the window's opening end to end a few more that
// answer (or do not answer) the window in their own ways: fluxbox, icewm,
// twm (no EWMH hints) and i3 (a tiling one).
enum class WindowManagerKind : std::uint8_t { openbox, fluxbox, icewm, twm, i3 };

// Its program's name ("openbox").
const char* window_manager_name(WindowManagerKind kind);

// A window manager on a display, with its packaged settings, whatever the
// user's own (its home is a fresh folder of its own), but for two: i3 gets a
// settings file with nothing in it but a font (its packaged one starts a
// settings wizard and a status bar), and twm places new windows at random
// (its packaged settings have the user place each with a click, holding the
// whole server until then, which no test client could give). Ready once it manages the screen (it redirects
// the root's substructure, and an EWMH one names its check window); stopped
// and reaped on destruction, its folder removed.
class WindowManager {
 public:
  // Whether its program can be found; the tests skip when it cannot (and fail
  // under CI: DROVMERE_REQUIRE_TOOL). `missing` is the sentence that says so.
  static bool available(WindowManagerKind kind = WindowManagerKind::openbox);
  static std::string missing(WindowManagerKind kind);
  explicit WindowManager(const std::string& display, WindowManagerKind kind = WindowManagerKind::openbox);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
  std::string home_;
};

// A display whose server never answers: a TCP listener on 127.0.0.1 that
// lets clients connect (the kernel completes the connection) and never
// replies, so a client blocks in its first read. Its display is
// "127.0.0.1:<n>" for a port 6000 + n it finds free.
class SilentXServer {
 public:
  SilentXServer();
  ~SilentXServer();
  SilentXServer(const SilentXServer&) = delete;
  SilentXServer& operator=(const SilentXServer&) = delete;

  [[nodiscard]] bool ready() const { return fd_ >= 0; }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  int fd_ = -1;
  std::string display_;
};

struct CommandResult {
  int status = -1;  // exit status, or -1 when it could not run or was killed
  std::string out;  // standard output
};

// Runs a program found on PATH with DISPLAY set to `display` and waits for it
// (killed after `limit`).
CommandResult run_x_command(const std::string& display, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

// Input sent from this process through the X server's test extension
// (XTEST, from libXtst loaded at run time, the library xdotool sends its
// input with): pointer buttons and keys as a user's, to the window under the
// pointer or with the focus. Each call returns once the server has taken
// the event, with no program started, so a test can time what follows from
// the moment before the call.
class TestInput {
 public:
  explicit TestInput(const std::string& display);
  ~TestInput();
  TestInput(const TestInput&) = delete;
  TestInput& operator=(const TestInput&) = delete;

  // Why no input can be sent (the display or libXtst); empty when it can.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // Button 1 is the left one; whether the server took the event.
  bool button(unsigned button, bool down);
  // `keysym` as X names it ("End", "a").
  bool key(const std::string& keysym, bool down);

 private:
  bool sent(int result);

  _XDisplay* display_ = nullptr;
  void* library_ = nullptr;  // libXtst's handle
  // XTestFakeButtonEvent and XTestFakeKeyEvent: the button or key code,
  // whether it goes down, the delay (none).
  int (*fake_button_)(_XDisplay*, unsigned, int, unsigned long) = nullptr;
  int (*fake_key_)(_XDisplay*, unsigned, int, unsigned long) = nullptr;
  std::string failure_;
};

// The id of the top-level window whose title is exactly `title`, once it is
// mapped; none after `limit` (looked for at least once).
std::optional<unsigned long> find_window(const std::string& display, const std::string& title,
                                         std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

struct WindowBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};
std::optional<WindowBox> window_box(const std::string& display, unsigned long window);
// Where the window and its frame lie on the screen, from the X server's
// window tree (xdotool's geometry counts the offset of a window manager's
// frame twice). The frame is the window's top-level ancestor, which a window
// manager puts it in, border included; the window itself without one.
struct ScreenBoxes {
  WindowBox window;
  WindowBox frame;
};
std::optional<ScreenBoxes> screen_boxes(const std::string& display, unsigned long window);
std::string window_title(const std::string& display, unsigned long window);

// The window's pixels as RGB bytes, rows top to bottom (ImageMagick's
// import). Empty when the capture failed.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  [[nodiscard]] bool empty() const { return rgb.empty(); }
  [[nodiscard]] std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};
Screenshot screenshot(const std::string& display, unsigned long window, int width, int height);
// A box of the window's pixels, [x, x + width) x [y, y + height), as RGB
// bytes in a Screenshot of the box's size, read straight from the X server
// (no program started): a few milliseconds, so a test can follow the window
// frame by frame. Empty when the capture failed (the box beyond the window,
// no display).
Screenshot capture_box(const std::string& display, unsigned long window, int x, int y, int width, int height);
// The same capture written as a PNG file, for a person to look at.
bool save_png(const std::string& display, unsigned long window, const std::string& path);

// The screen's root window (giving it the keyboard focus takes the focus
// from every window); 0 when the display cannot be opened.
unsigned long root_window(const std::string& display);

// Asks the window to close as its close button does: the WM_DELETE_WINDOW
// client message of the WM_PROTOCOLS protocol. (xdotool's windowclose
// destroys the window instead, and windowkill cuts the client's connection.)
bool send_close_request(const std::string& display, unsigned long window);

// Asks the window manager to add (or remove) a state of the window
// (_NET_WM_STATE: "_NET_WM_STATE_FULLSCREEN", or a window manager's own such
// as openbox's "_OB_WM_STATE_UNDECORATED"), as a pager or a user's key
// would.
bool send_window_state(const std::string& display, unsigned long window, const std::string& state, bool add);

// How many times the window's pixels changed during `span` (the X server's
// damage reports, one per drawn rectangle); none when the display cannot be
// opened or has no damage extension. A window that draws no frame in that
// time gives 0, however busy the machine is.
std::optional<int> count_window_draws(const std::string& display, unsigned long window,
                                      std::chrono::milliseconds span);

// What changed about a window, as the X server tells a connection of the
// test's own: its size, the size limits its program hands the window manager
// (WM_NORMAL_HINTS written: once per new fit of its limits), the frame
// extents announced for it (_NET_FRAME_EXTENTS written) and its pixels (the
// damage reports, one per drawn rectangle). A window left alone changes
// none of them, however busy the machine is.
struct WindowChanges {
  int resizes = 0;
  int size_hints = 0;
  int frame_extents = 0;
  int draws = 0;
  [[nodiscard]] int total() const { return resizes + size_hints + frame_extents + draws; }
  WindowChanges& operator+=(const WindowChanges& other);
};
std::string describe(const WindowChanges& changes);

// Counts a window's changes from its construction on, span by span, with
// nothing missed between spans (the server queues what happens meanwhile).
class WindowChangeCounter {
 public:
  WindowChangeCounter(const std::string& display, unsigned long window);
  ~WindowChangeCounter();
  WindowChangeCounter(const WindowChangeCounter&) = delete;
  WindowChangeCounter& operator=(const WindowChangeCounter&) = delete;

  // Why nothing can be counted (the display, the damage extension, the
  // window); empty when it can.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // The changes since the last call (or the construction), waiting `span`
  // more first.
  WindowChanges take(std::chrono::milliseconds span);

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long damage_ = 0;
  int damage_event_ = 0;
  unsigned long size_hints_atom_ = 0;
  unsigned long frame_extents_atom_ = 0;
  int width_ = 0;  // the window's size as last reported
  int height_ = 0;
  std::string failure_;
};

// Resizes a window from a connection of the test's own, as another program
// would (xdotool's windowsize sends the same request), with no program
// started: each request reaches the X server the moment it is made, so a
// test can time it to a fraction of a millisecond.
class WindowResizer {
 public:
  WindowResizer(const std::string& display, unsigned long window);
  ~WindowResizer();
  WindowResizer(const WindowResizer&) = delete;
  WindowResizer& operator=(const WindowResizer&) = delete;

  // Why nothing can be resized (the display); empty when it can.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  // Asks for the window's size; whether the request went out.
  bool resize(int width, int height);
  // The window's size now (a round trip); none when it is gone.
  [[nodiscard]] std::optional<std::array<int, 2>> size();

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  std::string failure_;
};

// Writes `extents` (left, right, top, bottom) as the window's
// _NET_FRAME_EXTENTS, as a window manager announces its frame (or another
// program pretending to); whether the server took it.
bool set_frame_extents(const std::string& display, unsigned long window, const std::array<std::uint32_t, 4>& extents);

// The CPU time all threads of a running process have used so far, those
// that have ended included, in seconds (clock-tick resolution, 0.01 s); none
// when it cannot be read.
std::optional<double> cpu_seconds(pid_t pid);
// The same for one live thread of it, in nanosecond resolution: `tid` is
// the thread's id (the process's main thread has the process's id).
std::optional<double> thread_cpu_seconds(pid_t pid, pid_t tid);
// The most virtual memory a running process has held so far (VmPeak), in
// bytes; none when it cannot be read.
std::optional<std::uint64_t> peak_virtual_bytes(pid_t pid);

}  // namespace drovmere::e2e

// In a window test's SetUp, before anything starts: ends the test, skipped
// or failed under CI (DROVMERE_REQUIRE_TOOL), naming each X program missing,
// rather than letting it wait for a window no tool can find.
#define DROVMERE_REQUIRE_X_TOOLS()                                            \
  do {                                                                        \
    const std::string drovmere_missing_ = ::drovmere::e2e::missing_x_tools(); \
    DROVMERE_REQUIRE_TOOL(drovmere_missing_.empty(), drovmere_missing_);      \
  } while (false)
