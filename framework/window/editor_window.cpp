#include "framework/window/editor_window.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <X11/Xlib.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/log.hpp"
#include "framework/window/glfw_events.hpp"
#include "framework/window/shell_context.hpp"
#include "framework/window/x_window_watch.hpp"
#include "framework/window/window_limits.hpp"

// GLFW's X11 and GLX access, as glfw3native.h declares it; that header also
// pulls in the XRandR headers, which nothing here needs.
extern "C" Display* glfwGetX11Display(void);
extern "C" Window glfwGetX11Window(GLFWwindow* window);
extern "C" XID glfwGetGLXWindow(GLFWwindow* window);

namespace drovmere {

namespace {

using Clock = std::chrono::steady_clock;

// GLFW reports failures through one callback; the shell keeps the latest
// description to put into its own sentence. Main thread only.
std::string& last_glfw_error() {
  static std::string text;
  return text;
}

void on_glfw_error(int /*code*/, const char* description) {
  last_glfw_error() = description != nullptr ? description : "unknown error";
}

std::string glfw_error_or(const char* fallback) {
  return last_glfw_error().empty() ? std::string(fallback) : last_glfw_error();
}

// A size in pixels as the window library counts them (an int; larger is
// unlimited).
PixelSize pixel_size(WindowSizeU32 size) {
  return {static_cast<int>(std::min<std::uint32_t>(size.width, UNLIMITED_PIXELS)),
          static_cast<int>(std::min<std::uint32_t>(size.height, UNLIMITED_PIXELS))};
}

// How far the spans [a, a + a_length) and [b, b + b_length) overlap, pixels.
// In 64 bits: a work area is another program's word (_NET_WORKAREA), and its
// ints may add up past an int's range.
std::int64_t overlap(int a, int a_length, int b, int b_length) {
  const std::int64_t from = std::max<std::int64_t>(a, b);
  const std::int64_t to = std::min(std::int64_t{a} + a_length, std::int64_t{b} + b_length);
  return std::max<std::int64_t>(0, to - from);
}

// The work area of the monitor that holds most of the window (before the
// window exists, or when it lies on none: the primary monitor's). Unlimited
// without monitors.
PixelSize work_area(GLFWwindow* window) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  GLFWmonitor* chosen = glfwGetPrimaryMonitor();
  if (window != nullptr) {
    int x = 0, y = 0, width = 0, height = 0;
    glfwGetWindowPos(window, &x, &y);
    glfwGetWindowSize(window, &width, &height);
    std::int64_t best = 0;
    for (int i = 0; i < count; ++i) {
      int mx = 0, my = 0, mw = 0, mh = 0;
      glfwGetMonitorWorkarea(monitors[i], &mx, &my, &mw, &mh);
      // Each factor is at most 2^32: the product fits.
      const std::int64_t area = overlap(x, width, mx, mw) * overlap(y, height, my, mh);
      if (area > best) {
        best = area;
        chosen = monitors[i];
      }
    }
  }
  const PixelSize unlimited{UNLIMITED_PIXELS, UNLIMITED_PIXELS};
  if (chosen == nullptr) return unlimited;
  int mx = 0, my = 0, mw = 0, mh = 0;
  glfwGetMonitorWorkarea(chosen, &mx, &my, &mw, &mh);
  if (mw <= 0 || mh <= 0) return unlimited;
  return {mw, mh};
}

// How long the window, before it is shown, waits for the window manager's
// answer to its request for the frame: openbox, icewm and i3 answer within a
// millisecond (measured: 0.1 to 1 ms), which leaves a loaded machine a
// hundred times that; a window manager that never answers it for a window
// not yet shown (fluxbox 1.3.5) delays the window by this much, which then
// opens fitted without a frame and follows the frame once it is announced.
constexpr auto FRAME_ANSWER_WAIT = std::chrono::milliseconds(200);

// The window manager's frame around the window before it is shown, as it
// announces it (_NET_FRAME_EXTENTS; all 0 without a window manager, or
// without its answer within FRAME_ANSWER_WAIT). Asked and waited for on the
// watch's reading of the connection, with our own bound: GLFW's
// glfwGetWindowFrameSize waits for the answer with a timeout that never runs
// out while other events are queued, and so spins for ever under a window
// manager that never answers. The watch reads the sides whole (GLFW would
// turn one above INT_MAX negative).
FrameExtents first_frame_extents(XWindowWatch& watch) {
  if (watch.manager_answers_frame_requests()) (void)watch.request_frame_extents(FRAME_ANSWER_WAIT);
  return watch.frame_extents();
}

// Maps the window without waiting for the window manager to show it. GLFW's
// glfwShowWindow waits for the window to become visible, a tenth of a second
// at most, but that wait too spins without end while other events are
// queued, and a window manager may show a new window only once the user has
// placed it (twm, with its packaged settings). The first frames are drawn
// into the window before it is on screen, and it is drawn again when it is
// uncovered. The focus is asked for as glfwShowWindow asks it: of the window
// manager, or without one straight from the server.
void show_window(GLFWwindow* window) {
  XMapWindow(glfwGetX11Display(), glfwGetX11Window(window));
  glfwFocusWindow(window);  // flushes the map too
}

// What the X I/O error handler reports to: the current run's callback.
// Main thread only (Xlib calls the handler on the thread that found the
// connection gone, which is the window's).
const std::function<void(const std::string&)>* g_display_lost = nullptr;

// Xlib calls this when the connection to the X server is gone (the server
// ended or was killed). Xlib ends the process itself should it return, with
// no word of ours and no orderly stop; the run's callback ends it instead.
int on_display_lost(Display* display) {
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  const std::string why = std::string("Lost the connection to the X server \"") + (name != nullptr ? name : "") + "\"";
  if (g_display_lost != nullptr && *g_display_lost) (*g_display_lost)(why);
  std::fprintf(stderr, "%s\n", why.c_str());
  ::_exit(1);
}

// Routes Xlib's I/O errors to `display_lost` for as long as it lives, then
// puts the earlier handler back.
class DisplayLostHandler {
 public:
  explicit DisplayLostHandler(const std::function<void(const std::string&)>& display_lost)
      : previous_(XSetIOErrorHandler(on_display_lost)) {
    g_display_lost = &display_lost;
  }
  ~DisplayLostHandler() {
    XSetIOErrorHandler(previous_);
    g_display_lost = nullptr;
  }
  DisplayLostHandler(const DisplayLostHandler&) = delete;
  DisplayLostHandler& operator=(const DisplayLostHandler&) = delete;

 private:
  XIOErrorHandler previous_;
};

// What GLFW's callbacks feed while the window is open: the event list and
// the flag that a frame is wanted (input, a resize, an uncovered window, a
// change of focus).
struct CallbackState {
  gui::GlfwEventCollector events;
  bool wake = false;
  bool lost_picture = false;  // uncovered or resized: the next frame draws whatever it holds
  // The window's size or focus may have changed: each is asked of the X
  // server again only then (every question is a round trip to the server).
  bool resized = true;
  bool focus_moved = true;
  // The room the window may take may have changed: it moved (maybe onto
  // another monitor, whose work area limits it).
  bool room_changed = false;
  // The window manager announced the frame around the window.
  bool frame_announced = false;
  Clock::time_point start;
};

CallbackState& state_of(GLFWwindow* window) {
  return *static_cast<CallbackState*>(glfwGetWindowUserPointer(window));
}

// The shortest pace of the editor's poll, s: a poll interval of 0 (or less)
// must not make the loop spin.
constexpr double MIN_POLL_INTERVAL_S = 0.001;
// A poll waits this long at most (s) for a frame due then, which takes up
// whatever the poll would find; a frame counts as a poll, so the next poll
// comes an interval after it. Frames at a steady pace a little slower than
// the poll's (the editor's 0.03 s while its sequencer plays, beside a
// 0.025 s poll) then wake the thread once each, with no poll between them.
constexpr double POLL_WAITS_FOR_FRAME_S = 0.005;
// Times are sums of seconds in doubles: a frame due exactly that long after
// the poll may compare a rounding later.
constexpr double TIME_ROUNDING_S = 1e-6;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void install_callbacks(GLFWwindow* window) {
  glfwSetKeyCallback(window, [](GLFWwindow* w, int key, int /*scancode*/, int action, int mods) {
    state_of(w).events.on_key(key, action, mods);
    state_of(w).wake = true;
  });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int codepoint) {
    state_of(w).events.on_char(codepoint);
    state_of(w).wake = true;
  });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double x, double y) {
    int mods = 0;
    if (glfwGetKey(w, GLFW_KEY_LEFT_SHIFT) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_SHIFT) == GLFW_PRESS) {
      mods |= GLFW_MOD_SHIFT;
    }
    if (glfwGetKey(w, GLFW_KEY_LEFT_CONTROL) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_CONTROL) == GLFW_PRESS) {
      mods |= GLFW_MOD_CONTROL;
    }
    if (glfwGetKey(w, GLFW_KEY_LEFT_ALT) == GLFW_PRESS || glfwGetKey(w, GLFW_KEY_RIGHT_ALT) == GLFW_PRESS) {
      mods |= GLFW_MOD_ALT;
    }
    state_of(w).events.on_scroll(x, y, mods);
    state_of(w).wake = true;
  });
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double x, double y) {
    state_of(w).events.on_cursor_pos(x, y);
    state_of(w).wake = true;
  });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int entered) {
    state_of(w).events.on_cursor_enter(entered == GLFW_TRUE);
    state_of(w).wake = true;
  });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int button, int action, int mods) {
    CallbackState& s = state_of(w);
    s.events.on_mouse_button(button, action, mods, seconds_since(s.start));
    s.wake = true;
  });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) {
    state_of(w).wake = true;
    state_of(w).lost_picture = true;
    state_of(w).resized = true;
  });
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int, int) {
    state_of(w).wake = true;
    state_of(w).resized = true;
  });
  glfwSetWindowPosCallback(window, [](GLFWwindow* w, int, int) {
    state_of(w).wake = true;
    state_of(w).room_changed = true;
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
    state_of(w).wake = true;
    state_of(w).lost_picture = true;
  });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) {
    state_of(w).wake = true;
    state_of(w).focus_moved = true;
  });
}

gui::Modifiers held_modifiers(GLFWwindow* w) {
  const auto down = [w](int a, int b) { return glfwGetKey(w, a) == GLFW_PRESS || glfwGetKey(w, b) == GLFW_PRESS; };
  gui::Modifiers m;
  m.shift = down(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
  m.ctrl = down(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
  m.alt = down(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
  m.command = m.ctrl;
  return m;
}

WindowSizeU32 framebuffer_size(GLFWwindow* w) {
  int width = 0;
  int height = 0;
  glfwGetFramebufferSize(w, &width, &height);
  return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

void publish_geometry(const EditorGlue& glue, GLFWwindow* w, double dpi_scale, bool open) {
  if (!glue.geometry) return;
  WindowGeometry g = glue.geometry->get();
  if (w != nullptr) {
    const WindowSizeU32 fb = framebuffer_size(w);
    g.logical_width = fb.width / dpi_scale;
    g.logical_height = fb.height / dpi_scale;
  }
  g.scale_factor = static_cast<float>(dpi_scale);
  g.open = open;
  glue.geometry->set(g);
}

// Everything one opening of the window holds, torn down in reverse order.
class OpenWindow {
 public:
  OpenWindow() = default;
  OpenWindow(const OpenWindow&) = delete;
  OpenWindow& operator=(const OpenWindow&) = delete;
  ~OpenWindow() {
    if (imgui_gl_) {
      context_.reset();  // our textures, while the GL context is current
      ImGui_ImplOpenGL3_Shutdown();
    }
    if (imgui_glfw_) ImGui_ImplGlfw_Shutdown();
    if (imgui_ != nullptr) ImGui::DestroyContext(imgui_);
    if (window_ != nullptr) glfwDestroyWindow(window_);
    if (glfw_) glfwTerminate();
  }

  // Returns an error sentence, or nothing when the window is open. `watch`
  // watches the window from the moment it exists.
  std::optional<std::string> open(const EditorGlue& glue, double asked_dpi_scale, CallbackState& callbacks,
                                  XWindowWatch& watch) {
    last_glfw_error().clear();
    glfwSetErrorCallback(on_glfw_error);
    if (glfwInit() != GLFW_TRUE) {
      return "no display to open the editor window on (" + glfw_error_or("the window system did not start") + ")";
    }
    glfw_ = true;

    const WindowRequest& r = glue.request;
    const OpenGlSettings& gl = r.opengl;
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_CREATION_API, GLFW_NATIVE_CONTEXT_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, gl.version_major);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, gl.version_minor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, gl.core_profile ? GLFW_OPENGL_CORE_PROFILE : GLFW_OPENGL_ANY_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, gl.core_profile ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RED_BITS, gl.red_bits);
    glfwWindowHint(GLFW_GREEN_BITS, gl.green_bits);
    glfwWindowHint(GLFW_BLUE_BITS, gl.blue_bits);
    glfwWindowHint(GLFW_ALPHA_BITS, gl.alpha_bits);
    glfwWindowHint(GLFW_DEPTH_BITS, gl.depth_bits);
    glfwWindowHint(GLFW_STENCIL_BITS, gl.stencil_bits);
    glfwWindowHint(GLFW_SAMPLES, gl.samples);
    glfwWindowHint(GLFW_SRGB_CAPABLE, gl.srgb_capable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DOUBLEBUFFER, gl.double_buffered ? GLFW_TRUE : GLFW_FALSE);

    // Made hidden, at the first size on the primary monitor before its
    // frame is known; shown once it has its limits.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    room_.dpi_scale = asked_dpi_scale;
    room_.work_area = work_area(nullptr);
    const PixelSize made_at = fit_window(r, room_).first;
    last_glfw_error().clear();
    window_ = glfwCreateWindow(made_at.width, made_at.height, r.title.c_str(), nullptr, nullptr);
    if (window_ == nullptr) {
      return "no OpenGL " + std::to_string(gl.version_major) + "." + std::to_string(gl.version_minor) +
             (gl.core_profile ? " core" : "") + " context for the editor window (" +
             glfw_error_or("the window could not be created") + ")";
    }
    watch.watch(glfwGetX11Display(), glfwGetX11Window(window_), glfwGetGLXWindow(window_));
    watch_ = &watch;
    // A display scale at which the content would not fit the primary
    // monitor's work area, less the frame, even at zoom 1 gives way to the
    // largest that fits.
    const FrameExtents first_frame = first_frame_extents(watch);
    // Read just now: an announcement seen meanwhile is no news.
    (void)watch.take_frame_extents_changed();
    frames_ = FrameFollower(frame_to_fit(first_frame) ? first_frame : FrameExtents{});
    room_.frame = frames_.frame();
    const WindowFit opening = fit_window(r, room_);
    dpi_scale_ = opening.dpi_scale;
    room_.dpi_scale = dpi_scale_;
    room_.scale_fit = ScaleFit::keep;
    if (dpi_scale_ != asked_dpi_scale) log_lowered_scale(r, asked_dpi_scale);
    glfwSetWindowUserPointer(window_, &callbacks);
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(gl.vsync ? 1 : 0);

    IMGUI_CHECKVERSION();
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no settings file next to the program
    io.LogFilename = nullptr;
    // The pointer keeps the window system's cursor; ImGui's widgets are not used.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    // Our own callbacks keep the event list; ImGui's backend only sizes the
    // display and keeps time.
    if (!ImGui_ImplGlfw_InitForOpenGL(window_, false)) return std::string("the GUI library could not start");
    imgui_glfw_ = true;
    if (!ImGui_ImplOpenGL3_Init("#version 150") || !ImGui_ImplOpenGL3_CreateDeviceObjects()) {
      return std::string("the GUI library could not set up OpenGL");
    }
    imgui_gl_ = true;
    install_callbacks(window_);
    context_ = std::make_unique<gui::ShellContext>(static_cast<float>(dpi_scale_), opening.largest_zoom);
    fit_to_room(r);
    // The first size within the limits the OpenGL context adds.
    if (limits_.first != made_at) set_size(limits_.first, made_at);
    show_window(window_);
    return std::nullopt;
  }

  [[nodiscard]] GLFWwindow* window() const { return window_; }
  [[nodiscard]] gui::ShellContext& context() const { return *context_; }
  [[nodiscard]] const WindowFit& limits() const { return limits_; }
  // The display scale the window runs at: the one asked for, or the largest
  // that lets the content fit.
  [[nodiscard]] double dpi_scale() const { return dpi_scale_; }

  // The limits for the monitor the window is on now and the frame they are
  // made for: the largest zoom, which keeps the content's width within its
  // work area less the frame and what the OpenGL context can draw into, and
  // the sizes at the next frame's zoom.
  void update_limits(const WindowRequest& r) { fit_to_room(r); }

  // The window manager announced the frame around the window: the frame the
  // limits are made for follows it (FrameFollower) when it leaves the window
  // room. Whether that frame changed.
  bool follow_frame() {
    const FrameExtents announced = watch_->frame_extents();
    if (!frame_to_fit(announced)) return false;
    if (!frames_.announced(announced)) return false;
    room_.frame = frames_.frame();
    return true;
  }

  // Asks the window manager for `size` of the window's drawing area, which
  // is `now`.
  void set_size(PixelSize size, PixelSize now) {
    glfwSetWindowSize(window_, size.width, size.height);
    if (size != now) frames_.window_changed();
  }

  // The user asked for another zoom: the window manager's frames are counted
  // afresh for the sizes it brings. Not for a zoom the fitting holds down to
  // the largest a larger frame leaves, which is the fitting's own change.
  void zoom_asked() noexcept { frames_.room_changed(); }

  // The sizes again when the next frame's zoom differs from the one they
  // were made for (the smallest width follows it); whether they changed.
  bool follow_zoom(const WindowRequest& r) {
    if (context_->next_zoom() == room_.zoom) return false;
    apply_limits(r);
    return true;
  }

 private:
  // Whether `frame` leaves the window room in the work area it is fitted to;
  // the first that does not is logged (the window manager may announce it
  // again at every change).
  bool frame_to_fit(const FrameExtents& frame) {
    if (frame_leaves_room(frame, room_.work_area)) return true;
    if (std::exchange(logged_frame_without_room_, true)) return false;
    static_assert(FRAME_SHARE_DIVISOR == 2, "the log line says half");
    get_logger("framework::window")
        ->warn("The window manager announced a frame around the window (_NET_FRAME_EXTENTS left {}, right {}, "
               "top {}, bottom {}) that would take more than half of the {} x {} work area; it is ignored, and "
               "so are any such frames later",
               frame.left, frame.right, frame.top, frame.bottom, room_.work_area.width, room_.work_area.height);
    return false;
  }

  void log_lowered_scale(const WindowRequest& r, double asked_dpi_scale) const {
    if (!r.content_width) {
      get_logger("framework::window")
          ->warn("The display scale {} passes the most pixels per point a window is drawn at; it opens at the "
                 "scale {}",
                 asked_dpi_scale, dpi_scale_);
      return;
    }
    const FrameExtents& frame = room_.frame;
    // Within the work area (frame_to_fit): the sum fits an int.
    const int frame_width = frame.left + frame.right;
    get_logger("framework::window")
        ->warn("The display scale {} would make the window {} pixels wide, more than the {} of the screen's "
               "work area{}; it opens at the scale {:.4f}, the largest that fits",
               asked_dpi_scale, to_pixels(*r.content_width, WindowSizeUnit::logical, asked_dpi_scale),
               room_.work_area.width - frame_width,
               frame_width > 0 ? " less the window's frame" : "", dpi_scale_);
  }

  // The limits for the monitor the window is on now, the frame as last read
  // and what the OpenGL context can draw into.
  void fit_to_room(const WindowRequest& r) {
    const PixelSize area = work_area(window_);
    // Another monitor's work area: the window manager's frames are counted
    // afresh there.
    if (area != room_.work_area) frames_.room_changed();
    room_.work_area = area;
    room_.drawable = pixel_size(context_->largest_drawable());
    context_->set_largest_zoom(fit_window(r, room_).largest_zoom);
    apply_limits(r);
  }

  // The sizes at the next frame's zoom, handed to the window manager too (a
  // window manager keeps to them; without one, the loop takes back a size
  // outside them).
  void apply_limits(const WindowRequest& r) {
    room_.zoom = context_->next_zoom();
    limits_ = fit_window(r, room_);
    const auto hint = [](int pixels) { return pixels == UNLIMITED_PIXELS ? GLFW_DONT_CARE : pixels; };
    const bool smallest = r.smallest_size || r.content_width;
    const SizeHints hints{smallest ? limits_.smallest.width : GLFW_DONT_CARE,
                          smallest ? limits_.smallest.height : GLFW_DONT_CARE, hint(limits_.largest.width),
                          hint(limits_.largest.height)};
    // The same limits again would only have the window manager read them
    // again (and maybe announce its frame again).
    if (hints == handed_) return;
    handed_ = hints;
    glfwSetWindowSizeLimits(window_, hints.min_width, hints.min_height, hints.max_width, hints.max_height);
    frames_.window_changed();
  }

  // The size limits as handed to the window manager (GLFW's terms).
  struct SizeHints {
    int min_width = GLFW_DONT_CARE;
    int min_height = GLFW_DONT_CARE;
    int max_width = GLFW_DONT_CARE;
    int max_height = GLFW_DONT_CARE;
    friend bool operator==(const SizeHints&, const SizeHints&) = default;
  };

  bool glfw_ = false;
  GLFWwindow* window_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool imgui_glfw_ = false;
  bool imgui_gl_ = false;
  std::unique_ptr<gui::ShellContext> context_;
  double dpi_scale_ = 1.0;
  // The window's monitor, the frame around it, what its OpenGL context can
  // draw into and the zoom `limits_` were made for.
  WindowRoom room_;
  WindowFit limits_;
  const XWindowWatch* watch_ = nullptr;
  FrameFollower frames_;  // the frame the limits are made for
  bool logged_frame_without_room_ = false;
  std::optional<SizeHints> handed_;  // none before the first
};

void drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

constexpr double NEVER = std::numeric_limits<double>::infinity();

// The run of one open window, wake-up by wake-up: take the window's events
// and see whether the run ends (take_events); follow what a wake-up may have
// changed: size, focus, limits (follow_window); serve the delayed repaint and
// the editor's poll (serve_timers); draw a frame when one is due
// (draw_frame), else sleep until the X server, a stop or the next due time
// wakes the thread (sleep).
class WindowLoop {
 public:
  WindowLoop(const EditorGlue& glue, ParamSetter& setter, OpenWindow& open, CallbackState& callbacks,
             XWindowWatch& watch, const EditorWindow& shell, int wake_fd)
      : glue_(glue),
        open_(open),
        callbacks_(callbacks),
        watch_(watch),
        shell_(shell),
        wake_fd_(wake_fd),
        window_(open.window()),
        ctx_(open.context()),
        dpi_scale_(open.dpi_scale()),
        display_(glfwGetX11Display()),
        interval_(std::chrono::duration<double>(glue.request.frame_interval).count()),
        // The editor's poll, at its fixed pace; never faster than MIN_POLL_INTERVAL_S.
        poll_every_(std::max(std::chrono::duration<double>(glue.poll_interval).count(), MIN_POLL_INTERVAL_S)) {
    refresh_size_and_focus();
    publish_geometry(glue_, window_, dpi_scale_, true);
    published_ = size_;
    ctx_.set_idle_input(now_s(), focused_, held_modifiers(window_), size_);
    if (glue_.build) glue_.build(ctx_, std::make_shared<GuiContextHandle>(setter));
    last_frame_ = -interval_;
    next_poll_ = glue_.poll ? now_s() + poll_every_ : NEVER;
  }

  WindowRunResult run() {
    for (;;) {
      if (const auto end = take_events()) return finish({*end, {}});
      follow_window();
      const double now = now_s();
      serve_timers(now);
      if (frame_due_ && !oversized_ && now >= last_frame_ + interval_) {
        draw_frame(now);
        x_activity_ = true;  // take what arrived meanwhile before sleeping
        continue;
      }
      if (auto error = sleep()) return finish({WindowEnd::failed, std::move(*error)});
    }
  }

 private:
  [[nodiscard]] double now_s() const { return seconds_since(callbacks_.start); }

  WindowRunResult finish(WindowRunResult result) const {
    publish_geometry(glue_, nullptr, dpi_scale_, false);
    return result;
  }

  // The drawing area's size and the focus, asked again only after an event
  // that may have changed them.
  void refresh_size_and_focus() {
    if (std::exchange(callbacks_.resized, false)) size_ = framebuffer_size(window_);
    if (std::exchange(callbacks_.focus_moved, false)) {
      focused_ = glfwGetWindowAttrib(window_, GLFW_FOCUSED) == GLFW_TRUE;
    }
  }

  // Asks the window to come back within its limits.
  void take_back(PixelSize now_size) {
    open_.set_size(open_.limits().clamp(now_size), now_size);
    callbacks_.lost_picture = true;
  }

  // The events of the X connection, when it may hold some: a wake-up of the
  // poll's own pace (or a stop) leaves it alone, so an idle wake-up costs
  // next to nothing. Why the run ends, when it does.
  std::optional<WindowEnd> take_events() {
    if (x_activity_) glfwPollEvents();
    if (glfwWindowShouldClose(window_) == GLFW_TRUE) return WindowEnd::closed;
    // The watch sees the destruction whenever Xlib reads the event off the
    // connection: in the poll above, in a frame's round trip, or in the look
    // for queued events before the sleep. Each comes back here before the
    // thread sleeps, and no frame is drawn into the window once it is gone.
    if (watch_.destroyed()) {
      get_logger("framework::window")
          ->warn("The editor window was destroyed by another program; stopping as when it is closed");
      return WindowEnd::closed;
    }
    if (shell_.close_requested()) return WindowEnd::stop_requested;
    // The same holds for the frame's extents, which limit the window's size.
    if (watch_.take_frame_extents_changed()) {
      callbacks_.wake = true;
      callbacks_.frame_announced = true;
    }
    return std::nullopt;
  }

  // After a wake-up: a frame is due, and the window's size and limits are
  // followed.
  void follow_window() {
    if (!std::exchange(callbacks_.wake, false)) return;
    frame_due_ = true;
    refresh_size_and_focus();
    const bool resized = size_.width != published_.width || size_.height != published_.height;
    // A new size or place may put the window on another monitor; a frame
    // announced may be one the limits follow.
    const bool frame_moved = std::exchange(callbacks_.frame_announced, false) && open_.follow_frame();
    if (std::exchange(callbacks_.room_changed, false) || resized || frame_moved) open_.update_limits(glue_.request);
    // A size outside the limits (set by another program, with no window
    // manager to keep to them) is taken back. Nothing is drawn or
    // published at a size beyond them: the size coming back brings the
    // next frame. A size below them is drawn at meanwhile: it costs
    // nothing, and a window manager that keeps the window narrower (a
    // tiling one) would otherwise leave it blank; it is asked back once
    // per size, so such a manager is not asked again at every wake-up.
    const PixelSize now_size = pixel_size(size_);
    oversized_ = !open_.limits().holds(now_size);
    if (oversized_ || (resized && open_.limits().below(now_size))) take_back(now_size);
    if (!oversized_ && resized) {
      published_ = size_;
      publish_geometry(glue_, window_, dpi_scale_, true);
    }
  }

  // A delayed repaint that is due, and the editor's poll when it is due.
  void serve_timers(double now) {
    if (repaint_at_ <= now) {
      repaint_at_ = NEVER;
      frame_due_ = true;
    }
    if (next_poll_ <= now) {
      // A fixed pace; a loop that fell behind goes on from now rather than
      // polling several times at once.
      next_poll_ += poll_every_;
      if (next_poll_ <= now) next_poll_ = now + poll_every_;
      // A frame already due takes up whatever the poll would find.
      if (!frame_due_ && glue_.poll()) frame_due_ = true;
    }
  }

  // One frame at `now`, then the requests it made; none while the window is
  // larger than its limits.
  void draw_frame(double now) {
    refresh_size_and_focus();
    if (gl_takes_size_ && !fix_drawable_size()) return;
    frame_due_ = false;
    last_frame_ = now;
    ctx_.begin_frame(now, callbacks_.events, focused_, held_modifiers(window_), size_);
    const float zoom_before = ctx_.next_zoom();
    if (glue_.frame) glue_.frame(ctx_);
    if (ctx_.next_zoom() != zoom_before) open_.zoom_asked();
    if (ctx_.end_frame(std::exchange(callbacks_.lost_picture, false))) {
      glfwSwapBuffers(window_);
      gl_takes_size_ = true;
    }
    if (glue_.poll) next_poll_ = std::max(next_poll_, now + poll_every_);
    if (ctx_.take_repaint_now()) frame_due_ = true;
    if (auto at = ctx_.take_repaint_at()) repaint_at_ = std::min(repaint_at_, *at);
    // A new zoom moves the smallest width with it.
    const bool limits_moved = open_.follow_zoom(glue_.request);
    if (auto asked_size = ctx_.take_window_size()) {
      // Within the limits at the new zoom, so that the window with its frame
      // and the zoom buttons stay on the monitor's work area.
      const PixelSize asked = open_.limits().clamp(to_pixels(*asked_size, WindowSizeUnit::logical, dpi_scale_));
      open_.set_size(asked, pixel_size(size_));
    } else if (limits_moved && open_.limits().below(pixel_size(size_))) {
      take_back(pixel_size(size_));
    }
  }

  // The OpenGL takes the size of the window's drawing area (and makes its
  // back buffer that size) when its context is made current, and again at
  // its first drawing into the window after each swap, and keeps it until
  // the next swap, which sends the whole buffer to the X server: Mesa's
  // software OpenGL asks the X server for the window's size then, and its
  // swap puts a picture of that size. That is the size the X server knows at
  // that moment, not the one GLFW last reported: another program may have
  // resized the window since (with no window manager to keep to the limits),
  // and a frame drawn then at 32767 x 32767 pixels made a back buffer of
  // 4 GB that the swap sent whole (XPutImage crashed, or xcb found the
  // request too long). So before that first drawing the size is asked of the
  // X server, and when it is within the limits the OpenGL takes it at once.
  // With Mesa, which asks on the window's own connection, both happen with
  // the server grabbed, so no other program's resize can come between them;
  // another OpenGL might ask on a connection of its own, which the grab
  // would hold up for ever, so it only gets the check. The frame is then
  // drawn and swapped at a size the window allows. A size beyond the limits
  // is taken back and nothing is drawn until it is; the frame stays due.
  // Only after a swap (with a GL that copies rectangles to the window, only
  // after a change of size), and two round trips long: other programs wait
  // that long at most. Whether the frame may be drawn.
  bool fix_drawable_size() {
    const bool grab = ctx_.mesa();
    if (grab) XGrabServer(display_);
    const WindowSizeU32 now = framebuffer_size(window_);
    const bool within = open_.limits().holds(pixel_size(now));
    if (within) ctx_.take_drawable_size();
    if (grab) XUngrabServer(display_);
    XFlush(display_);
    size_ = now;
    if (!within) {
      oversized_ = true;
      take_back(pixel_size(now));
      return false;
    }
    gl_takes_size_ = false;
    return true;
  }

  // Sleeps until the X server, a stop or the next due frame wakes the
  // thread; returns at once when Xlib holds events already read. An error
  // sentence when it cannot wait.
  std::optional<std::string> sleep() {
    double wake_at = std::min(repaint_at_, next_poll_);
    // A poll due a little before a frame waits for it.
    const double poll_waits_until = next_poll_ + POLL_WAITS_FOR_FRAME_S + TIME_ROUNDING_S;
    if (!oversized_ && repaint_at_ >= next_poll_ && repaint_at_ <= poll_waits_until) wake_at = repaint_at_;
    if (frame_due_ && !oversized_) wake_at = std::min(wake_at, last_frame_ + interval_);
    int timeout_ms = -1;  // no timeout
    if (wake_at < NEVER) {
      // Round up: waking a little late is fine, waking early spins.
      timeout_ms = static_cast<int>(std::clamp(std::ceil((wake_at - now_s()) * 1000.0), 0.0, 3'600'000.0));
    }
    // Events Xlib already read from the socket would not wake poll().
    if (x_activity_ && XPending(display_) > 0) return std::nullopt;
    pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      return "the editor window cannot wait for events (poll failed with error " + std::to_string(errno) + ")";
    }
    x_activity_ = ready > 0 && fds[0].revents != 0;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) drain(wake_fd_);
    return std::nullopt;
  }

  const EditorGlue& glue_;
  OpenWindow& open_;
  CallbackState& callbacks_;
  XWindowWatch& watch_;
  const EditorWindow& shell_;
  const int wake_fd_;
  GLFWwindow* const window_;
  gui::ShellContext& ctx_;
  const double dpi_scale_;
  Display* const display_;

  WindowSizeU32 size_{};  // the drawing area, as last asked
  bool focused_ = false;
  WindowSizeU32 published_{};  // the size last published to the glue's geometry

  const double interval_;  // the shortest time between frames, s
  double last_frame_ = 0.0;
  bool frame_due_ = true;     // the first frame, at once
  double repaint_at_ = NEVER;  // input-clock seconds of a delayed repaint
  const double poll_every_;
  double next_poll_ = NEVER;

  // Whether the X connection may hold something to read.
  bool x_activity_ = true;
  bool oversized_ = false;  // the window is larger than its limits
  // The OpenGL takes the window's size at its next drawing (fix_drawable_size).
  bool gl_takes_size_ = true;
};

}  // namespace

EditorWindow::EditorWindow() {
  int fds[2];
  // A stop must never block its caller: both ends non-blocking. Without a
  // pipe (no descriptors left) `run` still sees the flag at every wake-up.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
}

EditorWindow::~EditorWindow() {
  if (wake_read_ >= 0) close(wake_read_);
  if (wake_write_ >= 0) close(wake_write_);
}

void EditorWindow::request_close() noexcept {
  close_.store(true, std::memory_order_release);
  if (wake_write_ >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t n = write(wake_write_, &byte, 1);
  }
}

WindowRunResult EditorWindow::run(const EditorGlue& glue, ParamSetter& setter, const WindowOptions& options) {
  if (close_requested()) return {WindowEnd::stop_requested, {}};
  if (wake_read_ < 0) return {WindowEnd::failed, "the editor window has no wake-up pipe"};
  if (!std::isfinite(options.dpi_scale) || options.dpi_scale <= 0.0) {
    return {WindowEnd::failed, "the display scale must be a positive number"};
  }
  CallbackState callbacks;
  callbacks.start = Clock::now();
  // From before the window library connects until after it has let go.
  const DisplayLostHandler display_lost(options.display_lost);
  XWindowWatch x_watch;
  OpenWindow open;
  if (auto error = open.open(glue, options.dpi_scale, callbacks, x_watch)) return {WindowEnd::failed, *error};
  return WindowLoop(glue, setter, open, callbacks, x_watch, *this, wake_read_).run();
}

}  // namespace drovmere
