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
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "framework/window/glfw_events.hpp"
#include "framework/window/shell_context.hpp"

// GLFW's X11 access, as glfw3native.h declares it; that header also pulls in
// the XRandR headers, which nothing here needs.
extern "C" Display* glfwGetX11Display(void);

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

// What GLFW's callbacks feed while the window is open: the event list and
// the flag that a frame is wanted (input, a resize, an uncovered window, a
// change of focus).
struct CallbackState {
  gui::GlfwEventCollector events;
  bool wake = false;
  bool lost_picture = false;  // uncovered or resized: the next frame draws whatever it holds
  Clock::time_point start;
};

CallbackState& state_of(GLFWwindow* window) {
  return *static_cast<CallbackState*>(glfwGetWindowUserPointer(window));
}

// The shortest pace of the editor's poll, s: a poll interval of 0 (or less)
// must not make the loop spin.
constexpr double MIN_POLL_INTERVAL_S = 0.001;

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
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) {
    state_of(w).wake = true;
    state_of(w).lost_picture = true;
  });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { state_of(w).wake = true; });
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

  // Returns an error sentence, or nothing when the window is open.
  std::optional<std::string> open(const EditorGlue& glue, double dpi_scale, CallbackState& callbacks) {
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

    const int width = to_pixels(r.initial_size.width, r.size_unit, dpi_scale);
    const int height = to_pixels(r.initial_size.height, r.size_unit, dpi_scale);
    last_glfw_error().clear();
    window_ = glfwCreateWindow(width, height, r.title.c_str(), nullptr, nullptr);
    if (window_ == nullptr) {
      return "no OpenGL " + std::to_string(gl.version_major) + "." + std::to_string(gl.version_minor) +
             (gl.core_profile ? " core" : "") + " context for the editor window (" +
             glfw_error_or("the window could not be created") + ")";
    }
    glfwSetWindowUserPointer(window_, &callbacks);
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(gl.vsync ? 1 : 0);
    const auto limit = [&](const std::optional<WindowSizeF32>& s, bool width_side) {
      if (!s) return GLFW_DONT_CARE;
      return to_pixels(width_side ? s->width : s->height, r.size_unit, dpi_scale);
    };
    glfwSetWindowSizeLimits(window_, limit(r.smallest_size, true), limit(r.smallest_size, false),
                            limit(r.largest_size, true), limit(r.largest_size, false));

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
    return std::nullopt;
  }

  [[nodiscard]] GLFWwindow* window() const { return window_; }
  [[nodiscard]] gui::ShellContext& context() const { return *context_; }

 private:
  bool glfw_ = false;
  GLFWwindow* window_ = nullptr;
  ImGuiContext* imgui_ = nullptr;
  bool imgui_glfw_ = false;
  bool imgui_gl_ = false;
  std::unique_ptr<gui::ShellContext> context_;
};

void drain(int fd) {
  char buffer[64];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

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
  OpenWindow open;
  if (auto error = open.open(glue, options.dpi_scale, callbacks)) return {WindowEnd::failed, *error};
  GLFWwindow* window = open.window();
  gui::ShellContext& ctx = open.context();
  Display* display = glfwGetX11Display();
  const int x_fd = ConnectionNumber(display);
  const auto now_s = [&] { return seconds_since(callbacks.start); };
  const auto focused = [&] { return glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE; };

  publish_geometry(glue, window, options.dpi_scale, true);
  WindowSizeU32 published = framebuffer_size(window);
  ctx.set_idle_input(now_s(), focused(), held_modifiers(window), framebuffer_size(window));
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
  for (;;) {
    if (x_activity) glfwPollEvents();
    if (glfwWindowShouldClose(window) == GLFW_TRUE) {
      end = WindowEnd::closed;
      break;
    }
    if (close_requested()) {
      end = WindowEnd::stop_requested;
      break;
    }
    if (std::exchange(callbacks.wake, false)) {
      frame_due = true;
      const WindowSizeU32 size = framebuffer_size(window);
      if (size.width != published.width || size.height != published.height) {
        published = size;
        publish_geometry(glue, window, options.dpi_scale, true);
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
    if (frame_due && now >= last_frame + interval) {
      frame_due = false;
      last_frame = now;
      ctx.begin_frame(now, callbacks.events, focused(), held_modifiers(window), framebuffer_size(window));
      if (glue.frame) glue.frame(ctx);
      if (ctx.end_frame(std::exchange(callbacks.lost_picture, false))) glfwSwapBuffers(window);
      if (ctx.take_repaint_now()) frame_due = true;
      if (auto at = ctx.take_repaint_at()) repaint_at = std::min(repaint_at, *at);
      if (auto size = ctx.take_window_size()) {
        glfwSetWindowSize(window, to_pixels(size->width, WindowSizeUnit::logical, options.dpi_scale),
                          to_pixels(size->height, WindowSizeUnit::logical, options.dpi_scale));
      }
      x_activity = true;  // take what arrived meanwhile before sleeping
      continue;
    }

    // Sleep until the X server, a stop or the next due frame wakes us.
    double wake_at = std::min(repaint_at, next_poll);
    if (frame_due) wake_at = std::min(wake_at, last_frame + interval);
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
      publish_geometry(glue, nullptr, options.dpi_scale, false);
      return {WindowEnd::failed, "the editor window cannot wait for events (poll failed with error " +
                                     std::to_string(error) + ")"};
    }
    x_activity = ready > 0 && fds[0].revents != 0;
    if (ready > 0 && (fds[1].revents & POLLIN) != 0) drain(wake_read_);
  }

  publish_geometry(glue, nullptr, options.dpi_scale, false);
  return {end, {}};
}

}  // namespace drovmere
