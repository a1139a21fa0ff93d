/*
 * Runs end-to-end tests against an X server. It checks that the needed tools are installed, starts
 * Xvfb and, if asked, a window manager as child processes, and gives helpers that find, measure,
 * capture, poke and watch a program's windows. Child programs are started with fork and execvpe,
 * with an environment whose DISPLAY points at the test server. run_x_command collects a tool's
 * standard output within a time limit, and reap kills anything still running at its deadline.
 * Calls that may meet a vanished window install an error handler that returns zero, then XSync
 * before restoring the previous handler, so such errors fail the call instead of ending the
 * process. Process CPU time and memory are read from /proc.
 */
#include "tests/e2e/x11_harness.hpp"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <thread>

namespace drovmere::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Splits PATH on colons and checks each non-empty directory for an executable of that name; with
// PATH unset it searches /usr/bin and /bin. For example, PATH "/a::/b" checks /a/prog and then
// /b/prog, skipping the empty entry.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// The pointers point into the strings of `args`, so `args` must outlive the result and stay
// unchanged. The const_cast is needed because exec takes a char* array, and the trailing null ends
// the list as exec requires.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// This process's environment with DISPLAY set to `display` (empty: as it is).
std::vector<std::string> environment_on(const std::string& display) {
  std::vector<std::string> env;
  // With display ":5", an inherited "DISPLAY=:0" is dropped and "DISPLAY=:5" is appended at the
  // end, so the child sees DISPLAY exactly once.
  for (char** e = environ; *e != nullptr; ++e) {
    if (display.empty() || std::string_view(*e).substr(0, 8) != "DISPLAY=") env.emplace_back(*e);
  }
  if (!display.empty()) env.push_back("DISPLAY=" + display);
  return env;
}

// Starts `args` (the program found on PATH) with its standard streams on
// /dev/null and the environment `env`; its process id, or -1.
pid_t spawn_quietly(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // Made before the fork: the child only calls what is safe between fork
  // and exec.
  std::vector<char*> argv = argv_of(args);
  std::vector<char*> envp = argv_of(env);
  // fork returns -1 on failure, which the caller gets unchanged as the failure value.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // All three standard streams go to /dev/null, so the program's output does not mix with the
    // test's own.
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // In the parent this is the child's id, or -1 when fork failed. A failed exec still yields an
  // id, and that child exits with status 127.
  return pid;
}

// An X error ends the process under Xlib's own handler: a helper that may
// meet one (a window gone) fails instead.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Waits for `pid` until `deadline`; kills it after. The exit status, or -1.
int reap(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  for (;;) {
    // WNOHANG lets the loop check the deadline between tries instead of blocking in waitpid.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // A child ended by a signal also gives -1, so callers cannot tell it from a failed wait.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    // Past the deadline the child is killed, and the blocking wait then collects it so no zombie
    // is left.
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    // The 5 ms pause sets how closely the deadline is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

// An empty result means all three tools were found. Otherwise the messages are joined with "; ",
// for example "xdotool is not installed (package xdotool); import is not installed (package
// imagemagick)".
std::string missing_x_tools() {
  struct Tool {
    const char* program;
    const char* package;
  };
  static constexpr Tool TOOLS[] = {{"Xvfb", "xvfb"}, {"xdotool", "xdotool"}, {"import", "imagemagick"}};
  std::string missing;
  for (const Tool& tool : TOOLS) {
    if (on_path(tool.program)) continue;
    if (!missing.empty()) missing += "; ";
    missing += std::string(tool.program) + " is not installed (package " + tool.package + ")";
  }
  return missing;
}

// Lets Xvfb pick a free display number itself through -displayfd and reads that number back from a
// pipe. display_ stays empty when the pipe or the spawn fails, when Xvfb closes the pipe, or when
// no line arrives within 20 seconds.
XvfbServer::XvfbServer(int width, int height, const std::vector<std::string>& extra) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  // The screen has 24-bit depth, which capture_box's 8-bits-per-channel conversion relies on.
  // -noreset keeps the server from resetting when its last client disconnects.
  std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]),
                                   "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                                   "-nolisten", "tcp", "-noreset"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = spawn_quietly(args, environment_on({}));
  ::close(fds[1]);
  // Xvfb writes its display number and a line feed once it accepts clients.
  std::string number;
  // The parent's write end was closed just above, so if Xvfb exits, read returns 0 and the loop
  // ends at once instead of waiting out the 20 seconds.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (pid_ > 0 && Clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // The 100 ms poll makes the deadline get checked regularly; a poll error just tries again.
    if (::poll(&p, 1, 100) <= 0) continue;
    char c = 0;
    if (::read(fds[0], &c, 1) != 1) break;
    if (c == '\n') {
      // For example, "12\n" on the pipe gives ":12".
      display_ = ":" + number;
      break;
    }
    number += c;
  }
  ::close(fds[0]);
}

// Nothing is signalled when the spawn failed or never happened (pid_ not positive).
XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  (void)reap(pid_, Clock::now() + std::chrono::seconds(5));  // killed there if it lingers
}

namespace {

// One row per supported window manager: the program to run, the package to name when it is
// missing, and how readiness is detected.
struct WindowManagerProgram {
  WindowManagerKind kind;
  const char* program;
  const char* package;
  bool ewmh;  // it names a check window on the root once it runs
};

// Four of the five entries expect the EWMH check window; twm is judged only by the root's redirect
// mask.
constexpr WindowManagerProgram WINDOW_MANAGERS[] = {
    {WindowManagerKind::openbox, "openbox", "openbox", true},
    {WindowManagerKind::fluxbox, "fluxbox", "fluxbox", true},
    {WindowManagerKind::icewm, "icewm", "icewm", true},
    {WindowManagerKind::twm, "twm", "twm", false},
    {WindowManagerKind::i3, "i3", "i3-wm", true},
};

// A kind not in the table falls back to the first entry, openbox.
const WindowManagerProgram& program_of(WindowManagerKind kind) {
  for (const WindowManagerProgram& p : WINDOW_MANAGERS) {
    if (p.kind == kind) return p;
  }
  return WINDOW_MANAGERS[0];
}

// A fresh folder under the system's temporary folder; empty when none can
// be made.
std::string fresh_folder() {
  // mkdtemp replaces the XXXXXX in place, which is why the string's writable buffer is passed; it
  // creates the folder with owner-only permissions.
  std::string path = (std::filesystem::temp_directory_path() / "drovmere-wm-XXXXXX").string();
  return ::mkdtemp(path.data()) != nullptr ? path : std::string();
}

// Whether a window manager manages the screen of `x`: some client redirects
// the root's substructure (read from the root's event masks, which takes
// nothing from anyone), and when `ewmh`, the root names a check window.
bool manages_screen(Display* x, bool ewmh) {
  // all_event_masks is the union of every client's event mask on the root. Only one client at a
  // time can hold SubstructureRedirectMask there, and it is the one acting as window manager.
  XWindowAttributes root{};
  if (XGetWindowAttributes(x, DefaultRootWindow(x), &root) == 0) return false;
  if ((root.all_event_masks & SubstructureRedirectMask) == 0) return false;
  if (!ewmh) return true;
  const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool named = false;
  // Reads one 32-bit item of type WINDOW. Only the presence of the property is checked, not
  // whether the named window exists.
  if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &items, &after,
                         &data) == Success) {
    named = type == XA_WINDOW && items == 1;
  }
  // Xlib may allocate data even when the type does not match, so it is freed whatever the outcome.
  if (data != nullptr) XFree(data);
  return named;
}

}  // namespace

// The name is the program name from the table, for example "i3" and not its package "i3-wm".
const char* window_manager_name(WindowManagerKind kind) { return program_of(kind).program; }

// Only checks that the program is on PATH; configuration files it may need are not checked.
bool WindowManager::available(WindowManagerKind kind) { return on_path(program_of(kind).program); }

// Builds the message whether or not the program is actually missing.
std::string WindowManager::missing(WindowManagerKind kind) {
  const WindowManagerProgram& p = program_of(kind);
  return std::string(p.program) + " is not installed (package " + p.package + ")";
}

// Each manager gets a fresh HOME and XDG_CONFIG_HOME, so it reads none of the user's settings and
// writes its files under home_, which the destructor removes. ready_ becomes true only when
// manages_screen reports the screen managed within 20 seconds.
WindowManager::WindowManager(const std::string& display, WindowManagerKind kind) {
  const WindowManagerProgram& wm = program_of(kind);
  home_ = fresh_folder();
  if (home_.empty()) return;
  std::vector<std::string> env;
  for (const std::string& e : environment_on(display)) {
    if (e.rfind("HOME=", 0) != 0 && e.rfind("XDG_CONFIG_HOME=", 0) != 0) env.push_back(e);
  }
  env.push_back("HOME=" + home_);
  env.push_back("XDG_CONFIG_HOME=" + home_ + "/.config");
  std::vector<std::string> args;
  switch (kind) {
    case WindowManagerKind::openbox:
      // --sm-disable keeps openbox from connecting to a session manager; the packaged system
      // rc.xml is used as the configuration.
      args = {"openbox", "--sm-disable", "--config-file", "/etc/xdg/openbox/rc.xml"};
      break;
    case WindowManagerKind::i3: {
      const std::string config = home_ + "/i3.config";
      // The config written holds only a font line, and -c makes i3 read that file.
      std::ofstream(config) << "font pango:monospace 8\n";
      args = {"i3", "-c", config};
      break;
    }
    case WindowManagerKind::twm: {
      // Its packaged settings have the user place each new window with a
      // click, and it holds the whole server (a grab) until then: no test
      // client could act meanwhile. Placed at random, it maps the window at
      // once.
      const std::string config = home_ + "/twmrc";
      std::ifstream packaged("/etc/X11/twm/system.twmrc");
      // The copy is the packaged file followed by a RandomPlacement line.
      std::ofstream(config) << packaged.rdbuf() << "\nRandomPlacement\n";
      args = {"twm", "-f", config};
      break;
    }
    case WindowManagerKind::fluxbox:
    case WindowManagerKind::icewm:
      args = {wm.program};
      break;
  }
  pid_ = spawn_quietly(args, env);
  // With no process there is nothing to wait for, and ready_ stays false.
  if (pid_ < 0) return;
  // A separate connection is used only to poll the root's state, and it is closed once the wait
  // ends.
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (!ready_ && Clock::now() < deadline) {
    // A manager that exits early is reaped here, and pid_ becomes -1 so the destructor does not
    // signal an id that may have been reused.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {  // it ended
      pid_ = -1;
      break;
    }
    ready_ = manages_screen(x, wm.ewmh);
    if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(x);
}

// The folder is removed after the manager is gone, so it cannot write into it meanwhile. The
// error_code overload keeps a failed removal from throwing in a destructor.
WindowManager::~WindowManager() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    (void)reap(pid_, Clock::now() + std::chrono::seconds(5));  // killed there if it lingers
  }
  std::error_code ignored;
  if (!home_.empty()) std::filesystem::remove_all(home_, ignored);
}

SilentXServer::SilentXServer() {
  // Display numbers far above what a desktop uses.
  for (int n = 300; n < 600 && fd_ < 0; ++n) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // When no socket can be made at all, the search stops with fd_ negative and display_ empty.
    if (fd < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + n));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // bind fails when the port is in use, and the loop moves on to the next number.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 16) == 0) {
      fd_ = fd;
      display_ = "127.0.0.1:" + std::to_string(n);
    } else {
      ::close(fd);
    }
  }
}

SilentXServer::~SilentXServer() {
  if (fd_ >= 0) ::close(fd_);
}

// Runs a tool on `display` with its standard input on /dev/null and its standard output captured.
// Its standard error is inherited. Reading stops at end of output, on a read or poll error, or at
// the time limit. reap then waits for the tool until the same deadline and kills it if it is still
// running, so a slow tool yields its partial output and status -1.
CommandResult run_x_command(const std::string& display, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit) {
  CommandResult result;
  int fds[2];
  // With no arguments or no pipe, nothing is started and the result is returned as constructed.
  if (args.empty() || ::pipe(fds) != 0) return result;
  std::vector<char*> argv = argv_of(args);
  // Made before the fork: the child only calls what is safe between fork
  // and exec.
  const std::vector<std::string> env_text = environment_on(display);
  std::vector<char*> envp = argv_of(env_text);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::close(fds[0]);
    ::close(fds[1]);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent closed its write end just above, so read returns 0 once the tool, and anything
  // still holding its stdout, has closed it.
  const auto deadline = Clock::now() + limit;
  char buffer[65536];
  for (;;) {
    // The time left in milliseconds doubles as the poll timeout; zero or less ends reading.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    // A signal interrupting poll is retried; a timeout or any other error ends reading.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  result.status = reap(pid, deadline);
  return result;
}

// libXtst is loaded at run time, so the harness does not need to link against it. When the display
// cannot be opened or either function cannot be found, failure_ holds the reason and button and
// key return false.
TestInput::TestInput(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) {
    failure_ = "cannot open the display " + display;
    return;
  }
  library_ = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (library_ != nullptr) {
    // dlsym gives untyped pointers, so they are cast to the function pointer types of the members.
    fake_button_ = reinterpret_cast<decltype(fake_button_)>(::dlsym(library_, "XTestFakeButtonEvent"));
    fake_key_ = reinterpret_cast<decltype(fake_key_)>(::dlsym(library_, "XTestFakeKeyEvent"));
  }
  if (fake_button_ == nullptr || fake_key_ == nullptr) {
    failure_ = "libXtst.so.6 cannot be loaded (package libxtst6, which xdotool needs)";
  }
}

TestInput::~TestInput() {
  if (display_ != nullptr) XCloseDisplay(display_);
  if (library_ != nullptr) ::dlclose(library_);
}

// XTest's functions return zero on failure. XSync makes each fake event a full round trip before
// the call returns.
bool TestInput::sent(int result) {
  // XSync returns once the server has handled the request, so the event is
  // on its way to the window.
  return result != 0 && XSync(display_, False) != 0;
}

// Buttons are X button numbers, for example 1 for the left button. CurrentTime is 0, which XTest
// takes as no delay.
bool TestInput::button(unsigned button, bool down) {
  return failure_.empty() && sent(fake_button_(display_, button, down ? True : False, CurrentTime));
}

// A keysym name such as "Return" or "a" is looked up first. An unknown name, or a keysym with no
// key in the current keymap, gives keycode 0 and returns false without sending anything.
bool TestInput::key(const std::string& keysym, bool down) {
  if (!failure_.empty()) return false;
  const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
  return code != 0 && sent(fake_key_(display_, code, down ? True : False, CurrentTime));
}

// Polls xdotool every 50 ms for a visible window whose whole title matches; the title is anchored
// with ^ and $ and used as a regular expression as given.
std::optional<unsigned long> find_window(const std::string& display, const std::string& title,
                                         std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {  // looked for at least once, also with no time to wait
    const CommandResult r =
        run_x_command(display, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (r.status == 0) {
      std::stringstream lines(r.out);
      unsigned long id = 0;
      // When several windows match, the first id xdotool prints is returned.
      if (lines >> id) return id;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Parses xdotool's --shell output of KEY=value lines. For example
// "X=10\nY=20\nWIDTH=300\nHEIGHT=200\nSCREEN=0" gives the box 10,20 300x200. Other keys such as
// WINDOW and SCREEN are skipped.
std::optional<WindowBox> window_box(const std::string& display, unsigned long window) {
  const CommandResult r =
      run_x_command(display, {"xdotool", "getwindowgeometry", "--shell", std::to_string(window)});
  if (r.status != 0) return std::nullopt;
  WindowBox box;
  std::stringstream lines(r.out);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    // atoi gives 0 for text that is not a number, so a malformed value still counts as seen.
    const int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") box.x = value, ++seen;
    else if (key == "Y") box.y = value, ++seen;
    else if (key == "WIDTH") box.width = value, ++seen;
    else if (key == "HEIGHT") box.height = value, ++seen;
  }
  // Fewer than four of the keys means the output was not the expected form.
  if (seen != 4) return std::nullopt;
  return box;
}

// Gives the window's box in root coordinates and the box of its top-level ancestor, the child of
// the root that holds it. Under a reparenting window manager that ancestor is the frame; otherwise
// it is the window itself. The result is empty if any step fails, for example when the window is
// gone.
std::optional<ScreenBoxes> screen_boxes(const std::string& display, unsigned long window) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return std::nullopt;
  XErrorHandler previous = XSetErrorHandler(ignore_x_error);  // the window may be gone
  // A window's box in its parent; false when it cannot be read.
  const auto geometry = [x](Window w, WindowBox& box) {
    Window root = 0;
    int left = 0, top = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(x, w, &root, &left, &top, &width, &height, &border, &depth) == 0) return false;
    // The size includes the border on both sides; a 100-pixel-wide window with a 1-pixel border
    // gives 102.
    box = {left, top, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
    return true;
  };
  std::optional<ScreenBoxes> boxes;
  ScreenBoxes found;
  Window child = 0;
  Window top = window;
  bool ok = geometry(window, found.window) &&
            XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &found.window.x, &found.window.y, &child);
  while (ok) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    ok = XQueryTree(x, top, &root, &parent, &children, &count) != 0;
    if (children != nullptr) XFree(children);
    // When the parent is the root, `top` is the top-level window; boxes is set only on this path.
    if (ok && parent == root) {
      if (geometry(top, found.frame)) boxes = found;
      break;
    }
    top = parent;
  }
  // Any error from the requests above is handled before the handler is restored.
  XSync(x, False);
  XSetErrorHandler(previous);
  XCloseDisplay(x);
  return boxes;
}

// xdotool ends the name with a line feed, which is stripped. A failed call gives whatever it
// printed, often nothing.
std::string window_title(const std::string& display, unsigned long window) {
  CommandResult r = run_x_command(display, {"xdotool", "getwindowname", std::to_string(window)});
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

// import writes raw 8-bit RGB to stdout, and the caller must pass the window's real size. For
// 200x100 exactly 60000 bytes are expected; any other count, or a failed command, leaves the shot
// as constructed.
Screenshot screenshot(const std::string& display, unsigned long window, int width, int height) {
  Screenshot shot;
  const CommandResult r =
      run_x_command(display, {"import", "-window", std::to_string(window), "-depth", "8", "rgb:-"});
  if (r.status != 0 || r.out.size() != static_cast<std::size_t>(width) * height * 3) return shot;
  shot.width = width;
  shot.height = height;
  shot.rgb.assign(r.out.begin(), r.out.end());
  return shot;
}

// Reads a box given in window coordinates straight from the server with XGetImage and converts it
// row by row into RGB triples. A non-positive size, a failed connection or a failed read leaves
// the shot as constructed.
Screenshot capture_box(const std::string& display, unsigned long window, int x, int y, int width, int height) {
  Screenshot shot;
  if (width <= 0 || height <= 0) return shot;
  Display* d = XOpenDisplay(display.c_str());
  if (d == nullptr) return shot;
  // A box beyond the window is an X error, which Xlib's own handler would
  // end the test for: this capture fails instead.
  const auto ignore = [](Display*, XErrorEvent*) { return 0; };
  XErrorHandler previous = XSetErrorHandler(ignore);
  XImage* image = XGetImage(d, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
  // The sync delivers any error from XGetImage while the ignoring handler is still installed.
  XSync(d, False);
  XSetErrorHandler(previous);
  if (image != nullptr) {
    // Each channel's mask gives its place in a pixel; Xvfb's 24-bit visual
    // holds 8 bits per channel.
    const auto channel = [](unsigned long pixel, unsigned long mask) {
      int shift = 0;
      while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
      return static_cast<std::uint8_t>((pixel >> shift) & 0xFF);
    };
    shot.width = width;
    shot.height = height;
    // The product is taken in size_t so large boxes do not overflow int.
    shot.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    std::uint8_t* out = shot.rgb.data();
    for (int row = 0; row < height; ++row) {
      for (int column = 0; column < width; ++column) {
        const unsigned long pixel = XGetPixel(image, column, row);
        *out++ = channel(pixel, image->red_mask);
        *out++ = channel(pixel, image->green_mask);
        *out++ = channel(pixel, image->blue_mask);
      }
    }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return shot;
}

// import chooses the file format from the extension of `path`.
bool save_png(const std::string& display, unsigned long window, const std::string& path) {
  return run_x_command(display, {"import", "-window", std::to_string(window), path}).status == 0;
}

// Returns 0 when the display cannot be opened; the id stays valid after the connection closes,
// since the root belongs to the server.
unsigned long root_window(const std::string& display) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return 0;
  const unsigned long root = DefaultRootWindow(x);
  XCloseDisplay(x);
  return root;
}

namespace {

// Sends a client message of `type` about `window`, its data filled in by
// `fill` on the sending connection: to the window itself, or (`to_manager`)
// to the root, where the window manager takes it.
bool send_client_message(const std::string& display, unsigned long window, const char* type, bool to_manager,
                         const std::function<void(Display*, long*)>& fill) {
  // Opens a connection per message and closes it after a sync, so the event has been handed to the
  // server before the call returns.
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(x, type, False);
  // Format 32 makes data.l the five longs that `fill` writes; the event was zeroed, so unset
  // entries are 0.
  event.xclient.format = 32;
  fill(x, event.xclient.data.l);
  // Messages for the window manager go to the root with the substructure masks, which is how EWMH
  // clients ask for changes. An empty mask on the window itself sends the event to the client that
  // created the window.
  const Status sent = to_manager ? XSendEvent(x, DefaultRootWindow(x), False,
                                              SubstructureRedirectMask | SubstructureNotifyMask, &event)
                                 : XSendEvent(x, window, False, NoEventMask, &event);
  XSync(x, False);
  XCloseDisplay(x);
  // XSendEvent succeeding only means the event was sent, not that anyone acted on it.
  return sent != 0;
}

}  // namespace

bool send_close_request(const std::string& display, unsigned long window) {
  // The ICCCM close request: data[0] names WM_DELETE_WINDOW and data[1] is the timestamp.
  return send_client_message(display, window, "WM_PROTOCOLS", false, [](Display* x, long* data) {
    data[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    data[1] = CurrentTime;
  });
}

bool send_window_state(const std::string& display, unsigned long window, const std::string& state, bool add) {
  // `state` is an atom name such as "_NET_WM_STATE_FULLSCREEN". data[2], the second property,
  // stays 0.
  return send_client_message(display, window, "_NET_WM_STATE", true, [&](Display* x, long* data) {
    data[0] = add ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
    data[1] = static_cast<long>(XInternAtom(x, state.c_str(), False));
    data[3] = 1;  // from an application
  });
}

// Counts damage events on `window` over `span` on a connection of its own. It returns nothing when
// the display cannot be opened or the server lacks the damage extension.
std::optional<int> count_window_draws(const std::string& display, unsigned long window,
                                      std::chrono::milliseconds span) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return std::nullopt;
  int event_base = 0, error_base = 0;
  if (!XDamageQueryExtension(x, &event_base, &error_base)) {
    XCloseDisplay(x);
    return std::nullopt;
  }
  int draws = 0;
  const auto take_events = [&] {
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      if (event.type == event_base + XDamageNotify) ++draws;
    }
  };
  // The server reports a mapped window whole once when the damage object is
  // made; that report arrives before the sync's reply and is not a draw.
  const Damage damage = XDamageCreate(x, window, XDamageReportRawRectangles);
  XSync(x, False);
  take_events();
  // Drops whatever the drain just above counted, so the initial report is excluded.
  draws = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  // Each pass drains the queue, then waits on the connection for between 1 and 50 ms. With 120 ms
  // left it waits 50, so the end time is never overshot by more than that.
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    take_events();
    pollfd readable{ConnectionNumber(x), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    ::poll(&readable, 1, static_cast<int>(std::clamp<long long>(left, 1, 50)));
  }
  // A last round trip collects events for drawing the server handled before the span ended.
  XSync(x, False);
  take_events();
  XDamageDestroy(x, damage);
  XCloseDisplay(x);
  return draws;
}

// Lets results of several take calls be added into one total.
WindowChanges& WindowChanges::operator+=(const WindowChanges& other) {
  resizes += other.resizes;
  size_hints += other.size_hints;
  frame_extents += other.frame_extents;
  draws += other.draws;
  return *this;
}

// For example "2 resizes, 1 size limits handed over, 0 frame extents announced, 5 draws".
std::string describe(const WindowChanges& changes) {
  return std::to_string(changes.resizes) + " resizes, " + std::to_string(changes.size_hints) +
         " size limits handed over, " + std::to_string(changes.frame_extents) + " frame extents announced, " +
         std::to_string(changes.draws) + " draws";
}

// Keeps one connection that watches `window` for configure, property and damage events, which take
// counts over a span. When the display, the damage extension or the window is missing, failure_
// holds the reason and take returns zero counts.
WindowChangeCounter::WindowChangeCounter(const std::string& display, unsigned long window) : window_(window) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) {
    failure_ = "cannot open the display " + display;
    return;
  }
  int error_base = 0;
  // damage_event_ receives the extension's event base; damage notifications are that base plus
  // XDamageNotify.
  if (!XDamageQueryExtension(display_, &damage_event_, &error_base)) {
    failure_ = "the X server has no damage extension";
    return;
  }
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  XWindowAttributes attributes{};
  // For a missing window this returns 0, and the ignoring handler swallows the error.
  const bool exists = XGetWindowAttributes(display_, window, &attributes) != 0;
  if (exists) {
    // The starting size is the baseline, so a later ConfigureNotify counts as a resize only when
    // the size differs from it.
    width_ = attributes.width;
    height_ = attributes.height;
    size_hints_atom_ = XA_WM_NORMAL_HINTS;
    frame_extents_atom_ = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
    // Each client has its own event mask on a window: the program's is not
    // touched.
    XSelectInput(display_, window, StructureNotifyMask | PropertyChangeMask);
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
  }
  // The sync brings in errors from the select and the damage creation while the ignoring handler
  // is installed.
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (!exists) {
    failure_ = "no window " + std::to_string(window);
    return;
  }
  // The server reports a mapped window whole once when the damage object is
  // made; that report arrived before the sync's reply and is not a draw.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
  }
}

// The damage object is destroyed only when it was made; damage_ is 0 otherwise. Errors are ignored
// because the window may already be gone.
WindowChangeCounter::~WindowChangeCounter() {
  if (display_ == nullptr) return;
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  if (damage_ != 0) XDamageDestroy(display_, damage_);
  XSync(display_, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display_);
}

// Counts are fresh on each call, but width_ and height_ carry over, so each size change is counted
// once across calls. For example, with a 200x100 window, a ConfigureNotify at 200x100 that only
// moves it adds nothing, and one at 300x100 adds a resize.
WindowChanges WindowChangeCounter::take(std::chrono::milliseconds span) {
  WindowChanges changes;
  if (!failure_.empty()) return changes;
  const auto take_events = [&] {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == damage_event_ + XDamageNotify) {
        ++changes.draws;
      } else if (event.type == ConfigureNotify && event.xconfigure.window == window_) {
        // A window manager also sends one when it only moves the window.
        if (event.xconfigure.width != width_ || event.xconfigure.height != height_) ++changes.resizes;
        width_ = event.xconfigure.width;
        height_ = event.xconfigure.height;
      } else if (event.type == PropertyNotify && event.xproperty.window == window_) {
        // PropertyNotify is sent both when a property changes and when it is deleted, and both are
        // counted.
        if (event.xproperty.atom == size_hints_atom_) ++changes.size_hints;
        if (event.xproperty.atom == frame_extents_atom_) ++changes.frame_extents;
      }
    }
  };
  // Waits on the connection in steps of 1 to 50 ms until the end time, the same way
  // count_window_draws does.
  const auto end = Clock::now() + span;
  for (auto now = Clock::now(); now < end; now = Clock::now()) {
    take_events();
    pollfd readable{ConnectionNumber(display_), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    ::poll(&readable, 1, static_cast<int>(std::clamp<long long>(left, 1, 50)));
  }
  // A final round trip brings in events the server produced before the span ended.
  XSync(display_, False);
  take_events();
  return changes;
}

// Keeps one connection for resize requests on `window`. When a window manager redirects the
// parent's substructure, a request reaches it as a ConfigureRequest instead of taking effect
// directly.
WindowResizer::WindowResizer(const std::string& display, unsigned long window) : window_(window) {
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) failure_ = "cannot open the display " + display;
}

WindowResizer::~WindowResizer() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

// Returns after the request is flushed, without waiting for the server; a true result says nothing
// about the size actually reached, which size reads back.
bool WindowResizer::resize(int width, int height) {
  if (display_ == nullptr || width <= 0 || height <= 0) return false;
  XResizeWindow(display_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  return XFlush(display_) != 0;
}

// The returned width and height exclude the border. The result is empty when the window is gone or
// no display is open.
std::optional<std::array<int, 2>> WindowResizer::size() {
  if (display_ == nullptr) return std::nullopt;
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);  // the window may be gone
  Window root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  const bool exists = XGetGeometry(display_, window_, &root, &x, &y, &width, &height, &border, &depth) != 0;
  XSync(display_, False);
  XSetErrorHandler(previous);
  if (!exists) return std::nullopt;
  return std::array<int, 2>{static_cast<int>(width), static_cast<int>(height)};
}

// Sets _NET_FRAME_EXTENTS on the window the way a window manager announces its frame, in the EWMH
// order left, right, top, bottom. Returns false when the display cannot be opened or the window no
// longer exists.
bool set_frame_extents(const std::string& display, unsigned long window, const std::array<std::uint32_t, 4>& extents) {
  Display* x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  const XErrorHandler previous = XSetErrorHandler(ignore_x_error);
  // Xlib takes 32-bit items as longs.
  const long sides[4] = {static_cast<long>(extents[0]), static_cast<long>(extents[1]), static_cast<long>(extents[2]),
                         static_cast<long>(extents[3])};
  XChangeProperty(x, window, XInternAtom(x, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(sides), 4);
  XWindowAttributes attributes{};
  // A round trip after the change: a window gone shows as an error there.
  const bool exists = XGetWindowAttributes(x, window, &attributes) != 0;
  XSetErrorHandler(previous);
  XCloseDisplay(x);
  return exists;
}

// For example, with the line "1234 (my prog) S 1 ...", searching from the last ')' skips the name.
// Counting from 3 then reaches utime at 14 and stime at 15. With 100 ticks per second, 250 + 50
// ticks give 3.0 seconds.
std::optional<double> cpu_seconds(pid_t pid) {
  // The process's own times in /proc/<pid>/stat (user and system, fields 14
  // and 15, in clock ticks) hold those of its threads that have ended too;
  // summing the live threads' finer schedstat would miss every short-lived
  // worker thread.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name in parentheses may hold spaces: count fields after it.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  // The loop stops early if the line has fewer fields, leaving the missing times at 0.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(ticks);
}

// The first number in schedstat is the thread's time on the CPU in nanoseconds; 1500000000 gives
// 1.5 seconds. A thread that has ended has no file, and the result is empty.
std::optional<double> thread_cpu_seconds(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat");
  std::uint64_t ns = 0;
  if (!(in >> ns)) return std::nullopt;
  return static_cast<double>(ns) * 1e-9;
}

// VmPeak is given in kB, so "VmPeak:   123456 kB" gives 126418944 bytes. Kernel threads and ended
// processes have no such line, and the result is empty.
std::optional<std::uint64_t> peak_virtual_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmPeak:", 0) != 0) continue;
    std::istringstream fields(line.substr(7));
    std::uint64_t kilobytes = 0;
    if (fields >> kilobytes) return kilobytes * 1024;
  }
  return std::nullopt;
}

}  // namespace drovmere::e2e
