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
#include "framework/window/display_ping.hpp"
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

int to_pixels(double size, WindowSizeUnit unit, double dpi_scale) {
  const double px = unit == WindowSizeUnit::logical ? size * dpi_scale : size;
  return std::max(1, static_cast<int>(std::lround(px)));
}

// A window size in pixels.
struct PixelSize {
  int width = 0;
  int height = 0;
};

constexpr int UNLIMITED = std::numeric_limits<int>::max();

// A size in pixels as the window library counts them (an int; larger is
// unlimited).
PixelSize pixel_size(WindowSizeU32 size) {
  return {static_cast<int>(std::min<std::uint32_t>(size.width, UNLIMITED)),
          static_cast<int>(std::min<std::uint32_t>(size.height, UNLIMITED))};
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
    long long best = 0;
    for (int i = 0; i < count; ++i) {
      int mx = 0, my = 0, mw = 0, mh = 0;
      glfwGetMonitorWorkarea(monitors[i], &mx, &my, &mw, &mh);
      const long long overlap =
          static_cast<long long>(std::max(0, std::min(x + width, mx + mw) - std::max(x, mx))) *
          std::max(0, std::min(y + height, my + mh) - std::max(y, my));
      if (overlap > best) {
        best = overlap;
        chosen = monitors[i];
      }
    }
  }
  if (chosen == nullptr) return {UNLIMITED, UNLIMITED};
  int mx = 0, my = 0, mw = 0, mh = 0;
  glfwGetMonitorWorkarea(chosen, &mx, &my, &mw, &mh);
  if (mw <= 0 || mh <= 0) return {UNLIMITED, UNLIMITED};
  return {mw, mh};
}

// The sizes a window may take, in pixels: the request's smallest and largest
// sizes, never narrower than its content width at the zoom, and never more
// than the monitor's work area and what the OpenGL context can draw into (a
// window of 32767 x 32767 pixels crashed the software OpenGL). The smallest
// size gives way to those two.
struct PixelLimits {
  PixelSize smallest{1, 1};
  PixelSize largest{UNLIMITED, UNLIMITED};

  [[nodiscard]] PixelSize clamp(PixelSize size) const {
    return {std::clamp(size.width, smallest.width, largest.width),
            std::clamp(size.height, smallest.height, largest.height)};
  }
  [[nodiscard]] bool holds(PixelSize size) const {
    return size.width <= largest.width && size.height <= largest.height;
  }
  [[nodiscard]] bool below(PixelSize size) const {
    return size.width < smallest.width || size.height < smallest.height;
  }
};

PixelLimits pixel_limits(const WindowRequest& r, double dpi_scale, double zoom, PixelSize screen,
                         WindowSizeU32 drawable) {
  PixelLimits limits;
  const PixelSize drawable_pixels = pixel_size(drawable);
  limits.largest = {std::min(screen.width, drawable_pixels.width), std::min(screen.height, drawable_pixels.height)};
  if (r.largest_size) {
    limits.largest.width = std::min(limits.largest.width, to_pixels(r.largest_size->width, r.size_unit, dpi_scale));
    limits.largest.height =
        std::min(limits.largest.height, to_pixels(r.largest_size->height, r.size_unit, dpi_scale));
  }
  if (r.smallest_size) {
    limits.smallest = {to_pixels(r.smallest_size->width, r.size_unit, dpi_scale),
                       to_pixels(r.smallest_size->height, r.size_unit, dpi_scale)};
  }
  if (r.content_width) {
    // Points x zoom are logical units.
    limits.smallest.width = std::max(limits.smallest.width,
                                     to_pixels(*r.content_width * zoom, WindowSizeUnit::logical, dpi_scale));
  }
  limits.smallest = {std::min(limits.smallest.width, limits.largest.width),
                     std::min(limits.smallest.height, limits.largest.height)};
  return limits;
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
  // The window moved, maybe onto another monitor, whose work area limits it.
  bool moved = false;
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
    state_of(w).moved = true;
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

    // A display scale at which the content would not fit the primary
    // monitor's work area even at zoom 1 gives way to the largest that fits.
    const PixelSize screen = work_area(nullptr);
    const float fitting = largest_pixels_per_point(r, screen.width);
    dpi_scale_ = scale_within(static_cast<float>(asked_dpi_scale), fitting) ? asked_dpi_scale : fitting;
    if (dpi_scale_ != asked_dpi_scale && r.content_width) {
      get_logger("framework::window")
          ->warn("The display scale {} would make the window {} pixels wide, more than the {} of the screen's "
                 "work area; it opens at the scale {:.4f}, the largest that fits",
                 asked_dpi_scale, to_pixels(*r.content_width, WindowSizeUnit::logical, asked_dpi_scale),
                 screen.width, dpi_scale_);
    } else if (dpi_scale_ != asked_dpi_scale) {
      get_logger("framework::window")
          ->warn("The display scale {} passes the most pixels per point a window is drawn at; it opens at the "
                 "scale {}",
                 asked_dpi_scale, dpi_scale_);
    }
    const double dpi_scale = dpi_scale_;
    // The first size, within the request's limits and the primary monitor's
    // work area; the OpenGL context's limit is known once the window exists.
    const PixelSize first =
        pixel_limits(r, dpi_scale, 1.0, screen, {UINT32_MAX, UINT32_MAX})
            .clamp({to_pixels(r.initial_size.width, r.size_unit, dpi_scale),
                    to_pixels(r.initial_size.height, r.size_unit, dpi_scale)});
    last_glfw_error().clear();
    window_ = glfwCreateWindow(first.width, first.height, r.title.c_str(), nullptr, nullptr);
    if (window_ == nullptr) {
      return "no OpenGL " + std::to_string(gl.version_major) + "." + std::to_string(gl.version_minor) +
             (gl.core_profile ? " core" : "") + " context for the editor window (" +
             glfw_error_or("the window could not be created") + ")";
    }
    watch.watch(glfwGetX11Display(), glfwGetX11Window(window_), glfwGetGLXWindow(window_));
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
    context_ = std::make_unique<gui::ShellContext>(static_cast<float>(dpi_scale), r);
    update_limits(r);
    return std::nullopt;
  }

  [[nodiscard]] GLFWwindow* window() const { return window_; }
  [[nodiscard]] gui::ShellContext& context() const { return *context_; }
  [[nodiscard]] const PixelLimits& limits() const { return limits_; }
  // The display scale the window runs at: the one asked for, or the largest
  // that lets the content fit.
  [[nodiscard]] double dpi_scale() const { return dpi_scale_; }

  // The limits for the monitor the window is on now: the largest zoom, which
  // keeps the content's width within its work area and what the OpenGL
  // context can draw into, and the sizes at the next frame's zoom.
  void update_limits(const WindowRequest& r) {
    screen_ = work_area(window_);
    const double available = std::min(screen_.width, pixel_size(context_->largest_drawable()).width);
    context_->set_largest_zoom(
        largest_zoom(largest_pixels_per_point(r, available), static_cast<float>(dpi_scale_)));
    apply_limits(r);
  }

  // The sizes again when the next frame's zoom differs from the one they
  // were made for (the smallest width follows it); whether they changed.
  bool follow_zoom(const WindowRequest& r) {
    if (context_->next_zoom() == limits_zoom_) return false;
    apply_limits(r);
    return true;
  }

 private:
  // The sizes at the next frame's zoom, handed to the window manager too (a
  // window manager keeps to them; without one, the loop takes back a size
  // outside them).
  void apply_limits(const WindowRequest& r) {
    limits_zoom_ = context_->next_zoom();
    limits_ = pixel_limits(r, dpi_scale_, limits_zoom_, screen_, context_->largest_drawable());
    const auto hint = [](int pixels) { return pixels == UNLIMITED ? GLFW_DONT_CARE : pixels; };
    const bool smallest = r.smallest_size || r.content_width;
    glfwSetWindowSizeLimits(window_, smallest ? limits_.smallest.width : GLFW_DONT_CARE,
                            smallest ? limits_.smallest.height : GLFW_DONT_CARE, hint(limits_.largest.width),
                            hint(limits_.largest.height));
  }

  bool glfw_ = false;
  GLFWwindow* window_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool imgui_glfw_ = false;
  bool imgui_gl_ = false;
  std::unique_ptr<gui::ShellContext> context_;
  double dpi_scale_ = 1.0;
  PixelSize screen_{UNLIMITED, UNLIMITED};  // the work area of the window's monitor
  float limits_zoom_ = 1.0f;                // the zoom `limits_` were made for
  PixelLimits limits_;
};

void drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

EditorWindow::EditorWindow() {
  if (const char* display = std::getenv("DISPLAY")) display_ = display;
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

bool EditorWindow::window_system_answers(std::chrono::milliseconds limit) const {
  return x_server_answers(display_, limit);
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
  GLFWwindow* window = open.window();
  gui::ShellContext& ctx = open.context();
  const double dpi_scale = open.dpi_scale();
  Display* display = glfwGetX11Display();
  const int x_fd = ConnectionNumber(display);
  const auto now_s = [&] { return seconds_since(callbacks.start); };
  // The drawing area's size and the focus, asked again only after an event
  // that may have changed them.
  WindowSizeU32 size{};
  bool focused = false;
  const auto refresh_size_and_focus = [&] {
    if (std::exchange(callbacks.resized, false)) size = framebuffer_size(window);
    if (std::exchange(callbacks.focus_moved, false)) focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
  };
  refresh_size_and_focus();

  publish_geometry(glue, window, dpi_scale, true);
  WindowSizeU32 published = size;
  ctx.set_idle_input(now_s(), focused, held_modifiers(window), size);
  if (glue.build) glue.build(ctx, std::make_shared<GuiContextHandle>(setter));

  const double interval = std::chrono::duration<double>(glue.request.frame_interval).count();
  double last_frame = -interval;
  bool frame_due = true;  // the first frame, at once
  constexpr double NEVER = std::numeric_limits<double>::infinity();
  double repaint_at = NEVER;  // input-clock seconds of a delayed repaint
  // The editor's poll, at its fixed pace; never faster than MIN_POLL_INTERVAL_S.
  const double poll_every =
      std::max(std::chrono::duration<double>(glue.poll_interval).count(), MIN_POLL_INTERVAL_S);
  double next_poll = glue.poll ? now_s() + poll_every : NEVER;
  WindowEnd end = WindowEnd::closed;

  // Whether the X connection may hold something to read: a wake-up of the
  // poll's own pace (or a stop) leaves it alone, so an idle wake-up costs
  // next to nothing.
  bool x_activity = true;
  bool oversized = false;  // the window is larger than its limits
  // Asks the window to come back within its limits.
  const auto take_back = [&](PixelSize now_size) {
    const PixelSize back = open.limits().clamp(now_size);
    glfwSetWindowSize(window, back.width, back.height);
    callbacks.lost_picture = true;
  };
  for (;;) {
    if (x_activity) glfwPollEvents();
    if (glfwWindowShouldClose(window) == GLFW_TRUE) {
      end = WindowEnd::closed;
      break;
    }
    // The watch sees the destruction whenever Xlib reads the event off the
    // connection: in the poll above, in a frame's round trip, or in the look
    // for queued events before the sleep. Each comes back here before the
    // thread sleeps, and no frame is drawn into the window once it is gone.
    if (x_watch.destroyed()) {
      get_logger("framework::window")
          ->warn("The editor window was destroyed by another program; stopping as when it is closed");
      end = WindowEnd::closed;
      break;
    }
    if (close_requested()) {
      end = WindowEnd::stop_requested;
      break;
    }
    if (std::exchange(callbacks.wake, false)) {
      frame_due = true;
      refresh_size_and_focus();
      const bool resized = size.width != published.width || size.height != published.height;
      // A new size or place may put the window on another monitor.
      if (std::exchange(callbacks.moved, false) || resized) open.update_limits(glue.request);
      // A size outside the limits (set by another program, with no window
      // manager to keep to them) is taken back. Nothing is drawn or
      // published at a size beyond them: the size coming back brings the
      // next frame. A size below them is drawn at meanwhile: it costs
      // nothing, and a window manager that keeps the window narrower (a
      // tiling one) would otherwise leave it blank; it is asked back once
      // per size, so such a manager is not asked again at every wake-up.
      const PixelSize now_size = pixel_size(size);
      oversized = !open.limits().holds(now_size);
      if (oversized || (resized && open.limits().below(now_size))) take_back(now_size);
      if (!oversized && resized) {
        published = size;
        publish_geometry(glue, window, dpi_scale, true);
      }
    }

    double now = now_s();
    if (repaint_at <= now) {
      repaint_at = NEVER;
      frame_due = true;
    }
    if (next_poll <= now) {
      // A fixed pace; a loop that fell behind goes on from now rather than
      // polling several times at once.
      next_poll += poll_every;
      if (next_poll <= now) next_poll = now + poll_every;
      // A frame already due takes up whatever the poll would find.
      if (!frame_due && glue.poll()) frame_due = true;
    }
    if (frame_due && !oversized && now >= last_frame + interval) {
      frame_due = false;
      last_frame = now;
      refresh_size_and_focus();
      ctx.begin_frame(now, callbacks.events, focused, held_modifiers(window), size);
      if (glue.frame) glue.frame(ctx);
      if (ctx.end_frame(std::exchange(callbacks.lost_picture, false))) glfwSwapBuffers(window);
      if (glue.poll) next_poll = std::max(next_poll, now + poll_every);
      if (ctx.take_repaint_now()) frame_due = true;
      if (auto at = ctx.take_repaint_at()) repaint_at = std::min(repaint_at, *at);
      // A new zoom moves the smallest width with it.
      const bool limits_moved = open.follow_zoom(glue.request);
      if (auto asked_size = ctx.take_window_size()) {
        // Within the monitor's work area too, so that the window's edges
        // and the zoom buttons stay in view.
        const PixelSize asked =
            open.limits().clamp({to_pixels(asked_size->width, WindowSizeUnit::logical, dpi_scale),
                                 to_pixels(asked_size->height, WindowSizeUnit::logical, dpi_scale)});
        glfwSetWindowSize(window, asked.width, asked.height);
      } else if (limits_moved && open.limits().below(pixel_size(size))) {
        take_back(pixel_size(size));
      }
      x_activity = true;  // take what arrived meanwhile before sleeping
      continue;
    }

    // Sleep until the X server, a stop or the next due frame wakes us.
    double wake_at = std::min(repaint_at, next_poll);
    // A poll due a little before a frame waits for it.
    const double poll_waits_until = next_poll + POLL_WAITS_FOR_FRAME_S + TIME_ROUNDING_S;
    if (!oversized && repaint_at >= next_poll && repaint_at <= poll_waits_until) wake_at = repaint_at;
    if (frame_due && !oversized) wake_at = std::min(wake_at, last_frame + interval);
    int timeout_ms = -1;  // no timeout
    if (wake_at < NEVER) {
      now = now_s();
      // Round up: waking a little late is fine, waking early spins.
      timeout_ms = static_cast<int>(std::clamp(std::ceil((wake_at - now) * 1000.0), 0.0, 3'600'000.0));
    }
    // Events Xlib already read from the socket would not wake poll().
    if (x_activity && XPending(display) > 0) continue;
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) {
      const int error = errno;
      publish_geometry(glue, nullptr, dpi_scale, false);
      return {WindowEnd::failed, "the editor window cannot wait for events (poll failed with error " +
                                     std::to_string(error) + ")"};
    }
    x_activity = ready > 0 && fds[0].revents != 0;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) drain(wake_read_);
  }

  publish_geometry(glue, nullptr, dpi_scale, false);
  return {end, {}};
}

}  // namespace drovmere
